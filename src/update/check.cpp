#include "update/check.hpp"

#include <fmt/format.h>

#include "update/install_location.hpp"
#include "update/url.hpp"

namespace mizzlet::update {

std::expected<RouteCheck, UpdateFailure> check_update_routes(const Updater& updater) {
    const UpdaterSettings& s = updater.settings;
    std::optional<UpdateFailure> last;
    // The routes that failed, said in one line once the check is over (a start-up step, one line).
    std::string failures;
    auto said = [&] {
        if (!failures.empty()) updater.log(failures);
    };
    for (const UpdateRoute& route : build_update_route_list(s.addresses, std::nullopt, read_update_mirror())) {
        const std::string url = manifest_url(s.addresses, route);
        if (!parse_url(url)) continue;
        const auto timeout = route.kind == RouteKind::Official ? s.official_timeout : s.route_timeout;
        auto checked = check_manifest(updater, url, timeout);
        if (!checked) {
            failures += fmt::format("{}[updater] route '{}' ({}) failed: {}", failures.empty() ? "" : "; ",
                                    route.label(), url, checked.error().text);
            last = std::move(checked.error());
            continue;
        }
        said();
        return RouteCheck{std::move(*checked), route};
    }
    said();
    if (last) return std::unexpected(std::move(*last));
    return std::unexpected(UpdateFailure{UpdateFailure::Kind::Other, "更新器初始化失败"});
}

std::string check_failure_message(UpdateFailure::Kind kind) {
    switch (kind) {
        case UpdateFailure::Kind::Timeout: return "连接更新服务器超时，请稍后重试";
        case UpdateFailure::Kind::NotFound: return "已是最新版本（暂无线上更新包）";
        case UpdateFailure::Kind::Other: break;
    }
    return "无法连接更新服务器，请检查网络";
}

UpdateCheckResult check_for_update(shell::App& app, PendingUpdate& pending, const Updater& updater) {
    UpdateCheckResult result;
    result.current = updater.settings.running_version.to_string();
    auto checked = check_update_routes(updater);
    {
        std::lock_guard lock(pending.mutex);
        if (!checked) {
            result.message = check_failure_message(checked.error().kind);
            // A failed check keeps an update found earlier: it can still be installed.
        } else if (checked->update) {
            result.available = true;
            result.version = checked->update->version;
            result.notes = checked->update->notes;
            result.source = std::string(checked->route.label());
            result.message = "发现新版本 v" + checked->update->version;
            // Found, but this installation is not ours to replace: the page offers the download page.
            if (auto reason = manual_update_reason(updater.settings.install_target)) {
                result.message = std::move(*reason);
                result.download_page = updater.settings.addresses.download_page();
            }
            pending.update = FoundUpdate{std::move(*checked->update), checked->route};
        } else {
            result.source = std::string(checked->route.label());
            result.message = "已是最新版本";
            pending.update.reset();
        }
        pending.info = result;
    }
    (void)app.emit("update-status", to_json(result));
    return result;
}

}  // namespace mizzlet::update
