#include "app/shell_commands.hpp"

#include "input/hit.hpp"
#include "input/key_reach.hpp"
#include "platform/reveal.hpp"

namespace mizzlet::app {

using nlohmann::json;

shell::CommandResult accessibility_trusted(shell::App&, const shell::CommandCall&) {
    return input::keys_reach_pet_now();
}

shell::CommandResult do_nothing(shell::App&, const shell::CommandCall&) { return nullptr; }

// The package version, pre-release and build parts included.
shell::CommandResult get_app_version(shell::App& app, const shell::CommandCall&) {
    return app.context().package.version.to_string();
}

shell::CommandResult reveal_path(shell::App&, const shell::CommandCall& call) {
    auto path = shell::CommandArgs(call).text("path");
    if (!path) return std::unexpected(path.error());
    auto shown = platform::reveal_in_file_manager(*path);
    if (!shown) return std::unexpected(json(shown.error()));
    return nullptr;
}

shell::CommandResult set_ignore_cursor(shell::App& app, const shell::CommandCall& call) {
    auto ignore = shell::CommandArgs(call).boolean("ignore");
    if (!ignore) return std::unexpected(ignore.error());
    input::set_click_through(app, *ignore);
    return nullptr;
}

// The shell's restart starts exactly one new instance with this process's arguments and ends
// this one.
shell::CommandResult relaunch_app(shell::App& app, const shell::CommandCall&) {
    if (auto restarted = app.restart(); !restarted) return std::unexpected(nlohmann::json(restarted.error()));
    return nullptr;
}

}  // namespace mizzlet::app
