// Bringing another program's window to the front by its title. On X11 this is the EWMH way:
// find the window in the window manager's client list, ask the manager to activate it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mizzlet::platform {

struct TitledWindow {
    std::uint32_t id = 0;
    std::string title;
    std::uint32_t pid = 0;  // of the process that owns it, from `_NET_WM_PID`; 0 unknown
};

// Which windows may be chosen; an empty filter takes every window.
using WindowFilter = std::function<bool(const TitledWindow&)>;

class WindowActivator {
public:
    virtual ~WindowActivator() = default;
    // Tries the titles in order and activates the first window that `accept` takes and that
    // matches one; false when none does or the display cannot be reached. Never waits for the
    // window to appear.
    virtual bool activate(std::span<const std::string_view> titles, const WindowFilter& accept) = 0;
};

// As a title search of the desktop does it: ignoring letter case, an exact title first, then
// a title that begins with the text, then one that ends with it; only windows `accept` takes.
std::optional<std::uint32_t> choose_window(std::span<const TitledWindow> windows, std::string_view title,
                                           const WindowFilter& accept = {});

// The X11 activator: its own connection per call (no process-wide state, so any thread may
// use it), `_NET_CLIENT_LIST`, `_NET_WM_NAME` else `WM_NAME`, `_NET_WM_PID`, and a `_NET_ACTIVE_WINDOW`
// client message to the root window. Without a display it does nothing.
std::shared_ptr<WindowActivator> make_x11_window_activator();

}  // namespace mizzlet::platform
