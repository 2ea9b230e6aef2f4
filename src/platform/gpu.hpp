// Whether the web views' WebGL will be drawn by the processor (Mesa's llvmpipe): no render node
// of a graphics card can be opened (a virtual display, a machine without a GPU, no access to
// /dev/dri), or LIBGL_ALWAYS_SOFTWARE asks for it. The pet then starts on its low tier.
#pragma once

#include <filesystem>

namespace mizzlet::platform {

bool gl_renders_in_software(const std::filesystem::path& dri_dir = "/dev/dri");

}  // namespace mizzlet::platform
