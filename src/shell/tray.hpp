// The tray icon and its menu as a plain model, and the port through which the window system's
// indicator shows it. The model and the click routing are tested without a display.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace mizzlet::shell {

struct MenuNode {
    enum class Kind { Item, Check, Separator, Submenu };
    Kind kind = Kind::Item;
    std::string id;  // menu id; submenus carry an internal id so their text can change
    std::string label;
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    std::string accelerator;  // shown beside the label only; the combinations act as global shortcuts
    std::vector<MenuNode> children;
};

// The indicator on screen. Every call is made on the main thread.
class TrayPort {
public:
    virtual ~TrayPort() = default;
    virtual void set_checked(const std::string& id, bool checked) = 0;
    virtual void set_text(const std::string& id, const std::string& text) = 0;
    virtual void set_tooltip(const std::string& text) = 0;
};

struct TrayIconDefinition {
    std::string id;
    std::string tooltip;
    MenuNode menu;  // a Submenu node holding the top-level items
    // Every click of an enabled item, with its id (a menu host may send clicks for disabled
    // ones; they stop here). The indicator's secondary activation (middle click)
    // activates "action:open-menu", the same id an icon click sends.
    std::function<void(const std::string& menu_id)> on_menu_event;
};

}  // namespace mizzlet::shell
