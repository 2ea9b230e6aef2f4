#include "input/hit.hpp"

#include <algorithm>

namespace mizzlet::input {

namespace {

// Until the page sends its first shape, and when it sends none: the pet's usual outline.
constexpr Ellipse kIdleEllipse{250, 204, 176, 164};
const HitShape kLiveDefault{{{276, 214, 112, 194}}, {{340, 236, 478, 340}, {40, 372, 536, 496}}};

bool in_ellipse(const Ellipse& e, DesignPoint p) {
    const double u = (p.x - e[0]) / e[2];
    const double v = (p.y - e[1]) / e[3];
    return u * u + v * v <= 1;
}

bool in_rect(const Rect& r, DesignPoint p) { return r[0] <= p.x && p.x <= r[2] && r[1] <= p.y && p.y <= r[3]; }

void apply_flag_to_window(shell::App& app) {
    const bool on = app.state<PetHitState>()->click_through.load();
    if (auto window = app.get_window("main")) (void)window->set_ignore_cursor_events(on);
}

}  // namespace

void set_click_through(shell::App& app, bool on) {
    app.state<PetHitState>()->click_through.store(on);
    // An input thread must not wait for the main loop (the window call would), so it posts.
    if (app.on_main_thread()) apply_flag_to_window(app);
    else app.post_main([&app] { apply_flag_to_window(app); });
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

void apply_hit_shape(PetHitState& state, bool live, std::vector<Ellipse> ellipses, std::vector<Rect> rects) {
    std::erase_if(ellipses, [](const Ellipse& e) { return !(e[2] > 0) || !(e[3] > 0); });
    for (Rect& r : rects) r = {std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
    {
        std::lock_guard lock(state.shape_mutex);
        state.shape.ellipses = std::move(ellipses);
        state.shape.rects = std::move(rects);
    }
    state.live.store(live);
}

std::optional<DesignPoint> map_to_stage(const PetGeometry& g, double x, double y) {
    if (!g.valid) return std::nullopt;
    if (g.phys_w > 1 && g.phys_h > 1) {
        const double k = std::min(g.phys_w / kStageWidth, g.phys_h / kStageHeight);
        if (!(k > 0)) return std::nullopt;
        return DesignPoint{(x - g.phys_x - (g.phys_w - kStageWidth * k) / 2) / k,
                           (y - g.phys_y - std::max(g.phys_h - kStageHeight * k, 0.0)) / k};
    }
    if (g.win_w > 1) {
        const double s = g.scale > 0 ? g.scale : 1;
        const double h = g.win_h > 1 ? g.win_h : g.win_w * (kStageHeight / kStageWidth);
        const double k = std::min(g.win_w / kStageWidth, h / kStageHeight);
        if (!(k > 0)) return std::nullopt;
        return DesignPoint{(x / s - g.win_x - (g.win_w - kStageWidth * k) / 2) / k,
                           (y / s - g.win_y - std::max(h - kStageHeight * k, 0.0)) / k};
    }
    return std::nullopt;
}

bool inside_pet(const HitShape& shape, bool live, DesignPoint p) {
    if (!live) return in_ellipse(kIdleEllipse, p);
    const HitShape& s = shape.ellipses.empty() && shape.rects.empty() ? kLiveDefault : shape;
    return std::any_of(s.ellipses.begin(), s.ellipses.end(), [&](const Ellipse& e) { return in_ellipse(e, p); }) ||
           std::any_of(s.rects.begin(), s.rects.end(), [&](const Rect& r) { return in_rect(r, p); });
}

std::optional<bool> click_through_target(PetHitState& state, double x, double y) {
    if (state.locked.load()) return std::nullopt;
    // A drag that leaves the pet keeps the window taking input until the button comes up.
    if (state.pressed.load()) return false;
    PetGeometry g;
    {
        std::lock_guard lock(state.geometry_mutex);
        g = state.geometry;
    }
    auto p = map_to_stage(g, x, y);
    if (!p) return std::nullopt;
    if (state.menu_open.load()) return false;
    const bool live = state.live.load();
    std::lock_guard lock(state.shape_mutex);
    return !inside_pet(state.shape, live, *p);
}

LogicalPoint hit_test_pet(shell::App& app, PetHitState& state, double x, double y) {
    double scale;
    {
        std::lock_guard lock(state.geometry_mutex);
        scale = state.geometry.scale;
    }
    if (auto target = click_through_target(state, x, y); target && *target != state.click_through.load())
        set_click_through(app, *target);
    const double s = scale > 0 ? scale : 1;
    return {x / s, y / s};
}

}  // namespace mizzlet::input
