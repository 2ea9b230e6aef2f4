#include "ai_quota/widgets/widget_window.hpp"

#include <cstdio>

#include "ai_quota/json_writer.hpp"
#include "ai_quota/record_json.hpp"
#include "ai_quota/store.hpp"
#include "common/json.hpp"
#include "common/paths.hpp"

namespace mizzlet::ai_quota {

using nlohmann::json;

namespace {

constexpr const char* kJobFailed = "无法完成额度任务: 任务异常结束";
constexpr const char* kDefaultMode = "card";
constexpr const char* kDesktopMode = "desktop";

std::shared_ptr<shell::Window> reference_window(shell::App& app) {
    if (auto widget = app.get_window(kQuotaWidgetLabel)) return widget;
    return app.get_window("main");
}

// Every monitor's work area, for the check that a saved position is still on a screen.
std::vector<LogicalArea> all_work_areas(shell::App& app) {
    std::vector<LogicalArea> areas;
    auto window = reference_window(app);
    if (!window) return areas;
    if (auto monitors = window->available_monitors())
        for (const auto& monitor : *monitors) areas.push_back(logical_work_area(monitor));
    return areas;
}

shell::ReplyValue prefs_reply(const WidgetPrefs& prefs) {
    JsonWriter out(false);
    write_widget_prefs(out, prefs, false);
    return common::parse_json_strict_ordered(out.text()).value_or(shell::ReplyValue());
}

// The preferences an opening goes by. A store that does not read opens the card with the
// defaults and stays as it is (`writable` false): nothing the user kept is overwritten.
struct OpeningPrefs {
    WidgetPrefs prefs = default_widget_prefs();
    bool writable = false;
};

std::expected<OpeningPrefs, std::string> prefs_for_opening(bool desktop, const common::LockWait& wait) {
    OpeningPrefs opening;
    auto home = common::home_dir();
    if (!home) {
        if (desktop) opening.prefs.always_on_top = false;
        return opening;
    }
    auto lock = lock_quota_store(*home, wait);
    if (!lock) return std::unexpected(lock.error());
    auto store = load_quota_store(*home);
    if (store) {
        opening.writable = true;
        if (desktop) {
            store->widget.always_on_top = false;
            if (auto saved = save_quota_store(*home, *store); !saved) return std::unexpected(saved.error());
        }
        opening.prefs = store->widget;
    } else if (desktop) {
        opening.prefs.always_on_top = false;
    }
    return opening;
}

// Runs file work as a job on the blocking pool and waits for it (the caller is a task).
template <typename T, typename F>
std::expected<T, std::string> on_blocking_pool(shell::App& app, F work) {
    auto job = app.runtime().spawn_blocking(std::move(work));
    try {
        return job.get();
    } catch (...) {
        return std::unexpected(std::string(kJobFailed));
    }
}

void raise_open_card(shell::App& app, shell::Window& window, const std::string& mode, const WidgetPrefs& prefs,
                     bool focus) {
    if (auto minimized = window.is_minimized(); minimized && *minimized) (void)window.unminimize();
    set_widget_layer(window, prefs.always_on_top);
    (void)window.show();
    if (focus) (void)window.set_focus();
    (void)app.emit(kQuotaWidgetModeEvent, nlohmann::ordered_json(mode));
}

}  // namespace

config::WindowDefinition quota_widget_window_definition(std::string_view mode, const WidgetPrefs& prefs,
                                                        std::optional<shell::LogicalPosition> position, bool focus) {
    auto card = widget_card(kQuotaWidgetLabel, quota_widget_url(mode), kQuotaWidgetTitle,
                            {kQuotaWidgetWidth, quota_widget_height(prefs.compact)}, position, focus);
    // Layered once built (set_widget_layer); the desktop layer from the start when not on top.
    card.layer = prefs.always_on_top ? shell::CardLayer::Normal : shell::CardLayer::Below;
    return shell::card_window_definition(card);
}

std::optional<LogicalArea> quota_widget_work_area(shell::App& app) { return widget_work_area(app, kQuotaWidgetLabel); }

std::optional<shell::LogicalPosition> quota_widget_corner_position(shell::App& app, double height,
                                                                   std::optional<std::string_view> corner) {
    auto area = quota_widget_work_area(app);
    if (!area) return std::nullopt;
    return corner_position(*area, height, corner);
}

std::expected<void, std::string> open_quota_widget_window(shell::App& app, std::optional<std::string> given_mode,
                                                          bool focus, const common::LockWait& wait) {
    const std::string mode = given_mode.value_or(kDefaultMode);
    const bool desktop = mode == kDesktopMode;
    // The lock is released when the job ends, before any window is touched.
    auto opening = on_blocking_pool<OpeningPrefs>(app, [desktop, wait] { return prefs_for_opening(desktop, wait); });
    if (!opening) return std::unexpected(opening.error());
    const WidgetPrefs& prefs = opening->prefs;
    if (desktop) focus = false;

    if (auto window = app.get_window(kQuotaWidgetLabel)) {
        raise_open_card(app, *window, mode, prefs, focus);
        return {};
    }
    const double height = quota_widget_height(prefs.compact);
    std::optional<shell::LogicalPosition> position;
    if (prefs.x && prefs.y) {
        shell::LogicalPosition saved{*prefs.x, *prefs.y};
        auto areas = all_work_areas(app);
        if (reachable_position(saved, areas)) position = saved;
    }
    if (!position) position = quota_widget_corner_position(app, height, std::nullopt);

    auto built = app.create_window(quota_widget_window_definition(mode, prefs, position, focus));
    if (!built) {
        // Two openings at once: the other one built it, so this one raises it.
        if (auto window = app.get_window(kQuotaWidgetLabel)) {
            raise_open_card(app, *window, mode, prefs, focus);
            return {};
        }
        return std::unexpected("无法打开桌面卡片窗口: " + built.error());
    }
    set_widget_layer(**built, prefs.always_on_top);
    (void)(*built)->show();
    if (focus) (void)(*built)->set_focus();
    return {};
}

std::expected<WidgetPrefs, std::string> update_widget_prefs(const std::filesystem::path& home,
                                                            const WidgetOptions& options,
                                                            std::optional<LogicalArea> snap_area,
                                                            const common::LockWait& wait) {
    auto lock = lock_quota_store(home, wait);
    if (!lock) return std::unexpected(lock.error());
    auto store = load_quota_store(home);
    if (!store) return std::unexpected(store.error());
    WidgetPrefs& prefs = store->widget;
    apply_widget_options(prefs, options);
    if (options.snap && snap_area) {
        auto point = corner_position(*snap_area, quota_widget_height(prefs.compact), *options.snap);
        prefs.x = point.x;
        prefs.y = point.y;
    }
    if (auto saved = save_quota_store(home, *store); !saved) return std::unexpected(saved.error());
    return prefs;
}

namespace {

// The window follows what was stored; a card that is not open is left for its next opening.
void apply_to_open_card(shell::App& app, const WidgetOptions& options, const WidgetPrefs& prefs, bool snapped) {
    auto window = app.get_window(kQuotaWidgetLabel);
    if (!window) return;
    if (options.always_on_top) set_widget_layer(*window, prefs.always_on_top);
    if (options.compact) (void)window->set_size({kQuotaWidgetWidth, quota_widget_height(prefs.compact)});
    if (snapped && prefs.x && prefs.y) (void)window->set_position({*prefs.x, *prefs.y});
}

std::expected<WidgetPrefs, std::string> change_widget_options(shell::App& app, const WidgetOptions& options) {
    auto home = common::home_dir();
    if (!home) return std::unexpected(std::string(kWidgetNoHome));
    // Measured before the store is locked: the monitor query waits for the main thread.
    std::optional<LogicalArea> area;
    if (options.snap) area = quota_widget_work_area(app);
    auto prefs = on_blocking_pool<WidgetPrefs>(
        app, [home = *home, options, area] { return update_widget_prefs(home, options, area); });
    if (prefs) apply_to_open_card(app, options, *prefs, area.has_value());
    return prefs;
}

shell::CommandResult open_quota_widget(shell::App& app, const shell::CommandCall& call) {
    auto mode = shell::CommandArgs(call).optional_text("mode");
    if (!mode) return std::unexpected(mode.error());
    if (auto opened = open_quota_widget_window(app, *mode, true); !opened) return std::unexpected(json(opened.error()));
    return nullptr;
}

shell::CommandResult set_quota_widget_options(shell::App& app, const shell::CommandCall& call) {
    auto options = read_widget_options(call);
    if (!options) return std::unexpected(options.error());
    auto prefs = change_widget_options(app, *options);
    if (!prefs) return std::unexpected(json(prefs.error()));
    return prefs_reply(*prefs);
}

}  // namespace

void open_quota_widget_on_desktop(shell::App& app) {
    WidgetOptions options;
    options.always_on_top = false;
    options.snap = "top-right";
    (void)change_widget_options(app, options);
    (void)open_quota_widget_window(app, std::string(kDesktopMode), true);
}

std::vector<shell::CommandEntry> quota_widget_commands() {
    using shell::CommandMode;
    // Both run off the main thread: the store's lock may be held by another process, and the
    // desktop must not freeze while the wait for it lasts.
    return {
        {"open_quota_widget", CommandMode::TaskJob, open_quota_widget},
        {"set_quota_widget_options", CommandMode::TaskJob, set_quota_widget_options},
    };
}

}  // namespace mizzlet::ai_quota
