// One window of the shell, as the rest of the program sees it. Every operation may be called
// from any thread: the implementation carries it out on the main thread (queries wait for the
// answer there). Failures are the window system's error texts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/types.hpp"

namespace mizzlet::shell {

class Window {
public:
    virtual ~Window() = default;

    virtual const std::string& label() const = 0;

    virtual Result<void> show() = 0;
    virtual Result<void> hide() = 0;
    virtual Result<void> close() = 0;
    virtual Result<void> set_focus() = 0;
    virtual Result<void> unminimize() = 0;
    virtual Result<void> center() = 0;
    virtual Result<void> set_size(LogicalSize size) = 0;  // inner size
    virtual Result<void> set_position(LogicalPosition position) = 0;
    virtual Result<void> start_dragging() = 0;  // follows the mouse while the button is held
    virtual Result<void> set_ignore_cursor_events(bool ignore) = 0;
    virtual Result<void> set_always_on_top(bool on_top) = 0;
    virtual Result<void> set_always_on_bottom(bool on_bottom) = 0;  // the desktop layer

    virtual Result<PhysicalPosition> outer_position() = 0;
    virtual Result<PhysicalSize> outer_size() = 0;
    virtual Result<PhysicalSize> inner_size() = 0;
    virtual Result<double> scale_factor() = 0;
    virtual Result<bool> is_visible() = 0;
    virtual Result<bool> is_minimized() = 0;
    virtual Result<std::optional<Monitor>> current_monitor() = 0;
    virtual Result<std::optional<Monitor>> primary_monitor() = 0;
    virtual Result<std::vector<Monitor>> available_monitors() = 0;

    // Called on the main thread with each event of this window, after the application's own
    // window hook, for as long as the window lives.
    virtual void add_event_listener(std::function<void(WindowEvent)> listener) = 0;
};

}  // namespace mizzlet::shell
