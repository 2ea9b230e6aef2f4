// The small commands without a subsystem of their own.
#pragma once

#include "shell/command_args.hpp"
#include "shell/app.hpp"

namespace mizzlet::app {

// Whether typing in every window reaches the pet: false only in a Wayland session where no input
// device can be read (input/key_reach.hpp).
shell::CommandResult accessibility_trusted(shell::App& app, const shell::CommandCall& call);
shell::CommandResult do_nothing(shell::App& app, const shell::CommandCall& call);  // null
shell::CommandResult reveal_path(shell::App& app, const shell::CommandCall& call);
shell::CommandResult set_ignore_cursor(shell::App& app, const shell::CommandCall& call);
shell::CommandResult relaunch_app(shell::App& app, const shell::CommandCall& call);
shell::CommandResult get_app_version(shell::App& app, const shell::CommandCall& call);  // MIZZLET_VERSION

}  // namespace mizzlet::app
