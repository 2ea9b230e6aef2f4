// The kelo widget "kelo-widget": today's usage card on the desktop (page kelo-widget.html).
// Its preferences live in a file of their own, kelo-widget.json in our config folder
// (common::kelo_widget_prefs_file), with the same record and JSON form as the quota widget's;
// no lock: the last writer wins.
//   open_kelo_widget {alwaysOnTop?}     (task) opens or refreshes the card, with the focus
//   open_both_desktop_widgets           (task) both cards on the desktop layer, no focus
//   set_kelo_widget_options {...}       (main) changes the preferences, answers them
//   get_kelo_widget_prefs               (main) the stored preferences
//   close_all_desktop_widgets           (main, registered by the app) both cards closed
// Event "kelo-widget-prefs" (the preferences) reaches a card that is refreshed while open.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai_quota/widgets/desktop_widget.hpp"
#include "ai_quota/records.hpp"
#include "config/app_context.hpp"
#include "shell/app.hpp"
#include "shell/command_table.hpp"

namespace mizzlet::ai_quota {

inline constexpr char kKeloWidgetLabel[] = "kelo-widget";
inline constexpr char kKeloWidgetPage[] = "kelo-widget.html";
inline constexpr char kKeloWidgetTitle[] = "Mizzlet · 今日战况桌面小组件";
inline constexpr char kKeloWidgetPrefsEvent[] = "kelo-widget-prefs";

using KeloWidgetPrefs = WidgetPrefs;

// Not on top (the desktop layer), wide, theme "auto", opacity 92, no position.
KeloWidgetPrefs default_kelo_widget_prefs();

// 254 x 272 compact, else 412 x 324 (logical pixels).
shell::LogicalSize kelo_widget_size(bool compact);

std::filesystem::path kelo_widget_prefs_path(const std::filesystem::path& home);

// Never fails: a missing, unreadable or malformed file (a value of the wrong type, a repeated
// key, text after the value, an opacity over 255) gives the defaults. Theme and opacity come
// back normalised. While the file is missing, the one at the old place
// (common::old_kelo_widget_prefs_file) is read instead and, when it holds preferences, saved to
// the new place: read once, never written.
KeloWidgetPrefs load_kelo_widget_prefs(const std::filesystem::path& home);

// Pretty JSON, two spaces, written by a replacing move: a crash mid-write leaves the old file,
// never a torn one that would load as the defaults. Errors: "无法创建目录: <cause>",
// "保存配置失败: <cause>".
std::expected<void, std::string> save_kelo_widget_prefs(const std::filesystem::path& home, KeloWidgetPrefs prefs);

// The compact form: the event's payload and the commands' answer.
std::string serialize_kelo_widget_prefs(const KeloWidgetPrefs& prefs);

// The top-left point of a `size` card in a corner of `area`: 12 in from the top and the sides,
// 18 (right) or 24 (left) up from the bottom, and 16 in from the left at the bottom left;
// "bottom-left" also for any other word.
shell::LogicalPosition kelo_corner_position(const LogicalArea& area, shell::LogicalSize size, std::string_view corner);

// Measured on the card's monitor, else the pet's; none without either.
std::optional<shell::LogicalPosition> kelo_widget_corner_position(shell::App& app, shell::LogicalSize size,
                                                                  std::string_view corner);

config::WindowDefinition kelo_widget_window_definition(const KeloWidgetPrefs& prefs,
                                                       std::optional<shell::LogicalPosition> position, bool focus);

// Opens the card or refreshes the open one (size, saved place, layer, show, and the event).
// An override or a corner is saved first. The card takes the focus only when asked and on top:
// a card on the desktop layer never does. Error: "无法打开今日战况小组件: <cause>".
std::expected<void, std::string> open_kelo_widget_window(shell::App& app, std::optional<bool> on_top_override,
                                                         std::optional<std::string_view> corner, bool focus);

// The body of set_kelo_widget_options; runs on the main thread.
std::expected<KeloWidgetPrefs, std::string> apply_kelo_widget_options(shell::App& app, const WidgetOptions& options);

// The quota card not on top at the top right, opened in mode "desktop", then this card on the
// desktop layer at the bottom left. The first opening error is the answer. Off the main thread.
std::expected<void, std::string> open_desktop_widgets(shell::App& app);

// The start-up question: auto_open of the stored preferences (false without a home).
bool kelo_widget_auto_open();

std::vector<shell::CommandEntry> kelo_widget_commands();

}  // namespace mizzlet::ai_quota
