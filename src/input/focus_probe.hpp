// Reading the focused control into a FocusSnapshot for the focus policy. The desktop is asked
// through FocusSource: on X11 the window in front (_NET_ACTIVE_WINDOW, else the input focus),
// the window holding the input focus, their WM_CLASS and _NET_WM_PID, and the focused
// accessible object that AT-SPI last announced. Browser windows of the Chromium family are
// known by their WM_CLASS and follow the policy's Chromium rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "input/focus_policy.hpp"

namespace mizzlet::input {

struct WindowClassName {
    std::string instance, name;  // the two parts of WM_CLASS
    bool empty() const { return instance.empty() && name.empty(); }
};

struct FocusedElement {
    std::uint32_t pid = 0;         // 0 when it could not be read
    std::optional<bool> password;  // the role is password text; nothing when unread
    bool container = false;        // a document, window, frame or pane rather than a field
    bool keyboard_focus = false;
};

class FocusSource {
public:
    virtual ~FocusSource() = default;
    virtual WindowId foreground() = 0;    // 0 when nothing is in front
    virtual WindowId focus_window() = 0;  // the top-level window holding the keyboard; 0 none
    virtual WindowClassName window_class(WindowId window) = 0;
    virtual std::uint32_t window_pid(WindowId window) = 0;  // 0 unknown
    virtual std::uint32_t own_pid() = 0;
    // False when no accessibility bus could be reached: the probe then shows every key.
    virtual bool has_accessibility() = 0;
    virtual std::optional<FocusedElement> focused_element() = 0;
};

// chromium, google-chrome, brave, microsoft-edge, vivaldi, opera, yandex-browser: by either
// part of WM_CLASS, ignoring letter case; the same names with suffixes (beta, stable, ...) too.
bool is_chromium_class(const WindowClassName& cls);

// Reads the focus and asks the policy. The program's own window in front, no window at all or
// a window without a class reset the policy and show the key.
PrivacyDecision probe_focused_control(FocusPolicy& policy, FocusSource& source, ProbeKind kind, bool automatic_shield,
                                      MonoTime now);

}  // namespace mizzlet::input
