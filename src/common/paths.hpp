// The user's home folder and the folders of ours below it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace mizzlet::common {

// USERPROFILE when set and non-empty, else HOME; nothing when neither is.
std::optional<std::filesystem::path> home_dir();

// The loopback bridge's folder, shared by the desktop instance that writes its endpoint files
// and the "--mcp" processes that read them: ".config/mizzlet/bridge" under the home folder;
// "user profile unavailable" without one.
std::expected<std::filesystem::path, std::string> bridge_dir();

}  // namespace mizzlet::common
