// Whether typing in every window of the session reaches the pet. On X11 the X server's raw
// events carry every application's keys. In a Wayland session they carry only the keys of
// XWayland clients: Wayland-native windows reach the pet only through the kernel's input
// devices under /dev/input, which members of the group "input" may read. The permission guide
// is shown exactly when this is false.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace mizzlet::input {

// A Wayland session: WAYLAND_DISPLAY is set, or XDG_SESSION_TYPE is "wayland".
bool is_wayland_session(std::string_view wayland_display, std::string_view session_type);

// True unless the session is Wayland and no keyboard or pointer device can be read.
// `devices_readable` is asked only in a Wayland session.
bool keys_reach_pet(bool wayland, const std::function<bool()>& devices_readable);

// For this process: its environment, and a real attempt to open the devices in `device_folder`
// (without one, /dev/input) for reading.
bool keys_reach_pet_now(const std::string& device_folder);
bool keys_reach_pet_now();

}  // namespace mizzlet::input
