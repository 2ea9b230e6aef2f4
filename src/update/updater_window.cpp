#include "update/updater_window.hpp"

#include <mutex>

#include "update/pending_update.hpp"

namespace mizzlet::update {

using nlohmann::json;

config::WindowDefinition updater_window_definition(bool auto_check) {
    config::WindowDefinition d;
    d.label = kUpdaterLabel;
    d.url = auto_check ? "updater.html?autoCheck=1" : "updater.html?autoCheck=0";
    d.title = "Mizzlet 软件更新";
    d.width = 430;
    d.height = 320;
    d.resizable = false;
    d.minimizable = false;
    d.maximizable = false;
    d.center = true;
    d.focus = true;
    return d;
}

common::Result<void> open_updater_window_impl(shell::App& app, bool auto_check) {
    if (auto window = app.get_window(kUpdaterLabel)) {
        (void)window->unminimize();
        (void)window->show();
        (void)window->center();
        (void)window->set_focus();
        nlohmann::ordered_json payload;
        payload["autoCheck"] = auto_check;
        (void)app.emit_to(kUpdaterLabel, "updater-trigger", payload);
        return {};
    }
    auto built = app.create_window(updater_window_definition(auto_check));
    if (!built) return std::unexpected("无法打开更新窗口: " + built.error());
    (void)(*built)->show();
    (void)(*built)->set_focus();
    return {};
}

namespace {

shell::CommandResult open_updater_window(shell::App& app, const shell::CommandCall& call) {
    auto requested = shell::CommandArgs(call).optional_boolean("autoCheck");
    if (!requested) return std::unexpected(requested.error());
    const bool auto_check = requested->value_or(true);
    {
        auto pending = app.state<PendingUpdate>();
        std::lock_guard lock(pending->mutex);
        pending->auto_check = auto_check;
    }
    if (auto opened = open_updater_window_impl(app, auto_check); !opened) return std::unexpected(json(opened.error()));
    return nullptr;
}

}  // namespace

std::vector<shell::CommandEntry> updater_window_commands() {
    return {{"open_updater_window", shell::CommandMode::Task, open_updater_window}};
}

void open_updater_from_tray(shell::App& app) {
    const bool auto_check = choose_tray_auto_check(*app.state<PendingUpdate>());
    app.runtime().spawn([&app, auto_check] { (void)open_updater_window_impl(app, auto_check); });
}

}  // namespace mizzlet::update
