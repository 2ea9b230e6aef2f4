# The AI tool monitor: tool profiles and table, monitor loop, publishing, scan framework,
# bringing a tool's window to the front (the folder itself, by platform/x11); one status reader per tool and
# what they share (readers/); the tools' token logs, daily totals and throughput (usage/).
add_library(mizzlet_ai_monitor STATIC
  # the core: tool profiles and table, scan, state, monitor loop, publishing, commands, focus
  src/ai_monitor/commands.cpp
  src/ai_monitor/focus.cpp
  src/ai_monitor/monitor_loop.cpp
  src/ai_monitor/monitor_state.cpp
  src/ai_monitor/publish.cpp
  src/ai_monitor/scan.cpp
  src/ai_monitor/status_override.cpp
  src/ai_monitor/tool_profiles.cpp
  src/ai_monitor/tool_status.cpp
  src/ai_monitor/tool_text.cpp
  # readers/: one status reader per tool, and what the readers share
  src/ai_monitor/readers/antigravity_status.cpp
  src/ai_monitor/readers/brain_transcripts.cpp
  src/ai_monitor/readers/claude_logs.cpp
  src/ai_monitor/readers/codex_logs.cpp
  src/ai_monitor/readers/deepseek_status.cpp
  src/ai_monitor/readers/devin_messages.cpp
  src/ai_monitor/readers/devin_status.cpp
  src/ai_monitor/readers/doubao_status.cpp
  src/ai_monitor/readers/file_probe.cpp
  src/ai_monitor/readers/orca_answers.cpp
  src/ai_monitor/readers/orca_cli.cpp
  src/ai_monitor/readers/orca_status.cpp
  src/ai_monitor/readers/pending_attention.cpp
  src/ai_monitor/readers/tool_paths.cpp
  src/ai_monitor/readers/tool_readers.cpp
  src/ai_monitor/readers/trae_status.cpp
  src/ai_monitor/readers/transcript_watch.cpp
  src/ai_monitor/readers/work_spell.cpp
  src/ai_monitor/readers/workbuddy_status.cpp
  # usage/: token logs, their line reader and parsed-log cache, daily totals, throughput
  src/ai_monitor/usage/daily_usage.cpp
  src/ai_monitor/usage/json_line.cpp
  src/ai_monitor/usage/log_helpers.cpp
  src/ai_monitor/usage/log_lines.cpp
  src/ai_monitor/usage/parsed_log_cache.cpp
  src/ai_monitor/usage/throughput.cpp)
# The Codex and Claude log readers share a shape and the names of their private parts; the
# Codex one is compiled on its own rather than in a batch with the other.
set_source_files_properties(src/ai_monitor/readers/codex_logs.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_link_libraries(mizzlet_ai_monitor PUBLIC mizzlet_headers
  PRIVATE mizzlet_shell mizzlet_platform_x11 mizzlet_platform mizzlet_common)
