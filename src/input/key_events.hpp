// The key thread: labels the keyboard hook's records, asks the focus policy before showing
// any, raises or lowers the automatic privacy shield, and looks at the focus on a timer (every
// 350 ms, 80 ms after a key was dropped or shielded) so the shield drops when the user leaves a
// password field. Announces "ready" once when it starts.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>

#include "input/focus_policy.hpp"
#include "input/hooks.hpp"
#include "input/outlet.hpp"

namespace mizzlet::input {

inline constexpr std::chrono::milliseconds kCheckInterval{350};
inline constexpr std::chrono::milliseconds kCheckAfterHiding{80};
inline constexpr std::chrono::milliseconds kMaxKeyAge{100};

// How the key thread reaches the desktop; tests give fakes.
struct KeyThreadPorts {
    // probe_focused_control with the thread's own policy and focus source.
    std::function<PrivacyDecision(ProbeKind kind, bool automatic_shield, MonoTime now)> probe;
    std::function<WindowId()> foreground_now;
    std::function<MonoTime()> now = [] { return std::chrono::steady_clock::now(); };
};

class KeyEventThread {
public:
    KeyEventThread(InputOutlet& out, KeyThreadPorts ports) : out_(out), ports_(std::move(ports)) {}

    // "ready" to the pages and the stream; the first focus check is due at once.
    void start();
    MonoTime deadline() const { return deadline_; }
    MonoTime now() const { return ports_.now(); }
    void periodic_check();
    void on_record(const KeyHookRecord& record);

private:
    struct Shown {
        bool shown = false;
        std::uint64_t press = 0;
    };
    // A shield change (ours or an agent's) ends every pairing of shown downs with their ups.
    void forget_shown_keys_if_shield_changed();
    void set_automatic_shield(bool active);
    void show(const KeyHookRecord& record, bool down, std::string_view label);

    InputOutlet& out_;
    KeyThreadPorts ports_;
    FocusPolicy policy_;
    bool automatic_shield_ = false;
    MonoTime deadline_;
    std::uint64_t seen_shield_changes_ = 0;
    std::array<Shown, 256> shown_{};
};

// The thread body: checks when due, else waits for a record until the deadline; returns when
// the channel disconnects.
void key_event_loop(Channel<KeyHookRecord>& records, KeyEventThread& thread);

}  // namespace mizzlet::input
