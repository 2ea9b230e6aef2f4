#include "shell/gtk_app.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/json.hpp"
#include "common/paths.hpp"
#include "common/process.hpp"
#include "common/text.hpp"
#include "config/page_set.hpp"
#include "config/permissions.hpp"
#include "shell/command_args.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/page_interface_script.hpp"
#include "shell/page_message.hpp"
#include "shell/program_icon.hpp"
#include "shell/scheme.hpp"

namespace mizzlet::shell {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

class GtkAppImpl;

// Queues work on the GTK main loop; callable from any thread.
void post_to_main(std::function<void()> work) {
    auto* boxed = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The main thread as the app and its window handles reach it. A window handle keeps only this
// of its app, so a handle kept after the app has gone answers with an error instead of
// reaching freed state.
struct MainThread {
    std::thread::id id = std::this_thread::get_id();

    bool here() const { return std::this_thread::get_id() == id; }
    void post_or_run(std::function<void()> work) const {
        if (here()) work();
        else post_to_main(std::move(work));
    }
    template <typename F>
    auto run(F&& work) const {
        return run_posted_and_wait(here(), &post_to_main, std::forward<F>(work));
    }
};

void report(const std::string& line) { std::fprintf(stderr, "[mizzlet] %s\n", line.c_str()); }

constexpr std::size_t kWebProcessReloadsPerMinute = 3;
constexpr char kWebProcessFailurePage[] =
    "<!doctype html><meta charset=\"utf-8\"><body style=\"margin:0;padding:12px;font:14px sans-serif;"
    "background:#fffdf7;color:#4e2f1d\">页面进程多次异常退出，请重新启动 Mizzlet。</body>";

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
    return Monitor{model ? model : "",          pos(geometry.x, geometry.y), size(geometry.width, geometry.height),
                   pos(work.x, work.y),         size(work.width, work.height), scale};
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

ordered_json monitor_json(const std::optional<Monitor>& m) {
    if (!m) return nullptr;
    return ordered_json{{"name", m->name},
                        {"scaleFactor", m->scale_factor},
                        {"position", {{"x", m->position.x}, {"y", m->position.y}}},
                        {"size", {{"width", m->size.width}, {"height", m->size.height}}},
                        {"workArea",
                         {{"position", {{"x", m->work_area_position.x}, {"y", m->work_area_position.y}}},
                          {"size", {{"width", m->work_area_size.width}, {"height", m->work_area_size.height}}}}}};
}

class GtkWindowHandle final : public Window {
public:
    GtkWindowHandle(GtkAppImpl& owner, MainThread main, std::string label)
        : app(&owner), main_(main), label_(std::move(label)) {}

    const std::string& label() const override { return label_; }

    Result<void> show() override {
        return on_window([](GtkWindowHandle& w) -> Result<void> {
            gtk_widget_show_all(w.widget);
            return {};
        });
    }
    Result<void> hide() override {
        return on_window([](GtkWindowHandle& w) -> Result<void> {
            gtk_widget_hide(w.widget);
            return {};
        });
    }
    Result<void> close() override {
        return on_window([](GtkWindowHandle& w) -> Result<void> {
            gtk_window_close(GTK_WINDOW(w.widget));
            return {};
        });
    }
    Result<void> set_focus() override {
        return on_window([](GtkWindowHandle& w) -> Result<void> {
            gtk_window_present(GTK_WINDOW(w.widget));
            return {};
        });
    }
    Result<void> unminimize() override {
        return on_window([](GtkWindowHandle& w) -> Result<void> {
            gtk_window_deiconify(GTK_WINDOW(w.widget));
            return {};
        });
    }
    Result<void> center() override;
    // No window is made larger than the work area of its monitor, whoever asks: a page asking
    // for 30000 x 30000 would have the web process allocate gigabytes for its backing.
    Result<LogicalSize> fitted_size(LogicalSize size) {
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
    Result<void> set_size(LogicalSize asked) override {
        auto got = fit_size(asked);
        if (!got) return std::unexpected(got.error());
        return {};
    }
    // Sizes the window to `asked` fitted to the work area; the size it got.
    Result<LogicalSize> fit_size(LogicalSize asked) {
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
    Result<void> set_position(LogicalPosition position) override {
        return on_window([position](GtkWindowHandle& w) -> Result<void> {
            if (!std::isfinite(position.x) || !std::isfinite(position.y))
                return std::unexpected(std::string("invalid window position"));
            gtk_window_move(GTK_WINDOW(w.widget), static_cast<int>(std::lround(position.x)),
                            static_cast<int>(std::lround(position.y)));
            return {};
        });
    }
    Result<void> start_dragging() override {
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
    Result<void> set_ignore_cursor_events(bool ignore) override {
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
    Result<void> set_always_on_top(bool on_top) override {
        return on_window([on_top](GtkWindowHandle& w) -> Result<void> {
            gtk_window_set_keep_above(GTK_WINDOW(w.widget), on_top);
            return {};
        });
    }
    Result<void> set_always_on_bottom(bool on_bottom) override {
        return on_window([on_bottom](GtkWindowHandle& w) -> Result<void> {
            gtk_window_set_keep_below(GTK_WINDOW(w.widget), on_bottom);
            return {};
        });
    }

    Result<PhysicalPosition> outer_position() override {
        return on_window([](GtkWindowHandle& w) -> Result<PhysicalPosition> {
            auto frame = w.frame();
            int s = gtk_widget_get_scale_factor(w.widget);
            return PhysicalPosition{frame.x * s, frame.y * s};
        });
    }
    Result<PhysicalSize> outer_size() override {
        return on_window([](GtkWindowHandle& w) -> Result<PhysicalSize> {
            auto frame = w.frame();
            auto s = static_cast<std::uint32_t>(gtk_widget_get_scale_factor(w.widget));
            return PhysicalSize{static_cast<std::uint32_t>(frame.width) * s, static_cast<std::uint32_t>(frame.height) * s};
        });
    }
    Result<PhysicalSize> inner_size() override {
        return on_window([](GtkWindowHandle& w) -> Result<PhysicalSize> {
            int width = 0, height = 0;
            gtk_window_get_size(GTK_WINDOW(w.widget), &width, &height);
            auto s = static_cast<std::uint32_t>(gtk_widget_get_scale_factor(w.widget));
            return PhysicalSize{static_cast<std::uint32_t>(width) * s, static_cast<std::uint32_t>(height) * s};
        });
    }
    Result<double> scale_factor() override {
        return on_window([](GtkWindowHandle& w) -> Result<double> { return gtk_widget_get_scale_factor(w.widget); });
    }
    Result<bool> is_visible() override {
        return on_window([](GtkWindowHandle& w) -> Result<bool> { return gtk_widget_get_visible(w.widget) != 0; });
    }
    Result<bool> is_minimized() override {
        return on_window([](GtkWindowHandle& w) -> Result<bool> {
            GdkWindow* g = gtk_widget_get_window(w.widget);
            return g != nullptr && (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED) != 0;
        });
    }
    Result<std::optional<Monitor>> current_monitor() override {
        return on_window([](GtkWindowHandle& w) -> Result<std::optional<Monitor>> {
            gtk_widget_realize(w.widget);
            GdkDisplay* display = gtk_widget_get_display(w.widget);
            GdkWindow* g = gtk_widget_get_window(w.widget);
            GdkMonitor* m = g ? gdk_display_get_monitor_at_window(display, g) : nullptr;
            if (m == nullptr) return std::optional<Monitor>{};
            return std::optional<Monitor>{monitor_record(m)};
        });
    }
    Result<std::optional<Monitor>> primary_monitor() override {
        return on_window([](GtkWindowHandle& w) -> Result<std::optional<Monitor>> {
            GdkDisplay* display = gtk_widget_get_display(w.widget);
            GdkMonitor* m = gdk_display_get_primary_monitor(display);
            if (m == nullptr && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
            if (m == nullptr) return std::optional<Monitor>{};
            return std::optional<Monitor>{monitor_record(m)};
        });
    }
    void add_event_listener(std::function<void(WindowEvent)> listener) override {
        (void)on_window([&listener](GtkWindowHandle& w) -> Result<void> {
            w.listeners.push_back(std::move(listener));
            return {};
        });
    }
    Result<std::vector<Monitor>> available_monitors() override {
        return on_window([](GtkWindowHandle& w) -> Result<std::vector<Monitor>> {
            GdkDisplay* display = gtk_widget_get_display(w.widget);
            std::vector<Monitor> all;
            for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
                all.push_back(monitor_record(gdk_display_get_monitor(display, i)));
            return all;
        });
    }

    // Main-thread state. `app` is cleared when the app ends; the signal callbacks that use it
    // are disconnected then.
    GtkAppImpl* app;
    GtkWidget* widget = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;  // the view's
    bool resizable = true;
    GdkRectangle last_configure{-1, -1, -1, -1};
    std::vector<std::int64_t> web_process_ends_ms;  // monotonic, the last minute's
    std::vector<std::function<void(WindowEvent)>> listeners;

    GdkRectangle frame() const {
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

    // The app ends: no signal reaches it any more, and the window goes.
    void release() {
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

private:
    template <typename F>
    auto on_window(F body) -> std::invoke_result_t<F, GtkWindowHandle&> {
        using R = std::invoke_result_t<F, GtkWindowHandle&>;
        return main_.run([this, &body]() -> R {
            if (widget == nullptr) return std::unexpected(fmt::format("window `{}` is closed", label_));
            return body(*this);
        });
    }

    MainThread main_;
    std::string label_;
};

Result<void> GtkWindowHandle::center() {
    return on_window([](GtkWindowHandle& w) -> Result<void> {
        gtk_window_set_position(GTK_WINDOW(w.widget), GTK_WIN_POS_CENTER_ALWAYS);
        gtk_window_set_position(GTK_WINDOW(w.widget), GTK_WIN_POS_NONE);
        return {};
    });
}

class GtkAppImpl final : public App, public std::enable_shared_from_this<GtkAppImpl> {
public:
    GtkAppImpl(config::AppContext context, ShellHooks hooks) : context_(std::move(context)), hooks_(std::move(hooks)) {}

    // Main thread. Nothing of this app runs after it: its signals are disconnected, its windows
    // destroyed, and the work it queued finds it gone (see `alive`).
    ~GtkAppImpl() override {
        if (GtkSettings* settings = gtk_settings_get_default()) g_signal_handlers_disconnect_by_data(settings, this);
        for (auto& [label, window] : snapshot_windows()) window->release();
        std::lock_guard lock(windows_mutex_);
        windows_.clear();
    }

    Result<void> init() {
        GObjectPtr<WebKitWebsiteDataManager> manager;
        if (auto base = common::base_folders()) {
            // Local storage persists between runs in the data folder; what can be fetched again
            // goes to the cache folder.
            auto data = common::app_data_dir(*base) / "webview" / "data";
            auto cache = common::app_cache_dir(*base) / "webview";
            manager.reset(webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                          "base-cache-directory", cache.c_str(), nullptr));
        } else {
            manager.reset(webkit_website_data_manager_new_ephemeral());
        }
        web_context_.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
        if (!web_context_) return std::unexpected(std::string("no web view available"));
        const std::string scheme(kAppScheme);
        // The handler is given the page set, which lives as long as the process, not the app: a
        // request still under way when the app ends finds nothing freed.
        webkit_web_context_register_uri_scheme(web_context_.get(), scheme.c_str(), &GtkAppImpl::on_scheme_request,
                                               const_cast<config::EmbeddedPageSet*>(context_.pages), nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
        if (GtkSettings* settings = gtk_settings_get_default()) {
            g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(&GtkAppImpl::on_theme_changed), this);
            g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                             G_CALLBACK(&GtkAppImpl::on_theme_changed), this);
        }
        // Every window, the file choosers of the platform layer too, carries the program icon.
        if (auto icon = program_icon_pixbuf()) gtk_window_set_default_icon(icon.get());
        return {};
    }

    const config::AppContext& context() const override { return context_; }

    std::optional<std::filesystem::path> app_data_dir() const override {
        auto base = common::base_folders();
        if (!base) return std::nullopt;
        return common::app_data_dir(*base);
    }

    std::shared_ptr<Window> get_window(std::string_view label) override { return find_window(label); }

    Result<std::shared_ptr<Window>> create_window(const config::WindowDefinition& definition) override {
        return run_main([&]() -> Result<std::shared_ptr<Window>> { return build_window(definition); });
    }

    Result<void> emit(std::string_view event, const ordered_json& payload) override {
        main_.post_or_run([alive = alive(), script = dispatch_script(event, payload)] {
            if (auto self = alive.lock())
                for (const auto& [label, window] : self->snapshot_windows()) evaluate(*window, script);
        });
        return {};
    }

    Result<void> emit_to(std::string_view label, std::string_view event, const ordered_json& payload) override {
        evaluate_later(main_, alive(), std::string(label), dispatch_script(event, payload));
        return {};
    }

    void post_main(std::function<void()> work) override { post_to_main(std::move(work)); }

    bool on_main_thread() const override { return main_.here(); }

    void request_exit(int code) override {
        exit_code_.store(code);
        // Only this app's loop: a request left queued when the app has gone ends nothing.
        post_main([alive = alive()] {
            if (!alive.expired() && gtk_main_level() > 0) gtk_main_quit();
        });
    }

    Result<void> restart() override {
        std::vector<std::string> args = hooks_.restart_command;
        if (args.empty()) {
            // The same executable with this process's own arguments.
            args = common::process_arguments();
            if (args.empty()) args.emplace_back();
            args[0] = common::executable_path().value_or("/proc/self/exe").string();
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // An argument vector, never a shell; the child inherits no descriptor but the standard three.
        GError* error = nullptr;
        gchar** env = g_environ_setenv(g_get_environ(), kRestartedVariable, "1", TRUE);
        const bool spawned = g_spawn_async(nullptr, argv.data(), env, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error);
        g_strfreev(env);
        if (!spawned) {
            std::string text = fmt::format("restart failed: {}", error != nullptr ? error->message : "unknown error");
            g_clear_error(&error);
            report(text);
            return std::unexpected(text);
        }
        request_exit(0);
        return {};
    }

    Runtime& runtime() override {
        std::call_once(runtime_once_, [this] { runtime_ = std::make_unique<Runtime>(); });
        return *runtime_;
    }

    int exit_code() const { return exit_code_.load(); }

private:
    // What the app's queued work holds of it: locked on the main thread only, so the app is
    // never released on another.
    std::weak_ptr<GtkAppImpl> alive() { return weak_from_this(); }

    std::shared_ptr<GtkWindowHandle> find_window(std::string_view label) {
        std::lock_guard lock(windows_mutex_);
        auto it = windows_.find(label);
        return it == windows_.end() ? nullptr : it->second;
    }

public:
    std::vector<std::pair<std::string, std::shared_ptr<GtkWindowHandle>>> snapshot_windows() {
        std::lock_guard lock(windows_mutex_);
        return {windows_.begin(), windows_.end()};
    }

private:

    void window_event(GtkWindowHandle& window, WindowEvent event) {
        if (hooks_.on_window_event) hooks_.on_window_event(*this, window, event);
        // A copy: a listener may add another, or hide the window and so cause a new event.
        auto listeners = window.listeners;
        for (const auto& listener : listeners) listener(event);
    }

    static std::string dispatch_script(std::string_view event, const ordered_json& payload) {
        return fmt::format("window.__MIZZLET_INTERNAL__&&window.__MIZZLET_INTERNAL__.dispatch({},{});",
                           common::dump_compact(json(std::string(event))), common::dump_compact(payload));
    }

    static void evaluate(GtkWindowHandle& window, const std::string& script) {
        if (window.view == nullptr) return;
        webkit_web_view_evaluate_javascript(window.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }

    // Runs `script` in the page of window `label` on the main thread, if the app and the window
    // are still there then. From any thread: it touches nothing of the app before that.
    static void evaluate_later(const MainThread& main, std::weak_ptr<GtkAppImpl> alive, std::string label,
                               std::string script) {
        main.post_or_run([alive = std::move(alive), label = std::move(label), script = std::move(script)] {
            if (auto self = alive.lock())
                if (auto window = self->find_window(label)) evaluate(*window, script);
        });
    }

    Result<std::shared_ptr<Window>> build_window(const config::WindowDefinition& d) {
        if (find_window(d.label)) return std::unexpected(fmt::format("a window labelled `{}` already exists", d.label));
        auto handle = std::make_shared<GtkWindowHandle>(*this, main_, d.label);
        GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* window = GTK_WINDOW(widget);
        handle->widget = widget;
        handle->resizable = d.resizable;
        gtk_window_set_title(window, d.title.c_str());
        gtk_window_set_decorated(window, d.decorations);
        gtk_window_set_resizable(window, d.resizable);
        gtk_window_set_default_size(window, static_cast<int>(std::lround(d.width)), static_cast<int>(std::lround(d.height)));
        if (!d.resizable)
            gtk_widget_set_size_request(widget, static_cast<int>(std::lround(d.width)),
                                        static_cast<int>(std::lround(d.height)));
        if (d.min_width || d.min_height) {
            GdkGeometry hints{};
            hints.min_width = static_cast<int>(std::lround(d.min_width.value_or(0)));
            hints.min_height = static_cast<int>(std::lround(d.min_height.value_or(0)));
            gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
        }
        gtk_window_set_keep_above(window, d.always_on_top);
        gtk_window_set_keep_below(window, d.always_on_bottom);
        // No taskbar button and no pager entry for the pet and the widgets.
        gtk_window_set_skip_taskbar_hint(window, d.skip_taskbar);
        gtk_window_set_skip_pager_hint(window, d.skip_taskbar);
        // Showing the pet must not take the focus from the window the user works in.
        gtk_window_set_focus_on_map(window, d.focus);
        gtk_window_set_accept_focus(window, d.focusable);
        if (d.transparent) {
            // An RGBA visual lets what the page leaves transparent show the desktop beneath.
            if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
                gtk_widget_set_visual(widget, visual);
            gtk_widget_set_app_paintable(widget, TRUE);
        }
        if (d.x && d.y) {
            gtk_window_move(window, static_cast<int>(std::lround(*d.x)), static_cast<int>(std::lround(*d.y)));
        } else if (d.center) {
            gtk_window_set_position(window, GTK_WIN_POS_CENTER);
        }

        GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
        std::string label_script = fmt::format("Object.defineProperty(window,'__MIZZLET_LABEL__',{{value:{}}});",
                                               common::dump_compact(json(d.label)));
        for (const std::string& source : {label_script, std::string(kPageInterfaceScript)}) {
            WebKitUserScript* script =
                webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(content.get(), script);
            webkit_user_script_unref(script);
        }
        g_signal_connect(content.get(), "script-message-received::mizzlet", G_CALLBACK(&GtkAppImpl::on_script_message),
                         handle.get());
        webkit_user_content_manager_register_script_message_handler(content.get(), "mizzlet");

        auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                                  "user-content-manager", content.get(), nullptr));
        handle->view = view;
        handle->content = content.get();  // the view holds it from here on
        WebKitSettings* settings = webkit_web_view_get_settings(view);
        webkit_settings_set_enable_webgl(settings, TRUE);
        webkit_settings_set_enable_developer_extras(settings, g_getenv("MIZZLET_DEVTOOLS") != nullptr);
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, g_getenv("MIZZLET_CONSOLE") != nullptr);
        if (d.transparent) {
            GdkRGBA clear{0, 0, 0, 0};
            webkit_web_view_set_background_color(view, &clear);
        }
        g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkAppImpl::on_decide_policy), nullptr);
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(&GtkAppImpl::on_web_process_terminated), handle.get());
        gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));
        // A window that takes the focus gives it to its page, so keys reach the page at once.
        if (d.focus) gtk_widget_grab_focus(GTK_WIDGET(view));

        g_signal_connect(widget, "configure-event", G_CALLBACK(&GtkAppImpl::on_configure), handle.get());
        g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(&GtkAppImpl::on_scale_factor), handle.get());
        g_signal_connect(widget, "destroy", G_CALLBACK(&GtkAppImpl::on_destroy), handle.get());
        g_signal_connect(widget, "focus-in-event", G_CALLBACK(&GtkAppImpl::on_focus_in), handle.get());
        g_signal_connect(widget, "focus-out-event", G_CALLBACK(&GtkAppImpl::on_focus_out), handle.get());
        {
            std::lock_guard lock(windows_mutex_);
            windows_[d.label] = handle;
        }
        webkit_web_view_load_uri(view, app_page_url(d.url).c_str());
        if (d.visible) gtk_widget_show_all(widget);
        else gtk_widget_realize(widget);
        return std::static_pointer_cast<Window>(handle);
    }

    // --- callbacks (main thread) ------------------------------------------------------------

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
        const auto* pages = static_cast<const config::EmbeddedPageSet*>(data);
        const char* path = webkit_uri_scheme_request_get_path(request);
        std::optional<config::ServedPage> page;
        if (pages != nullptr) page = config::serve_page(*pages, path ? path : "/");
        if (!page) {
            GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page at %s", path ? path : "/");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        auto* bytes = new std::string(std::move(page->bytes));
        GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                                  [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
        GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
        GObjectPtr<WebKitURISchemeResponse> response(
            webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
        g_bytes_unref(body);
        webkit_uri_scheme_response_set_content_type(response.get(), std::string(page->content_type).c_str());
        webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
        webkit_uri_scheme_request_finish_with_response(request, response.get());
    }

    // A web process that died (Mesa's software renderer has been seen to) leaves a frozen page
    // whose calls never answer: the page is loaded again (its stored state brings the pet
    // back), a few times a minute at most; past that a plain notice takes its place.
    static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* handle = static_cast<GtkWindowHandle*>(data);
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // ended on purpose
        const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "went over its memory limit" : "crashed";
        const std::int64_t now = g_get_monotonic_time() / 1000;
        auto& ends = handle->web_process_ends_ms;
        std::erase_if(ends, [now](std::int64_t at) { return now - at > 60000; });
        ends.push_back(now);
        if (ends.size() <= kWebProcessReloadsPerMinute) {
            report(fmt::format("the web process of window `{}` {}: its page is loaded again", handle->label(), why));
            webkit_web_view_reload(view);
            return;
        }
        report(fmt::format("the web process of window `{}` {} {} times within a minute: not loaded again", handle->label(),
                           why, ends.size()));
        webkit_web_view_load_html(view, kWebProcessFailurePage, "mizzlet://localhost/");
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer) {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || uri == nullptr || !is_app_url(uri)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }

    // The edge between a page and the program: whatever a page posts, nothing thrown gets past
    // here into WebKit, which would end the process.
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* window = static_cast<GtkWindowHandle*>(data);
        if (window->app == nullptr) return;
        try {
            JSCValue* value = webkit_javascript_result_get_js_value(result);
            if (!jsc_value_is_string(value)) return drop_message(*window, "malformed page call: not a text");
            gchar* text = jsc_value_to_string(value);
            std::string message = text ? text : "";
            g_free(text);
            window->app->handle_message(*window, message);
        } catch (const nlohmann::json::exception& e) {
            drop_message(*window, fmt::format("page call failed: {}", e.what()));
        }
    }

    // A message that nobody waits for an answer to: one line for whoever looks at the log.
    static void drop_message(const GtkWindowHandle& window, std::string_view reason) {
        report(fmt::format("page message from window `{}` dropped: {}", window.label(), reason));
    }

    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
        auto* window = static_cast<GtkWindowHandle*>(data);
        GdkRectangle now{event->x, event->y, event->width, event->height};
        GdkRectangle before = window->last_configure;
        window->last_configure = now;
        if (before.x != now.x || before.y != now.y) {
            int s = gtk_widget_get_scale_factor(window->widget);
            window->app->emit_to(window->label(), "mizzlet://moved", ordered_json{{"x", now.x * s}, {"y", now.y * s}});
            window->app->window_event(*window, WindowEvent::Moved);
        }
        if (before.width != now.width || before.height != now.height)
            window->app->window_event(*window, WindowEvent::Resized);
        return FALSE;
    }

    static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
        auto* window = static_cast<GtkWindowHandle*>(data);
        window->app->window_event(*window, WindowEvent::Focused);
        return FALSE;
    }

    static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
        auto* window = static_cast<GtkWindowHandle*>(data);
        window->app->window_event(*window, WindowEvent::FocusLost);
        return FALSE;
    }

    static void on_scale_factor(GObject*, GParamSpec*, gpointer data) {
        auto* window = static_cast<GtkWindowHandle*>(data);
        window->app->window_event(*window, WindowEvent::ScaleFactorChanged);
    }

    static void on_destroy(GtkWidget*, gpointer data) {
        auto* window = static_cast<GtkWindowHandle*>(data);
        GtkAppImpl& app = *window->app;
        window->widget = nullptr;
        window->view = nullptr;
        window->content = nullptr;
        std::shared_ptr<GtkWindowHandle> keep;
        {
            std::lock_guard lock(app.windows_mutex_);
            auto it = app.windows_.find(window->label());
            if (it != app.windows_.end() && it->second.get() == window) {
                keep = it->second;  // outlive the hook below
                app.windows_.erase(it);
            }
        }
        app.window_event(*window, WindowEvent::Destroyed);
        window->listeners.clear();  // the window's last event
    }

    static void on_theme_changed(GObject*, GParamSpec*, gpointer data) {
        static_cast<GtkAppImpl*>(data)->emit("mizzlet://theme-changed", current_theme());
    }

    // --- page calls ---------------------------------------------------------------------------

    // Settles the page's promise number `id`; from any thread.
    Reply reply_for(const std::string& label, std::uint64_t id) {
        return Reply([main = main_, alive = alive(), label, id](bool ok, ReplyValue value) {
            evaluate_later(main, alive, label,
                           fmt::format("window.__MIZZLET_INTERNAL__&&window.__MIZZLET_INTERNAL__.settle({},{},{});", id,
                                       ok ? "true" : "false", common::dump_compact(value)));
        });
    }

    void handle_message(GtkWindowHandle& window, std::string_view text) {
        PageMessage message = read_page_message(text, hooks_.page_call_limit);
        if (!message.id) return drop_message(window, message.call ? "no call id" : message.call.error());
        Reply reply = reply_for(window.label(), *message.id);
        if (!message.call) return reply.reject(message.call.error());
        PageCall& call = *message.call;
        if (call.kind == PageCall::Kind::Invoke) {
            std::string name = call.name;
            bool taken = hooks_.on_command &&
                         hooks_.on_command(*this, CommandCall{std::move(call.name), std::move(call.args), false,
                                                              window.label(), reply});
            if (!taken) reply.reject(fmt::format("command {} not found", name));
            return;
        }
        const char* uri = window.view ? webkit_web_view_get_uri(window.view) : nullptr;
        bool local = uri != nullptr && is_app_url(uri);
        if (!config::page_operation_allowed(context_.permissions, window.label(), local, call.module, call.op))
            return reply.reject(fmt::format("{}.{} not allowed on window '{}'", call.module, call.op, window.label()));
        builtin(window, call.module, call.op,
                CommandCall{fmt::format("{}.{}", call.module, call.op), std::move(call.args), false, window.label(), reply});
    }

    template <typename T>
    static void answer(const Reply& reply, const Result<T>& result, auto to_json) {
        if (result) reply.resolve(to_json(*result));
        else reply.reject(result.error());
    }

    static void answer(const Reply& reply, const Result<void>& result) {
        if (result) reply.resolve(nullptr);
        else reply.reject(result.error());
    }

    // The shell's own operations. Their arguments are read as a command's are, with the same
    // error texts ("invalid args `x` for command `window.set_position`: ...").
    void builtin(GtkWindowHandle& w, std::string_view module, std::string_view op, const CommandCall& call) {
        const Reply& reply = call.reply;
        CommandArgs args(call);
        if (module == "event") {
            if (op == "listen" || op == "unlisten") return reply.resolve(nullptr);
            auto found = call.args.find("payload");
            ordered_json payload = found == call.args.end() ? json(nullptr) : *found;
            if (op == "emit") {
                auto event = args.text("event");
                if (!event) return reply.reject_value(event.error());
                return answer(reply, emit(*event, payload));
            }
            if (op == "emit_to") {
                auto target = args.text("target");
                if (!target) return reply.reject_value(target.error());
                auto event = args.text("event");
                if (!event) return reply.reject_value(event.error());
                return answer(reply, emit_to(*target, *event, payload));
            }
        } else if (module == "window") {
            auto physical_position = [](PhysicalPosition p) { return ordered_json{{"x", p.x}, {"y", p.y}}; };
            auto physical_size = [](PhysicalSize s) { return ordered_json{{"width", s.width}, {"height", s.height}}; };
            if (op == "outer_position" || op == "inner_position") return answer(reply, w.outer_position(), physical_position);
            if (op == "outer_size") return answer(reply, w.outer_size(), physical_size);
            if (op == "inner_size") return answer(reply, w.inner_size(), physical_size);
            if (op == "scale_factor") return answer(reply, w.scale_factor(), [](double s) { return ordered_json(s); });
            if (op == "is_visible") return answer(reply, w.is_visible(), [](bool v) { return ordered_json(v); });
            if (op == "theme") return reply.resolve(current_theme());
            if (op == "title") {
                const char* title = w.widget ? gtk_window_get_title(GTK_WINDOW(w.widget)) : nullptr;
                return reply.resolve(title ? title : "");
            }
            if (op == "current_monitor") return answer(reply, w.current_monitor(), monitor_json);
            if (op == "primary_monitor") return answer(reply, w.primary_monitor(), monitor_json);
            if (op == "available_monitors")
                return answer(reply, w.available_monitors(), [](const std::vector<Monitor>& all) {
                    ordered_json list = ordered_json::array();
                    for (const auto& m : all) list.push_back(monitor_json(m));
                    return list;
                });
            auto number_pair = [&](std::string_view first, std::string_view second) -> ArgResult<std::pair<double, double>> {
                auto a = args.number(first);
                if (!a) return std::unexpected(a.error());
                auto b = args.number(second);
                if (!b) return std::unexpected(b.error());
                return std::pair{*a, *b};
            };
            if (op == "set_position") {
                auto xy = number_pair("x", "y");
                if (!xy) return reply.reject_value(xy.error());
                return answer(reply, w.set_position({xy->first, xy->second}));
            }
            if (op == "set_size") {
                auto size = number_pair("width", "height");
                if (!size) return reply.reject_value(size.error());
                // The page learns the size it got, which may be less than it asked for.
                return answer(reply, w.fit_size({size->first, size->second}), [](LogicalSize got) {
                    return ordered_json{{"width", got.width}, {"height", got.height}};
                });
            }
            if (op == "close") return answer(reply, w.close());
            if (op == "hide") return answer(reply, w.hide());
            if (op == "show") return answer(reply, w.show());
            if (op == "set_focus") return answer(reply, w.set_focus());
            if (op == "start_dragging") return answer(reply, w.start_dragging());
            if (op == "set_ignore_cursor_events") {
                auto ignore = args.boolean("ignore");
                if (!ignore) return reply.reject_value(ignore.error());
                return answer(reply, w.set_ignore_cursor_events(*ignore));
            }
            if (op == "set_always_on_top") {
                auto on_top = args.boolean("alwaysOnTop");
                if (!on_top) return reply.reject_value(on_top.error());
                return answer(reply, w.set_always_on_top(*on_top));
            }
        } else if (module == "app") {
            if (op == "name") return reply.resolve(context_.identity.product_name);
            if (op == "version") return reply.resolve(context_.identity.version);
            if (op == "identifier") return reply.resolve(context_.identity.identifier);
        } else if (module == "process") {
            if (op == "exit") {
                auto code = args.optional_integer("code");
                if (!code) return reply.reject_value(code.error());
                if (code->value_or(0) > 255) return reply.reject_value(args.error("code", "an exit code is at most 255"));
                reply.resolve(nullptr);
                return request_exit(static_cast<int>(code->value_or(0)));
            }
            if (op == "restart") return answer(reply, restart());
        }
        reply.reject(fmt::format("{}.{} is not available", module, op));
    }

    config::AppContext context_;
    ShellHooks hooks_;
    MainThread main_;
    GObjectPtr<WebKitWebContext> web_context_;
    std::mutex windows_mutex_;
    std::map<std::string, std::shared_ptr<GtkWindowHandle>, std::less<>> windows_;
    std::once_flag runtime_once_;
    std::unique_ptr<Runtime> runtime_;
    std::atomic<int> exit_code_{0};
};

}  // namespace

Result<std::shared_ptr<App>> create_gtk_app(config::AppContext context, ShellHooks hooks) {
    auto app = std::make_shared<GtkAppImpl>(std::move(context), std::move(hooks));
    if (auto ok = app->init(); !ok) return std::unexpected(ok.error());
    return std::static_pointer_cast<App>(app);
}

int run_gtk_main_loop(App& app) {
    gtk_main();
    return static_cast<GtkAppImpl&>(app).exit_code();
}

void release_windows(App& app) {
    for (auto& [label, window] : static_cast<GtkAppImpl&>(app).snapshot_windows()) window->release();
    // What the destroyed views queued (telling their web processes to end) runs now.
    for (int i = 0; i < 200 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

}  // namespace mizzlet::shell
