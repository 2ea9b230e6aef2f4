// The focused control as assistive technologies see it: we follow AT-SPI's focus events on the
// accessibility bus and keep the last object that gained the focus, with its role (password text
// or not, a container or a field) and its process. Programs announce focus only to a registered
// listener, so we register ours with the AT-SPI registry. Everything runs on a thread of our own
// with a D-Bus connection of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace mizzlet::platform {

struct FocusedAccessible {
    std::uint32_t pid = 0;         // 0 when the bus did not say
    std::optional<bool> password;  // the role is password text; nothing when the role is unread
    bool container = false;        // document, window, frame, pane, filler or an unknown role
};

class AccessibleFocus {
public:
    virtual ~AccessibleFocus() = default;
    // The object holding the keyboard focus as last announced; nothing before the first
    // announcement and after it lost the focus.
    virtual std::optional<FocusedAccessible> focused() const = 0;
};

// Finds the accessibility bus (AT_SPI_BUS_ADDRESS, else the session bus's org.a11y.Bus),
// registers for focus events and starts following them. Nothing when no bus answers within a
// few seconds; the caller then knows no more than the windows tell.
std::shared_ptr<AccessibleFocus> start_accessible_focus();

// AT-SPI role numbers (the bus protocol's values) that stand for the containers of a page or
// window rather than one control.
bool is_container_role(std::uint32_t role);
inline constexpr std::uint32_t kRolePasswordText = 40;

}  // namespace mizzlet::platform
