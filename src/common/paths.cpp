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

}  // namespace mizzlet::common
