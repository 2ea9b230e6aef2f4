#include "ai_quota/widgets/desktop_widget.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "shell/command_args.hpp"

namespace mizzlet::ai_quota {

using nlohmann::json;

namespace {

// [x, y]: a list of exactly two numbers.
std::expected<std::optional<shell::LogicalPosition>, json> read_pos(const shell::CommandCall& call) {
    const json& args = call.args;
    if (!args.is_object()) return std::nullopt;
    auto it = args.find("pos");
    if (it == args.end() || it->is_null()) return std::nullopt;
    shell::CommandArgs reader(call);
    if (!it->is_array())
        return std::unexpected(reader.error("pos", "invalid type, expected an array of two numbers [x, y]"));
    if (it->size() != 2)
        return std::unexpected(
            reader.error("pos", fmt::format("invalid length {}, expected an array of length 2", it->size())));
    if (!(*it)[0].is_number() || !(*it)[1].is_number())
        return std::unexpected(reader.error("pos", "invalid type, expected an array of two numbers [x, y]"));
    return shell::LogicalPosition{(*it)[0].get<double>(), (*it)[1].get<double>()};
}

}  // namespace

std::expected<WidgetOptions, json> read_widget_options(const shell::CommandCall& call) {
    shell::CommandArgs args(call);
    WidgetOptions options;
    for (auto [key, into] : {std::pair<std::string_view, std::optional<bool>*>{"alwaysOnTop", &options.always_on_top},
                             {"compact", &options.compact},
                             {"autoOpen", &options.auto_open}}) {
        auto value = args.optional_boolean(key);
        if (!value) return std::unexpected(value.error());
        *into = *value;
    }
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

std::optional<shell::Monitor> monitor_of(shell::Window& window) {
    if (auto current = window.current_monitor(); current && *current) return *current;
    if (auto primary = window.primary_monitor(); primary && *primary) return *primary;
    return std::nullopt;
}

std::optional<LogicalArea> widget_work_area(shell::App& app, std::string_view label) {
    auto window = app.get_window(label);
    if (!window) window = app.get_window("main");
    if (!window) return std::nullopt;
    auto monitor = monitor_of(*window);
    if (!monitor) return std::nullopt;
    return logical_work_area(*monitor);
}

shell::CardWindow widget_card(std::string label, std::string url, std::string title, shell::LogicalSize size,
                              std::optional<shell::LogicalPosition> position, bool focus) {
    return shell::CardWindow{
        .label = std::move(label),
        .url = std::move(url),
        .title = std::move(title),
        .size = size,
        .position = position,
        .focus = focus,
    };
}

void set_widget_layer(shell::Window& window, bool on_top) {
    if (on_top) {
        (void)window.set_always_on_bottom(false);
        (void)window.set_always_on_top(true);
    } else {
        (void)window.set_always_on_top(false);
        (void)window.set_always_on_bottom(true);
    }
}

}  // namespace mizzlet::ai_quota
