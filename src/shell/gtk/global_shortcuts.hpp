// System-wide key combinations: passive key grabs on the X root window, and the same
// combinations read from the keyboard's devices where the program reads those.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/raw_input.hpp"
#include "shell/types.hpp"

namespace mizzlet::shell {

// Calls `tick` on the main thread every few seconds until it answers false.
using RetryTimer = std::function<void(std::function<bool()> tick)>;
// Milliseconds of a monotonic clock.
using MonotonicMs = std::function<std::int64_t()>;

// The combinations of GDK's X display. Main thread only.
//
// A combination is grabbed on the key that types it in the first layout that has it; a letter or
// digit that no layout types (a Cyrillic or Greek layout alone) goes on the key that types it in
// the US layout, as desktops do. Caps, Num and Scroll Lock do not matter. When the keymap
// changes, a combination's new grabs are taken before its old ones go; an unchanged keymap
// changes nothing on the server. A grab another program holds is left to it and tried again at
// each keymap change and every few seconds until that program lets go; the combination's other
// lock states are held meanwhile.
//
// A press reaches `on_press` from the X server's grab, or from the keyboard's devices through
// `device_chord` (the X server of a Wayland session sees only the keys typed into its own
// windows). A press both report acts once; an auto-repeat is no press.
class GlobalShortcuts {
public:
    // An error when GDK's display is not an X display.
    static Result<std::unique_ptr<GlobalShortcuts>> open(RetryTimer retry, MonotonicMs now_ms);
    ~GlobalShortcuts();
    GlobalShortcuts(const GlobalShortcuts&) = delete;
    GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

    // `accelerator` in GTK form ("<Ctrl><Shift>Q"). An error says why it does not work now (no
    // key types it, another program holds its key); it stays all the same and works once that
    // passes. Only an accelerator that names no key is not kept.
    Result<void> add(const std::string& accelerator, std::function<void()> on_press);

    // A key pressed on the keyboard's devices while a modifier was held
    // (platform::RawInputHandlers::chord). It counts for a combination whose every grab is ours:
    // one that another program holds is that program's.
    void device_chord(std::uint16_t code, platform::ChordModifiers held);

    struct State;

private:
    explicit GlobalShortcuts(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The process's own combinations, made at the first call and kept for the life of the process;
// refused grabs are tried again every 5 s.
Result<void> register_global_shortcut(const std::string& accelerator, std::function<void()> on_press);
void global_shortcut_chord(std::uint16_t code, platform::ChordModifiers held);

}  // namespace mizzlet::shell
