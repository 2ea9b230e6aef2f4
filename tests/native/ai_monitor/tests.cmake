mizzlet_gtest(ai_monitor_tests
  tests/native/ai_monitor/commands_test.cpp
  tests/native/ai_monitor/monitor_loop_test.cpp
  tests/native/ai_monitor/publish_test.cpp
  tests/native/ai_monitor/scan_test.cpp
  tests/native/ai_monitor/status_override_test.cpp
  tests/native/ai_monitor/tool_profiles_test.cpp
  tests/native/ai_monitor/tool_status_test.cpp
  tests/native/ai_monitor/tool_text_test.cpp
  tests/native/ai_monitor/window_activation_test.cpp
  tests/native/ai_monitor/readers/deepseek_status_test.cpp
  tests/native/ai_monitor/readers/devin_messages_test.cpp
  tests/native/ai_monitor/readers/devin_status_test.cpp
  tests/native/ai_monitor/readers/doubao_status_test.cpp
  tests/native/ai_monitor/readers/log_status_test.cpp
  tests/native/ai_monitor/readers/orca_answers_test.cpp
  tests/native/ai_monitor/readers/orca_cli_test.cpp
  tests/native/ai_monitor/readers/orca_status_test.cpp
  tests/native/ai_monitor/readers/tool_paths_test.cpp
  tests/native/ai_monitor/readers/trae_status_test.cpp
  tests/native/ai_monitor/readers/workbuddy_status_test.cpp
  tests/native/ai_monitor/usage/daily_usage_test.cpp
  tests/native/ai_monitor/usage/json_line_test.cpp
  tests/native/ai_monitor/usage/log_helpers_test.cpp
  tests/native/ai_monitor/usage/throughput_test.cpp
  tests/native/ai_monitor/usage/token_logs_test.cpp)
target_link_libraries(ai_monitor_tests PRIVATE mizzlet_ai_monitor mizzlet_test_support)

# The X11 window activator against a real X server.
add_executable(ai_monitor_x11_tests tests/native/ai_monitor/x11_activation_test.cpp)
target_link_libraries(ai_monitor_x11_tests PRIVATE mizzlet_ai_monitor PkgConfig::XCB GTest::gtest_main)
target_include_directories(ai_monitor_x11_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/native)
add_test(NAME ai_monitor_x11
  COMMAND ${CMAKE_SOURCE_DIR}/tests/with_xvfb.sh "-screen 0 640x480x24" $<TARGET_FILE:ai_monitor_x11_tests>)
set_tests_properties(ai_monitor_x11 PROPERTIES TIMEOUT 120 LABELS desktop)
