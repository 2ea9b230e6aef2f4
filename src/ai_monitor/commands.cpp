#include "ai_monitor/commands.hpp"

#include <algorithm>
#include <chrono>

#include "ai_monitor/focus.hpp"
#include "ai_monitor/monitor_state.hpp"
#include "ai_monitor/publish.hpp"
#include "ai_monitor/usage/daily_usage.hpp"
#include "common/paths.hpp"

namespace mizzlet::ai_monitor {

namespace {

shell::CommandResult get_ai_statuses(shell::App& app, const shell::CommandCall&) {
    auto state = app.state<AiMonitorState>();
    return ai_status_payload(current_statuses(*state));
}

shell::CommandResult set_enabled(shell::App& app, const shell::CommandCall& call) {
    shell::CommandArgs args(call);
    auto enabled = args.boolean("enabled");
    if (!enabled) return std::unexpected(enabled.error());
    auto disabled = args.optional_text_list("disabledTools");
    if (!disabled) return std::unexpected(disabled.error());
    set_ai_monitor_enabled(app, *app.state<AiMonitorState>(), *enabled, *disabled);
    return nullptr;
}

shell::CommandResult dismiss(shell::App& app, const shell::CommandCall& call) {
    auto id = shell::CommandArgs(call).text("id");
    if (!id) return std::unexpected(id.error());
    acknowledge_ai_tool(app, *app.state<AiMonitorState>(), *id);
    return nullptr;
}

shell::CommandResult focus(shell::App& app, const shell::CommandCall& call) {
    auto id = shell::CommandArgs(call).text("id");
    if (!id) return std::unexpected(id.error());
    focus_ai_tool_window(app, *app.state<AiMonitorState>(), *id);
    return nullptr;
}

// The file work runs as a blocking job. Any valid argument gets totals: without a home folder,
// or when the job ends abnormally, the empty ones. With "waitMs", logs still being read are
// waited for that long at most: the answer then gives what was read and says "reading".
shell::CommandResult get_daily_ai_usage(shell::App& app, const shell::CommandCall& call) {
    shell::CommandArgs args(call);
    auto since = args.integer("sinceMs");
    if (!since) return std::unexpected(since.error());
    auto wait = args.optional_integer("waitMs");
    if (!wait) return std::unexpected(wait.error());
    UsageWindow window(*since);
    static constexpr std::uint64_t kLongestWaitMs = 60'000;
    if (*wait)
        window.wait_until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min(**wait, kLongestWaitMs));
    auto answer = shell::await_job(
        app,
        [window]() -> shell::CommandResult {
            auto home = common::home_dir();
            return daily_usage_json(home ? collect_daily_usage(*home, window) : DailyAiUsage{});
        },
        "");
    if (!answer) return daily_usage_json(DailyAiUsage{});
    return answer;
}

}  // namespace

std::vector<shell::CommandEntry> ai_monitor_commands() {
    return {
        {"get_ai_statuses", shell::CommandMode::Main, &get_ai_statuses},
        {"set_ai_monitor_enabled", shell::CommandMode::Main, &set_enabled},
        {"dismiss_ai_tool", shell::CommandMode::Main, &dismiss},
        {"focus_ai_tool", shell::CommandMode::Main, &focus},
        {"get_daily_ai_usage", shell::CommandMode::TaskJob, &get_daily_ai_usage},
    };
}

}  // namespace mizzlet::ai_monitor
