#include "input/pointer_events.hpp"

#include <thread>

namespace mizzlet::input {

using namespace std::chrono_literals;

void dispatch_pointer_record(InputOutlet& out, const MouseHookRecord& record) {
    note_hook_input(out);
    if (record.tag == PointerTag::Move) {
        send_pointer(out, hit_test_pet(out.app, out.hit, record.x, record.y));
        return;
    }
    switch (record.button_code) {
        case 0:
            out.hit.pressed.store(false);
            hit_test_pet(out.app, out.hit, record.x, record.y);
            break;
        case 1:
            hit_test_pet(out.app, out.hit, record.x, record.y);
            if (!out.hit.locked.load() && !out.hit.click_through.load()) out.hit.pressed.store(true);
            break;
        default: hit_test_pet(out.app, out.hit, record.x, record.y); break;
    }
    send_input(out, bridge::PetInputEvent{record.kind, "", std::string(record.button)}, std::nullopt);
}

void dispatch_input_events(Channel<MouseHookRecord>& records, InputOutlet& out) {
    while (auto record = records.recv()) dispatch_pointer_record(out, *record);
}

std::chrono::milliseconds CursorPoller::pass() {
    const std::uint64_t n = passes_++;
    if (out_.wall() - out_.last_hook_input_ms.load() < 600) {
        still_passes_ = 0;
        return 300ms;
    }
    if (auto p = cursor_ ? cursor_() : std::nullopt) {
        if (last_ && last_->x == p->x && last_->y == p->y) {
            // Resting, passes come a second apart: each one looks.
            if (n % 6 == 0 || resting()) hit_test_pet(out_.app, out_.hit, p->x, p->y);
            ++still_passes_;
        } else {
            send_pointer(out_, hit_test_pet(out_.app, out_.hit, p->x, p->y));
            last_ = p;
            still_passes_ = 0;
        }
    }
    return 50ms;
}

void poll_cursor(CursorPoller& poller, const MotionWait& wait_for_motion) {
    for (;;) {
        const auto pause = poller.pass();
        if (wait_for_motion && poller.resting()) (void)wait_for_motion(CursorPoller::kRestingLook);
        else std::this_thread::sleep_for(pause);
    }
}

}  // namespace mizzlet::input
