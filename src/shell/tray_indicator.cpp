#include "shell/tray_indicator.hpp"

#include <map>

#include <cairo.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

namespace mizzlet::shell {

namespace {

// The icon: a dark-blue keyboard key shaped as a cat's head with golden ears, 128 x 128 RGBA.
bool write_tray_icon(const std::filesystem::path& file) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 128, 128);
    cairo_t* cr = cairo_create(surface);
    // Ears.
    cairo_set_source_rgb(cr, 0.96, 0.75, 0.22);
    for (double side : {-1.0, 1.0}) {
        cairo_move_to(cr, 64 + side * 50, 58);
        cairo_line_to(cr, 64 + side * 44, 8);
        cairo_line_to(cr, 64 + side * 14, 34);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
    // The key cap as the head.
    const double x = 12, y = 28, w = 104, h = 88, r = 22;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, G_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, G_PI / 2, G_PI);
    cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.11, 0.20, 0.42);
    cairo_fill(cr);
    // Eyes.
    cairo_set_source_rgb(cr, 0.96, 0.75, 0.22);
    for (double side : {-1.0, 1.0}) {
        cairo_arc(cr, 64 + side * 20, 70, 7, 0, 2 * G_PI);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    bool ok = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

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
        bool have_icon = write_tray_icon(icon);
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
        if (auto it = items_.find(id); it != items_.end()) gtk_menu_item_set_label(GTK_MENU_ITEM(it->second.widget), text.c_str());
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
                if (!child.accelerator.empty()) {
                    // Only a label: the combination itself acts as a global shortcut.
                    GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
                    guint key = 0;
                    GdkModifierType mods{};
                    gtk_accelerator_parse(gtk_accelerator_text(child.accelerator).c_str(), &key, &mods);
                    if (GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
                }
            }
            gtk_widget_set_sensitive(widget, child.enabled);
            gtk_widget_set_visible(widget, child.visible);
            if (!child.id.empty()) items_[child.id] = Entry{widget, handler};
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
        }
        gtk_widget_show(menu);
        return menu;
    }

    static void on_activate(GtkMenuItem* widget, gpointer data) {
        auto* self = static_cast<IndicatorPort*>(data);
        const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "mizzlet-id"));
        if (id == nullptr) return;
        if (self->definition_.on_menu_event) self->definition_.on_menu_event(id);
    }

    TrayIconDefinition definition_;
    AppIndicator* indicator_ = nullptr;
    std::map<std::string, Entry> items_;
};

}  // namespace

Result<std::shared_ptr<TrayPort>> create_tray_indicator(TrayIconDefinition definition, const std::filesystem::path& icon_dir) {
    auto port = std::make_shared<IndicatorPort>(std::move(definition));
    if (auto built = port->build(icon_dir); !built) return std::unexpected(built.error());
    return std::static_pointer_cast<TrayPort>(port);
}

}  // namespace mizzlet::shell
