#include "ai_monitor/focus.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include "ai_monitor/publish.hpp"
#include "ai_monitor/readers/tool_paths.hpp"
#include "ai_monitor/tool_profiles.hpp"
#include "common/paths.hpp"
#include "common/time.hpp"

namespace mizzlet::ai_monitor {

std::span<const std::string_view> ai_tool_window_titles(std::string_view id) {
    const ToolProfile* tool = find_tool_profile(id);
    if (tool == nullptr || !tool->watched) return {};
    const auto& titles = tool->window_titles;
    return std::span(titles.data(), titles[1].empty() ? 1 : 2);
}

platform::WindowFilter ai_tool_window_filter(std::string_view id, std::vector<std::filesystem::path> orca_installs) {
    if (id != kOrca.id) return {};
    return [installs = std::move(orca_installs)](const platform::TitledWindow& window) {
        return window.pid != 0 && lies_inside("/proc/" + std::to_string(window.pid) + "/exe", installs);
    };
}

void acknowledge_ai_tool(shell::App& app, AiMonitorState& state, std::string_view id, std::uint64_t now) {
    // A scan holds the cache for as long as other tools' files take to read; the moment is queued
    // and applied here if the cache is free, else by that scan before it publishes.
    {
        std::lock_guard lock(state.acks_mutex);
        state.pending_acks.emplace_back(id, now);
    }
    if (std::unique_lock lock(state.cache_mutex, std::try_to_lock); lock.owns_lock()) (void)apply_pending_acks(state);

    StatusList copy;
    {
        std::lock_guard lock(state.statuses_mutex);
        for (auto& status : state.statuses) {
            if (status.id != id || status.state != "attention") continue;
            status.state = "idle";
            status.detail.clear();
        }
        copy = state.statuses;
    }

    // The publication below broadcasts the merged list to the bridge's clients anyway, so the
    // removal needs no message of its own.
    if (auto remove_progress = monitor_sinks(state).remove_progress) {
        try {
            (void)remove_progress(id);
        } catch (const std::exception&) {
        }
    }

    publish_agent_statuses(app, state, copy);
    (void)emit_ai_status(app, copy);
}

void acknowledge_ai_tool(shell::App& app, AiMonitorState& state, std::string_view id) {
    acknowledge_ai_tool(app, state, id, static_cast<std::uint64_t>(std::max<std::int64_t>(common::unix_now_ms(), 0)));
}

void focus_ai_tool_window(shell::App& app, AiMonitorState& state, std::string_view id) {
    acknowledge_ai_tool(app, state, id);
    auto titles = ai_tool_window_titles(id);
    if (titles.empty()) return;
    std::shared_ptr<platform::WindowActivator> activator;
    {
        std::lock_guard lock(state.wiring_mutex);
        activator = state.activator;
    }
    if (!activator) return;
    const auto home = common::home_dir();
    (void)activator->activate(
        titles, ai_tool_window_filter(id, home ? orca_install_folders(*home) : std::vector<std::filesystem::path>{}));
}

}  // namespace mizzlet::ai_monitor
