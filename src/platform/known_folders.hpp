// The folders where applications keep their files, and the user's own folders, as the XDG
// places give them:
//   config home       -> XDG_CONFIG_HOME, else <home>/.config (settings)
//   data home         -> XDG_DATA_HOME, else <home>/.local/share (data kept on this machine)
//   Desktop           -> XDG_DESKTOP_DIR of user-dirs.dirs, else <home>/Desktop
//   Downloads         -> XDG_DOWNLOAD_DIR of user-dirs.dirs, else <home>/Downloads
// The home folder and the XDG base folders are common::base_folders'. Nothing is cached: tests
// change the environment between calls.
#pragma once

#include <filesystem>
#include <optional>

namespace mizzlet::platform {

std::optional<std::filesystem::path> config_home_dir();
std::optional<std::filesystem::path> data_home_dir();
std::optional<std::filesystem::path> desktop_dir();
std::optional<std::filesystem::path> downloads_dir();

}  // namespace mizzlet::platform
