#include "shell/gtk/gtk_window.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/text.hpp"

namespace mizzlet::shell {

Monitor monitor_record(GdkMonitor* monitor) {
    // GDK reports application (logical) pixels; the record carries physical ones.
    const double scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    GdkRectangle geometry{}, work{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    if (work.width <= 0 || work.height <= 0) work = geometry;
    auto pos = [&](int x, int y) {
        return PhysicalPosition{static_cast<std::int32_t>(x * scale), static_cast<std::int32_t>(y * scale)};
    };
    auto size = [&](int w, int h) {
        return PhysicalSize{static_cast<std::uint32_t>(std::max(0, w) * scale),
                            static_cast<std::uint32_t>(std::max(0, h) * scale)};
    };
    const char* model = gdk_monitor_get_model(monitor);
    return Monitor{model ? model : "",  pos(geometry.x, geometry.y),   size(geometry.width, geometry.height),
                   pos(work.x, work.y), size(work.width, work.height), scale};
}

std::string current_theme() {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) return "light";
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
    bool dark = prefer_dark || (name != nullptr && common::to_lower_utf8(name).find("dark") != std::string::npos);
    g_free(name);
    return dark ? "dark" : "light";
}

Result<void> GtkWindowHandle::show() {
    return on_window([](GtkWindowHandle& w) -> Result<void> {
        if (w.must_wait_for_page()) {
            if (w.pending_show == Pending::None) w.pending_show = Pending::Show;
            return {};
        }
        gtk_widget_show_all(w.widget);
        return {};
    });
}

Result<void> GtkWindowHandle::hide() {
    return on_window([](GtkWindowHandle& w) -> Result<void> {
        w.pending_show = Pending::None;
        gtk_widget_hide(w.widget);
        return {};
    });
}

Result<void> GtkWindowHandle::close() {
    return on_window([](GtkWindowHandle& w) -> Result<void> {
        gtk_window_close(GTK_WINDOW(w.widget));
        return {};
    });
}

Result<void> GtkWindowHandle::set_focus() {
    return on_window([](GtkWindowHandle& w) -> Result<void> {
        if (w.must_wait_for_page()) {
            w.pending_show = Pending::Present;
            return {};
        }
        gtk_window_present(GTK_WINDOW(w.widget));
        return {};
    });
}

Result<void> GtkWindowHandle::unminimize() {
    return on_window([](GtkWindowHandle& w) -> Result<void> {
        gtk_window_deiconify(GTK_WINDOW(w.widget));
        return {};
    });
}

Result<LogicalSize> GtkWindowHandle::fitted_size(LogicalSize size) {
    return on_window([size](GtkWindowHandle& w) -> Result<LogicalSize> {
        if (!(size.width >= 1 && size.height >= 1)) return std::unexpected(std::string("invalid window size"));
        GdkDisplay* display = gtk_widget_get_display(w.widget);
        GdkWindow* window = gtk_widget_get_window(w.widget);
        GdkMonitor* monitor = window ? gdk_display_get_monitor_at_window(display, window) : nullptr;
        if (!monitor) monitor = gdk_display_get_primary_monitor(display);
        if (!monitor) monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) return size;
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        return LogicalSize{std::min(size.width, std::max(1.0, double(area.width))),
                           std::min(size.height, std::max(1.0, double(area.height)))};
    });
}

Result<void> GtkWindowHandle::set_size(LogicalSize asked) {
    auto got = fit_size(asked);
    if (!got) return std::unexpected(got.error());
    return {};
}

Result<LogicalSize> GtkWindowHandle::fit_size(LogicalSize asked) {
    auto fitted = fitted_size(asked);
    if (!fitted) return fitted;
    return on_window([size = *fitted](GtkWindowHandle& w) -> Result<LogicalSize> {
        int width = static_cast<int>(std::lround(size.width));
        int height = static_cast<int>(std::lround(size.height));
        // A window the user may not resize takes exactly its size request.
        if (!w.resizable) gtk_widget_set_size_request(w.widget, width, height);
        gtk_window_resize(GTK_WINDOW(w.widget), width, height);
        return size;
    });
}

Result<void> GtkWindowHandle::set_position(LogicalPosition position) {
    return on_window([position](GtkWindowHandle& w) -> Result<void> {
        if (!std::isfinite(position.x) || !std::isfinite(position.y))
            return std::unexpected(std::string("invalid window position"));
        gtk_window_move(GTK_WINDOW(w.widget), static_cast<int>(std::lround(position.x)),
                        static_cast<int>(std::lround(position.y)));
        return {};
    });
}

Result<void> GtkWindowHandle::start_dragging() {
    return on_window([](GtkWindowHandle& w) -> Result<void> {
        GdkDisplay* display = gtk_widget_get_display(w.widget);
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (pointer == nullptr) return std::unexpected(std::string("no pointer device"));
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(GTK_WINDOW(w.widget), GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
        return {};
    });
}

Result<void> GtkWindowHandle::set_ignore_cursor_events(bool ignore) {
    return on_window([ignore](GtkWindowHandle& w) -> Result<void> {
        gtk_widget_realize(w.widget);
        GdkWindow* gdk_window = gtk_widget_get_window(w.widget);
        if (gdk_window == nullptr) return std::unexpected(std::string("window not realized"));
        if (ignore) {
            // An empty input shape lets every click through to what lies below.
            cairo_region_t* empty = cairo_region_create();
            gdk_window_input_shape_combine_region(gdk_window, empty, 0, 0);
            cairo_region_destroy(empty);
        } else {
            gdk_window_input_shape_combine_region(gdk_window, nullptr, 0, 0);
        }
        return {};
    });
}

Result<void> GtkWindowHandle::set_always_on_top(bool on_top) {
    return on_window([on_top](GtkWindowHandle& w) -> Result<void> {
        gtk_window_set_keep_above(GTK_WINDOW(w.widget), on_top);
        return {};
    });
}

Result<void> GtkWindowHandle::set_always_on_bottom(bool on_bottom) {
    return on_window([on_bottom](GtkWindowHandle& w) -> Result<void> {
        gtk_window_set_keep_below(GTK_WINDOW(w.widget), on_bottom);
        return {};
    });
}

Result<PhysicalPosition> GtkWindowHandle::outer_position() {
    return on_window([](GtkWindowHandle& w) -> Result<PhysicalPosition> {
        auto frame = w.frame();
        int s = gtk_widget_get_scale_factor(w.widget);
        return PhysicalPosition{frame.x * s, frame.y * s};
    });
}

Result<PhysicalSize> GtkWindowHandle::outer_size() {
    return on_window([](GtkWindowHandle& w) -> Result<PhysicalSize> {
        auto frame = w.frame();
        auto s = static_cast<std::uint32_t>(gtk_widget_get_scale_factor(w.widget));
        return PhysicalSize{static_cast<std::uint32_t>(frame.width) * s, static_cast<std::uint32_t>(frame.height) * s};
    });
}

Result<PhysicalSize> GtkWindowHandle::inner_size() {
    return on_window([](GtkWindowHandle& w) -> Result<PhysicalSize> {
        int width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(w.widget), &width, &height);
        auto s = static_cast<std::uint32_t>(gtk_widget_get_scale_factor(w.widget));
        return PhysicalSize{static_cast<std::uint32_t>(width) * s, static_cast<std::uint32_t>(height) * s};
    });
}

Result<double> GtkWindowHandle::scale_factor() {
    return on_window([](GtkWindowHandle& w) -> Result<double> { return gtk_widget_get_scale_factor(w.widget); });
}

Result<bool> GtkWindowHandle::is_visible() {
    return on_window([](GtkWindowHandle& w) -> Result<bool> { return gtk_widget_get_visible(w.widget) != 0; });
}

Result<bool> GtkWindowHandle::is_minimized() {
    return on_window([](GtkWindowHandle& w) -> Result<bool> {
        GdkWindow* g = gtk_widget_get_window(w.widget);
        return g != nullptr && (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
}

Result<std::optional<Monitor>> GtkWindowHandle::current_monitor() {
    return on_window([](GtkWindowHandle& w) -> Result<std::optional<Monitor>> {
        gtk_widget_realize(w.widget);
        GdkDisplay* display = gtk_widget_get_display(w.widget);
        GdkWindow* g = gtk_widget_get_window(w.widget);
        GdkMonitor* m = g ? gdk_display_get_monitor_at_window(display, g) : nullptr;
        if (m == nullptr) return std::optional<Monitor>{};
        return std::optional<Monitor>{monitor_record(m)};
    });
}

Result<std::optional<Monitor>> GtkWindowHandle::primary_monitor() {
    return on_window([](GtkWindowHandle& w) -> Result<std::optional<Monitor>> {
        GdkDisplay* display = gtk_widget_get_display(w.widget);
        GdkMonitor* m = gdk_display_get_primary_monitor(display);
        if (m == nullptr && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
        if (m == nullptr) return std::optional<Monitor>{};
        return std::optional<Monitor>{monitor_record(m)};
    });
}

void GtkWindowHandle::add_event_listener(std::function<void(WindowEvent)> listener) {
    (void)on_window([&listener](GtkWindowHandle& w) -> Result<void> {
        w.listeners.push_back(std::move(listener));
        return {};
    });
}

Result<std::vector<Monitor>> GtkWindowHandle::available_monitors() {
    return on_window([](GtkWindowHandle& w) -> Result<std::vector<Monitor>> {
        GdkDisplay* display = gtk_widget_get_display(w.widget);
        std::vector<Monitor> all;
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
            all.push_back(monitor_record(gdk_display_get_monitor(display, i)));
        return all;
    });
}

Result<void> GtkWindowHandle::center() {
    return on_window([](GtkWindowHandle& w) -> Result<void> {
        gtk_window_set_position(GTK_WINDOW(w.widget), GTK_WIN_POS_CENTER_ALWAYS);
        gtk_window_set_position(GTK_WINDOW(w.widget), GTK_WIN_POS_NONE);
        return {};
    });
}

GdkRectangle GtkWindowHandle::frame() const {
    GdkRectangle rect{};
    GdkWindow* g = gtk_widget_get_window(widget);
    if (g != nullptr) {
        gdk_window_get_frame_extents(g, &rect);
    } else {
        gtk_window_get_position(GTK_WINDOW(widget), &rect.x, &rect.y);
        gtk_window_get_size(GTK_WINDOW(widget), &rect.width, &rect.height);
    }
    return rect;
}

void GtkWindowHandle::release() {
    app = nullptr;
    if (view != nullptr) g_signal_handlers_disconnect_by_data(view, this);
    if (content != nullptr) {
        g_signal_handlers_disconnect_by_data(content, this);
        webkit_user_content_manager_unregister_script_message_handler(content, "mizzlet");
    }
    GtkWidget* gone = std::exchange(widget, nullptr);
    view = nullptr;
    content = nullptr;
    if (gone != nullptr) {
        g_signal_handlers_disconnect_by_data(gone, this);
        gtk_widget_destroy(gone);
    }
}

}  // namespace mizzlet::shell
