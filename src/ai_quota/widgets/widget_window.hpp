// The quota widget window "quota-widget": a frameless card on the desktop showing the quota
// board (page quota-widget.html). Its preferences live in the quota store, so every change of
// them takes the store's lock; the lock is never held while a window is touched, and nothing
// here waits for it on the main thread.
//   open_quota_widget {mode?}            (task) opens, or raises and tells the open page the mode
//   set_quota_widget_options {...}       (task) changes the preferences, answers WidgetPrefs
// Event "quota-widget-mode" (the mode as a JSON string) reaches an already open card.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai_quota/records.hpp"
#include "ai_quota/widgets/widget_prefs.hpp"
#include "common/files.hpp"
#include "config/app_context.hpp"
#include "shell/app.hpp"
#include "shell/command_table.hpp"

namespace mizzlet::ai_quota {

std::vector<shell::CommandEntry> quota_widget_commands();

// The window as it is built: hidden until layered, always-on-top off at first.
config::WindowDefinition quota_widget_window_definition(std::string_view mode, const WidgetPrefs& prefs,
                                                        std::optional<shell::LogicalPosition> position, bool focus);

// The work area of the monitor holding the card, else the pet window "main" (its current
// monitor, else the primary one); none without either window or monitor. Waits for the main
// thread: never call it holding the store's lock.
std::optional<LogicalArea> quota_widget_work_area(shell::App& app);

// The corner point for a card of `height` on that work area.
std::optional<shell::LogicalPosition> quota_widget_corner_position(shell::App& app, double height,
                                                                   std::optional<std::string_view> corner);

// Opens the card (mode "card" when none). Mode "desktop" stores always_on_top false first and
// never takes the focus. A store that cannot be read opens the card with the default
// preferences and is left as it is; a store that cannot be locked stops the opening. Errors:
// the lock's text, a failed save in mode "desktop", "无法打开桌面卡片窗口: <cause>".
std::expected<void, std::string> open_quota_widget_window(shell::App& app, std::optional<std::string> mode, bool focus,
                                                          const common::LockWait& wait = {});

// The store half of set_quota_widget_options: lock, load, apply the options (a snap to the
// corner of `snap_area` when one is known, replacing pos), save, release. Answers the stored
// preferences.
std::expected<WidgetPrefs, std::string> update_widget_prefs(const std::filesystem::path& home,
                                                            const WidgetOptions& options,
                                                            std::optional<LogicalArea> snap_area,
                                                            const common::LockWait& wait = {});

// The tray's "both widgets" action for this card: on top off, snapped top-right, opened in
// mode "desktop". Errors are dropped; call it off the main thread.
void open_quota_widget_on_desktop(shell::App& app);

}  // namespace mizzlet::ai_quota
