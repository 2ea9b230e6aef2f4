// The desktop application: builds everything, runs the window-system loop, never returns.
#pragma once

#include <csignal>

#include "common/single_instance.hpp"
#include "shell/gtk/gtk_app.hpp"

namespace mizzlet::app {

// The program's hooks into the shell (page commands, the windows' events, the pet's commands
// that did not reach its page, restart and quit), as run hands them to it.
shell::ShellHooks program_hooks();

// `quit_asked` becomes non-zero when SIGTERM or SIGINT came before this installed its own
// handlers (the process entry catches them from its first moment): it then quits at once.
// `instance`: the one the entry claimed, which answers later starts from its own thread; none
// when the instance folder cannot hold a lock.
[[noreturn]] void run(int argc, char** argv, const volatile std::sig_atomic_t* quit_asked,
                      common::HeldInstance* instance);

}  // namespace mizzlet::app
