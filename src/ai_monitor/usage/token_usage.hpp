// Token usage records shared by the log readers, the daily totals and the throughput.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/time.hpp"

namespace mizzlet::ai_monitor {

// The moments a reading sums: lines dated from since_ms up to until_ms. The end is now and a
// few minutes more for clocks that disagree a little; a line dated later than that was written
// under a clock set wrong and belongs to no window yet.
inline constexpr std::uint64_t kClockSkewMs = 5 * 60'000;
struct UsageWindow {
    std::uint64_t since_ms = 0;
    std::uint64_t until_ms = 0;
    UsageWindow(std::uint64_t since, std::uint64_t now) : since_ms(since), until_ms(now + kClockSkewMs) {}
    // A moment alone means from then until now by the system clock.
    UsageWindow(std::uint64_t since) : UsageWindow(since, static_cast<std::uint64_t>(common::unix_now_ms())) {}
    bool holds(std::uint64_t time_ms) const { return time_ms >= since_ms && time_ms <= until_ms; }
    // A reading that must answer by a time (a caller waiting on it) gives what it has read by
    // then, and says so, while the logs still being parsed are parsed on; none: it reads all.
    std::optional<std::chrono::steady_clock::time_point> wait_until;
    // False for a reading that wants the totals only: its turns are counted, not listed (a long
    // session's day holds millions).
    bool list_turns = true;
};

// One assistant turn as a log reader finds it.
struct TokenTurn {
    std::uint64_t end_ms = 0;        // 0 when the line had no readable time
    std::uint64_t total_tokens = 0;  // never 0: readers drop empty turns
    std::uint64_t output_tokens = 0;
    std::uint64_t duration_ms = 0;  // 0 when unknown
    bool operator==(const TokenTurn&) const = default;
};

// One tool's totals; field order is the JSON key order ("partial" and "reading" only when set).
struct AiToolUsage {
    std::string id;
    std::string name;
    std::uint64_t input_tokens = 0;
    std::uint64_t cache_tokens = 0;
    std::uint64_t output_tokens = 0;
    std::uint64_t total_tokens = 0;
    std::uint64_t turns = 0;
    bool partial = false;  // a folder held more logs than were looked at: the figures are short
    bool reading = false;  // a log is still being read: the figures are those read so far
};

// What one reader returns; turns come in no defined order, and only where the window lists them.
struct ToolUsageReading {
    AiToolUsage usage;
    std::vector<TokenTurn> turns;
    bool list_turns = true;
    std::set<std::string> conversations;  // the transcript reader's conversation folder names
    bool later_lines = false;             // lines dated after the window's end were left out
};

// Whether a line dated `time_ms` counts in the window; one dated after its end is noted on the
// reading, which then holds for that very end only.
inline bool in_window(const UsageWindow& window, std::uint64_t time_ms, ToolUsageReading& reading) {
    if (time_ms > window.until_ms) reading.later_lines = true;
    return window.holds(time_ms);
}

// Totals since a moment over all tools; field order is the JSON key order ("partial" and "reading"
// only when set).
struct DailyAiUsage {
    std::uint64_t total_tokens = 0;
    std::uint64_t input_tokens = 0;
    std::uint64_t cache_tokens = 0;
    std::uint64_t output_tokens = 0;
    std::uint64_t total_turns = 0;
    std::vector<AiToolUsage> tools;
    bool partial = false;  // some tool's figures are short
    bool reading = false;  // some tool's logs are still being read
};

}  // namespace mizzlet::ai_monitor
