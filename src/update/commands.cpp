#include "update/commands.hpp"

#include "update/check.hpp"
#include "update/install.hpp"
#include "update/link_guard.hpp"

namespace mizzlet::update {

using nlohmann::json;
using shell::CommandResult;

namespace {

CommandResult check_for_update_command(shell::App& app, const shell::CommandCall&) {
    return shell::await_job(
        app,
        [&app]() -> CommandResult {
            return to_json(check_for_update(app, *app.state<PendingUpdate>(), *app.state<Updater>()));
        },
        "无法检查更新: 任务异常结束");
}

CommandResult install_update_command(shell::App& app, const shell::CommandCall&) {
    return shell::await_job(
        app,
        [&app]() -> CommandResult {
            if (auto done = install_update(app, *app.state<PendingUpdate>(), *app.state<Updater>()); !done)
                return std::unexpected(json(done.error()));
            return nullptr;
        },
        "无法安装更新: 任务异常结束");
}

CommandResult get_updater_snapshot(shell::App& app, const shell::CommandCall&) {
    return updater_snapshot(*app.state<PendingUpdate>(), app.state<Updater>()->settings.running_version.to_string());
}

CommandResult open_external_url(shell::App& app, const shell::CommandCall& call) {
    auto url = shell::CommandArgs(call).text("url");
    if (!url) return std::unexpected(url.error());
    if (auto opened = open_allowed_url(*app.state<LinkGuard>(), *url); !opened)
        return std::unexpected(json(opened.error()));
    return nullptr;
}

}  // namespace

std::vector<shell::CommandEntry> update_commands() {
    using shell::CommandMode;
    return {
        {"check_for_update", CommandMode::TaskJob, check_for_update_command},
        {"get_updater_snapshot", CommandMode::Main, get_updater_snapshot},
        {"install_update", CommandMode::TaskJob, install_update_command},
        {"open_external_url", CommandMode::Main, open_external_url},
    };
}

void manage_update_states(shell::App& app) {
    app.manage(std::make_shared<PendingUpdate>());
    auto updater = std::make_shared<Updater>();
    updater->settings = default_updater_settings(app.context(), app.app_data_dir());
    app.manage(updater);
    app.manage(std::make_shared<LinkGuard>());
}

}  // namespace mizzlet::update
