// Token usage records shared by the log readers, the daily totals and the throughput.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace mizzlet::ai_monitor {

// One assistant turn as a log reader finds it.
struct TokenTurn {
    std::uint64_t end_ms = 0;         // 0 when the line had no readable time
    std::uint64_t total_tokens = 0;   // never 0: readers drop empty turns
    std::uint64_t output_tokens = 0;
    std::uint64_t duration_ms = 0;    // 0 when unknown
    bool operator==(const TokenTurn&) const = default;
};

// One tool's totals; field order is the JSON key order.
struct AiToolUsage {
    std::string id;
    std::string name;
    std::uint64_t input_tokens = 0;
    std::uint64_t cache_tokens = 0;
    std::uint64_t output_tokens = 0;
    std::uint64_t total_tokens = 0;
    std::uint64_t turns = 0;
};

// What one reader returns; turns come in no defined order.
struct ToolUsageReading {
    AiToolUsage usage;
    std::vector<TokenTurn> turns;
    std::set<std::string> conversations;  // the transcript reader's conversation folder names
};

// Totals since a moment over all tools; field order is the JSON key order.
struct DailyAiUsage {
    std::uint64_t total_tokens = 0;
    std::uint64_t input_tokens = 0;
    std::uint64_t cache_tokens = 0;
    std::uint64_t output_tokens = 0;
    std::uint64_t total_turns = 0;
    std::vector<AiToolUsage> tools;
};

}  // namespace mizzlet::ai_monitor
