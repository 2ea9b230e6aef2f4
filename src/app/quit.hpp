// Quitting: ask the event loop to end with code 0 and make sure the process is gone in 0.7 s.
#pragma once

#include "shell/app.hpp"

namespace mizzlet::app {

// Returns at once. A watchdog ends the process with code 0 after 700 ms whatever still runs.
void request_quit(shell::App& app);

}  // namespace mizzlet::app
