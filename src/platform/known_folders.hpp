// Where Windows keeps its known folders, on Linux. Only the XDG places count: no Windows
// variable is read.
//   APPDATA       -> the XDG config home
//   LOCALAPPDATA  -> the XDG data home
//   Desktop       -> XDG_DESKTOP_DIR of user-dirs.dirs, else <home>/Desktop
//   Downloads     -> XDG_DOWNLOAD_DIR of user-dirs.dirs, else <home>/Downloads
// The home folder and the XDG base folders are common::base_folders'. Nothing is cached: tests
// change the environment between calls.
#pragma once

#include <filesystem>
#include <optional>

namespace mizzlet::platform {

std::optional<std::filesystem::path> roaming_app_data_dir();  // APPDATA
std::optional<std::filesystem::path> local_app_data_dir();    // LOCALAPPDATA
std::optional<std::filesystem::path> desktop_dir();
std::optional<std::filesystem::path> downloads_dir();

}  // namespace mizzlet::platform
