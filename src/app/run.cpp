#include "app/run.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <optional>
#include <string_view>

#include <glib-unix.h>

#include "ai_monitor/monitor_state.hpp"
#include "ai_quota/bridge_view.hpp"
#include "app/dispatcher.hpp"
#include "app/quit.hpp"
#include "bridge/bridge_state.hpp"
#include "bridge/events.hpp"
#include "bridge/pet_commands.hpp"
#include "common/time.hpp"
#include "cursor/services.hpp"
#include "app/setup.hpp"
#include "app/tray_events.hpp"
#include "config/app_context.hpp"
#include "input/hit.hpp"
#include "shell/gtk/display.hpp"
#include "shell/gtk/global_shortcuts.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/tray_indicator.hpp"
#include "update/commands.hpp"
#include "update/link_guard.hpp"

namespace mizzlet::app {

namespace {

[[noreturn]] void fail_start_up(const std::string& message) { exit_start_up_failure(message); }

// The context is built on a thread of its own with an 8 MiB stack.
config::AppContext build_context_on_large_stack() {
    struct Job {
        std::optional<config::AppContext> context;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u << 20);
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
            static_cast<Job*>(data)->context = config::build_app_context(config::embedded_pages());
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) fail_start_up(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    pthread_join(thread, nullptr);
    if (!job.context) fail_start_up("the generated application context failed during creation");
    return std::move(*job.context);
}

// The window system's services as the setup uses them: global shortcuts and the tray icon,
// whose images go to the data folder.
DesktopServices desktop_services(shell::App& app) {
    DesktopServices services;
    services.register_shortcut = shell::register_global_shortcut;
    services.shortcut_chord = shell::global_shortcut_chord;
    services.create_tray = [&app](shell::TrayIconDefinition definition) {
        auto dir = app.app_data_dir().value_or(std::filesystem::temp_directory_path() / "mizzlet") / "tray";
        return shell::create_tray_indicator(std::move(definition), dir);
    };
    return services;
}

// The windows made at start, the pet window first: its page starts loading (a web process of
// its own) while the rest is made.
void create_start_windows(shell::App& app) {
    for (const auto& definition : app.context().windows) {
        if (!definition.create) continue;
        if (auto created = app.create_window(definition); !created)
            fail_start_up("error while running the application: " + created.error());
    }
}

// The bridge's state: the quota view it serves ("/api/quotas", get_ai_quotas) and, for "/obs"
// and its files, the windows' own page set with the same fallbacks.
std::shared_ptr<bridge::BridgeState> program_bridge_state(const shell::App& app) {
    auto bridge_state = bridge::make_bridge_state();
    bridge_state->set_quota_provider(ai_quota::quota_snapshot_json);
    bridge_state->set_page_lookup([pages = app.context().pages](std::string_view name) -> std::optional<std::string> {
        auto page = config::serve_page(pages ? *pages : config::embedded_pages(), name);
        if (!page) return std::nullopt;
        return std::move(page->bytes);
    });
    return bridge_state;
}

// The subsystems' states after the monitor's, in this order: BridgeState, the cursor services
// (whose guard starts with the services), PendingUpdate with the updater and the link guard
// (PendingKeloCard among them); then the tray's links go through that guard.
void manage_subsystem_states(shell::App& app) {
    app.manage(program_bridge_state(app));
    app.manage(cursor::make_cursor_services(app));
    update::manage_update_states(app);
    app.state<TrayActions>()->open_allowed_url = [](shell::App& a, std::string_view url) {
        (void)update::open_allowed_url(*a.state<update::LinkGuard>(), url);
    };
}

// SIGTERM and SIGINT (a session ending, a service manager, Ctrl+C) quit as the tray does.
void quit_on_signals(shell::App& app) {
    for (int signal : {SIGTERM, SIGINT})
        g_unix_signal_add(
            signal,
            [](gpointer data) -> gboolean {
                request_quit(*static_cast<shell::App*>(data));
                return G_SOURCE_CONTINUE;
            },
            &app);
}

// The tray, the threads and the readers of files, other tools' data and the network: from the
// loop's first turn, beside the web process starting up, not before the page can load. Queued
// ahead of any page call, so the tray exists before the page first syncs it. From then on a
// later start asks for the pet: the control centre comes forward beside it, opened or raised
// (the tray's item toggles it instead).
void start_services_on_first_turn(shell::App& app, const DesktopServices& services, common::HeldInstance* instance) {
    app.post_main([&app, services] {
        if (auto ready = start_services(app, services); !ready)
            fail_start_up("Failed to setup app: error encountered during setup hook: " + ready.error());
    });
    if (instance)
        instance->on_show_request(
            [&app] { app.post_main([&app] { handle_tray_menu_event(app, "action:show-menu"); }); });
}

}  // namespace

// The program's hooks into the shell: page commands go to the dispatcher, the pet window's
// moves to its hit geometry, its page going away (and the pet's commands that did not reach it)
// to the commands kept for its next page, and a restart quits as the tray does (within the
// watchdog's time).
shell::ShellHooks program_hooks() {
    shell::ShellHooks hooks;
    // MIZZLET_TRACE_FIRST_COMMAND: one line on standard error when the first page command
    // arrives (the start-up benchmark measures with it).
    static const bool trace_first = std::getenv("MIZZLET_TRACE_FIRST_COMMAND") != nullptr;
    hooks.on_command = [](shell::App& app, shell::CommandCall call) {
        static std::atomic<bool> seen{false};
        if (trace_first && !seen.exchange(true))
            std::fprintf(stderr, "first-command %lld %s\n", static_cast<long long>(common::unix_now_ms()),
                         call.name.c_str());
        return dispatch_command(app, std::move(call));
    };
    hooks.on_window_event = [](shell::App& app, shell::Window& window, shell::WindowEvent event) {
        input::on_main_window_event(app, window, event);
        bridge::on_pet_window_event(app, window, event);
    };
    hooks.on_event_lost = bridge::keep_lost_pet_event;
    hooks.page_call_limit = page_call_limit;
    hooks.quit = request_quit;
    return hooks;
}

void run(int argc, char** argv, const volatile std::sig_atomic_t* quit_asked, common::HeldInstance* instance) {
    // A SIGTERM or SIGINT that came while this starts (the entry keeps it until the loop's own
    // handlers are in place) ends it before the next costly step: nothing more is made.
    const auto end_if_quit_asked = [quit_asked] {
        if (quit_asked && *quit_asked) std::exit(0);
    };
    end_if_quit_asked();
    // The managed states: the application's own (manage_app_states), then in this order
    // AiMonitorState, BridgeState, PendingUpdate, PendingKeloCard (each registered once its
    // subsystem exists).
    auto monitor = ai_monitor::make_ai_monitor_state();
    config::AppContext context = build_context_on_large_stack();
    if (auto display = shell::open_display(argc, argv); !display) fail_start_up(display.error());
    end_if_quit_asked();

    // Never destroyed: std::exit leaves this frame's objects alone, so the threads that use the
    // application may run to the process's end.
    auto created = shell::create_gtk_app(std::move(context), program_hooks());
    if (!created) fail_start_up("error while running the application: " + created.error());
    shell::App& app = **created;
    manage_app_states(app, quit_watchdog_for(instance));
    app.manage(monitor);
    const DesktopServices services = desktop_services(app);
    // The shortcuts before any window: one pressed as soon as the pet shows is never lost.
    register_shortcuts(app, services);
    end_if_quit_asked();  // before any web process

    // No page call and no window event is handled before the event loop runs, and every state
    // is registered by then.
    create_start_windows(app);
    setup_pet_window(app);
    manage_subsystem_states(app);

    quit_on_signals(app);
    // One that came earlier, while the entry's handler held it: the same quit, on the loop's first
    // turn, with nothing more started.
    if (quit_asked && *quit_asked) request_quit(app);
    else start_services_on_first_turn(app, services, instance);
    const int code = shell::run_gtk_main_loop(app);
    // A page's own exit ends the loop without quitting first: from now on a start waits for the
    // lock rather than being told that this one shows itself.
    if (instance) instance->stop_answering();
    // The web views go before the process does, so their web processes are told to end; the
    // exit ends those that have not yet (shell/gtk/web_processes.hpp).
    shell::release_windows(app);
    std::exit(code);
}

}  // namespace mizzlet::app
