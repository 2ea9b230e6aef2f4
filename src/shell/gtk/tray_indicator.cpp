#include "shell/gtk/tray_indicator.hpp"

#include <map>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "shell/gtk/program_icon.hpp"

namespace mizzlet::shell {

namespace {

// "CmdOrCtrl+Shift+Q" -> "<Ctrl><Shift>Q".
std::string gtk_accelerator_text(const std::string& label) {
    std::string out;
    std::string rest = label;
    for (auto plus = rest.find('+'); plus != std::string::npos; plus = rest.find('+')) {
        std::string mod = rest.substr(0, plus);
        rest = rest.substr(plus + 1);
        if (mod == "CmdOrCtrl" || mod == "CommandOrControl" || mod == "Ctrl") out += "<Ctrl>";
        else if (mod == "Shift") out += "<Shift>";
        else if (mod == "Alt") out += "<Alt>";
    }
    return out + rest;
}

class IndicatorPort final : public TrayPort {
public:
    explicit IndicatorPort(TrayIconDefinition definition) : definition_(std::move(definition)) {}

    Result<void> build(const std::filesystem::path& icon_dir) {
        std::error_code ec;
        std::filesystem::create_directories(icon_dir, ec);
        std::filesystem::path icon = icon_dir / "mizzlet-tray.png";
        bool have_icon = write_program_icon_png(icon);
        GtkWidget* menu = build_menu(definition_.menu);
        indicator_ = app_indicator_new(definition_.id.c_str(), have_icon ? icon.c_str() : "",
                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        if (indicator_ == nullptr) return std::unexpected(std::string("tray icon could not be created"));
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
        app_indicator_set_menu(indicator_, GTK_MENU(menu));
        // No left-click signal: the middle click activates the item that opens the control
        // centre, which forwards the same "action:open-menu".
        if (auto it = items_.find("action:open-menu"); it != items_.end())
            app_indicator_set_secondary_activate_target(indicator_, it->second.widget);
        set_tooltip(definition_.tooltip);
        return {};
    }

    void set_checked(const std::string& id, bool checked) override {
        auto it = items_.find(id);
        if (it == items_.end() || !GTK_IS_CHECK_MENU_ITEM(it->second.widget)) return;
        // Setting the mark from code fires "activate": keep it from reaching the click handler.
        g_signal_handler_block(it->second.widget, it->second.handler);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(it->second.widget), checked);
        g_signal_handler_unblock(it->second.widget, it->second.handler);
    }

    void set_text(const std::string& id, const std::string& text) override {
        if (auto it = items_.find(id); it != items_.end())
            gtk_menu_item_set_label(GTK_MENU_ITEM(it->second.widget), text.c_str());
    }

    void set_tooltip(const std::string& text) override {
        if (indicator_ != nullptr) app_indicator_set_title(indicator_, text.c_str());
    }

private:
    struct Entry {
        GtkWidget* widget;
        gulong handler;
    };

    GtkWidget* build_menu(const MenuNode& node) {
        GtkWidget* menu = gtk_menu_new();
        for (const MenuNode& child : node.children) {
            GtkWidget* widget = nullptr;
            gulong handler = 0;
            switch (child.kind) {
                case MenuNode::Kind::Separator: widget = gtk_separator_menu_item_new(); break;
                case MenuNode::Kind::Submenu:
                    widget = gtk_menu_item_new_with_label(child.label.c_str());
                    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build_menu(child));
                    break;
                case MenuNode::Kind::Check:
                    widget = gtk_check_menu_item_new_with_label(child.label.c_str());
                    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), child.checked);
                    break;
                case MenuNode::Kind::Item: widget = gtk_menu_item_new_with_label(child.label.c_str()); break;
            }
            if (child.kind == MenuNode::Kind::Item || child.kind == MenuNode::Kind::Check) {
                g_object_set_data_full(G_OBJECT(widget), "mizzlet-id", g_strdup(child.id.c_str()), g_free);
                handler = g_signal_connect(widget, "activate", G_CALLBACK(&IndicatorPort::on_activate), this);
                if (!child.accelerator.empty()) show_accelerator(widget, child.accelerator);
            }
            gtk_widget_set_sensitive(widget, child.enabled);
            gtk_widget_set_visible(widget, child.visible);
            if (!child.id.empty()) items_[child.id] = Entry{widget, handler};
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
        }
        gtk_widget_show(menu);
        return menu;
    }

    // The menu host draws the combination from the item's "shortcut" property, which the
    // indicator's menu export takes from an accelerator closure on the item; an accel label's
    // own key is not exported. The group is attached to no window, so the combination is only
    // shown: the global shortcut is what acts.
    void show_accelerator(GtkWidget* widget, const std::string& accelerator) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(gtk_accelerator_text(accelerator).c_str(), &key, &mods);
        if (key == 0) return;
        if (accel_group_ == nullptr) accel_group_ = gtk_accel_group_new();
        gtk_widget_add_accelerator(widget, "activate", accel_group_, key, mods, GTK_ACCEL_VISIBLE);
    }

    static void on_activate(GtkMenuItem* widget, gpointer data) {
        // A menu host may send a click for an item it shows disabled.
        if (!gtk_widget_is_sensitive(GTK_WIDGET(widget))) return;
        auto* self = static_cast<IndicatorPort*>(data);
        const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "mizzlet-id"));
        if (id == nullptr) return;
        if (self->definition_.on_menu_event) self->definition_.on_menu_event(id);
    }

    TrayIconDefinition definition_;
    AppIndicator* indicator_ = nullptr;
    GtkAccelGroup* accel_group_ = nullptr;  // lives as long as the menu
    std::map<std::string, Entry> items_;
};

}  // namespace

Result<std::shared_ptr<TrayPort>> create_tray_indicator(TrayIconDefinition definition,
                                                        const std::filesystem::path& icon_dir) {
    auto port = std::make_shared<IndicatorPort>(std::move(definition));
    if (auto built = port->build(icon_dir); !built) return std::unexpected(built.error());
    return std::static_pointer_cast<TrayPort>(port);
}

}  // namespace mizzlet::shell
