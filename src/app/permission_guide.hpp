// The permission guide: a small card window, "perm-guide", beside the pet that walks the user
// through the input permission. Commands: open_permission_guide {interactive?} (task) and
// close_permission_guide. After a start at login it never opens by itself until the user has
// once asked for it (the mark is autostart::AutostartLaunch, set by the setup sequence).
#pragma once

#include <optional>
#include <vector>

#include "app/window_placement.hpp"
#include "config/app_context.hpp"
#include "shell/command_table.hpp"

namespace mizzlet::app {

inline constexpr char kPermGuideLabel[] = "perm-guide";
inline constexpr double kPermGuideWidth = 352;
inline constexpr double kPermGuideHeight = 292;
inline constexpr double kPermGuideGap = 12;
inline constexpr double kPermGuideOffset = -8;

// The window as it is built; at `place` when there is one. Hidden until placed.
config::WindowDefinition permission_guide_window_definition(const std::optional<BesidePlace>& place);

std::vector<shell::CommandEntry> permission_guide_commands();

}  // namespace mizzlet::app
