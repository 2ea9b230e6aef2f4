#include "app/quit.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "shell/gtk/web_processes.hpp"

namespace mizzlet::app {

void start_exit_watchdog(common::HeldInstance* instance) {
    try {
        std::thread([instance] {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            // _exit runs no exit handler: the instance's files and the web processes (whose
            // views a stuck loop never released) go here. No destructors either: a stuck window
            // or worker must not hold the exit.
            if (instance) instance->remove_files();
            shell::end_web_processes();
            ::_exit(0);
        }).detach();
    } catch (const std::system_error&) {
        // No thread for the watchdog: the event loop's own exit has to do.
    }
}

std::function<void()> quit_watchdog_for(common::HeldInstance* instance) {
    return [instance] {
        if (instance) instance->stop_answering();
        start_exit_watchdog(instance);
    };
}

void request_quit(shell::App& app) {
    // Before the loop is asked to end: a start answered after that would be shown nothing, as
    // the loop drops what is queued behind its end.
    if (auto& start = app.state<QuitWatchdog>()->start) start();
    app.request_exit(0);
}

}  // namespace mizzlet::app
