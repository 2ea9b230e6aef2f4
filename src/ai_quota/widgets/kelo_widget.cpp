#include "ai_quota/widgets/kelo_widget.hpp"

#include <algorithm>
#include <system_error>

#include "ai_quota/json_writer.hpp"
#include "ai_quota/record_json.hpp"
#include "ai_quota/widgets/widget_window.hpp"
#include "common/files.hpp"
#include "common/json.hpp"
#include "common/paths.hpp"

namespace mizzlet::ai_quota {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr double kWideWidth = 412, kWideHeight = 324, kCompactWidth = 254, kCompactHeight = 272;

KeloWidgetPrefs normalized(KeloWidgetPrefs prefs) {
    prefs.theme = normalize_widget_theme(prefs.theme);
    prefs.opacity = normalize_widget_opacity(prefs.opacity);
    return prefs;
}

shell::ReplyValue kelo_prefs_reply(const KeloWidgetPrefs& prefs) {
    return common::parse_json_strict_ordered(serialize_kelo_widget_prefs(prefs)).value_or(shell::ReplyValue());
}

// Not there at all: a file that is there but cannot be read is not replaced by an older one.
bool is_missing(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

std::optional<KeloWidgetPrefs> read_prefs_file(const fs::path& path) {
    auto text = common::read_file(path, 1 << 20);
    if (!text) return std::nullopt;
    auto prefs = read_widget_prefs_text(*text, default_kelo_widget_prefs());
    if (!prefs) return std::nullopt;
    prefs->unknown = {};
    return normalized(std::move(*prefs));
}

KeloWidgetPrefs stored_or_defaults() {
    auto home = common::home_dir();
    return home ? load_kelo_widget_prefs(*home) : default_kelo_widget_prefs();
}

}  // namespace

KeloWidgetPrefs default_kelo_widget_prefs() {
    KeloWidgetPrefs prefs = default_widget_prefs();
    prefs.always_on_top = false;
    return prefs;
}

shell::LogicalSize kelo_widget_size(bool compact) {
    return compact ? shell::LogicalSize{kCompactWidth, kCompactHeight} : shell::LogicalSize{kWideWidth, kWideHeight};
}

fs::path kelo_widget_prefs_path(const fs::path& home) {
    return common::kelo_widget_prefs_file(common::base_folders(home));
}

KeloWidgetPrefs load_kelo_widget_prefs(const fs::path& home) {
    const common::BaseFolders base = common::base_folders(home);
    const fs::path path = common::kelo_widget_prefs_file(base);
    if (!is_missing(path)) return read_prefs_file(path).value_or(default_kelo_widget_prefs());
    // The preferences once had a dot folder of their own: what is there is taken over into our
    // config folder the first time, and the old file is left as it was.
    auto old = read_prefs_file(common::old_kelo_widget_prefs_file(base));
    if (!old) return default_kelo_widget_prefs();
    (void)save_kelo_widget_prefs(home, *old);
    return *old;
}

std::expected<void, std::string> save_kelo_widget_prefs(const fs::path& home, KeloWidgetPrefs prefs) {
    const fs::path path = kelo_widget_prefs_path(home);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected("无法创建目录: " + ec.message());
    prefs = normalized(std::move(prefs));
    prefs.unknown = {};
    JsonWriter out(true);
    write_widget_prefs(out, prefs, false);
    if (auto written = common::write_file_replacing(path, out.text()); !written)
        return std::unexpected("保存配置失败: " + written.error());
    return {};
}

std::string serialize_kelo_widget_prefs(const KeloWidgetPrefs& prefs) {
    JsonWriter out(false);
    write_widget_prefs(out, prefs, false);
    return out.take();
}

shell::LogicalPosition kelo_corner_position(const LogicalArea& area, shell::LogicalSize size, std::string_view corner) {
    const double right = std::max(area.width - size.width - 12, 12.0);
    if (corner == "top-left") return {area.x + 12, area.y + 12};
    if (corner == "top-right") return {area.x + right, area.y + 12};
    if (corner == "bottom-right") return {area.x + right, area.y + std::max(area.height - size.height - 18, 12.0)};
    return {area.x + 16, area.y + std::max(area.height - size.height - 24, 16.0)};
}

std::optional<shell::LogicalPosition> kelo_widget_corner_position(shell::App& app, shell::LogicalSize size,
                                                                  std::string_view corner) {
    auto area = widget_work_area(app, kKeloWidgetLabel);
    if (!area) return std::nullopt;
    return kelo_corner_position(*area, size, corner);
}

config::WindowDefinition kelo_widget_window_definition(const KeloWidgetPrefs& prefs,
                                                       std::optional<shell::LogicalPosition> position, bool focus) {
    const auto size = kelo_widget_size(prefs.compact);
    auto card = widget_card(kKeloWidgetLabel, kKeloWidgetPage, kKeloWidgetTitle, size, position, focus);
    card.layer = prefs.always_on_top ? shell::CardLayer::Above : shell::CardLayer::Below;
    return shell::card_window_definition(card);
}

std::expected<void, std::string> open_kelo_widget_window(shell::App& app, std::optional<bool> on_top_override,
                                                         std::optional<std::string_view> corner, bool focus) {
    auto home = common::home_dir();
    KeloWidgetPrefs prefs = home ? load_kelo_widget_prefs(*home) : default_kelo_widget_prefs();
    const auto size = kelo_widget_size(prefs.compact);
    bool changed = false;
    if (on_top_override) {
        prefs.always_on_top = *on_top_override;
        changed = true;
    }
    if (corner) {
        if (auto point = kelo_widget_corner_position(app, size, *corner)) {
            prefs.x = point->x;
            prefs.y = point->y;
            changed = true;
        }
    }
    if (changed && home) (void)save_kelo_widget_prefs(*home, prefs);
    // A card on the desktop layer never takes the focus.
    const bool take_focus = focus && prefs.always_on_top;

    std::optional<shell::LogicalPosition> saved;
    if (prefs.x && prefs.y) saved = shell::LogicalPosition{*prefs.x, *prefs.y};

    auto refresh = [&](shell::Window& window) {
        if (auto minimized = window.is_minimized(); minimized && *minimized) (void)window.unminimize();
        (void)window.set_size(size);
        if (saved) (void)window.set_position(*saved);
        set_widget_layer(window, prefs.always_on_top);
        (void)window.show();
        if (take_focus) (void)window.set_focus();
        (void)app.emit(kKeloWidgetPrefsEvent, kelo_prefs_reply(prefs));
    };
    if (auto window = app.get_window(kKeloWidgetLabel)) {
        refresh(*window);
        return {};
    }
    std::optional<shell::LogicalPosition> position = saved;
    if (!position) position = kelo_widget_corner_position(app, size, "bottom-left");
    auto built = app.create_window(kelo_widget_window_definition(prefs, position, take_focus));
    if (!built) {
        // Two openings at once: the other one built it.
        if (auto window = app.get_window(kKeloWidgetLabel)) {
            refresh(*window);
            return {};
        }
        return std::unexpected("无法打开今日战况小组件: " + built.error());
    }
    set_widget_layer(**built, prefs.always_on_top);
    (void)(*built)->show();
    if (take_focus) (void)(*built)->set_focus();
    return {};
}

std::expected<KeloWidgetPrefs, std::string> apply_kelo_widget_options(shell::App& app, const WidgetOptions& options) {
    auto home = common::home_dir();
    if (!home) return std::unexpected(std::string(kWidgetNoHome));
    KeloWidgetPrefs prefs = load_kelo_widget_prefs(*home);
    auto window = app.get_window(kKeloWidgetLabel);
    apply_widget_options(prefs, options);
    if (window && options.always_on_top) set_widget_layer(*window, prefs.always_on_top);
    const auto size = kelo_widget_size(prefs.compact);
    if (window && options.compact) (void)window->set_size(size);
    if (options.snap) {
        if (auto point = kelo_widget_corner_position(app, size, *options.snap)) {
            prefs.x = point->x;
            prefs.y = point->y;
            if (window) (void)window->set_position(*point);
        }
    }
    if (auto saved = save_kelo_widget_prefs(*home, prefs); !saved) return std::unexpected(saved.error());
    return normalized(std::move(prefs));
}

std::expected<void, std::string> open_desktop_widgets(shell::App& app) {
    if (auto home = common::home_dir()) {
        WidgetOptions quota;
        quota.always_on_top = false;
        quota.snap = "top-right";
        (void)update_widget_prefs(*home, quota, quota_widget_work_area(app));
    }
    if (auto quota = open_quota_widget_window(app, std::string("desktop"), true); !quota) return quota;
    return open_kelo_widget_window(app, false, "bottom-left", true);
}

bool kelo_widget_auto_open() {
    auto home = common::home_dir();
    return home && load_kelo_widget_prefs(*home).auto_open;
}

namespace {

shell::CommandResult open_kelo_widget(shell::App& app, const shell::CommandCall& call) {
    auto on_top = shell::CommandArgs(call).optional_boolean("alwaysOnTop");
    if (!on_top) return std::unexpected(on_top.error());
    if (auto opened = open_kelo_widget_window(app, *on_top, std::nullopt, true); !opened)
        return std::unexpected(json(opened.error()));
    return nullptr;
}

shell::CommandResult open_both_desktop_widgets(shell::App& app, const shell::CommandCall&) {
    if (auto opened = open_desktop_widgets(app); !opened) return std::unexpected(json(opened.error()));
    return nullptr;
}

shell::CommandResult set_kelo_widget_options(shell::App& app, const shell::CommandCall& call) {
    auto options = read_widget_options(call);
    if (!options) return std::unexpected(options.error());
    auto prefs = apply_kelo_widget_options(app, *options);
    if (!prefs) return std::unexpected(json(prefs.error()));
    return kelo_prefs_reply(*prefs);
}

shell::CommandResult get_kelo_widget_prefs(shell::App&, const shell::CommandCall&) {
    return kelo_prefs_reply(stored_or_defaults());
}

}  // namespace

std::vector<shell::CommandEntry> kelo_widget_commands() {
    using shell::CommandMode;
    // The openings wait for the quota store's lock (both cards) and the page: tasks. The option
    // commands touch one small file and the open window: on the main thread, in call order.
    return {
        {"get_kelo_widget_prefs", CommandMode::Main, get_kelo_widget_prefs},
        {"open_both_desktop_widgets", CommandMode::Task, open_both_desktop_widgets},
        {"open_kelo_widget", CommandMode::Task, open_kelo_widget},
        {"set_kelo_widget_options", CommandMode::Main, set_kelo_widget_options},
    };
}

}  // namespace mizzlet::ai_quota
