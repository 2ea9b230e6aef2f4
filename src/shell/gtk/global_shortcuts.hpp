// System-wide key combinations through keybinder (X11 key grabs).
#pragma once

#include <functional>
#include <string>

#include "shell/types.hpp"

namespace mizzlet::shell {

// Main thread. `accelerator` in GTK form ("<Ctrl><Shift>Q"); `on_press` runs on the main
// thread at each press. A grab that fails (taken by another program, no display) is an error.
Result<void> register_global_shortcut(const std::string& accelerator, std::function<void()> on_press);

}  // namespace mizzlet::shell
