// Loaded before GTK into the real program (LD_PRELOAD): it writes to the file QUIT_WITNESS_LOG,
// with its process's id, which way out the program took (a file, read once the program has
// ended, holds every line written before), and holds the other one so that only the way a test
// means can end it. QUIT_WITNESS_HOLDS names what it holds:
// - "main-loop": the main loop's end is asked for and never comes, as when the main thread is
//   stuck in a window or a worker; only the quit watchdog's _exit ends the process then;
// - "watchdog": the quit watchdog's _exit never comes (what it does before, the instance's files
//   and the web processes, it does), so however late a busy machine lets the main thread end
//   the loop, only the program's own way out (exit() after the loop) ends it.
// Every process started with the preload has it (the web processes, a child between fork and
// exec): only the program's own lines count.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void say(const char* what) {
    char line[96];
    const int n = std::snprintf(line, sizeof line, "quit_witness: %ld %s\n", static_cast<long>(::getpid()), what);
    const int log = ::open(std::getenv("QUIT_WITNESS_LOG"), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (log < 0) return;
    if (n > 0) (void)!::write(log, line, static_cast<size_t>(n));
    ::close(log);
}

bool holds(const char* what) {
    const char* held = std::getenv("QUIT_WITNESS_HOLDS");
    return held != nullptr && std::strcmp(held, what) == 0;
}

void hold(const char* what) {
    say(what);
    for (;;) ::pause();
}

// GTK's own function: the program loads GTK with its desktop module, in a scope of its own
// that the next object after the preload is not looked up in.
void* gtk_function(const char* name) {
    void* gtk = ::dlopen("libgtk-3.so.0", RTLD_LAZY | RTLD_NOLOAD);
    void* function = gtk != nullptr ? ::dlsym(gtk, name) : nullptr;
    if (function == nullptr) {
        say("finds no GTK");
        std::abort();
    }
    return function;
}

}  // namespace

// Seen from outside the module whatever the build's default visibility: a hidden symbol
// would never stand in for GTK's (or the C library's).
extern "C" __attribute__((visibility("default"))) void gtk_main() {
    reinterpret_cast<void (*)()>(gtk_function("gtk_main"))();
    say("the main loop ended");
}

extern "C" __attribute__((visibility("default"))) void gtk_main_quit() {
    if (holds("main-loop")) hold("holds the main loop's end");
    reinterpret_cast<void (*)()>(gtk_function("gtk_main_quit"))();
}

// The program's own way out, after its loop: what the C library's exit does inside (its end in
// _exit included) is not looked up here.
extern "C" __attribute__((visibility("default"))) void exit(int status) noexcept {
    say("ends through exit");
    reinterpret_cast<void (*)(int)>(::dlsym(RTLD_NEXT, "exit"))(status);
    __builtin_unreachable();
}

// The quit watchdog is the program's only caller of _exit. Held only on a thread besides the
// main one, as the watchdog's is: a child forked to run another program ends through _exit on
// its only thread, where its exec failed.
extern "C" __attribute__((visibility("default"))) void _exit(int status) {
    if (holds("watchdog") && ::gettid() != ::getpid()) hold("holds the watchdog's _exit");
    say("ends through _exit");
    for (;;) ::syscall(SYS_exit_group, status);
}
