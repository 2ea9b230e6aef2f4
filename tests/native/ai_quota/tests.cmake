# A helper process for the tests that need a second process: saves to kill, a second key.
add_executable(ai_quota_test_helper tests/native/ai_quota/quota_helper.cpp)
target_link_libraries(ai_quota_test_helper PRIVATE mizzlet_ai_quota)

mizzlet_gtest(ai_quota_tests
  tests/native/ai_quota/antigravity_accounts_test.cpp
  tests/native/ai_quota/board_reading_test.cpp
  tests/native/ai_quota/bridge_view_test.cpp
  tests/native/ai_quota/candidate_accounts_test.cpp
  tests/native/ai_quota/claude_accounts_test.cpp
  tests/native/ai_quota/codex_accounts_test.cpp
  tests/native/ai_quota/commands_test.cpp
  tests/native/ai_quota/discovery_files_test.cpp
  tests/native/ai_quota/discovery_test.cpp
  tests/native/ai_quota/editor_accounts_test.cpp
  tests/native/ai_quota/json_writer_test.cpp
  tests/native/ai_quota/kelo_widget_test.cpp
  tests/native/ai_quota/kill_test.cpp
  tests/native/ai_quota/log_follower_test.cpp
  tests/native/ai_quota/magpie_test.cpp
  tests/native/ai_quota/overview_test.cpp
  tests/native/ai_quota/records_test.cpp
  tests/native/ai_quota/rules_test.cpp
  tests/native/ai_quota/store_test.cpp
  tests/native/ai_quota/widget_test.cpp
  tests/native/ai_quota/tool_json_test.cpp)
target_link_libraries(ai_quota_tests PRIVATE mizzlet_ai_quota mizzlet_test_support)
target_compile_definitions(ai_quota_tests PRIVATE QUOTA_HELPER="$<TARGET_FILE:ai_quota_test_helper>")
add_dependencies(ai_quota_tests ai_quota_test_helper)
