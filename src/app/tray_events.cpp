#include "app/tray_events.hpp"

#include <array>
#include <utility>

#include "app/quit.hpp"
#include "app/tray_menu.hpp"
#include "bridge/events.hpp"

namespace mizzlet::app {

void close_desktop_widgets(shell::App& app) {
    for (const char* label : {"quota-widget", "kelo-widget"})
        if (auto window = app.get_window(label)) (void)window->close();
}

void handle_tray_menu_event(shell::App& app, std::string_view id) {
    if (id == kTrayHeaderId) return;
    const TrayActions& actions = *app.state<TrayActions>();
    auto run = [&app](const std::function<void(shell::App&)>& action) {
        if (action) action(app);
    };
    if (id == "action:quit") return request_quit(app);
    if (id == "toggle:autostart") return run(actions.toggle_autostart);
    if (id == "action:cursor-restore") return run(actions.cursor_restore);
    if (id == "action:github") {
        if (actions.open_allowed_url) actions.open_allowed_url(app, kSourcePageUrl);
        (void)app.emit_to("main", "github-opened", true);
        return;
    }
    if (id == "action:update") return run(actions.open_updater);
    if (id == "action:kelo-widget-desktop") return run(actions.open_kelo_widget);
    if (id == "action:quota-widget") return run(actions.open_quota_widget);
    if (id == "action:both-widgets-desktop") return run(actions.open_both_widgets);
    if (id == "action:cursor-studio") return run(actions.open_cursor_studio);
    if (id == "action:workshop-open") {
        if (actions.open_allowed_url) actions.open_allowed_url(app, kWorkshopUrl);
        return;
    }
    if (id == "action:close-desktop-widgets") return close_desktop_widgets(app);
    constexpr std::string_view kFocus = "ai:focus:";
    if (id.starts_with(kFocus)) {
        if (actions.focus_ai_tool) actions.focus_ai_tool(app, id.substr(kFocus.size()));
        return;
    }
    (void)bridge::emit_pet_command(app, id);
}

namespace {

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

std::optional<Shortcut> parse_shortcut(std::string_view text) {
    Shortcut s;
    while (!text.empty()) {
        auto plus = text.find('+');
        std::string_view part = text.substr(0, plus);
        bool last = plus == std::string_view::npos;
        text = last ? std::string_view{} : text.substr(plus + 1);
        if (part.empty()) return std::nullopt;
        std::string word = upper_ascii(part);
        if (!last) {
            if (word == "COMMANDORCONTROL" || word == "CMDORCTRL" || word == "CONTROL" || word == "CTRL") s.ctrl = true;
            else if (word == "SHIFT") s.shift = true;
            else if (word == "ALT" || word == "OPTION") s.alt = true;
            else if (word == "SUPER" || word == "META" || word == "COMMAND" || word == "CMD") s.super = true;
            else return std::nullopt;
            continue;
        }
        if (word.size() == 1 && ((word[0] >= 'A' && word[0] <= 'Z') || (word[0] >= '0' && word[0] <= '9'))) {
            s.key = word;
        } else if (word.size() >= 2 && word[0] == 'F' && word.find_first_not_of("0123456789", 1) == std::string::npos &&
                   std::stoi(word.substr(1)) >= 1 && std::stoi(word.substr(1)) <= 24) {
            s.key = word;
        } else {
            static const std::array<std::pair<const char*, const char*>, 6> named = {{
                {"SPACE", "space"},
                {"ENTER", "Return"},
                {"ESCAPE", "Escape"},
                {"TAB", "Tab"},
                {"BACKSPACE", "BackSpace"},
                {"DELETE", "Delete"},
            }};
            bool found = false;
            for (auto [name, gtk] : named)
                if (word == name) s.key = gtk, found = true;
            if (!found) return std::nullopt;
        }
        return s;
    }
    return std::nullopt;  // modifiers without a key
}

std::string gtk_accelerator(const Shortcut& s) {
    std::string out;
    if (s.ctrl) out += "<Ctrl>";
    if (s.shift) out += "<Shift>";
    if (s.alt) out += "<Alt>";
    if (s.super) out += "<Super>";
    return out + s.key;
}

ShortcutBindings default_shortcut_bindings() { return {parse_shortcut(kQuitShortcut), parse_shortcut(kPeekShortcut)}; }

void handle_global_shortcut(shell::App& app, const ShortcutBindings& bindings, const Shortcut& fired,
                            ShortcutState state) {
    if (state != ShortcutState::Pressed) return;
    if (bindings.quit && *bindings.quit == fired) return request_quit(app);
    if (bindings.peek && *bindings.peek == fired) (void)bridge::emit_pet_command(app, "toggle:peek");
}

}  // namespace mizzlet::app
