// What the two desktop cards (the quota widget and the kelo widget) share: the options their
// pages send, the rules those options are stored by, the work area a corner is measured on and
// the window layer (floating above everything, or lying on the desktop below it).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai_quota/records.hpp"
#include "config/app_context.hpp"
#include "shell/app.hpp"
#include "shell/card_window.hpp"
#include "shell/command.hpp"
#include "shell/types.hpp"

namespace mizzlet::ai_quota {

// The answer of a card command when there is no home folder to keep the preferences in.
inline constexpr const char* kWidgetNoHome = "无法定位用户主目录";

// What a set_*_widget_options call was given; an absent member leaves its preference alone.
struct WidgetOptions {
    std::optional<bool> always_on_top{};
    std::optional<bool> compact{};
    std::optional<bool> auto_open{};
    std::optional<std::string> theme{};
    std::optional<std::uint8_t> opacity{};
    std::optional<shell::LogicalPosition> pos{};
    std::optional<std::string> snap{};
};

// The page's arguments alwaysOnTop, compact, autoOpen, theme, opacity (an integer 0..255), pos
// ([x, y], two numbers) and snap; null counts as absent. The error is the shell's argument
// error; a pos of another length says "invalid length N, expected an array of length 2".
std::expected<WidgetOptions, nlohmann::json> read_widget_options(const shell::CommandCall& call);

// Everything but snap: theme normalised, opacity 0 -> 92 and else held to 65..100, pos stored
// as given.
void apply_widget_options(WidgetPrefs& prefs, const WidgetOptions& options);

// A monitor's work area in logical pixels. The shell's monitor records carry physical pixels
// (GDK's application pixels times the monitor's scale), so one division by the scale, never
// below 1, gives back the pixels that window positions are given in.
struct LogicalArea {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};
LogicalArea logical_work_area(const shell::Monitor& monitor);

// The window's current monitor, else the primary one.
std::optional<shell::Monitor> monitor_of(shell::Window& window);

// The work area of the monitor holding the window `label`, else the pet window "main"'s; none
// without either window or a monitor. Waits for the main thread when called off it.
std::optional<LogicalArea> widget_work_area(shell::App& app, std::string_view label);

// On top: clears always-on-bottom, then sets always-on-top; else the reverse (the desktop
// layer). Failures are dropped.
void set_widget_layer(shell::Window& window, bool on_top);

// A widget card (shell::card_window_definition builds it): drawn by its page on a clear
// background, hidden until placed; dropped files are the web view's. Its layer is the caller's.
shell::CardWindow widget_card(std::string label, std::string url, std::string title, shell::LogicalSize size,
                              std::optional<shell::LogicalPosition> position, bool focus);

}  // namespace mizzlet::ai_quota
