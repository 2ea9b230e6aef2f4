#include "app/window_commands.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/quit.hpp"
#include "input/hit.hpp"

namespace mizzlet::app {

using nlohmann::json;

shell::LogicalSize pet_window_size(double scale) {
    double s = std::clamp(scale, kPetScaleMin, kPetScaleMax);
    return {std::round(kPetStageWidth * s), std::round(kPetStageHeight * s) + kHudHeadroom};
}

namespace {

shell::Result<std::shared_ptr<shell::Window>> calling_window(shell::App& app, const shell::CommandCall& call) {
    if (auto window = app.get_window(call.window_label)) return window;
    return std::unexpected(fmt::format("window `{}` not found", call.window_label));
}

shell::CommandResult answer(const shell::Result<void>& result) {
    if (!result) return std::unexpected(json(result.error()));
    return nullptr;
}

}  // namespace

shell::CommandResult resize_window(shell::App& app, const shell::CommandCall& call) {
    auto scale = shell::CommandArgs(call).number("scale");
    if (!scale) return std::unexpected(scale.error());
    auto window = calling_window(app, call);
    if (!window) return std::unexpected(json(window.error()));
    if (std::isnan(*scale)) return std::unexpected(json("invalid scale"));
    return answer((*window)->set_size(pet_window_size(*scale)));
}

shell::CommandResult start_drag(shell::App& app, const shell::CommandCall& call) {
    auto window = calling_window(app, call);
    if (!window) return std::unexpected(json(window.error()));
    return answer((*window)->start_dragging());
}

shell::CommandResult move_window(shell::App& app, const shell::CommandCall& call) {
    shell::CommandArgs args(call);
    auto x = args.number("x");
    if (!x) return std::unexpected(x.error());
    auto y = args.number("y");
    if (!y) return std::unexpected(y.error());
    auto window = calling_window(app, call);
    if (!window) return std::unexpected(json(window.error()));
    return answer((*window)->set_position({*x, *y}));
}

shell::CommandResult quit_app(shell::App& app, const shell::CommandCall&) {
    request_quit(app);
    return nullptr;
}

shell::CommandResult sync_geometry(shell::App& app, const shell::CommandCall&) {
    input::update_pet_geometry(app);
    return nullptr;
}

shell::CommandResult set_lock(shell::App& app, const shell::CommandCall& call) {
    auto locked = shell::CommandArgs(call).boolean("locked");
    if (!locked) return std::unexpected(locked.error());
    app.state<input::PetHitState>()->locked.store(*locked);
    input::set_click_through(app, *locked);
    return nullptr;
}

shell::CommandResult set_menu_open(shell::App& app, const shell::CommandCall& call) {
    auto open = shell::CommandArgs(call).boolean("open");
    if (!open) return std::unexpected(open.error());
    auto hit = app.state<input::PetHitState>();
    hit->menu_open.store(*open);
    if (*open) {
        input::set_click_through(app, false);
    } else if (hit->locked.load()) {
        // A locked pet lets every click through; closing the menu must give that back, or the
        // transparent window would swallow clicks until the lock is toggled.
        input::set_click_through(app, true);
    }
    return nullptr;
}

}  // namespace mizzlet::app
