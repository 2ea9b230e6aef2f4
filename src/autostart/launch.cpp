#include "autostart/launch.hpp"

#include <string_view>

#include "common/files.hpp"

namespace mizzlet::autostart {

std::atomic<bool> autostart_launch_flag{false};

bool launched_by_autostart() {
    static const bool value = [] {
        auto cmdline = common::read_file("/proc/self/cmdline", 1 << 20);
        if (!cmdline) return false;
        std::string_view rest = *cmdline;
        while (!rest.empty()) {
            auto nul = rest.find('\0');
            if (rest.substr(0, nul) == "--autostart") return true;
            if (nul == std::string_view::npos) break;
            rest.remove_prefix(nul + 1);
        }
        return false;
    }();
    return value;
}

}  // namespace mizzlet::autostart
