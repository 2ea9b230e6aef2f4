// The small commands without a subsystem of their own.
#pragma once

#include "app/command_args.hpp"
#include "shell/app.hpp"

namespace mizzlet::app {

CommandResult accessibility_trusted(shell::App& app, const shell::CommandCall& call);  // always true
CommandResult do_nothing(shell::App& app, const shell::CommandCall& call);             // null
CommandResult reveal_path(shell::App& app, const shell::CommandCall& call);
CommandResult set_ignore_cursor(shell::App& app, const shell::CommandCall& call);
CommandResult relaunch_app(shell::App& app, const shell::CommandCall& call);

}  // namespace mizzlet::app
