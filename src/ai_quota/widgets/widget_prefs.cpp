#include "ai_quota/widgets/widget_prefs.hpp"

#include <algorithm>
#include <cmath>


namespace mizzlet::ai_quota {

using nlohmann::json;

double quota_widget_height(bool compact) { return compact ? kQuotaWidgetCompactHeight : kQuotaWidgetFullHeight; }

std::string quota_widget_url(std::string_view mode) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "quota-widget.html?mode=";
    for (unsigned char c : mode) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

shell::LogicalPosition corner_position(const LogicalArea& area, double height, std::optional<std::string_view> corner) {
    const double right = area.x + std::max(area.width - kQuotaWidgetWidth - kQuotaWidgetMargin, kQuotaWidgetMargin);
    const double left = area.x + kQuotaWidgetMargin;
    const double top = area.y + kQuotaWidgetMargin;
    const double bottom = area.y + std::max(area.height - height - kQuotaWidgetMargin, kQuotaWidgetMargin);
    const std::string_view word = corner.value_or("top-right");
    if (word == "top-left") return {left, top};
    if (word == "bottom-left") return {left, bottom};
    if (word == "bottom-right") return {right, bottom};
    return {right, top};
}

bool reachable_position(shell::LogicalPosition saved, std::span<const LogicalArea> areas) {
    if (!std::isfinite(saved.x) || !std::isfinite(saved.y)) return false;
    if (areas.empty()) return true;
    constexpr double kHead = 32, kMinWidth = 48, kMinHeight = 16;
    return std::any_of(areas.begin(), areas.end(), [&](const LogicalArea& a) {
        const double w = std::min(saved.x + kQuotaWidgetWidth, a.x + a.width) - std::max(saved.x, a.x);
        const double h = std::min(saved.y + kHead, a.y + a.height) - std::max(saved.y, a.y);
        return w >= kMinWidth && h >= kMinHeight;
    });
}

}  // namespace mizzlet::ai_quota
