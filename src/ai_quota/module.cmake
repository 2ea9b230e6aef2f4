# The AI quota board: records, store and lock, rules, discovery with one account reader per
# tool, overview, commands and the bridge's view. Discovery counts window tokens with the
# monitor's log readers, so a response is counted once wherever it is counted.
add_library(mizzlet_ai_quota STATIC
  src/ai_quota/account_reader.cpp
  src/ai_quota/antigravity_accounts.cpp
  src/ai_quota/bridge_view.cpp
  src/ai_quota/claude_accounts.cpp
  src/ai_quota/codex_accounts.cpp
  src/ai_quota/commands.cpp
  src/ai_quota/copilot_accounts.cpp
  src/ai_quota/cursor_accounts.cpp
  src/ai_quota/desktop_widget.cpp
  src/ai_quota/discovery.cpp
  src/ai_quota/discovery_files.cpp
  src/ai_quota/doubao_accounts.cpp
  src/ai_quota/json_writer.cpp
  src/ai_quota/kelo_widget.cpp
  src/ai_quota/kiro_accounts.cpp
  src/ai_quota/magpie_accounts.cpp
  src/ai_quota/magpie_quota_file.cpp
  src/ai_quota/overview.cpp
  src/ai_quota/record_json.cpp
  src/ai_quota/records.cpp
  src/ai_quota/rules.cpp
  src/ai_quota/store.cpp
  src/ai_quota/tool_json.cpp
  src/ai_quota/trae_accounts.cpp
  src/ai_quota/widget_prefs.cpp
  src/ai_quota/widget_window.cpp
  src/ai_quota/workbuddy_accounts.cpp)
target_link_libraries(mizzlet_ai_quota PUBLIC mizzlet_headers
  PRIVATE mizzlet_ai_monitor mizzlet_shell mizzlet_platform mizzlet_common)
