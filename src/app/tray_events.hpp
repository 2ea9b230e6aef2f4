// What a tray click, the tray icon and the two global shortcuts do, and quitting's helpers.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace mizzlet::app {

inline constexpr char kSourcePageUrl[] = "https://github.com/osmir/mizzlet";
inline constexpr char kWorkshopUrl[] = "https://mizzlet.app/workshop";

// Native actions that belong to other subsystems, a managed state; each is set at start-up once
// its subsystem exists. An action that is not set does nothing (its id is still never forwarded).
struct TrayActions {
    std::function<void(shell::App&)> toggle_autostart;
    std::function<void(shell::App&)> cursor_restore;
    std::function<void(shell::App&)> open_updater;  // computes the auto-check flag itself
    std::function<void(shell::App&)> open_kelo_widget;
    std::function<void(shell::App&)> open_quota_widget;
    std::function<void(shell::App&)> open_both_widgets;
    std::function<void(shell::App&)> open_cursor_studio;
    std::function<void(shell::App&, std::string_view url)> open_allowed_url;
    std::function<void(shell::App&, std::string_view tool)> focus_ai_tool;
};

// Native ids act; "ai:focus:<tool>" brings the tool forward; the version header does nothing
// (it is disabled, but a menu host may still send its click); every other id reaches the pet
// page as "pet-command", kept until the page listens (bridge/pet_commands.hpp).
void handle_tray_menu_event(shell::App& app, std::string_view id);

// Closes "quota-widget", then "kelo-widget", where open; errors are ignored.
void close_desktop_widgets(shell::App& app);

// --- global shortcuts ----------------------------------------------------------------------

struct Shortcut {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    std::string key;  // upper-case letter or digit, or a named key ("F1", "Space", ...)

    bool operator==(const Shortcut&) const = default;
};

// "CommandOrControl+Shift+Q" and the like; nothing when the text does not parse.
std::optional<Shortcut> parse_shortcut(std::string_view text);

// The accelerator form of GTK: "<Ctrl><Shift>Q".
std::string gtk_accelerator(const Shortcut& shortcut);

inline constexpr char kQuitShortcut[] = "CommandOrControl+Shift+Q";
inline constexpr char kPeekShortcut[] = "CommandOrControl+Shift+H";

struct ShortcutBindings {
    std::optional<Shortcut> quit;  // empty when its text did not parse: matches nothing
    std::optional<Shortcut> peek;
};

ShortcutBindings default_shortcut_bindings();

enum class ShortcutState { Pressed, Released };

// Pressed quit: request_quit. Pressed peek: "pet-command" with "toggle:peek", kept until the page
// listens like the tray's. Releases: nothing.
void handle_global_shortcut(shell::App& app, const ShortcutBindings& bindings, const Shortcut& fired,
                            ShortcutState state);

}  // namespace mizzlet::app
