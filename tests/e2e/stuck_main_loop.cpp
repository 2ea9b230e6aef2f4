// Loaded before GTK into the real program (LD_PRELOAD): the main loop's end is asked for and
// never comes, as when the main thread is stuck in a window or a worker; only the quit
// watchdog ends the process then. It says on standard error that it holds the loop, so the
// test knows the program's own way out was never taken.
#include <unistd.h>

// Seen from outside the module whatever the build's default visibility: a hidden symbol
// would never stand in for GTK's.
extern "C" __attribute__((visibility("default"))) void gtk_main_quit() {
    constexpr char kHeld[] = "stuck_main_loop: the main loop's end is held\n";
    (void)!::write(STDERR_FILENO, kHeld, sizeof kHeld - 1);
    for (;;) ::pause();
}
