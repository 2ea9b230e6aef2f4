// The monitor thread: scan, store, publish what changed, pause (2.5 s while a tool works,
// else 5 s; a wake cuts the pause short), and sleep while switched off.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "ai_monitor/monitor_state.hpp"
#include "common/time.hpp"
#include "shell/app.hpp"

namespace mizzlet::ai_monitor {

inline constexpr std::chrono::milliseconds kPauseWhileWorking{2500};
inline constexpr std::chrono::milliseconds kPauseIdle{5000};

struct MonitorLoopDeps {
    std::function<StatusList(AiMonitorState&, std::uint64_t now)> scan;
    common::ClockMs clock;
    // Waits once on the wake signal with `lock` held on entry and exit: at most `pause`, or
    // without a time-out when there is none. A time-out, a notification and a spurious wake
    // all end it.
    std::function<void(std::unique_lock<std::mutex>& lock, std::condition_variable& signal,
                       std::optional<std::chrono::milliseconds> pause)>
        wait;
};

// scan_agents, unix_now_ms and the condition variable's own waits.
MonitorLoopDeps default_monitor_loop_deps();

// One turn of the loop: the off-wait when switched off, else scan, compare, publish, pause.
void monitor_loop_pass(shell::App& app, AiMonitorState& state, const MonitorLoopDeps& deps);

// The thread body; never returns.
[[noreturn]] void agent_monitor_loop(shell::App& app, std::shared_ptr<AiMonitorState> state, MonitorLoopDeps deps);

// Runs `body` on a detached thread of its own; the system's refusal is the error.
using SpawnThread = std::function<shell::Result<void>(std::function<void()> body)>;
shell::Result<void> spawn_detached(std::function<void()> body);

// Stores the application in the managed AiMonitorState and starts the monitor thread through
// `spawn`. A refusal is "failed to spawn thread: <reason>" (the caller ends the program).
shell::Result<void> start_ai_monitor(shell::App& app, const SpawnThread& spawn = spawn_detached);

}  // namespace mizzlet::ai_monitor
