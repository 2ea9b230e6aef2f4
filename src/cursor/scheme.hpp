// The user's cursors on this desktop: the 17 roles, a pack's role files shown as the desktop's
// cursor theme, the first-time backup of the user's own setting and the restore that writes it
// back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "cursor/services.hpp"
#include "cursor/state.hpp"
#include "shell/app.hpp"

namespace mizzlet::cursor {

struct CursorRole {
    std::string_view name;      // the role's name, as the studio sends it ("winKey")
    std::string_view state_id;  // the studio's state id, which names the role's file
};

inline constexpr std::array<CursorRole, 17> CURSOR_ROLES = {{
    {"Arrow", "normal"},
    {"Help", "help"},
    {"AppStarting", "working"},
    {"Wait", "busy"},
    {"Crosshair", "precision"},
    {"IBeam", "text"},
    {"NWPen", "handwriting"},
    {"No", "unavailable"},
    {"SizeNS", "vertical"},
    {"SizeWE", "horizontal"},
    {"SizeNWSE", "diagonal1"},
    {"SizeNESW", "diagonal2"},
    {"SizeAll", "move"},
    {"UpArrow", "alternate"},
    {"Hand", "link"},
    {"Pin", "pin"},
    {"Person", "person"},
}};

bool is_cursor_role_name(std::string_view name);

// Keeps the user's desktop cursor setting in the settings store unless it is kept already. A
// backup that cannot be written stops here, before anything of the user's is touched:
// "无法写入指针备份 {file}: {reason}". A notice for the user when the setting kept while our
// theme shows could not be read (a damaged file): a restore will set the desktop's default.
common::Result<std::optional<std::string>> backup_cursor_scheme(CursorServices& services);

// Makes the files our theme at `size`, shown as `name` (the store names it ours), saves `record`
// as the state, then shows the theme on the desktop: on every part, or, given `seen`, on the
// parts that still hold what it says when they are written. The record comes first, so a start
// after the process ended in between finds it ahead of the desktop and the guard brings the
// desktop in line. A failure, or a part changed since `seen` (false), puts the state from before
// back. The error: "刷新桌面指针主题失败: {file or folder}: {reason}".
common::Result<bool> show_cursor_scheme(shell::App& app, CursorServices& services, const std::string& name,
                                        const std::vector<platform::CursorRoleFile>& files, std::uint32_t size,
                                        const PersistedCursorState& record,
                                        const std::optional<platform::DesktopCursorSetting>& seen);

// Saves the inactive state, writes the backed-up setting back where the desktop still shows ours
// (without one, the desktop's default), deletes every pack folder and our themes and tells the
// pages. When the backup could not be read the status carries a notice: "无法读取保存的指针设置
// {file}，已改为桌面默认指针", or, where no part showed ours, "…，桌面指针未改动".
// "无法恢复桌面指针设置: {cause}" leaves the backup, the packs and the state for the next try.
common::Result<CursorThemeStatus> restore_cursor_scheme(shell::App& app, CursorServices& services);

}  // namespace mizzlet::cursor
