#include "input/hit.hpp"

namespace mizzlet::input {

void set_click_through(shell::App& app, bool on) {
    app.state<PetHitState>()->click_through.store(on);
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
    auto state = app.state<PetHitState>();
    std::lock_guard lock(state->geometry_mutex);
    state->geometry = g;
}

PetGeometry pet_geometry(shell::App& app) {
    auto state = app.state<PetHitState>();
    std::lock_guard lock(state->geometry_mutex);
    return state->geometry;
}

void on_main_window_event(shell::App& app, shell::Window& window, shell::WindowEvent event) {
    if (window.label() != "main") return;
    if (event == shell::WindowEvent::Moved || event == shell::WindowEvent::Resized ||
        event == shell::WindowEvent::ScaleFactorChanged)
        update_pet_geometry(app);
}

}  // namespace mizzlet::input
