// The mouse side after the hook: the input dispatcher turns pointer records into hit tests,
// "pet-pointer" and "pet-input" events and bridge messages; the pointer poller keeps the
// position flowing while the hooks are silent.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "input/hooks.hpp"
#include "input/outlet.hpp"

namespace mizzlet::input {

// One record off the pointer channel. A left-down marks the pet pressed only when its hit test
// leaves the window taking input; a left-up clears the mark before its hit test.
void dispatch_pointer_record(InputOutlet& out, const MouseHookRecord& record);

// The dispatcher thread's body: until the channel disconnects.
void dispatch_input_events(Channel<MouseHookRecord>& records, InputOutlet& out);

using CursorReader = std::function<std::optional<ScreenPoint>()>;

// Polls the cursor every 50 ms while the hooks have been silent for 600 ms (every 300 ms it
// only looks whether they still are). Sends a position only when it changed; a resting
// pointer is hit-tested on every sixth pass, for a pet that moves under it.
class CursorPoller {
public:
    CursorPoller(InputOutlet& out, CursorReader cursor) : out_(out), cursor_(std::move(cursor)) {}

    // One pass; answers how long to sleep before the next.
    std::chrono::milliseconds pass();

    // The pointer has been read at the same place for the last kRestingPasses passes: a
    // thread that can wait for motion waits for it instead (at most kRestingLook).
    bool resting() const { return still_passes_ >= kRestingPasses; }
    static constexpr std::uint64_t kRestingPasses = 6;
    static constexpr std::chrono::milliseconds kRestingLook{1000};

private:
    InputOutlet& out_;
    CursorReader cursor_;
    std::uint64_t passes_ = 0;
    std::uint64_t still_passes_ = 0;
    std::optional<ScreenPoint> last_;
};

// Blocks until the pointer moves or `limit` passes; true when it moved.
using MotionWait = std::function<bool(std::chrono::milliseconds limit)>;

// The poller thread's body; never returns. With a motion wait, a resting pointer costs one
// look a second (for a pet that moves under it) instead of twenty.
[[noreturn]] void poll_cursor(CursorPoller& poller, const MotionWait& wait_for_motion);

}  // namespace mizzlet::input
