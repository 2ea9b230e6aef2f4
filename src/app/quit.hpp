// Quitting: ask the event loop to end with code 0 and make sure the process is gone in 0.7 s.
#pragma once

#include <functional>

#include "shell/app.hpp"

namespace mizzlet::app {

// A managed state: what runs right after each exit request. The program's is
// start_exit_watchdog; tests put a recorder in its place.
struct QuitWatchdog {
    std::function<void()> start;
};

// A thread that ends the process with code 0 after 700 ms whatever still runs.
void start_exit_watchdog();

// Returns at once: asks the application to exit with code 0, then starts the watchdog.
void request_quit(shell::App& app);

}  // namespace mizzlet::app
