// The shell's own page operations (event, window, app, process), which a page reaches through
// the page interface once the permission grant allows them.
#pragma once

#include <string_view>

#include "shell/app.hpp"
#include "shell/command.hpp"
#include "shell/gtk/gtk_window.hpp"

namespace mizzlet::shell {

// The shell's own operations. Their arguments are read as a command's are, with the same
// error texts ("invalid args `x` for command `window.set_position`: ...").
void run_builtin(App& app, GtkWindowHandle& window, std::string_view module, std::string_view op,
                 const CommandCall& call);

}  // namespace mizzlet::shell
