// Opening the window system's display, before any window or web view is made.
#pragma once

#include <string_view>

#include "shell/types.hpp"

namespace mizzlet::shell {

enum class DisplayBackend {
    Default,      // GTK's own choice: an X11 session, or no display at all
    X11,          // a Wayland session with XWayland: the X11 side, where windows can be placed
    WaylandOnly,  // a Wayland session without XWayland: runs, but cannot place or raise windows
};

// From WAYLAND_DISPLAY and DISPLAY (empty when unset).
inline DisplayBackend choose_display_backend(std::string_view wayland_display, std::string_view x_display) {
    if (wayland_display.empty()) return DisplayBackend::Default;
    return x_display.empty() ? DisplayBackend::WaylandOnly : DisplayBackend::X11;
}

// Whether the folder of the kernel's graphics devices (/dev/dri) holds a render node: without
// one, GL is drawn by Mesa's software rasteriser.
bool has_render_node(const char* dri_dir);

// Starts GTK on the display named by the environment (or by "--display" among the
// arguments, which GTK takes out of argc/argv). "cannot open display" when there is none.
Result<void> open_display(int& argc, char**& argv);

}  // namespace mizzlet::shell
