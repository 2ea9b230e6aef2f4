// Quitting: ask the event loop to end with code 0 and make sure the process is gone in 0.7 s.
#pragma once

#include <functional>

#include "common/single_instance.hpp"
#include "shell/app.hpp"

namespace mizzlet::app {

// A managed state: what runs at each exit request, before the event loop is asked to end. The
// program's is quit_watchdog_for(its instance); tests put a recorder in its place.
struct QuitWatchdog {
    std::function<void()> start;
};

// A thread that ends the process with code 0 after 700 ms whatever still runs, removing the
// instance's files (if any) first.
void start_exit_watchdog(common::HeldInstance* instance);

// Later starts are answered no more (they wait for the lock instead of being told that this one
// shows itself), then the watchdog starts.
std::function<void()> quit_watchdog_for(common::HeldInstance* instance);

// Returns at once: runs the QuitWatchdog, then asks the application to exit with code 0.
void request_quit(shell::App& app);

}  // namespace mizzlet::app
