#include "app/setup.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ai_monitor/focus.hpp"
#include "ai_monitor/monitor_loop.hpp"
#include "ai_monitor/monitor_state.hpp"
#include "ai_quota/store.hpp"
#include "ai_quota/widgets/kelo_widget.hpp"
#include "ai_quota/widgets/widget_window.hpp"
#include "app/kelo_card.hpp"
#include "app/quit.hpp"
#include "app/pet_menu.hpp"
#include "app/tray_events.hpp"
#include "bridge/bridge_state.hpp"
#include "bridge/pet_commands.hpp"
#include "bridge/server.hpp"
#include "app/tray_menu.hpp"
#include "app/window_commands.hpp"
#include "autostart/launch.hpp"
#include "autostart/login_launch.hpp"
#include "cursor/commands.hpp"
#include "cursor/guard.hpp"
#include "cursor/studio_window.hpp"
#include "input/hit.hpp"
#include "input/input_threads.hpp"
#include "update/pending_update.hpp"
#include "update/updater_window.hpp"

namespace mizzlet::app {

double default_pet_scale(double work_width, double work_height) {
    double a = work_width * 0.22 / kPetStageWidth;
    double b = work_height * 0.3 / kPetStageHeight;
    double r = std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b);
    if (std::isnan(r)) return 0.65;
    r = std::clamp(r, 0.4, 1.0);
    constexpr double kSnaps[] = {0.4, 0.5, 0.65, 0.8, 1.0};
    double best = kSnaps[0];
    for (double snap : kSnaps)
        if (std::abs(snap - r) < std::abs(best - r)) best = snap;
    return best;
}

PetPlacement place_pet_window(const shell::Monitor& monitor) {
    const double s = std::max(monitor.scale_factor, 1.0);
    const double X = monitor.work_area_position.x / s;
    const double Y = monitor.work_area_position.y / s;
    const double W = monitor.work_area_size.width / s;
    const double H = monitor.work_area_size.height / s;
    const double p = std::clamp(default_pet_scale(W, H), kPetScaleMin, kPetScaleMax);
    const shell::LogicalSize size = pet_window_size(p);
    return PetPlacement{p, size.width, size.height, X + std::max(W - size.width - 24, 8.0),
                        Y + std::max(H - size.height - 8, 8.0)};
}

std::optional<shell::Monitor> main_window_monitor(shell::Window& window) {
    if (auto current = window.current_monitor(); current && *current) return *current;
    if (auto primary = window.primary_monitor(); primary && *primary) return *primary;
    return std::nullopt;
}

namespace {

void place_main_window(shell::App& app) {
    auto window = app.get_window("main");
    if (!window) return;
    auto monitor = main_window_monitor(*window);
    if (!monitor) return;
    PetPlacement placement = place_pet_window(*monitor);
    (void)window->set_size({placement.width, placement.height});
    (void)window->set_position({placement.x, placement.y});
}

// Held by the application: a shortcut's handler acts only while it is there. The system keeps a
// grab (and its handler) for the life of the process, which can outlive the application: a
// press that comes after the application is gone must not reach it.
struct ShortcutsOwner {};

shell::Result<void> build_tray(shell::App& app, const DesktopServices& services) {
    shell::TrayIconDefinition definition;
    definition.id = "main-tray";
    definition.tooltip = kTrayInitialTooltip;
    // The start-at-login mark starts as the login entry reads now; every later read of the
    // state sets it again.
    auto login = app.try_state<autostart::LoginLaunch>();
    const bool autostart_on = login && autostart::autostart_is_enabled(*login);
    definition.menu = build_tray_menu(app.context().identity.version, autostart_menu_label(), autostart_on);
    definition.on_menu_event = [&app](const std::string& id) { handle_tray_menu_event(app, id); };
    auto port = services.create_tray(std::move(definition));
    if (!port) return std::unexpected(port.error());
    auto tray = std::make_shared<TrayUiState>(*port);
    app.manage(tray);
    if (login) login->set_tray_hook([tray](bool enabled) { tray->set_checked("toggle:autostart", enabled); });
    return {};
}

// The monitor publishes through these once the tray (and the bridge) exist.
void connect_ai_monitor(shell::App& app) {
    auto monitor = app.try_state<ai_monitor::AiMonitorState>();
    if (!monitor) return;
    ai_monitor::MonitorSinks sinks = ai_monitor::monitor_sinks(*monitor);
    if (auto tray = app.try_state<TrayUiState>())
        sinks.tray = [tray](const ai_monitor::TrayTexts& texts) { tray->apply_ai_texts(texts); };
    if (auto bridge_state = app.try_state<bridge::BridgeState>()) {
        sinks.bridge = [bridge_state](nlohmann::json statuses) {
            bridge::set_ai_statuses(*bridge_state, std::move(statuses));
        };
        sinks.remove_progress = [bridge_state](std::string_view tool) {
            return bridge::remove_ai_progress(*bridge_state, tool);
        };
    }
    ai_monitor::set_monitor_sinks(*monitor, std::move(sinks));
    app.state<TrayActions>()->focus_ai_tool = [](shell::App& a, std::string_view tool) {
        ai_monitor::focus_ai_tool_window(a, *a.state<ai_monitor::AiMonitorState>(), tool);
    };
}

// The tray's widget items open the cards on a worker: the quota card's opening may wait for
// the store's lock.
void connect_quota_widget(shell::App& app) {
    auto& actions = *app.state<TrayActions>();
    actions.open_quota_widget = [](shell::App& a) {
        a.runtime().spawn([&a] { (void)ai_quota::open_quota_widget_window(a, std::string("card"), true); });
    };
    actions.open_both_widgets = [](shell::App& a) {
        a.runtime().spawn([&a] { (void)ai_quota::open_desktop_widgets(a); });
    };
    actions.open_kelo_widget = [](shell::App& a) {
        a.runtime().spawn([&a] { (void)ai_quota::open_kelo_widget_window(a, std::nullopt, std::nullopt, true); });
    };
}

}  // namespace

void manage_app_states(shell::App& app, std::function<void()> quit_watchdog) {
    app.manage(std::make_shared<input::PetHitState>());
    app.manage(std::make_shared<autostart::AutostartLaunch>());
    app.manage(autostart::make_login_launch());
    auto actions = std::make_shared<TrayActions>();
    actions->toggle_autostart = autostart::toggle_autostart_from_tray;
    app.manage(actions);
    app.manage(std::make_shared<bridge::PetCommandQueue>());
    app.manage(std::make_shared<PetMenuState>());
    // Made here, before any command runs on a worker, so two first calls cannot race to add it.
    app.manage(make_pending_kelo_card());
    app.manage(std::make_shared<QuitWatchdog>(QuitWatchdog{std::move(quit_watchdog)}));
}

void register_shortcuts(shell::App& app, const DesktopServices& services) {
    const ShortcutBindings bindings = default_shortcut_bindings();
    app.manage(std::make_shared<ShortcutsOwner>());  // a second call keeps the first
    std::weak_ptr<ShortcutsOwner> alive = app.state<ShortcutsOwner>();
    auto bind = [&](const std::optional<Shortcut>& shortcut, const char* text, const char* failure) {
        shell::Result<void> done = std::unexpected(std::string("invalid shortcut ") + text);
        if (shortcut) {
            done = services.register_shortcut(gtk_accelerator(*shortcut), [&app, alive, bindings, fired = *shortcut] {
                if (alive.expired()) return;
                handle_global_shortcut(app, bindings, fired, ShortcutState::Pressed);
            });
        }
        if (!done) std::fprintf(stderr, "%s%s\n", failure, done.error().c_str());
    };
    bind(bindings.quit, kQuitShortcut, "quit shortcut register failed: ");
    bind(bindings.peek, kPeekShortcut, "boss shortcut register failed: ");
}

void exit_start_up_failure(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(101);
}

void setup_pet_window(shell::App& app) {
    app.state<autostart::AutostartLaunch>()->pending.store(autostart::launched_by_autostart());
    place_main_window(app);
    input::set_click_through(app, true);
    input::update_pet_geometry(app);
}

shell::Result<void> start_services(shell::App& app, const DesktopServices& services) {
    if (auto tray = build_tray(app, services); !tray) return tray;
    if (auto bridge_state = app.try_state<bridge::BridgeState>()) {
        // The global keyboard and mouse report to the bridge's state, and listen before its
        // server takes a client: a key pressed once the event stream is open is heard.
        if (auto started = input::start_input_threads(app, services.spawn_thread, services.shortcut_chord); !started)
            exit_start_up_failure(started.error());
        bridge::start_bridge_server(app, bridge_state);
    }
    connect_ai_monitor(app);
    if (app.try_state<update::PendingUpdate>()) app.state<TrayActions>()->open_updater = update::open_updater_from_tray;
    if (app.try_state<ai_monitor::AiMonitorState>()) {
        if (auto started = ai_monitor::start_ai_monitor(app, services.spawn_thread); !started)
            exit_start_up_failure(started.error());
    }
    // The cursor theme, once start-up made its services: the guard thread and the tray's restore.
    if (app.try_state<cursor::CursorServices>()) {
        app.state<TrayActions>()->cursor_restore = cursor::restore_cursors_from_tray;
        app.state<TrayActions>()->open_cursor_studio = cursor::open_cursor_studio_from_tray;
        if (auto started = cursor::start_cursor_guard(app, services.spawn_thread); !started)
            std::fprintf(stderr, "cursor guard failed to start: %s\n", started.error().c_str());
    }
    // Loading the quota store creates it on the first start; it never waits for the store's lock
    // here on the main thread (a store locked elsewhere answers no). The card itself opens on a
    // worker, which may wait for the lock; after a start at login it leaves the focus alone.
    connect_quota_widget(app);
    if (ai_quota::quota_widget_auto_open()) {
        const bool focus = !autostart::launched_by_autostart();
        app.runtime().spawn([&app, focus] {
            if (auto opened = ai_quota::open_quota_widget_window(app, std::string("card"), focus); !opened)
                std::fprintf(stderr, "[mizzlet] %s\n", opened.error().c_str());
        });
    }
    if (ai_quota::kelo_widget_auto_open()) {
        app.runtime().spawn([&app] {
            if (auto opened = ai_quota::open_kelo_widget_window(app, std::nullopt, std::nullopt, false); !opened)
                std::fprintf(stderr, "[mizzlet] %s\n", opened.error().c_str());
        });
    }
    return {};
}

shell::Result<void> setup_app(shell::App& app, const DesktopServices& services) {
    register_shortcuts(app, services);
    setup_pet_window(app);
    return start_services(app, services);
}

}  // namespace mizzlet::app
