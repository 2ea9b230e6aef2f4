// The program's icon, drawn here once for the tray, the windows and the installed icon theme
// files (the build draws those at each size): a dark-blue keyboard key shaped as a cat's head
// with golden ears, 128 x 128 RGBA unless asked otherwise.
#pragma once

#include <filesystem>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/gtk/gobject_ptr.hpp"

namespace mizzlet::shell {

inline constexpr int kProgramIconSize = 128;

// For the windows (_NET_WM_ICON); none when the image could not be made.
GObjectPtr<GdkPixbuf> program_icon_pixbuf();

// For the tray indicator, which takes an image file, and the icon theme. False when it could not
// be written.
bool write_program_icon_png(const std::filesystem::path& file, int size = kProgramIconSize);

}  // namespace mizzlet::shell
