#include "platform/evdev/evdev_source.hpp"

namespace mizzlet::platform {

InputSource choose_input_source(bool display, bool evdev_readable, std::string_view preference) {
    if (!display) return InputSource::None;
    if (preference == "xinput2") return InputSource::XInput2;
    return evdev_readable ? InputSource::Evdev : InputSource::XInput2;
}

}  // namespace mizzlet::platform
