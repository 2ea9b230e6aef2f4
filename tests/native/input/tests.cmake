mizzlet_gtest(input_tests
  tests/native/input/evdev_reader_test.cpp
  tests/native/input/focus_policy_test.cpp
  tests/native/input/hit_test.cpp
  tests/native/input/hooks_test.cpp
  tests/native/input/key_events_test.cpp
  tests/native/input/key_labels_test.cpp
  tests/native/input/key_reach_test.cpp
  tests/native/input/pointer_events_test.cpp)
target_link_libraries(input_tests PRIVATE mizzlet_input mizzlet_bridge mizzlet_platform_evdev mizzlet_platform_x11 mizzlet_test_support)

# Real X input (XTest) on a virtual display with a session and accessibility bus: the labels,
# the shield for another program's password field, and click-through of a real pet window.
pkg_check_modules(X11_TEST REQUIRED IMPORTED_TARGET x11 xtst xext)
set(INPUT_TEST_PAGES_DIR ${CMAKE_SOURCE_DIR}/tests/native/input/pages)
file(GLOB INPUT_TEST_PAGE_FILES CONFIGURE_DEPENDS ${INPUT_TEST_PAGES_DIR}/*)
set(INPUT_TEST_PAGES_CPP ${CMAKE_BINARY_DIR}/generated/input_test_pages.cpp)
add_custom_command(OUTPUT ${INPUT_TEST_PAGES_CPP}
  COMMAND embed_pages ${INPUT_TEST_PAGES_DIR} ${INPUT_TEST_PAGES_CPP} input_test_pages
  DEPENDS embed_pages ${INPUT_TEST_PAGE_FILES})
add_executable(input_desktop_tests tests/native/input/input_desktop_test.cpp ${INPUT_TEST_PAGES_CPP})
target_include_directories(input_desktop_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/native)
target_link_libraries(input_desktop_tests PRIVATE mizzlet_app mizzlet_input mizzlet_bridge mizzlet_shell_gtk
  mizzlet_test_support PkgConfig::DESKTOP PkgConfig::X11_TEST GTest::gtest)
add_test(NAME input_desktop
  COMMAND ${CMAKE_SOURCE_DIR}/tests/native/input/desktop_session.sh $<TARGET_FILE:input_desktop_tests>)
set_tests_properties(input_desktop PROPERTIES TIMEOUT 300 LABELS desktop)

# The real program under a virtual display, driven with xdotool: click-through (the input shape
# of window "main", read by a small probe) and keys and clicks on the bridge's event stream.
add_executable(x11_input_shape tests/native/input/input_shape_probe.cpp)
target_link_libraries(x11_input_shape PRIVATE PkgConfig::X11_TEST)
mizzlet_desktop_test(e2e_pet_input pet_input_desktop.test.mjs ENV "MIZZLET_INPUT_SHAPE=$<TARGET_FILE:x11_input_shape>")
