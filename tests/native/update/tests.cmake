# The updater and the link allow-list. The HTTPS test server is ours, on OpenSSL; signatures are
# made by Debian's minisign.
find_package(OpenSSL REQUIRED)
pkg_check_modules(UPDATE_TEST_ZIP REQUIRED IMPORTED_TARGET libzip)
mizzlet_gtest(update_tests
  tests/native/update/https_server.cpp
  tests/native/update/check_test.cpp
  tests/native/update/commands_test.cpp
  tests/native/update/http_client_test.cpp
  tests/native/update/install_location_test.cpp
  tests/native/update/install_test.cpp
  tests/native/update/link_guard_test.cpp
  tests/native/update/manifest_test.cpp
  tests/native/update/minisign_test.cpp
  tests/native/update/package_test.cpp
  tests/native/update/routes_test.cpp
  tests/native/update/updater_window_test.cpp)
target_link_libraries(update_tests PRIVATE mizzlet_update mizzlet_test_support OpenSSL::SSL OpenSSL::Crypto
  PkgConfig::UPDATE_TEST_ZIP)
