// The monitor's one shared record, reached by type from the commands and held by the monitor
// thread. Each member has its own lock; the monitor's code never holds two of them at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ai_monitor/readers/tool_reader.hpp"
#include "ai_monitor/sinks.hpp"
#include "ai_monitor/status_override.hpp"
#include "ai_monitor/tool_status.hpp"
#include "platform/x11/window_activation.hpp"

namespace mizzlet::shell {
class App;
}

namespace mizzlet::ai_monitor {

// Everything a scan remembers for the next one.
struct ScanCache {
    std::vector<std::unique_ptr<ToolReader>> readers;  // one per built-in tool in table order; null: no reader
    OverrideCache overrides;
    std::map<std::string, std::string> previous_states;  // id -> state in the previous scan's list
    std::map<std::string, std::uint64_t> dismissals;     // id -> time of the user's latest acknowledgement
    bool primed = false;                                 // set once the first scan has finished
};

struct AiMonitorState {
    std::mutex statuses_mutex;
    StatusList statuses;

    std::mutex cache_mutex;  // held for a whole scan: the main thread only ever tries it
    ScanCache cache;

    // Acknowledgements that found a scan running, applied by that scan (id, moment).
    std::mutex acks_mutex;
    std::vector<std::pair<std::string, std::uint64_t>> pending_acks;

    std::mutex disabled_mutex;
    std::set<std::string> disabled;

    std::mutex wake_mutex;
    bool wake = false;
    std::condition_variable wake_signal;

    std::atomic<bool> enabled{true};

    // Wiring set at start-up.
    std::mutex wiring_mutex;
    MonitorSinks sinks;
    std::shared_ptr<platform::WindowActivator> activator;
    shell::App* app = nullptr;  // the application, lives as long as the process
};

// The idle table, a reader for every tool that has one, the X11 window activator.
std::shared_ptr<AiMonitorState> make_ai_monitor_state();

void set_monitor_sinks(AiMonitorState& state, MonitorSinks sinks);
MonitorSinks monitor_sinks(AiMonitorState& state);
void set_window_activator(AiMonitorState& state, std::shared_ptr<platform::WindowActivator> activator);

// Moves the queued acknowledgements into the cache (the caller holds cache_mutex): the moment
// is recorded and the tool's reader forgets its pending request. Returns the ids applied.
std::vector<std::string> apply_pending_acks(AiMonitorState& state);

// A copy of the stored list.
StatusList current_statuses(AiMonitorState& state);

// Asks the loop to scan again without waiting.
void wake_monitor(AiMonitorState& state);

// Switches the monitor on or off and, when a list is given, replaces the disabled tools
// (texts blank after trimming are left out). Switching off publishes the idle table; switching
// on idles the disabled tools (publishing when that changed something) and wakes the loop.
void set_ai_monitor_enabled(shell::App& app, AiMonitorState& state, bool enabled,
                            const std::optional<std::vector<std::string>>& disabled_tools);

}  // namespace mizzlet::ai_monitor
