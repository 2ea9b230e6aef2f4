#include "app/permission_guide.hpp"

#include "autostart/launch.hpp"

namespace mizzlet::app {

using nlohmann::json;
using shell::CommandCall;
using shell::CommandMode;
using shell::CommandResult;

config::WindowDefinition permission_guide_window_definition(const std::optional<BesidePlace>& place) {
    auto card = beside_pet_card(kPermGuideLabel, "perm-guide.html", "Mizzlet · 权限引导",
                                {kPermGuideWidth, kPermGuideHeight}, place);
    // A card that appears by itself must not take the keys from what the user types into.
    card.focus = false;
    return shell::card_window_definition(card);
}

namespace {

std::optional<BesidePlace> guide_place(shell::App& app) {
    return place_beside_main(app, kPermGuideWidth, kPermGuideHeight, kPermGuideGap, kPermGuideOffset);
}

CommandResult open_permission_guide(shell::App& app, const CommandCall& call) {
    auto interactive = shell::CommandArgs(call).optional_boolean("interactive");
    if (!interactive) return std::unexpected(interactive.error());
    auto& launch = *app.state<autostart::AutostartLaunch>();
    if (interactive->value_or(false)) {
        launch.pending.exchange(false);
    } else if (launch.pending.load()) {
        return nullptr;  // started at login: only the user's own request opens it
    }
    if (auto window = app.get_window(kPermGuideLabel)) {
        (void)window->set_size({kPermGuideWidth, kPermGuideHeight});
        move_to_place(*window, guide_place(app));
        (void)window->show();
        return nullptr;
    }
    // No creation guard: of two first opens the second finds the label taken and says so.
    auto place = guide_place(app);
    auto built = app.create_window(permission_guide_window_definition(place));
    if (!built) return std::unexpected(json("无法打开权限引导卡片: " + built.error()));
    move_to_place(**built, place);
    (void)(*built)->show();
    return nullptr;
}

CommandResult close_permission_guide(shell::App& app, const CommandCall&) {
    if (auto window = app.get_window(kPermGuideLabel)) (void)window->hide();
    return nullptr;
}

}  // namespace

std::vector<shell::CommandEntry> permission_guide_commands() {
    return {
        {"close_permission_guide", CommandMode::Main, close_permission_guide},
        {"open_permission_guide", CommandMode::Task, open_permission_guide},
    };
}

}  // namespace mizzlet::app
