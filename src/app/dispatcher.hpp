// The one door from the pages to the native side: the program's command table.
#pragma once

#include <span>

#include "shell/command_table.hpp"

namespace mizzlet::app {

// Every command whose body exists, from every subsystem, sorted by name.
std::span<const shell::CommandEntry> command_table();

bool dispatch_command(shell::App& app, shell::CommandCall call);

// The largest message a page may post for `command` (its entry's bound; "" is the shell's own).
std::size_t page_call_limit(std::string_view command);

}  // namespace mizzlet::app
