#include "app/quit.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "app/single_instance.hpp"

namespace mizzlet::app {

void start_exit_watchdog() {
    try {
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            // _exit runs no exit handler: the instance's files go here. No destructors either: a
            // stuck window or worker must not hold the exit.
            remove_instance_files();
            ::_exit(0);
        }).detach();
    } catch (const std::system_error&) {
        // No thread for the watchdog: the event loop's own exit has to do.
    }
}

void request_quit(shell::App& app) {
    app.request_exit(0);
    if (auto& start = app.state<QuitWatchdog>()->start) start();
}

}  // namespace mizzlet::app
