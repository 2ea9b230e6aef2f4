#include "update/install.hpp"

#include <system_error>

#include <fmt/format.h>

#include "update/check.hpp"
#include "update/install_location.hpp"
#include "update/url.hpp"

namespace mizzlet::update {

namespace {

void emit_update_progress(shell::App& app, const UpdateProgress& progress) {
    (void)app.emit("update-progress", to_json(progress));
}

// A step after the download: the whole bar, no byte counts.
void set_update_phase(shell::App& app, PendingUpdate& pending, const char* phase, bool finished) {
    {
        std::lock_guard lock(pending.mutex);
        pending.installing = !finished;
        pending.phase = phase;
        pending.percent = 100;
    }
    emit_update_progress(app, {phase, 0, std::nullopt, 100, finished});
}

void clean_up(PendingUpdate& pending) {
    std::lock_guard lock(pending.mutex);
    pending.installing = false;
    pending.phase.reset();
}

std::unexpected<std::string> give_up(PendingUpdate& pending, std::string text) {
    clean_up(pending);
    return std::unexpected(std::move(text));
}

// The update kept by a check, or a fresh check's.
std::expected<FoundUpdate, std::string> pick_update(PendingUpdate& pending, const Updater& updater) {
    {
        std::lock_guard lock(pending.mutex);
        if (pending.update) return *pending.update;
    }
    auto checked = check_update_routes(updater);
    if (!checked) return std::unexpected(checked.error().text);
    if (!checked->update) return std::unexpected(std::string("当前已是最新版本"));
    FoundUpdate found{std::move(*checked->update), checked->route};
    std::lock_guard lock(pending.mutex);
    pending.update = found;
    return found;
}

// The first candidate that downloads and verifies.
std::expected<std::filesystem::path, std::string> fetch_package(shell::App& app, PendingUpdate& pending,
                                                                const Updater& updater, const FoundUpdate& found) {
    const UpdateAddresses& addresses = updater.settings.addresses;
    const auto routes = build_update_route_list(addresses, found.route, read_update_mirror());
    std::string last_error;
    for (const DownloadCandidate& candidate : download_candidates(addresses, found.update.url, routes)) {
        if (!parse_url(candidate.url)) continue;
        std::uint64_t downloaded = 0;  // counted afresh for every candidate
        DownloadObserver observer;
        observer.on_chunk = [&](std::uint64_t length, std::optional<std::uint64_t> total) {
            downloaded += length;
            const auto percent = progress_percent(downloaded, total);
            {
                std::lock_guard lock(pending.mutex);
                pending.installing = true;
                pending.phase = "downloading";
                pending.percent = percent;
            }
            emit_update_progress(app, {"downloading", downloaded, total, percent, false});
        };
        observer.on_finish = [&] {
            {
                std::lock_guard lock(pending.mutex);
                pending.phase = "downloading";
                pending.percent = 100;
            }
            emit_update_progress(app, {"downloading", 0, std::nullopt, 100, false});
        };
        auto package = download_update(updater, found.update, candidate.url, observer);
        if (package) return std::move(*package);
        last_error = package.error().text;
        updater.log(fmt::format("[updater] download via '{}' ({}) failed: {}", candidate.route.label(), candidate.url,
                                last_error));
    }
    return std::unexpected(std::move(last_error));
}

}  // namespace

common::Result<void> install_update(shell::App& app, PendingUpdate& pending, const Updater& updater) {
    // Nothing is downloaded for an installation that is updated by hand.
    if (auto reason = manual_update_reason(updater.settings.install_target)) return std::unexpected(std::move(*reason));
    {
        std::lock_guard lock(pending.mutex);
        pending.installing = true;
        pending.phase = "downloading";
        pending.percent = 0;
    }
    auto found = pick_update(pending, updater);
    if (!found) return give_up(pending, found.error());
    auto package = fetch_package(app, pending, updater, *found);
    if (!package) return give_up(pending, "安装包下载或校验失败: " + package.error());

    set_update_phase(app, pending, "installing", false);
    auto installed = updater.install(updater.settings, found->update, *package);
    std::error_code ec;
    std::filesystem::remove(*package, ec);  // used or refused, it is not needed again
    if (!installed) return give_up(pending, "自动安装失败: " + installed.error());

    {
        std::lock_guard lock(pending.mutex);
        pending.update.reset();
    }
    set_update_phase(app, pending, "restarting", true);
    // The new program is in place; the restart ends this process.
    if (auto restarted = app.restart(); !restarted)
        return give_up(pending, "更新已安装，但无法重新启动 Mizzlet: " + restarted.error());
    return {};
}

}  // namespace mizzlet::update
