// The shell on GTK 3 + WebKitGTK 4.1: windows with web views, the app scheme serving the
// embedded pages, the page interface, command calls and events. Main thread only, except
// where App says otherwise.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/page_message.hpp"

namespace mizzlet::shell {

struct ShellHooks {
    // Every page command. Returns whether it was taken; an untaken call is refused by the shell.
    std::function<bool(App&, CommandCall)> on_command;
    // Moves, resizes and scale changes of every window, and its page going away.
    std::function<void(App&, Window&, WindowEvent)> on_window_event;
    // An event that did not reach the page of window `label`, which went away meanwhile (its
    // web process ended): whoever sent it may keep it for the next page (true: kept). Payload as
    // sent.
    std::function<bool(App&, const std::string& label, const std::string& event, const nlohmann::json& payload)>
        on_event_lost;
    // The command line that restart starts; empty: this executable with this process's arguments.
    std::vector<std::string> restart_command;
    // How a restart ends this process once the new one is started; empty: request_exit(0). The
    // program quits as its tray does, so a shutdown that stalls cannot keep the lock from the
    // new process.
    std::function<void(App&)> quit;
    // The largest message a page may post per command (none: kDefaultPageCallBytes for all).
    PageCallLimit page_call_limit;
};

// gtk_init must have succeeded. Fails when no web view can be made. The app is released on
// the main thread, also after the main loop has ended: its windows close, its web context goes.
// From then on the process's normal exit ends the web processes left (end_web_processes_at_exit).
Result<std::shared_ptr<App>> create_gtk_app(config::AppContext context, ShellHooks hooks);

// Runs the GTK main loop until an exit is requested; returns the requested exit code. The app's
// main-thread work still queued then, and any posted later, is dropped unrun: run_main fails.
int run_gtk_main_loop(App& app);

// After the loop: every window and its web view destroyed, and what that queued run (their web
// processes are told to end; the exit ends those still there).
void release_windows(App& app);

}  // namespace mizzlet::shell
