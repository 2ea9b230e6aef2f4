#include "input/key_reach.hpp"

#include <cstdlib>

#include "platform/evdev/evdev_devices.hpp"

namespace mizzlet::input {

bool is_wayland_session(std::string_view wayland_display, std::string_view session_type) {
    return !wayland_display.empty() || session_type == "wayland";
}

bool keys_reach_pet(bool wayland, const std::function<bool()>& devices_readable) {
    return !wayland || devices_readable();
}

bool keys_reach_pet_now(const std::string& device_folder) {
    auto env = [](const char* name) -> std::string_view {
        const char* value = std::getenv(name);
        return value ? value : "";
    };
    return keys_reach_pet(is_wayland_session(env("WAYLAND_DISPLAY"), env("XDG_SESSION_TYPE")),
                          [&] { return platform::evdev_readable(device_folder); });
}

bool keys_reach_pet_now() { return keys_reach_pet_now(platform::kEvdevFolder); }

}  // namespace mizzlet::input
