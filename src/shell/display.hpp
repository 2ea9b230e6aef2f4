// Opening the window system's display, before any window or web view is made.
#pragma once

#include "shell/types.hpp"

namespace mizzlet::shell {

// Starts GTK on the display named by the environment (or by "--display" among the
// arguments, which GTK takes out of argc/argv). "cannot open display" when there is none.
Result<void> open_display(int& argc, char**& argv);

}  // namespace mizzlet::shell
