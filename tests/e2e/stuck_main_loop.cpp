// Loaded before GTK into the real program (LD_PRELOAD): the main loop's end is asked for and
// never comes, as when the main thread is stuck in a window or a worker; only the quit
// watchdog ends the process then. It says on standard error, as it is loaded, whether the
// program's gtk_main_quit is this one, so the test knows the program's own way out cannot be
// taken; and it says so again once it holds the loop (a main thread too busy to get there
// before the watchdog never says it).
#include <dlfcn.h>
#include <unistd.h>

// Seen from outside the module whatever the build's default visibility: a hidden symbol
// would never stand in for GTK's.
extern "C" __attribute__((visibility("default"))) void gtk_main_quit() {
    constexpr char kHeld[] = "stuck_main_loop: the main loop's end is held\n";
    (void)!::write(STDERR_FILENO, kHeld, sizeof kHeld - 1);
    for (;;) ::pause();
}

namespace {

__attribute__((constructor)) void say_whose_quit() {
    constexpr char kOurs[] = "stuck_main_loop: gtk_main_quit is ours\n";
    constexpr char kNotOurs[] = "stuck_main_loop: gtk_main_quit is not ours\n";
    const bool ours = ::dlsym(RTLD_DEFAULT, "gtk_main_quit") == reinterpret_cast<void*>(&gtk_main_quit);
    if (ours) (void)!::write(STDERR_FILENO, kOurs, sizeof kOurs - 1);
    else (void)!::write(STDERR_FILENO, kNotOurs, sizeof kNotOurs - 1);
}

}  // namespace
