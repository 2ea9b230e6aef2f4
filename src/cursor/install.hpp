// Installing a cursor pack: its Windows cursor files in a pack folder, the user's scheme kept
// the first time, the new scheme written, the cursors reloaded, other pack folders removed, the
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
// and no registry value behind. Then, failing with the first text met:
//   a backup (backup_cursor_scheme), "unknown path", "无法创建指针目录: {}", "写入 {} 失败: {}",
//   the scheme write and "刷新 Windows 系统指针失败: {}".
common::Result<CursorThemeStatus> apply_cursor_pack_job(shell::App& app, CursorServices& services,
                                                        const CursorPackPayload& payload);

}  // namespace mizzlet::cursor
