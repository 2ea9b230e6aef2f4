#include "input/input_threads.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>

#include "bridge/bridge_state.hpp"
#include "input/focus_probe.hpp"
#include "input/hooks.hpp"
#include "input/key_events.hpp"
#include "input/pointer_events.hpp"
#include "platform/accessible_focus.hpp"
#include "platform/evdev/evdev_devices.hpp"
#include "platform/evdev/evdev_source.hpp"
#include "platform/x11/x11_desktop.hpp"
#include "platform/x11/x11_raw_input.hpp"

namespace mizzlet::input {

namespace {

std::optional<ScreenPoint> screen_point(std::optional<platform::X11Point> p) {
    if (!p) return std::nullopt;
    return ScreenPoint{p->x, p->y};
}

// Everything the threads share, made once; managed so that a second start finds it.
struct InputThreads {
    InputContext context;
    std::atomic<std::int64_t> last_hook_input_ms{0};
};

// The key thread's view of the desktop: its own X connection and the AT-SPI focus follower.
class DesktopFocusSource final : public FocusSource {
public:
    DesktopFocusSource() : x_(platform::X11Desktop::connect()), accessible_(platform::start_accessible_focus()) {}

    WindowId foreground() override { return x_ ? x_->active_window() : 0; }
    WindowId focus_window() override { return x_ ? x_->focus_window() : 0; }
    WindowClassName window_class(WindowId window) override {
        if (!x_) return {};
        auto cls = x_->window_class(window);
        return {std::move(cls.instance), std::move(cls.name)};
    }
    std::uint32_t window_pid(WindowId window) override { return x_ ? x_->window_pid(window) : 0; }
    std::uint32_t own_pid() override { return static_cast<std::uint32_t>(::getpid()); }
    bool has_accessibility() override { return accessible_ != nullptr; }
    std::optional<FocusedElement> focused_element() override {
        auto focused = accessible_ ? accessible_->focused() : std::nullopt;
        if (!focused) return std::nullopt;
        // An announced focus is the object's own report that it holds the keyboard.
        return FocusedElement{focused->pid, focused->password, focused->container, true};
    }

private:
    std::unique_ptr<platform::X11Desktop> x_;
    std::shared_ptr<platform::AccessibleFocus> accessible_;
};

void run_key_thread(shell::App& app, std::shared_ptr<InputThreads> shared, std::shared_ptr<PetHitState> hit) {
    InputOutlet out{app, *shared->context.bridge, *hit, shared->last_hook_input_ms};
    DesktopFocusSource source;
    FocusPolicy policy;
    KeyThreadPorts ports;
    ports.probe = [&](ProbeKind kind, bool automatic_shield, MonoTime now) {
        return probe_focused_control(policy, source, kind, automatic_shield, now);
    };
    ports.foreground_now = [&] { return source.foreground(); };
    KeyEventThread thread(out, std::move(ports));
    key_event_loop(*shared->context.keys, thread);
}

// Says once that the hook thread listens to the desktop's input, or has given up doing so.
class ListeningSignal {
public:
    explicit ListeningSignal(std::shared_ptr<std::promise<void>> promise) : promise_(std::move(promise)) {}
    ~ListeningSignal() { tell(); }
    void tell() {
        std::call_once(told_, [this] { promise_->set_value(); });
    }

private:
    std::shared_ptr<std::promise<void>> promise_;
    std::once_flag told_;
};

void run_input_hooks(shell::App& app, std::shared_ptr<InputThreads> shared, ShortcutChord chord,
                     std::shared_ptr<std::promise<void>> listening) {
    ListeningSignal signal(std::move(listening));
    auto desktop = platform::X11Desktop::connect();
    const char* preference = std::getenv("MIZZLET_INPUT_SOURCE");
    const auto source = platform::choose_input_source(
        desktop != nullptr, desktop && platform::evdev_readable(platform::kEvdevFolder), preference ? preference : "");
    if (source == platform::InputSource::None) {
        std::fprintf(stderr, "[mizzlet] global input unavailable: cannot open display\n");
        return;
    }
    KeyboardHook keyboard(shared->context);
    MouseHook mouse(shared->context);
    auto foreground = [&] { return desktop->active_window(); };
    // evdev has no screen position: both sources take the pointer's from the X server.
    auto where = [&] { return screen_point(desktop->pointer()); };
    platform::RawInputHandlers handlers;
    handlers.listening = [&signal] { signal.tell(); };
    handlers.key = [&](std::uint32_t vk, bool down) {
        keyboard.on_key(vk, down, std::chrono::steady_clock::now(), foreground);
    };
    handlers.pointer = [&](platform::RawPointerMessage message, std::uint32_t time_ms) {
        mouse.on_message(static_cast<MouseMessage>(message), time_ms, where);
    };
    if (source == platform::InputSource::Evdev) {
        if (chord)
            handlers.chord = [&app, &chord](std::uint16_t code, platform::ChordModifiers held) {
                app.post_main([chord, code, held] { chord(code, held); });
            };
        auto ran = platform::run_evdev_input(handlers, platform::kEvdevFolder);
        if (ran) return;
        // The folder could not be watched after all: the X server's events still serve X11 clients.
        std::fprintf(stderr, "[mizzlet] input devices unavailable: %s\n", ran.error().c_str());
    }
    if (auto ran = platform::run_x11_raw_input(handlers); !ran)
        std::fprintf(stderr, "[mizzlet] global input unavailable: %s\n", ran.error().c_str());
}

}  // namespace

shell::Result<void> start_input_threads(shell::App& app, const SpawnThread& spawn, ShortcutChord chord) {
    auto bridge = app.state<bridge::BridgeState>();
    auto hit = app.state<PetHitState>();
    if (app.try_state<InputThreads>()) return {};
    auto shared = std::make_shared<InputThreads>();
    shared->context.bridge = bridge;
    app.manage(shared);

    auto start = [&](std::function<void()> body) -> shell::Result<void> {
        if (auto started = spawn(std::move(body)); !started)
            return std::unexpected("failed to spawn thread: " + started.error());
        return {};
    };
    auto dispatcher = [&app, shared, hit] {
        InputOutlet out{app, *shared->context.bridge, *hit, shared->last_hook_input_ms};
        dispatch_input_events(*shared->context.pointer, out);
    };
    auto poller = [&app, shared, hit] {
        InputOutlet out{app, *shared->context.bridge, *hit, shared->last_hook_input_ms};
        auto desktop = platform::X11Desktop::connect();
        if (!desktop) return;  // no pointer to follow
        CursorPoller poller(out, [&] { return screen_point(desktop->pointer()); });
        auto motion = platform::X11MotionWatch::connect();
        MotionWait wait;
        if (motion) wait = [&](std::chrono::milliseconds limit) { return motion->wait_for_motion(limit); };
        poll_cursor(poller, wait);
    };
    if (auto r = start(dispatcher); !r) return r;
    if (auto r = start([&app, shared, hit] { run_key_thread(app, shared, hit); }); !r) return r;
    if (auto r = start(poller); !r) return r;
    auto listening = std::make_shared<std::promise<void>>();
    auto listens = listening->get_future();
    if (auto r = start([&app, shared, chord, listening] { run_input_hooks(app, shared, chord, listening); }); !r)
        return r;
    listens.wait();
    return {};
}

}  // namespace mizzlet::input
