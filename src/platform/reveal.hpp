// Showing a file, selected, in the desktop's file manager.
#pragma once

#include <string>

#include "common/result.hpp"

namespace mizzlet::platform {

// "file not found" when nothing is at the path. Otherwise asks the file manager over D-Bus
// (org.freedesktop.FileManager1.ShowItems) to show it selected, without waiting; with no file
// manager service the containing folder is opened with the default application instead.
common::Result<void> reveal_in_file_manager(const std::string& path);

}  // namespace mizzlet::platform
