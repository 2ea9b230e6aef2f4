# Start at login. The written entry is checked by Debian's desktop-file-validate and started
# through GLib's own desktop-entry launcher, the way a session starts it at login.
pkg_check_modules(AUTOSTART_TEST_GIO REQUIRED IMPORTED_TARGET gio-unix-2.0)
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
mizzlet_gtest(autostart_tests
  tests/native/autostart/block_reason_test.cpp
  tests/native/autostart/desktop_entry_test.cpp
  tests/native/autostart/login_launch_test.cpp)
target_link_libraries(autostart_tests PRIVATE mizzlet_autostart mizzlet_test_support PkgConfig::AUTOSTART_TEST_GIO)
target_compile_definitions(autostart_tests PRIVATE DESKTOP_FILE_VALIDATE="${DESKTOP_FILE_VALIDATE}")
