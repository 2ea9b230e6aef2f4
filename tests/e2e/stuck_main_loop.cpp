// Loaded before GTK into the real program (LD_PRELOAD): the main loop's end is asked for and
// never comes, as when the main thread is stuck in a window or a worker; only the quit
// watchdog ends the process then. Each stand-in says on standard error, with its process's id,
// that it ran: every process started with the preload has them, and only the program's own
// line counts.
#include <cstdio>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

void say(const char* what) {
    char line[96];
    const int n = std::snprintf(line, sizeof line, "stuck_main_loop: %ld %s\n", static_cast<long>(::getpid()), what);
    if (n > 0) (void)!::write(STDERR_FILENO, line, static_cast<size_t>(n));
}

}  // namespace

// Seen from outside the module whatever the build's default visibility: a hidden symbol
// would never stand in for GTK's (or the C library's).
extern "C" __attribute__((visibility("default"))) void gtk_main_quit() {
    say("holds the main loop's end");
    for (;;) ::pause();
}

// The quit watchdog is the program's only caller of _exit (its own way out is exit(), whose
// end in the C library is not looked up here): this line is what proves the watchdog ended it,
// whether the main thread had reached the loop's end by then or was still on its way.
extern "C" __attribute__((visibility("default"))) void _exit(int status) {
    say("ends through _exit");
    for (;;) ::syscall(SYS_exit_group, status);
}
