# Updates (routes and check, download, signature check, installation) and the allow-list of
# external links. HTTPS on libcurl, minisign signatures on libsodium, archives on libzip.
pkg_check_modules(UPDATE_DEPS REQUIRED IMPORTED_TARGET libcurl libsodium libzip)
add_library(mizzlet_update STATIC
  src/update/addresses.cpp
  src/update/check.cpp
  src/update/commands.cpp
  src/update/http_client.cpp
  src/update/install.cpp
  src/update/install_location.cpp
  src/update/link_guard.cpp
  src/update/manifest.cpp
  src/update/minisign.cpp
  src/update/package.cpp
  src/update/pending_update.cpp
  src/update/routes.cpp
  src/update/staged_file.cpp
  src/update/updater.cpp
  src/update/updater_window.cpp
  src/update/url.cpp)
target_link_libraries(mizzlet_update PUBLIC mizzlet_headers
  PRIVATE mizzlet_shell mizzlet_config mizzlet_platform mizzlet_common PkgConfig::UPDATE_DEPS PkgConfig::GIO)
