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

// What keeping the way back gave: a notice for the user when the setting kept while our theme
// shows could not be read (a damaged file): a restore will set the desktop's default; and the
// desktop as it was read, which the installation's write must still find.
struct KeptWayBack {
    std::optional<std::string> notice;
    platform::DesktopCursorSetting seen;
};

// Keeps the user's desktop cursor setting in the settings store unless it is kept already. A
// settings file that cannot be read (or holds a bad value) stops here, before anything is
// touched: "无法读取保存的指针设置 {file}: {reason}，桌面指针未改动"; so does a backup that cannot
// be written: "无法写入指针备份 {file}: {reason}".
common::Result<KeptWayBack> backup_cursor_scheme(CursorServices& services);

// Makes the files our theme at `size`, shown as `name` (the store names it ours), saves `record`
// as the state, then shows the theme on the desktop where `on` says, on the parts that still
// hold what `seen` says when they are written. The record comes first, so a start after the
// process ended in between finds it ahead of the desktop and the guard brings the desktop in
// line; a record that cannot be saved stops here: "无法保存指针状态 {file}: {reason}，桌面指针未改动".
// A failure, a part changed since `seen` (Overtaken) or a desktop where no part took the theme
// (Nowhere) puts the state from before back; a failure or Nowhere also the store's theme from
// before, and the new theme goes. The error of the theme: "刷新桌面指针主题失败: {file or folder}:
// {reason}".
common::Result<platform::Shown> show_cursor_scheme(shell::App& app, CursorServices& services, const std::string& name,
                                                   const std::vector<platform::CursorRoleFile>& files,
                                                   std::uint32_t size, const PersistedCursorState& record,
                                                   const platform::DesktopCursorSetting& seen, platform::ShowOn on);

// The parts as the user reads them: "GSettings", "X 资源", joined by "、".
std::string desktop_part_names(const std::vector<platform::DesktopCursorPart>& parts);

// Saves the inactive state, writes the backed-up setting back over what ours set on the desktop
// (without one, the desktop's default), deletes every pack folder and our themes and tells the
// pages. Notices in the status: "无法读取保存的指针设置 {file}，已改为桌面默认指针" when the backup
// was damaged (or, where nothing of ours showed, "…，桌面指针未改动"), "无法保存指针状态 {file}:
// {reason}，桌面指针已恢复" when the state could not be saved (it reads as no pack all the same), and "无法更新保存
// 的指针设置 {file}: {reason}" when the store could not be emptied after the desktop was set back.
// A settings file that cannot be read (or holds a bad value) changes nothing: "无法读取保存的指针
// 设置 {file}: {reason}，桌面指针未改动". "无法恢复桌面指针设置: {cause}" leaves the desktop, the
// backup, the packs and the state for the next try: a state that cannot say inactive ("…，桌面指针
// 未改动") stops it before the desktop.
common::Result<CursorThemeStatus> restore_cursor_scheme(shell::App& app, CursorServices& services);
// The same where nobody waits for the answer (the guard letting the pack go, the tray): what it has
// to say, a notice or its error, goes to the pages with the cursor event and is kept for the user
// until the studio has shown it. Whether it restored.
bool restore_cursor_scheme_unattended(shell::App& app, CursorServices& services);

}  // namespace mizzlet::cursor
