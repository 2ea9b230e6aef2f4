// Commands with which the pages move, size and drag their own window, quit, and steer the
// pet window's click-through.
#pragma once

#include "shell/command_args.hpp"
#include "shell/app.hpp"

namespace mizzlet::app {

inline constexpr double kPetStageWidth = 560;
inline constexpr double kPetStageHeight = 520;
inline constexpr double kHudHeadroom = 116;  // the band above the stage that does not scale
inline constexpr double kPetScaleMin = 0.35;
inline constexpr double kPetScaleMax = 2.0;

// The pet window for a pet scale (clamped to [0.35, 2]): round(560 s) x round(520 s) + 116,
// rounding halves away from zero.
shell::LogicalSize pet_window_size(double scale);

shell::CommandResult resize_window(shell::App& app, const shell::CommandCall& call);
shell::CommandResult start_drag(shell::App& app, const shell::CommandCall& call);
shell::CommandResult move_window(shell::App& app, const shell::CommandCall& call);
shell::CommandResult quit_app(shell::App& app, const shell::CommandCall& call);
shell::CommandResult sync_geometry(shell::App& app, const shell::CommandCall& call);
shell::CommandResult set_lock(shell::App& app, const shell::CommandCall& call);
shell::CommandResult set_menu_open(shell::App& app, const shell::CommandCall& call);

}  // namespace mizzlet::app
