// Loaded before GTK into the real program (LD_PRELOAD): the main loop's end is asked for and
// never comes, as when the main thread is stuck in a window or a worker; only the quit
// watchdog ends the process then.
#include <unistd.h>

extern "C" void gtk_main_quit() {
    for (;;) ::pause();
}
