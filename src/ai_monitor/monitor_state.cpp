#include "ai_monitor/monitor_state.hpp"

#include "ai_monitor/publish.hpp"
#include "common/text.hpp"

namespace mizzlet::ai_monitor {

std::shared_ptr<AiMonitorState> make_ai_monitor_state() {
    auto state = std::make_shared<AiMonitorState>();
    state->statuses = build_ai_tool_table();
    for (const auto& tool : ai_tool_table()) state->cache.readers.push_back(make_tool_reader(tool.id));
    state->activator = platform::make_x11_window_activator();
    return state;
}

void set_monitor_sinks(AiMonitorState& state, MonitorSinks sinks) {
    std::lock_guard lock(state.wiring_mutex);
    state.sinks = std::move(sinks);
}

MonitorSinks monitor_sinks(AiMonitorState& state) {
    std::lock_guard lock(state.wiring_mutex);
    return state.sinks;
}

void set_window_activator(AiMonitorState& state, std::shared_ptr<platform::WindowActivator> activator) {
    std::lock_guard lock(state.wiring_mutex);
    state.activator = std::move(activator);
}

std::vector<std::string> apply_pending_acks(AiMonitorState& state) {
    std::vector<std::pair<std::string, std::uint64_t>> acks;
    {
        std::lock_guard lock(state.acks_mutex);
        acks.swap(state.pending_acks);
    }
    std::vector<std::string> ids;
    const auto tools = ai_tool_table();
    for (auto& [id, moment] : acks) {
        state.cache.dismissals[id] = moment;
        for (std::size_t i = 0; i < tools.size() && i < state.cache.readers.size(); ++i)
            if (tools[i].id == id && state.cache.readers[i]) state.cache.readers[i]->acknowledge();
        ids.push_back(std::move(id));
    }
    return ids;
}

StatusList current_statuses(AiMonitorState& state) {
    std::lock_guard lock(state.statuses_mutex);
    return state.statuses;
}

void wake_monitor(AiMonitorState& state) {
    {
        std::lock_guard lock(state.wake_mutex);
        state.wake = true;
    }
    state.wake_signal.notify_all();
}

void set_ai_monitor_enabled(shell::App& app, AiMonitorState& state, bool enabled,
                            const std::optional<std::vector<std::string>>& disabled_tools) {
    if (disabled_tools) {
        std::set<std::string> ids;
        for (const auto& id : *disabled_tools) {
            bool blank = common::is_valid_utf8(id) && common::trim_unicode(id).empty();
            if (!blank) ids.insert(id);
        }
        std::lock_guard lock(state.disabled_mutex);
        state.disabled = std::move(ids);
    }
    state.enabled.store(enabled);

    if (!enabled) {
        StatusList idle = build_ai_tool_table();
        {
            std::lock_guard lock(state.statuses_mutex);
            state.statuses = idle;
        }
        publish_agent_statuses(app, state, idle);
        (void)emit_ai_status(app, idle);
        return;  // the loop finds the switch off at its next check
    }

    std::set<std::string> disabled;
    {
        std::lock_guard lock(state.disabled_mutex);
        disabled = state.disabled;
    }
    if (!disabled.empty()) {
        std::optional<StatusList> changed;
        {
            std::lock_guard lock(state.statuses_mutex);
            bool any = false;
            for (auto& status : state.statuses) {
                if (!disabled.contains(status.id) || status.state == "idle") continue;
                status.state = "idle";
                status.detail.clear();
                status.throughput.reset();
                any = true;
            }
            if (any) changed = state.statuses;
        }
        if (changed) {
            publish_agent_statuses(app, state, *changed);
            (void)emit_ai_status(app, *changed);
        }
    }
    wake_monitor(state);
}

}  // namespace mizzlet::ai_monitor
