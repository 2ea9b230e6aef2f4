// The updater window, "updater": a small fixed window, centred, in which the user checks for a
// new version, reads its notes and follows its installation. Opened by the page command
// open_updater_window (the pet page) and by the tray's update item; a second open brings the
// one window forward and tells its page whether to check again ("updater-trigger").
#pragma once

#include <vector>

#include "common/result.hpp"
#include "config/app_context.hpp"
#include "shell/app.hpp"
#include "shell/command_table.hpp"

namespace mizzlet::update {

inline constexpr char kUpdaterLabel[] = "updater";

// 430 x 320, not resizable, minimisable or maximisable, standard frame, centred, focused; the
// page "updater.html?autoCheck=1" or "=0".
config::WindowDefinition updater_window_definition(bool auto_check);

// An open window is restored, shown, centred and focused (each failure ignored), then its page
// hears "updater-trigger" {"autoCheck"}; otherwise the window is built ("无法打开更新窗口: {error}"
// when that fails), then shown and focused.
common::Result<void> open_updater_window_impl(shell::App& app, bool auto_check);

// open_updater_window(autoCheck = true): a task; stores auto_check in PendingUpdate, then opens.
std::vector<shell::CommandEntry> updater_window_commands();

// The tray's update item: the page checks by itself unless the last check found an update.
void open_updater_from_tray(shell::App& app);

}  // namespace mizzlet::update
