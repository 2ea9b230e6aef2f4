// The setup sequence, run once the pet window exists (its first placement before the event
// loop, the long-lived parts from the loop), and the pet window's first placement rule.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ai_monitor/monitor_loop.hpp"
#include "input/input_threads.hpp"
#include "shell/app.hpp"
#include "shell/tray.hpp"

namespace mizzlet::app {

// The pet scale for a work area of W x H logical pixels: the smaller of 22 % of the width and
// 30 % of the height of the 560 x 520 stage, clamped to [0.4, 1], snapped to 0.4, 0.5, 0.65,
// 0.8 or 1.0 (ties go to the smaller value; not a number gives 0.65).
double default_pet_scale(double work_width, double work_height);

struct PetPlacement {
    double scale;
    double width, height;  // logical
    double x, y;           // logical
};

// Bottom-right of the monitor's work area: 24 from the right, 8 from the bottom, never closer
// than 8 to the left or top edge.
PetPlacement place_pet_window(const shell::Monitor& monitor);

// The window's current monitor when known, else the primary one, else nothing.
std::optional<shell::Monitor> main_window_monitor(shell::Window& window);

// The window-system services the setup sequence uses, and how it starts threads; tests give
// fakes.
struct DesktopServices {
    std::function<shell::Result<void>(const std::string& accelerator, std::function<void()> on_press)>
        register_shortcut;
    input::ShortcutChord shortcut_chord;  // the same shortcuts, pressed on the keyboard's devices
    std::function<shell::Result<std::shared_ptr<shell::TrayPort>>(shell::TrayIconDefinition definition)> create_tray;
    ai_monitor::SpawnThread spawn_thread = ai_monitor::spawn_detached;
};

// Registers the application's own managed states: the pet window's hit record, the
// start-at-login mark, the tray actions and the quit watchdog (`quit_watchdog` runs after each
// exit request; the program gives start_exit_watchdog). Before any window exists, since window
// events already read them.
void manage_app_states(shell::App& app, std::function<void()> quit_watchdog);

// A start-up failure: the message on standard error, then exit code 101.
[[noreturn]] void exit_start_up_failure(const std::string& message);

// The global shortcuts (quit, boss key), grabbed before any window exists: a press that follows
// the pet window's appearance always finds them. A grab the system refuses is said on standard
// error and start-up goes on.
void register_shortcuts(shell::App& app, const DesktopServices& services);

// Start-up is two halves on an application whose states manage_app_states registered. The pet
// window's: the start-at-login mark, the window's place on its monitor, click-through and the
// hit geometry; run before the event loop, so the window maps in place.
void setup_pet_window(shell::App& app);

// Then the program's long-lived parts, in order: the tray, the input threads (listening) and
// the bridge server, the AI monitor, the cursor guard, the desktop widgets (whose stores are
// read here). The program runs them from the event loop's first turn, so the pet page loads
// meanwhile. An error stops start-up; a monitor thread that cannot be started ends the
// process through exit_start_up_failure.
shell::Result<void> start_services(shell::App& app, const DesktopServices& services);

// The shortcuts, then both halves, in order.
shell::Result<void> setup_app(shell::App& app, const DesktopServices& services);

}  // namespace mizzlet::app
