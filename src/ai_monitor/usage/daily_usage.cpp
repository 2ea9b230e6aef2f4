#include "ai_monitor/usage/daily_usage.hpp"

#include <algorithm>

#include "ai_monitor/readers/brain_transcripts.hpp"
#include "ai_monitor/readers/claude_logs.hpp"
#include "ai_monitor/readers/codex_logs.hpp"
#include "ai_monitor/usage/log_helpers.hpp"

namespace mizzlet::ai_monitor {

DailyAiUsage collect_daily_usage(const std::filesystem::path& home, const UsageWindow& asked) {
    UsageWindow window = asked;
    window.list_turns = false;  // the totals only
    ToolUsageReading orca = read_orca_usage(home, window);
    std::vector<AiToolUsage> tools = {
        read_antigravity_usage(home, window, &orca.conversations).usage,
        std::move(orca.usage),
        read_claude_usage(home, window).usage,
        read_codex_usage(home, window).usage,
    };
    // A tool whose logs are still being read stays, so the answer says whose figures may grow.
    std::erase_if(tools, [](const AiToolUsage& t) { return t.total_tokens == 0 && t.turns == 0 && !t.reading; });
    std::stable_sort(tools.begin(), tools.end(),
                     [](const AiToolUsage& a, const AiToolUsage& b) { return a.total_tokens > b.total_tokens; });

    DailyAiUsage daily;
    for (const auto& tool : tools) {
        daily.total_tokens = saturating_add(daily.total_tokens, tool.total_tokens);
        daily.input_tokens = saturating_add(daily.input_tokens, tool.input_tokens);
        daily.cache_tokens = saturating_add(daily.cache_tokens, tool.cache_tokens);
        daily.output_tokens = saturating_add(daily.output_tokens, tool.output_tokens);
        daily.total_turns = saturating_add(daily.total_turns, tool.turns);
        daily.partial = daily.partial || tool.partial;
        daily.reading = daily.reading || tool.reading;
    }
    daily.tools = std::move(tools);
    return daily;
}

nlohmann::ordered_json daily_usage_json(const DailyAiUsage& usage) {
    nlohmann::ordered_json tools = nlohmann::ordered_json::array();
    for (const auto& tool : usage.tools) {
        tools.push_back({{"id", tool.id},
                         {"name", tool.name},
                         {"input_tokens", tool.input_tokens},
                         {"cache_tokens", tool.cache_tokens},
                         {"output_tokens", tool.output_tokens},
                         {"total_tokens", tool.total_tokens},
                         {"turns", tool.turns}});
        if (tool.partial) tools.back()["partial"] = true;
        if (tool.reading) tools.back()["reading"] = true;
    }
    nlohmann::ordered_json answer = {{"total_tokens", usage.total_tokens}, {"input_tokens", usage.input_tokens},
                                     {"cache_tokens", usage.cache_tokens}, {"output_tokens", usage.output_tokens},
                                     {"total_turns", usage.total_turns},   {"tools", std::move(tools)}};
    if (usage.partial) answer["partial"] = true;
    if (usage.reading) answer["reading"] = true;
    return answer;
}

}  // namespace mizzlet::ai_monitor
