// Today's tokens (or those of any window) over the four tools with token logs, as the
// usage widget, the daily poster and the quota overview ask for them.
#pragma once

#include <cstdint>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "ai_monitor/usage/token_usage.hpp"

namespace mizzlet::ai_monitor {

// Orca first (its conversations are Orca's even where Antigravity lists them too), then
// Antigravity, Claude Code and Codex; tools without tokens or turns are left out (unless their
// logs are still being read), the rest
// listed by total, largest first (ties in the order Antigravity, Orca, Claude Code, Codex).
DailyAiUsage collect_daily_usage(const std::filesystem::path& home, const UsageWindow& window);

// The answer of `get_daily_ai_usage`: the sums, then "tools", keys in record order; "partial":
// true (on the answer and the tool) when a folder held more logs than were looked at,
// "reading": true when a log was still being read: the figures are then those read so far.
nlohmann::ordered_json daily_usage_json(const DailyAiUsage& usage);

}  // namespace mizzlet::ai_monitor
