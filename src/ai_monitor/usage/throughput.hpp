// How fast a busy Orca, Codex, Claude Code or Antigravity writes: output tokens per second over
// its newest run of turns, from the same token logs the daily totals count.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "ai_monitor/tool_status.hpp"
#include "ai_monitor/usage/token_usage.hpp"

namespace mizzlet::ai_monitor {

inline constexpr std::uint64_t kThroughputLookBackMs = 600'000;

// The figure for the turns of one tool at `now`: all zeros (and supported) when there is no
// recent run with output.
AiToolThroughput compute_throughput(std::vector<TokenTurn> turns, std::uint64_t now);

// The turns of tool `id` from since_ms on, or nothing for a tool without token logs.
using TurnSource = std::function<std::vector<TokenTurn>(std::string_view id, std::uint64_t since_ms)>;

// The four tools' token readers below `home` (Antigravity leaving Orca's conversations to Orca).
TurnSource log_turn_source(const std::filesystem::path& home);

// The last step of a scan: a working or attention status of the four tools gets its
// throughput; every other status loses any it had.
void add_throughput(StatusList& list, std::uint64_t now, const TurnSource& turns);

}  // namespace mizzlet::ai_monitor
