// The user's home folder.
#pragma once

#include <filesystem>
#include <optional>

namespace mizzlet::common {

// USERPROFILE when set and non-empty, else HOME; nothing when neither is.
std::optional<std::filesystem::path> home_dir();

}  // namespace mizzlet::common
