// The update and link commands, and the managed states they use:
//   check_for_update       task   the UpdateCheckResult (never fails)
//   install_update         task   null after the restart was asked for, else the error text
//   get_updater_snapshot   at once
//   open_external_url(url) at once: null or the error text
#pragma once

#include <vector>

#include "shell/command_table.hpp"

namespace mizzlet::update {

std::vector<shell::CommandEntry> update_commands();

// Registers PendingUpdate (empty), the Updater with the program's settings and the LinkGuard
// with the program's addresses.
void manage_update_states(shell::App& app);

}  // namespace mizzlet::update
