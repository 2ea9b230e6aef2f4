// The quota widget's preferences as the page changes them, and where the card goes: its size,
// the four corners of a work area, and whether a saved position is still on a screen. Pure
// functions of the values given; the window code (widget_window) feeds them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai_quota/records.hpp"
#include "shell/command.hpp"
#include "shell/types.hpp"

namespace mizzlet::ai_quota {

inline constexpr char kQuotaWidgetLabel[] = "quota-widget";
inline constexpr char kQuotaWidgetModeEvent[] = "quota-widget-mode";
inline constexpr char kQuotaWidgetTitle[] = "Mizzlet · AI 额度与桌面卡片";
inline constexpr double kQuotaWidgetWidth = 420;
inline constexpr double kQuotaWidgetFullHeight = 544;
inline constexpr double kQuotaWidgetCompactHeight = 264;
inline constexpr double kQuotaWidgetMargin = 2;

// 264 compact, else 544 (logical pixels).
double quota_widget_height(bool compact);

// "quota-widget.html?mode=<mode>", the mode percent-encoded: a mode is free text from a page,
// and an "&" or "#" in it must not make a second parameter or cut the address.
std::string quota_widget_url(std::string_view mode);

// What `set_quota_widget_options` was given; an absent member leaves its preference alone.
struct WidgetOptions {
    std::optional<bool> always_on_top;
    std::optional<bool> compact;
    std::optional<bool> auto_open;
    std::optional<std::string> theme;
    std::optional<std::uint8_t> opacity;
    std::optional<shell::LogicalPosition> pos;
    std::optional<std::string> snap;
};

// The page's arguments alwaysOnTop, compact, autoOpen, theme, opacity (0..255), pos ([x, y],
// two numbers) and snap; null counts as absent. The error is the shell's argument error.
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

// The top-left point of a 420-wide card of `height` in a corner of `area`, 2 pixels in from
// its edges ("top-left", "top-right", "bottom-left", "bottom-right"; any other word, or none,
// is top-right). An area too small for the card keeps it 2 pixels from the left or top.
shell::LogicalPosition corner_position(const LogicalArea& area, double height, std::optional<std::string_view> corner);

// Whether a card at `saved` could still be seen and grabbed: its head (the top 32 pixels)
// shows at least 48 x 16 pixels inside one of `areas`. With no areas known it is trusted.
bool reachable_position(shell::LogicalPosition saved, std::span<const LogicalArea> areas);

}  // namespace mizzlet::ai_quota
