// The monitor's page commands: get_ai_statuses, set_ai_monitor_enabled, dismiss_ai_tool,
// focus_ai_tool. All run on the main thread and reach AiMonitorState by type.
#pragma once

#include <vector>

#include "shell/command_table.hpp"

namespace mizzlet::ai_monitor {

std::vector<shell::CommandEntry> ai_monitor_commands();

}  // namespace mizzlet::ai_monitor
