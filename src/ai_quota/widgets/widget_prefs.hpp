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

#include "ai_quota/widgets/desktop_widget.hpp"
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

// The options, their rules and the work area are shared with the kelo widget (desktop_widget).

// The top-left point of a 420-wide card of `height` in a corner of `area`, 2 pixels in from
// its edges ("top-left", "top-right", "bottom-left", "bottom-right"; any other word, or none,
// is top-right). An area too small for the card keeps it 2 pixels from the left or top.
shell::LogicalPosition corner_position(const LogicalArea& area, double height, std::optional<std::string_view> corner);

// Whether a card at `saved` could still be seen and grabbed: its head (the top 32 pixels)
// shows at least 48 x 16 pixels inside one of `areas`. With no areas known it is trusted.
bool reachable_position(shell::LogicalPosition saved, std::span<const LogicalArea> areas);

}  // namespace mizzlet::ai_quota
