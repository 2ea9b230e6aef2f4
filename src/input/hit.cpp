#include "input/hit.hpp"

#include <mutex>

namespace mizzlet::input {

std::atomic<bool> click_through_on{false};
std::atomic<bool> pet_locked{false};
std::atomic<bool> pet_menu_open{false};

namespace {

std::mutex geometry_mutex;
PetGeometry geometry;

}  // namespace

void set_click_through(shell::App& app, bool on) {
    click_through_on.store(on);
    if (auto window = app.get_window("main")) (void)window->set_ignore_cursor_events(on);
}

void update_pet_geometry(shell::App& app) {
    auto window = app.get_window("main");
    if (!window) return;
    auto position = window->outer_position();
    auto size = window->outer_size();
    auto scale = window->scale_factor();
    if (!position || !size || !scale || !(*scale > 0)) return;
    const double s = *scale;
    PetGeometry g;
    g.phys_x = position->x;
    g.phys_y = position->y;
    g.phys_w = size->width;
    g.phys_h = size->height;
    g.win_x = g.phys_x / s;
    g.win_y = g.phys_y / s;
    g.win_w = g.phys_w / s;
    g.win_h = g.phys_h / s;
    g.scale = s;
    g.valid = true;
    std::lock_guard lock(geometry_mutex);
    geometry = g;
}

PetGeometry pet_geometry() {
    std::lock_guard lock(geometry_mutex);
    return geometry;
}

void on_main_window_event(shell::App& app, shell::Window& window, shell::WindowEvent event) {
    if (window.label() != "main") return;
    if (event == shell::WindowEvent::Moved || event == shell::WindowEvent::Resized ||
        event == shell::WindowEvent::ScaleFactorChanged)
        update_pet_geometry(app);
}

}  // namespace mizzlet::input
