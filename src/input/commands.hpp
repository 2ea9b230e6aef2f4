// The pet page's hit shape command, set_hit_shape {live, ellipses, rects}: lists of
// [cx, cy, rx, ry] and [x1, y1, x2, y2] in stage units (absent or null: empty). Runs on the
// main thread; a malformed argument leaves the stored shape as it was.
#pragma once

#include <vector>

#include "shell/command_table.hpp"

namespace mizzlet::input {

std::vector<shell::CommandEntry> input_commands();

}  // namespace mizzlet::input
