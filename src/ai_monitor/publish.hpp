// A new status list reaches the bridge and the tray (publish_agent_statuses) and the pages
// (emit_ai_status), always in that order. Callers hold no lock of the monitor state.
#pragma once

#include <span>

#include "ai_monitor/monitor_state.hpp"
#include "ai_monitor/sinks.hpp"
#include "shell/app.hpp"

namespace mizzlet::ai_monitor {

// The tray's AI texts: a line for each built-in tool that has a status (its first one), the
// heading and the tooltip; only those statuses are counted.
TrayTexts compute_tray_texts(std::span<const AiToolStatus> list);

// Bridge, then tray (on the main thread; inline when already there). Failures are swallowed.
void publish_agent_statuses(shell::App& app, AiMonitorState& state, std::span<const AiToolStatus> list);

// The list as the pages receive it, in the event and in the reply of get_ai_statuses: each
// status with its members in the record's order (id, name, state, detail, ...).
nlohmann::ordered_json ai_status_payload(std::span<const AiToolStatus> list);

// The page event "ai-status" with the list; every caller ignores the error.
shell::Result<void> emit_ai_status(shell::App& app, std::span<const AiToolStatus> list);

}  // namespace mizzlet::ai_monitor
