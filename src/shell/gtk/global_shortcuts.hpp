// System-wide key combinations: passive key grabs on the X root window.
#pragma once

#include <functional>
#include <string>

#include "shell/types.hpp"

namespace mizzlet::shell {

// Main thread. `accelerator` in GTK form ("<Ctrl><Shift>Q"): those modifiers on that key, with
// or without Caps, Num and Scroll Lock; `on_press` runs on the main thread at each press. A grab
// that fails (taken by another program, no X display) is an error. When the keymap changes, a
// shortcut keeps its grab at every moment: its new grabs are taken before its old ones go.
Result<void> register_global_shortcut(const std::string& accelerator, std::function<void()> on_press);

}  // namespace mizzlet::shell
