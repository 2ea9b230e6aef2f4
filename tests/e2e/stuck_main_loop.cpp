// Loaded before GTK into the real program (LD_PRELOAD): the main loop's end is asked for and
// never comes, as when the main thread is stuck in a window or a worker; only the quit
// watchdog ends the process then. The thread that asks says so on standard error with its
// process's id, so the test knows it was the program itself that got held (every process
// started with the preload has it, and only a process that asks is held).
#include <cstdio>

#include <unistd.h>

// Seen from outside the module whatever the build's default visibility: a hidden symbol
// would never stand in for GTK's.
extern "C" __attribute__((visibility("default"))) void gtk_main_quit() {
    char line[96];
    const int n = std::snprintf(line, sizeof line, "stuck_main_loop: %ld holds the main loop's end\n",
                                static_cast<long>(::getpid()));
    if (n > 0) (void)!::write(STDERR_FILENO, line, static_cast<size_t>(n));
    for (;;) ::pause();
}
