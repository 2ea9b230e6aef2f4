// The cursor studio window, "cursor-studio": the page that previews the packs and installs one.
// Opened by the page command open_cursor_studio (the pet page's menu) and by the tray item
// "action:cursor-studio"; a second open brings the one window forward.
#pragma once

#include <vector>

#include "common/result.hpp"
#include "config/app_context.hpp"
#include "shell/app.hpp"
#include "shell/command_table.hpp"

namespace mizzlet::cursor {

inline constexpr char kStudioLabel[] = "cursor-studio";

// 940 x 720, at least 760 x 580, resizable with the standard frame, centred, focused.
config::WindowDefinition cursor_studio_window_definition();

// An open studio is restored, shown, centred and focused (each step's failure ignored);
// otherwise the window is built ("无法打开鼠标美化窗口: {error}" when that fails), then shown
// and focused.
common::Result<void> open_cursor_studio_window(shell::App& app);

// open_cursor_studio: a task that opens the window; null or the opener's error text.
std::vector<shell::CommandEntry> studio_window_commands();

// The tray item: the same opener as a task, its error dropped.
void open_cursor_studio_from_tray(shell::App& app);

}  // namespace mizzlet::cursor
