#include "config/permissions.hpp"

#include <algorithm>

namespace mizzlet::config {

const PageCapability& page_capability() {
    static const PageCapability grant{
        {"cursor-studio", "main", "perm-guide", "pet-menu", "quota-widget", "updater", "kelo-card", "kelo-widget"},
        {
            {"app",
             {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
              "version", "shell_version"}},
            {"event", {"emit", "emit_to", "listen", "unlisten"}},
            {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
            {"menu",
             {"append",
              "create_default",
              "get",
              "insert",
              "is_checked",
              "is_enabled",
              "items",
              "new",
              "popup",
              "prepend",
              "remove",
              "remove_at",
              "set_accelerator",
              "set_as_app_menu",
              "set_as_help_menu_for_nsapp",
              "set_as_window_menu",
              "set_as_windows_menu_for_nsapp",
              "set_checked",
              "set_enabled",
              "set_icon",
              "set_text",
              "text"}},
            {"path",
             {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
            {"resources", {"close"}},
            {"tray",
             {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
              "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
              "set_visible"}},
            {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
            {"window",
             {// read-only
              "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
              "inner_position", "inner_size", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
              "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
              "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
              "scale_factor", "scene_identifier", "theme", "title", "internal_toggle_maximize",
              // changing, granted one by one
              "close", "hide", "show", "set_focus", "set_position", "set_size", "set_always_on_top",
              "set_ignore_cursor_events", "start_dragging"}},
            {"autostart", {"enable", "disable", "is_enabled"}},
            {"process", {"exit", "restart"}},
            {"updater", {"check", "download", "download_and_install", "install"}},
            // The global-shortcut module is registered but grants nothing: only the native side
            // registers shortcuts.
        },
    };
    return grant;
}

bool page_operation_allowed(const PageCapability& grant, std::string_view window_label, bool local_origin,
                            std::string_view module, std::string_view operation) {
    if (!local_origin) return false;
    if (std::find(grant.windows.begin(), grant.windows.end(), window_label) == grant.windows.end()) return false;
    for (const auto& m : grant.allowed) {
        if (m.module != module) continue;
        return std::find(m.operations.begin(), m.operations.end(), operation) != m.operations.end();
    }
    return false;
}

}  // namespace mizzlet::config
