// The setup sequence, run once when the event loop is ready and the pet window exists, and
// the pet window's first placement.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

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

// The window-system services the setup sequence uses; tests give fakes.
struct DesktopServices {
    std::function<shell::Result<void>(const std::string& accelerator, std::function<void()> on_press)>
        register_shortcut;
    std::function<shell::Result<std::shared_ptr<shell::TrayPort>>(shell::TrayIconDefinition definition)> create_tray;
};

// Every start-up step of the program's long-lived parts, in order. An error stops start-up.
shell::Result<void> setup_app(shell::App& app, const DesktopServices& services);

}  // namespace mizzlet::app
