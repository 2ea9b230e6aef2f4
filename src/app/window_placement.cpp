#include "app/window_placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace mizzlet::app {

namespace {

// Half away from zero, saturated to 32 bits; what is not a number becomes 0.
std::int32_t whole_pixels(double v) {
    if (std::isnan(v)) return 0;
    double r = std::round(v);
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(r, lo, hi));
}

}  // namespace

BesidePlace place_beside(const BesideInput& in, double width, double height, double gap, double offset) {
    const double k = std::max(in.scale, 1.0);
    const double px = in.pet_position.x, py = in.pet_position.y;
    const double pw = in.pet_size.width, ph = in.pet_size.height;
    const double wx = in.work_position.x, wy = in.work_position.y;
    const double ww = in.work_size.width, wh = in.work_size.height;

    double x = px - (width + gap) * k;
    if (x < wx) x = px + pw + gap * k;
    x = std::clamp(x, wx, std::max(wx + ww - width * k, wx));

    double y = py + ph - height * k + offset * k;
    const double top = wy + 4 * k;
    y = std::clamp(y, top, std::max(wy + wh - height * k, top));

    const std::int32_t X = whole_pixels(x), Y = whole_pixels(y);
    return BesidePlace{{X / k, Y / k}, {X, Y}};
}

std::optional<BesidePlace> place_beside_main(shell::App& app, double width, double height, double gap,
                                             double offset) {
    auto main = app.get_window("main");
    if (!main) return std::nullopt;
    auto scale = main->scale_factor();
    auto position = main->outer_position();
    auto size = main->outer_size();
    if (!scale || !position || !size) return std::nullopt;
    std::optional<shell::Monitor> monitor;
    if (auto current = main->current_monitor(); current && *current) monitor = *current;
    else if (auto primary = main->primary_monitor(); primary && *primary) monitor = *primary;
    if (!monitor) return std::nullopt;
    return place_beside(BesideInput{*position, *size, *scale, monitor->work_area_position, monitor->work_area_size},
                        width, height, gap, offset);
}

void move_to_place(shell::Window& window, const std::optional<BesidePlace>& place) {
    if (place) (void)window.set_position(place->logical);
}

config::WindowDefinition card_window_definition(std::string label, std::string url, std::string title,
                                                double width, double height,
                                                const std::optional<BesidePlace>& place) {
    config::WindowDefinition d;
    d.label = std::move(label);
    d.url = std::move(url);
    d.title = std::move(title);
    d.width = width;
    d.height = height;
    if (place) {
        d.x = place->logical.x;
        d.y = place->logical.y;
    }
    d.decorations = false;
    d.shadow = false;
    d.transparent = true;
    d.always_on_top = true;
    d.resizable = false;
    d.maximizable = false;
    d.minimizable = false;
    d.skip_taskbar = true;
    d.drag_drop_enabled = false;  // a dropped file reaches the page, which decides
    d.visible = false;            // shown once placed
    return d;
}

}  // namespace mizzlet::app
