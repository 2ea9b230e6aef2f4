// Whether this process was started by the login entry, which passes "--autostart".
#pragma once

#include <atomic>

namespace mizzlet::autostart {

// True when any argument of this process (the program path included) is exactly
// "--autostart". Read once from /proc/self/cmdline and cached.
bool launched_by_autostart();

// A managed state holding a one-shot mark: set by the setup sequence, read and cleared by the
// permission guide.
struct AutostartLaunch {
    std::atomic<bool> pending{false};
};

}  // namespace mizzlet::autostart
