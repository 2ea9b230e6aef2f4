// The cursor theme's page commands and the tray's restore:
//   apply_cursor_pack(payload)   install a pack (cursor job, queued as asked) -> CursorThemeStatus
//   restore_system_cursors()     put the user's scheme back (cursor job, queued as asked) -> CursorThemeStatus
//   get_cursor_theme_status()    the remembered installation, at once, with the notice kept for
//                                the user (keep_cursor_notice) as `notice`; never fails
//   cursor_notice_seen(notice)   the studio has shown that kept notice: it goes (cursor job) -> null
#pragma once

#include <vector>

#include "shell/app.hpp"
#include "shell/command_table.hpp"

namespace mizzlet::cursor {

std::vector<shell::CommandEntry> cursor_commands();

// The tray item "action:cursor-restore": the restore as a cursor job; the pages learn of it by
// the event, and its notice or error is kept for the user (keep_cursor_notice).
void restore_cursors_from_tray(shell::App& app);

}  // namespace mizzlet::cursor
