#include "ai_quota/widget_prefs.hpp"

#include <algorithm>
#include <cmath>

#include "shell/command_args.hpp"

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

namespace {

// [x, y]: a list of exactly two numbers.
std::expected<std::optional<shell::LogicalPosition>, json> read_pos(const shell::CommandCall& call) {
    const json& args = call.args;
    if (!args.is_object()) return std::nullopt;
    auto it = args.find("pos");
    if (it == args.end() || it->is_null()) return std::nullopt;
    if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number())
        return std::unexpected(shell::CommandArgs(call).error("pos", "expected a list of two numbers [x, y]"));
    return shell::LogicalPosition{(*it)[0].get<double>(), (*it)[1].get<double>()};
}

}  // namespace

std::expected<WidgetOptions, json> read_widget_options(const shell::CommandCall& call) {
    shell::CommandArgs args(call);
    WidgetOptions options;
    auto flag = [&](std::string_view key, std::optional<bool>& into) -> std::expected<void, json> {
        auto value = args.optional_boolean(key);
        if (!value) return std::unexpected(value.error());
        into = *value;
        return {};
    };
    for (auto [key, into] : {std::pair<std::string_view, std::optional<bool>*>{"alwaysOnTop", &options.always_on_top},
                             {"compact", &options.compact},
                             {"autoOpen", &options.auto_open}})
        if (auto read = flag(key, *into); !read) return std::unexpected(read.error());

    auto theme = args.optional_text("theme");
    if (!theme) return std::unexpected(theme.error());
    options.theme = *theme;
    auto snap = args.optional_text("snap");
    if (!snap) return std::unexpected(snap.error());
    options.snap = *snap;

    auto opacity = args.optional_integer("opacity");
    if (!opacity) return std::unexpected(opacity.error());
    if (*opacity) {
        if (**opacity > 255) return std::unexpected(args.error("opacity", "expected an unsigned byte (0 to 255)"));
        options.opacity = static_cast<std::uint8_t>(**opacity);
    }
    auto pos = read_pos(call);
    if (!pos) return std::unexpected(pos.error());
    options.pos = *pos;
    return options;
}

void apply_widget_options(WidgetPrefs& prefs, const WidgetOptions& options) {
    if (options.always_on_top) prefs.always_on_top = *options.always_on_top;
    if (options.compact) prefs.compact = *options.compact;
    if (options.auto_open) prefs.auto_open = *options.auto_open;
    if (options.theme) prefs.theme = normalize_widget_theme(*options.theme);
    if (options.opacity) prefs.opacity = normalize_widget_opacity(*options.opacity);
    if (options.pos) {
        prefs.x = options.pos->x;
        prefs.y = options.pos->y;
    }
}

LogicalArea logical_work_area(const shell::Monitor& monitor) {
    const double scale = std::max(monitor.scale_factor, 1.0);
    return {monitor.work_area_position.x / scale, monitor.work_area_position.y / scale,
            monitor.work_area_size.width / scale, monitor.work_area_size.height / scale};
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
