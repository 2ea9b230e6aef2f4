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

std::optional<BesidePlace> place_beside_main(shell::App& app, double width, double height, double gap, double offset) {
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

shell::CardWindow beside_pet_card(std::string label, std::string url, std::string title, shell::LogicalSize size,
                                  const std::optional<BesidePlace>& place) {
    std::optional<shell::LogicalPosition> position;
    if (place) position = place->logical;
    return shell::CardWindow{
        .label = std::move(label),
        .url = std::move(url),
        .title = std::move(title),
        .size = size,
        .position = position,
        .layer = shell::CardLayer::Above,
        .drops_to_page = true,
    };
}

}  // namespace mizzlet::app
