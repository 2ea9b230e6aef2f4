# The AI quota board: records, store and lock, rules, discovery, overview, commands and the
# bridge's view (the folder itself); one account reader per tool (accounts/); the desktop cards
# (widgets/): the quota widget, and the usage widget, which shares its card code. Discovery
# counts window tokens with the monitor's log readers (ai_monitor/usage), so a response is
# counted once wherever it is counted.
add_library(mizzlet_ai_quota STATIC
  # the board: records, store and lock, rules, discovery, overview, the board within a time
  # limit, commands, the bridge's view
  src/ai_quota/board_reading.cpp
  src/ai_quota/bridge_view.cpp
  src/ai_quota/commands.cpp
  src/ai_quota/discovery.cpp
  src/ai_quota/json_writer.cpp
  src/ai_quota/overview.cpp
  src/ai_quota/record_json.cpp
  src/ai_quota/records.cpp
  src/ai_quota/rules.cpp
  src/ai_quota/store.cpp
  src/ai_quota/tool_json.cpp
  # accounts/: one account reader per tool, and the files they share
  src/ai_quota/accounts/account_reader.cpp
  src/ai_quota/accounts/antigravity_accounts.cpp
  src/ai_quota/accounts/claude_accounts.cpp
  src/ai_quota/accounts/codex_accounts.cpp
  src/ai_quota/accounts/copilot_accounts.cpp
  src/ai_quota/accounts/cursor_accounts.cpp
  src/ai_quota/accounts/discovery_files.cpp
  src/ai_quota/accounts/doubao_accounts.cpp
  src/ai_quota/accounts/kiro_accounts.cpp
  src/ai_quota/accounts/magpie_accounts.cpp
  src/ai_quota/accounts/magpie_quota_file.cpp
  src/ai_quota/accounts/trae_accounts.cpp
  src/ai_quota/accounts/workbuddy_accounts.cpp
  # widgets/: the two desktop cards (quota widget, usage widget) and what they share
  src/ai_quota/widgets/desktop_widget.cpp
  src/ai_quota/widgets/kelo_widget.cpp
  src/ai_quota/widgets/widget_prefs.cpp
  src/ai_quota/widgets/widget_window.cpp)
target_link_libraries(mizzlet_ai_quota PUBLIC mizzlet_headers
  PRIVATE mizzlet_ai_monitor mizzlet_shell mizzlet_config mizzlet_common)
