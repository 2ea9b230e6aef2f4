// Installing a cursor pack: its animated cursor files in a pack folder, the user's setting kept
// the first time, the files shown as the desktop's cursor theme, other pack folders removed, the
// installation remembered and the pages told.
#pragma once

#include "common/result.hpp"
#include "cursor/payload.hpp"
#include "cursor/services.hpp"
#include "cursor/state.hpp"
#include "shell/app.hpp"

namespace mizzlet::cursor {

// The pack folder's name: "{packId}_{S}px".
std::string pack_folder_name(const CursorPackPayload& payload);

// Every check of check_cursor_pack runs first, so a pack that fails leaves no file, no backup
// and no setting behind. Then, failing with the first text met: "unknown path", the backup
// (backup_cursor_scheme), "无法创建指针目录 {folder}: {reason}", "写入 {file} 失败: {reason}" and
// the theme (show_cursor_scheme). A desktop changed since the backup was taken is taken as the
// way back and the theme shown again; one that keeps changing stops it: "桌面指针设置在应用期间
// 一再被改动，未能应用指针包". Where no part of the desktop's setting took the theme (GSettings
// without a session bus, and no X display), nothing is left changed: "{parts} 没有保留写入的指针
// 主题，未能应用指针包，桌面指针未改动". Where some did, the status names the others in notShownOn
// and its notice ("{parts} 没有保留写入的指针主题，指针包在那里未能显示"). A failure leaves no pack
// folder, theme or state of this job behind.
common::Result<CursorThemeStatus> apply_cursor_pack_job(shell::App& app, CursorServices& services,
                                                        const CursorPackPayload& payload);

}  // namespace mizzlet::cursor
