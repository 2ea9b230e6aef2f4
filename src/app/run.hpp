// The desktop application: builds everything, runs the window-system loop, never returns.
#pragma once

namespace mizzlet::app {

[[noreturn]] void run(int argc, char** argv);

}  // namespace mizzlet::app
