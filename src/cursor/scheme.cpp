#include "cursor/scheme.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace mizzlet::cursor {

bool is_cursor_role_name(std::string_view name) {
    return std::any_of(CURSOR_ROLES.begin(), CURSOR_ROLES.end(),
                       [&](const CursorRole& role) { return role.name == name; });
}

common::Result<KeptWayBack> backup_cursor_scheme(CursorServices& services) {
    // Losing the user's setting is worse than not installing a pack.
    auto kept = services.system->keep_earlier();
    if (!kept) return std::unexpected(fmt::format("无法写入指针备份 {}", kept.error()));
    KeptWayBack out{std::nullopt, std::move(kept->seen)};
    if (kept->earlier == platform::Earlier::Unreadable)
        out.notice = fmt::format("无法读取保存的指针设置 {}，恢复时将改为桌面默认指针",
                                 services.system->store().file().string());
    return out;
}

common::Result<bool> show_cursor_scheme(shell::App& app, CursorServices& services, const std::string& name,
                                        const std::vector<platform::CursorRoleFile>& files, std::uint32_t size,
                                        const PersistedCursorState& record, const platform::DesktopCursorSetting& seen,
                                        platform::ShowOn on) {
    auto theme = services.system->make_theme(files, size, name);
    if (!theme) return std::unexpected(fmt::format("刷新桌面指针主题失败: {}", theme.error()));
    const PersistedCursorState before = load_cursor_state(app);
    if (record != before)
        if (auto saved = save_cursor_state(app, record); !saved)
            return std::unexpected(fmt::format("{}，桌面指针未改动", saved.error()));
    auto shown = services.system->show(*theme, seen, on);
    // Best effort: a record that was just saved can be saved again.
    if ((!shown || !*shown) && record != before) (void)save_cursor_state(app, before);
    if (!shown) return std::unexpected(fmt::format("刷新桌面指针主题失败: {}", shown.error()));
    return *shown;
}

common::Result<CursorThemeStatus> restore_cursor_scheme(shell::App& app, CursorServices& services) {
    auto data_dir = resolve_app_data_dir(app);
    if (!data_dir) return std::unexpected(data_dir.error());
    // The state says inactive before the desktop changes: a start after the process ended in
    // between finds no pack active and finishes the restore, never puts the pack back over it. A
    // file that reads as no pack (a damaged one) says so too.
    const PersistedCursorState before = load_cursor_state(app);
    if (auto saved = save_cursor_state(app, PersistedCursorState{}); !saved && load_cursor_state(app).active)
        return std::unexpected(fmt::format("无法恢复桌面指针设置: {}，桌面指针未改动", saved.error()));
    auto back = services.system->show_earlier();
    if (!back) {
        (void)save_cursor_state(app, before);
        return std::unexpected(fmt::format("无法恢复桌面指针设置: {}", back.error()));
    }

    prune_cursor_packs(*data_dir / kPacksFolderName, std::nullopt);
    CursorThemeStatus status = read_cursor_theme_status(app);
    auto tell = [&status](std::string text) { status.notice = status.notice ? *status.notice + "；" + text : text; };
    if (back->unreadable)
        tell(fmt::format("无法读取保存的指针设置 {}，{}", services.system->store().file().string(),
                         back->written ? "已改为桌面默认指针" : "桌面指针未改动"));
    if (back->unsaved) tell(fmt::format("无法更新保存的指针设置 {}", *back->unsaved));
    emit_cursor_theme_changed(app, status);
    return status;
}

}  // namespace mizzlet::cursor
