#include "common/paths.hpp"

#include <cstdlib>

namespace mizzlet::common {

std::optional<std::filesystem::path> home_dir() {
    for (const char* name : {"USERPROFILE", "HOME"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return std::filesystem::path(value);
    }
    return std::nullopt;
}

std::expected<std::filesystem::path, std::string> bridge_dir() {
    auto home = home_dir();
    if (!home) return std::unexpected(std::string("user profile unavailable"));
    return *home / ".config/mizzlet/bridge";
}

}  // namespace mizzlet::common
