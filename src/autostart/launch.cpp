#include "autostart/launch.hpp"

#include "common/process.hpp"

namespace mizzlet::autostart {

bool launched_by_autostart() {
    static const bool value = [] {
        for (const auto& arg : common::process_arguments())
            if (arg == "--autostart") return true;
        return false;
    }();
    return value;
}

}  // namespace mizzlet::autostart
