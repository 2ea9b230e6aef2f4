#include "app/dispatcher.hpp"

#include <algorithm>
#include <vector>

#include "ai_monitor/commands.hpp"
#include "ai_quota/commands.hpp"
#include "ai_quota/widgets/kelo_widget.hpp"
#include "ai_quota/widgets/widget_window.hpp"
#include "app/import_commands.hpp"
#include "app/kelo_card.hpp"
#include "app/permission_guide.hpp"
#include "app/pet_menu.hpp"
#include "app/shell_commands.hpp"
#include "bridge/commands.hpp"
#include "app/tray_events.hpp"
#include "app/tray_menu.hpp"
#include "app/window_commands.hpp"
#include "autostart/login_launch.hpp"
#include "cursor/commands.hpp"
#include "cursor/studio_window.hpp"
#include "input/commands.hpp"
#include "update/commands.hpp"
#include "update/updater_window.hpp"

namespace mizzlet::app {

using shell::CommandEntry;
using shell::CommandMode;

namespace {

std::vector<CommandEntry> build_table() {
    std::vector<CommandEntry> table = {
        {"accessibility_trusted", CommandMode::Main, accessibility_trusted},
        {"get_app_version", CommandMode::Main, get_app_version},
        {"move_window", CommandMode::Main, move_window},
        {"open_accessibility_settings", CommandMode::Main, do_nothing},
        {"quit_app", CommandMode::Main, quit_app},
        {"relaunch_app", CommandMode::Main, relaunch_app},
        {"resize_window", CommandMode::Main, resize_window},
        {"reveal_app_in_finder", CommandMode::Main, do_nothing},
        {"reveal_path", CommandMode::Main, reveal_path},
        {"set_ignore_cursor", CommandMode::Main, set_ignore_cursor},
        {"set_lock", CommandMode::Main, set_lock},
        {"set_menu_open", CommandMode::Main, set_menu_open},
        {"start_drag", CommandMode::Main, start_drag},
        {"sync_geometry", CommandMode::Main, sync_geometry},
        {"sync_tray_state", CommandMode::Main, sync_tray_state},
    };
    for (auto& entry : pet_menu_commands()) table.push_back(std::move(entry));
    for (auto& entry : permission_guide_commands()) table.push_back(std::move(entry));
    for (auto& entry : kelo_card_commands()) table.push_back(std::move(entry));
    for (auto& entry : import_commands()) table.push_back(std::move(entry));
    for (auto& entry : bridge::bridge_commands()) table.push_back(std::move(entry));
    for (auto& entry : ai_monitor::ai_monitor_commands()) table.push_back(std::move(entry));
    for (auto& entry : ai_quota::ai_quota_commands()) table.push_back(std::move(entry));
    for (auto& entry : ai_quota::quota_widget_commands()) table.push_back(std::move(entry));
    for (auto& entry : ai_quota::kelo_widget_commands()) table.push_back(std::move(entry));
    table.push_back({"close_all_desktop_widgets", CommandMode::Main, [](shell::App& app, const shell::CommandCall&) {
                         close_desktop_widgets(app);
                         return shell::CommandResult(nullptr);
                     }});
    for (auto& entry : cursor::cursor_commands()) table.push_back(std::move(entry));
    for (auto& entry : cursor::studio_window_commands()) table.push_back(std::move(entry));
    for (auto& entry : input::input_commands()) table.push_back(std::move(entry));
    for (auto& entry : update::update_commands()) table.push_back(std::move(entry));
    for (auto& entry : update::updater_window_commands()) table.push_back(std::move(entry));
    for (auto& entry : autostart::autostart_commands()) table.push_back(std::move(entry));
    std::sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return table;
}

}  // namespace

std::span<const CommandEntry> command_table() {
    static const std::vector<CommandEntry> table = build_table();
    return table;
}

std::size_t page_call_limit(std::string_view command) {
    // The shell's own calls: events between pages carry the menu's state at most.
    if (command.empty()) return std::size_t(8) << 20;
    const auto table = command_table();
    auto it = std::lower_bound(table.begin(), table.end(), command,
                               [](const CommandEntry& entry, std::string_view name) { return entry.name < name; });
    return it != table.end() && it->name == command ? it->max_call_bytes : shell::kDefaultPageCallBytes;
}

bool dispatch_command(shell::App& app, shell::CommandCall call) {
    return shell::dispatch_from(command_table(), app, std::move(call));
}

}  // namespace mizzlet::app
