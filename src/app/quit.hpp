// Quitting: ask the event loop to end with code 0 and make sure the process is gone in 0.7 s.
#pragma once

#include <functional>

#include "shell/app.hpp"

namespace mizzlet::app {

// Returns at once: asks the application to exit with code 0, then starts the watchdog.
void request_quit(shell::App& app);

// The watchdog: by default a thread that ends the process with code 0 after 700 ms whatever
// still runs. Tests put a recorder in its place.
std::function<void()>& quit_watchdog();

}  // namespace mizzlet::app
