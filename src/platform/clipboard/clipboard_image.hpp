// Putting an image file on the desktop's clipboard (GTK's CLIPBOARD selection). Main thread
// only; this process owns the selection until another program takes it, and offers the image as
// image/png among GTK's image targets.
#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace mizzlet::platform {

// Fails with the image loader's text when the file is not an image it can read, and with
// "no clipboard" when there is no display to own one.
common::Result<void> set_clipboard_image_file(const std::filesystem::path& path);

}  // namespace mizzlet::platform
