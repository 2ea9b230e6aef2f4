#include "ai_monitor/monitor_loop.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include "ai_monitor/publish.hpp"
#include "ai_monitor/scan.hpp"

namespace mizzlet::ai_monitor {

namespace {

enum class Change { None, Hidden, Visible };

// Stores the new list when it differs; says whether tray and bridge must follow.
Change store_statuses(AiMonitorState& state, const StatusList& fresh) {
    std::lock_guard lock(state.statuses_mutex);
    StatusList& stored = state.statuses;
    Change change = Change::None;
    if (stored.size() != fresh.size()) {
        change = Change::Visible;
    } else {
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            if (stored[i] == fresh[i]) continue;
            if (!visibly_equal(stored[i], fresh[i])) {
                change = Change::Visible;
                break;
            }
            change = Change::Hidden;  // only updated_at or throughput
        }
    }
    if (change != Change::None) stored = fresh;
    return change;
}

}  // namespace

MonitorLoopDeps default_monitor_loop_deps() {
    MonitorLoopDeps deps;
    deps.scan = &scan_agents;
    deps.clock = &common::unix_now_ms;
    deps.wait = [](std::unique_lock<std::mutex>& lock, std::condition_variable& signal,
                   std::optional<std::chrono::milliseconds> pause) {
        if (pause) signal.wait_for(lock, *pause);
        else signal.wait(lock);
    };
    return deps;
}

void monitor_loop_pass(shell::App& app, AiMonitorState& state, const MonitorLoopDeps& deps) {
    if (!state.enabled.load()) {
        std::unique_lock lock(state.wake_mutex);
        while (!state.enabled.load() && !state.wake) deps.wait(lock, state.wake_signal, std::nullopt);
        state.wake = false;
        return;
    }

    const auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(deps.clock(), 0));
    StatusList fresh = deps.scan(state, now);

    // A switch-off that came during the scan has already published the idle table; a scan
    // under way still stores and publishes its own result.
    Change change = store_statuses(state, fresh);
    if (change == Change::Visible) publish_agent_statuses(app, state, fresh);
    if (change != Change::None) (void)emit_ai_status(app, fresh);

    const bool working =
        std::any_of(fresh.begin(), fresh.end(), [](const AiToolStatus& s) { return s.state == "working"; });
    std::unique_lock lock(state.wake_mutex);
    if (!state.wake) deps.wait(lock, state.wake_signal, working ? kPauseWhileWorking : kPauseIdle);
    state.wake = false;
}

void agent_monitor_loop(shell::App& app, std::shared_ptr<AiMonitorState> state, MonitorLoopDeps deps) {
    for (;;) monitor_loop_pass(app, *state, deps);
}

shell::Result<void> spawn_detached(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
        return {};
    } catch (const std::system_error& e) {
        return std::unexpected(std::string(e.what()));
    }
}

shell::Result<void> start_ai_monitor(shell::App& app, const SpawnThread& spawn) {
    auto state = app.state<AiMonitorState>();
    {
        std::lock_guard lock(state->wiring_mutex);
        state->app = &app;
    }
    auto started = spawn([&app, state] { agent_monitor_loop(app, state, default_monitor_loop_deps()); });
    if (!started) return std::unexpected("failed to spawn thread: " + started.error());
    return {};
}

}  // namespace mizzlet::ai_monitor
