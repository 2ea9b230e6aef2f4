#include "cursor/scheme.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace mizzlet::cursor {

namespace fs = std::filesystem;

bool is_cursor_role_name(std::string_view name) {
    return std::any_of(CURSOR_ROLES.begin(), CURSOR_ROLES.end(),
                       [&](const CursorRole& role) { return role.name == name; });
}

namespace {

std::string unreadable_settings_text(const std::string& error) {
    return fmt::format("无法读取保存的指针设置 {}，桌面指针未改动", error);
}

// The size our theme was made at, as the active pack folder's name tells ("{packId}_{S}px"):
// for a store that no longer says.
std::optional<std::uint32_t> theme_size_of(const PersistedCursorState& state) {
    if (!state.active || !state.active_dir || !state.active_dir->ends_with("px")) return std::nullopt;
    std::string_view name = *state.active_dir;
    name.remove_suffix(2);
    const auto under = name.rfind('_');
    if (under == std::string_view::npos) return std::nullopt;
    name.remove_prefix(under + 1);
    std::uint32_t size = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), size);
    if (ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return size;
}

}  // namespace

std::string desktop_part_names(const std::vector<platform::DesktopCursorPart>& parts) {
    std::string out;
    for (platform::DesktopCursorPart part : parts) {
        if (!out.empty()) out += "、";
        out += part == platform::DesktopCursorPart::GSettings ? "GSettings" : "X 资源";
    }
    return out;
}

common::Result<KeptWayBack> backup_cursor_scheme(CursorServices& services) {
    // A way back that cannot be read may still be the only one: nothing is written over it.
    if (auto stored = services.system->store().read(); !stored)
        return std::unexpected(unreadable_settings_text(stored.error()));
    // Losing the user's setting is worse than not installing a pack.
    auto kept = services.system->keep_earlier();
    if (!kept) return std::unexpected(fmt::format("无法写入指针备份 {}", kept.error()));
    KeptWayBack out{std::nullopt, std::move(kept->seen)};
    if (kept->earlier == platform::Earlier::Unreadable)
        out.notice = fmt::format("无法读取保存的指针设置 {}，恢复时将改为桌面默认指针",
                                 services.system->store().file().string());
    return out;
}

common::Result<platform::Shown> show_cursor_scheme(shell::App& app, CursorServices& services, const std::string& name,
                                                   const std::vector<platform::CursorRoleFile>& files,
                                                   std::uint32_t size, const PersistedCursorState& record,
                                                   const platform::DesktopCursorSetting& seen, platform::ShowOn on) {
    auto stored = services.system->store().read();
    if (!stored) return std::unexpected(fmt::format("刷新桌面指针主题失败: {}", stored.error()));
    auto theme = services.system->make_theme(files, size, name);
    if (!theme) return std::unexpected(fmt::format("刷新桌面指针主题失败: {}", theme.error()));
    // What this job made goes with its failure: a failed job leaves nothing of ours behind.
    auto unmake = [&] { services.system->unmake_theme(stored->settings.theme, theme->name); };
    const PersistedCursorState before = load_cursor_state(app);
    // The record as it was: none where there was no file (a first installation).
    const auto state_file = cursor_state_path(app);
    std::error_code ec;
    const bool had_record = !state_file || fs::symlink_status(*state_file, ec).type() != fs::file_type::not_found;
    if (record != before)
        if (auto saved = save_cursor_state(app, record); !saved) {
            unmake();
            return std::unexpected(fmt::format("{}，桌面指针未改动", saved.error()));
        }
    auto shown = services.system->show(*theme, seen, on);
    // Best effort: a record that was just saved can be saved again.
    if ((!shown || shown->showing != platform::Showing::Shown) && record != before) {
        if (had_record) (void)save_cursor_state(app, before);
        else fs::remove(*state_file, ec);
    }
    // A part changed since `seen` may show the theme: the next try, or the guard, decides.
    if (!shown || shown->showing == platform::Showing::Nowhere) unmake();
    if (!shown) return std::unexpected(fmt::format("刷新桌面指针主题失败: {}", shown.error()));
    return *shown;
}

common::Result<CursorThemeStatus> restore_cursor_scheme(shell::App& app, CursorServices& services) {
    auto data_dir = resolve_app_data_dir(app);
    if (!data_dir) return std::unexpected(data_dir.error());
    // Only a file read whole and found bad is given up for the desktop's default: one that could
    // not be read may hold the way back, and nothing changes.
    if (auto stored = services.system->store().read(); !stored)
        return std::unexpected(unreadable_settings_text(stored.error()));
    // The state says inactive before the desktop changes: a start after the process ended in
    // between finds no pack active and finishes the restore, never puts the pack back over it. A
    // file that reads as no pack (a damaged one) says so too.
    const PersistedCursorState before = load_cursor_state(app);
    auto saved = save_cursor_state(app, PersistedCursorState{});
    if (!saved && load_cursor_state(app).active)
        return std::unexpected(fmt::format("无法恢复桌面指针设置: {}，桌面指针未改动", saved.error()));
    auto back = services.system->show_earlier(theme_size_of(before));
    if (!back) {
        (void)save_cursor_state(app, before);
        return std::unexpected(fmt::format("无法恢复桌面指针设置: {}", back.error()));
    }

    prune_cursor_packs(*data_dir / kPacksFolderName, std::nullopt);
    CursorThemeStatus status = read_cursor_theme_status(app);
    if (back->unreadable)
        add_notice(status, fmt::format("无法读取保存的指针设置 {}，{}", services.system->store().file().string(),
                                       back->written ? "已改为桌面默认指针" : "桌面指针未改动"));
    if (!saved) add_notice(status, fmt::format("{}，桌面指针已恢复", saved.error()));
    if (back->unsaved) add_notice(status, fmt::format("无法更新保存的指针设置 {}", *back->unsaved));
    emit_cursor_theme_changed(app, status);
    return status;
}

bool restore_cursor_scheme_unattended(shell::App& app, CursorServices& services) {
    auto restored = restore_cursor_scheme(app, services);
    if (restored && !restored->notice) return true;
    const std::string notice = restored ? *restored->notice : restored.error();
    if (!restored) {
        // A restore that failed told no page: an open studio hears of it now, as of one that
        // restored (the studio's word that it has shown it is a job after this one).
        CursorThemeStatus status = read_cursor_theme_status(app);
        status.notice = notice;
        emit_cursor_theme_changed(app, status);
    }
    (void)keep_cursor_notice(app, notice);
    return restored.has_value();
}

}  // namespace mizzlet::cursor
