mizzlet_gtest(cursor_tests
  tests/native/cursor/cursor_files_test.cpp
  tests/native/cursor/guard_test.cpp
  tests/native/cursor/install_test.cpp
  tests/native/cursor/state_test.cpp
  tests/native/cursor/studio_window_test.cpp
  tests/native/cursor/xcursor_test.cpp
  tests/native/support/refused_threads.cpp)
target_link_libraries(cursor_tests PRIVATE mizzlet_cursor mizzlet_platform_cursor mizzlet_test_support
  PkgConfig::CURSOR_FILES)

# The desktop's own cursor setting under a virtual display; GSettings in memory, so the test
# never touches the settings of whoever runs it.
add_executable(cursor_desktop_tests tests/native/cursor/desktop_x_test.cpp)
target_include_directories(cursor_desktop_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/native)
target_link_libraries(cursor_desktop_tests PRIVATE mizzlet_cursor mizzlet_platform_cursor mizzlet_test_support
  PkgConfig::CURSOR_FILES PkgConfig::XCB PkgConfig::GIO GTest::gtest_main)
add_dependencies(native_tests cursor_desktop_tests)
add_test(NAME cursor_desktop
  COMMAND ${CMAKE_SOURCE_DIR}/tests/with_xvfb.sh "-screen 0 640x480x24" $<TARGET_FILE:cursor_desktop_tests>)
set_tests_properties(cursor_desktop PROPERTIES TIMEOUT 120 ENVIRONMENT "GSETTINGS_BACKEND=memory" LABELS native)

# The studio's round trip: pack payloads built by the page in Chromium go through the installer
# and come back through the cursor-file readers (ours, libXcursor, icoutils).
add_executable(cursor_pack_probe tests/native/cursor/pack_probe.cpp)
target_include_directories(cursor_pack_probe PRIVATE ${CMAKE_SOURCE_DIR}/tests/native)
target_link_libraries(cursor_pack_probe PRIVATE mizzlet_cursor mizzlet_platform_cursor mizzlet_test_support
  PkgConfig::CURSOR_FILES)
add_test(NAME cursor_pack_roundtrip
  COMMAND node --test ${CMAKE_SOURCE_DIR}/tests/e2e/cursor_pack_roundtrip.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(cursor_pack_roundtrip PROPERTIES
  ENVIRONMENT "MIZZLET_CURSOR_PROBE=$<TARGET_FILE:cursor_pack_probe>" TIMEOUT 300 LABELS pages)

# The desktop's cursor setting on GIO's keyfile backend, and on dconf under a private session bus,
# with a main loop on the test's thread as in the program. Each run makes a configuration folder of
# its own: the caller's, named here, is never touched.
add_executable(cursor_keyfile_tests tests/native/cursor/keyfile_settings_test.cpp)
target_include_directories(cursor_keyfile_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/native)
target_link_libraries(cursor_keyfile_tests PRIVATE mizzlet_cursor mizzlet_platform_cursor mizzlet_test_support
  PkgConfig::CURSOR_FILES PkgConfig::GIO PkgConfig::XCB GTest::gtest)
add_dependencies(native_tests cursor_keyfile_tests)
add_test(NAME cursor_keyfile COMMAND cursor_keyfile_tests)
# dconf under a display, so the X resources are there beside it as on a desktop.
add_test(NAME cursor_dconf
  COMMAND ${CMAKE_SOURCE_DIR}/tests/with_xvfb.sh "-screen 0 640x480x24" $<TARGET_FILE:cursor_keyfile_tests> --dconf)
# dconf with no session bus to reach (none named; one named where nothing listens), a display beside.
add_test(NAME cursor_no_bus
  COMMAND ${CMAKE_SOURCE_DIR}/tests/with_xvfb.sh "-screen 0 640x480x24" $<TARGET_FILE:cursor_keyfile_tests> --no-bus)
add_test(NAME cursor_bus_nowhere
  COMMAND ${CMAKE_SOURCE_DIR}/tests/with_xvfb.sh "-screen 0 640x480x24" $<TARGET_FILE:cursor_keyfile_tests>
    --bus-nowhere)
set_tests_properties(cursor_keyfile cursor_dconf cursor_no_bus cursor_bus_nowhere PROPERTIES TIMEOUT 300 LABELS native
  SKIP_RETURN_CODE 77 ENVIRONMENT "GSETTINGS_BACKEND=keyfile;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/callers-config")
