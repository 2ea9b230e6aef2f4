// One scan: the built-in tools in table order (each probed when disabled, else read by its
// reader), then the override file, then the disabled-tool rule, then throughput.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "ai_monitor/monitor_state.hpp"

namespace mizzlet::ai_monitor {

// A tool the user switched off: idle, with only its installed test filled in.
AiToolStatus probe_installed_status(const std::filesystem::path& home, std::string_view id, std::string_view name);

// Never fails: without a home folder it gives the idle table. Holds the scan-cache lock
// throughout, so an acknowledgement waits for the scan to end.
StatusList scan_agents(AiMonitorState& state, std::uint64_t now);

}  // namespace mizzlet::ai_monitor
