# The AI tool monitor: tool table, monitor loop, publishing, scan framework,
# shared readers of other tools' files and databases, bringing a tool's window to the front.
if(NOT TARGET PkgConfig::XCB)
  pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
endif()
add_library(mizzlet_ai_monitor STATIC
  src/ai_monitor/antigravity_status.cpp
  src/ai_monitor/brain_transcripts.cpp
  src/ai_monitor/claude_logs.cpp
  src/ai_monitor/codex_logs.cpp
  src/ai_monitor/commands.cpp
  src/ai_monitor/daily_usage.cpp
  src/ai_monitor/deepseek_status.cpp
  src/ai_monitor/devin_messages.cpp
  src/ai_monitor/devin_status.cpp
  src/ai_monitor/doubao_status.cpp
  src/ai_monitor/file_probe.cpp
  src/ai_monitor/focus.cpp
  src/ai_monitor/json_line.cpp
  src/ai_monitor/log_helpers.cpp
  src/ai_monitor/log_lines.cpp
  src/ai_monitor/monitor_loop.cpp
  src/ai_monitor/monitor_state.cpp
  src/ai_monitor/orca_answers.cpp
  src/ai_monitor/orca_cli.cpp
  src/ai_monitor/orca_status.cpp
  src/ai_monitor/parsed_log_cache.cpp
  src/ai_monitor/pending_attention.cpp
  src/ai_monitor/publish.cpp
  src/ai_monitor/scan.cpp
  src/ai_monitor/status_override.cpp
  src/ai_monitor/throughput.cpp
  src/ai_monitor/tool_paths.cpp
  src/ai_monitor/tool_profiles.cpp
  src/ai_monitor/tool_readers.cpp
  src/ai_monitor/tool_status.cpp
  src/ai_monitor/tool_text.cpp
  src/ai_monitor/transcript_watch.cpp
  src/ai_monitor/trae_status.cpp
  src/ai_monitor/work_spell.cpp
  src/ai_monitor/workbuddy_status.cpp
  src/ai_monitor/x11_window_activation.cpp)
target_link_libraries(mizzlet_ai_monitor PUBLIC mizzlet_headers
  PRIVATE mizzlet_shell mizzlet_platform mizzlet_common PkgConfig::XCB)
