#include "shell/gtk/global_shortcuts.hpp"

#include <keybinder.h>

namespace mizzlet::shell {

Result<void> register_global_shortcut(const std::string& accelerator, std::function<void()> on_press) {
    static bool initialised = false;
    if (!initialised) {
        keybinder_init();
        // Raw accelerators: "<Ctrl><Shift>Q" means those modifiers on the Q key. Cooked ones
        // would expect the shifted keysym and never fire for this combination.
        keybinder_set_use_cooked_accelerators(FALSE);
        initialised = true;
    }
    // Shortcuts stay bound for the life of the process, so the handler is never freed.
    auto* handler = new std::function<void()>(std::move(on_press));
    bool bound = keybinder_bind(
        accelerator.c_str(), [](const char*, void* data) { (*static_cast<std::function<void()>*>(data))(); }, handler);
    if (!bound) return std::unexpected("could not grab " + accelerator);
    return {};
}

}  // namespace mizzlet::shell
