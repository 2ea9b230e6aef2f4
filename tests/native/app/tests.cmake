# The import commands: the file reading needs no display, the file chooser and the clipboard
# run on a virtual display of their own.
add_executable(import_commands_tests tests/native/app/import_commands_test.cpp)
target_include_directories(import_commands_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/native)
target_link_libraries(import_commands_tests PRIVATE mizzlet_app mizzlet_test_support PkgConfig::DESKTOP
  GTest::gtest GTest::gmock)
add_dependencies(native_tests import_commands_tests)
add_test(NAME import_commands
  COMMAND ${CMAKE_SOURCE_DIR}/tests/with_xvfb.sh "-screen 0 1024x768x24" $<TARGET_FILE:import_commands_tests>)
set_tests_properties(import_commands PROPERTIES TIMEOUT 120 ENVIRONMENT "NO_AT_BRIDGE=1;GSETTINGS_BACKEND=memory" LABELS native)
