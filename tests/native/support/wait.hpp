// Waiting for what another thread, process or main loop does in its own time. The limit only
// guards against a hang: nothing is timed, and a test never sleeps for a fixed while.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace mizzlet::test_support {

// Looks at `done` until it holds, at most `limit`; between two looks runs `between` (by default a
// nap of a few milliseconds; a test on a GLib main loop passes an iteration of it). True when
// `done` held.
inline bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30),
                     const std::function<void()>& between = {}) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        if (between) between();
        else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace mizzlet::test_support
