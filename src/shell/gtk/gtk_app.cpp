#include "shell/gtk/gtk_app.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <unistd.h>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/json.hpp"
#include "common/paths.hpp"
#include "common/process.hpp"
#include "common/program_files.hpp"
#include "common/single_instance.hpp"
#include "platform/open_with.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/gtk_main_thread.hpp"
#include "shell/gtk/gtk_page_calls.hpp"
#include "shell/gtk/gtk_scheme.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/page_interface_script.hpp"
#include "shell/gtk/program_icon.hpp"
#include "shell/gtk/web_processes.hpp"
#include "shell/scheme.hpp"

namespace mizzlet::shell {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr std::size_t kWebProcessReloadsPerMinute = 3;
constexpr char kWebProcessFailurePage[] =
    "<!doctype html><meta charset=\"utf-8\"><body style=\"margin:0;padding:12px;font:14px sans-serif;"
    "background:#fffdf7;color:#4e2f1d\">页面进程多次异常退出，请重新启动 Mizzlet。</body>";

}  // namespace

// The application handle on GTK. Not file-local: each window handle points back to it.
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
            manager.reset(webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                          cache.c_str(), nullptr));
        } else {
            manager.reset(webkit_website_data_manager_new_ephemeral());
        }
        web_context_.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
        if (!web_context_) return std::unexpected(std::string("no web view available"));
        register_app_scheme(web_context_.get(), context_.pages);
        // What WebKit loads into each of our web processes: the memory trim (web_process/).
        if (auto executable = common::executable_path()) {
            const auto extensions = common::web_process_module_dir(*executable);
            webkit_web_context_set_web_extensions_directory(web_context_.get(), extensions.c_str());
        }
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
        main_.post_or_run([alive = alive(), name = std::string(event), call = dispatch_call(event, payload)] {
            if (auto self = alive.lock())
                for (const auto& [label, window] : self->snapshot_windows())
                    if (window->page_listens_to(name)) evaluate(*self, *window, call);
        });
        return {};
    }

    Result<void> emit_to(std::string_view label, std::string_view event, const ordered_json& payload) override {
        evaluate_later(main_, alive(), std::string(label), dispatch_call(event, payload));
        return {};
    }

    void post_main(std::function<void()> work) override { main_.post(std::move(work)); }

    // Once the loop has ended nothing runs the queued work: it is dropped, and so is later work,
    // so whoever waits for it (run_main, a window handle) fails at once.
    void end_main_work() { main_.end(); }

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
        gchar** env =
            g_environ_setenv(g_get_environ(), common::kRestartedVariable, std::to_string(::getpid()).c_str(), TRUE);
        for (const auto& name : platform::variables_for_web_processes_only())
            env = g_environ_unsetenv(env, name.c_str());
        const bool spawned =
            g_spawn_async(nullptr, argv.data(), env, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error);
        g_strfreev(env);
        if (!spawned) {
            std::string text = fmt::format("restart failed: {}", error != nullptr ? error->message : "unknown error");
            g_clear_error(&error);
            report(text);
            return std::unexpected(text);
        }
        if (hooks_.quit) hooks_.quit(*this);
        else request_exit(0);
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

    // What the shell runs in a page: one of two functions whose source never changes, its
    // values passed as arguments. A script with the values written into its text is a new
    // source at every key, pointer move and reply, which the page's engine compiles anew and
    // keeps in its code cache.
    struct PageCall {
        const char* body;
        GVariant* arguments;  // held (sunk) by the call; each window it goes to shares it
        // An event: its name and payload, for whoever may keep it when it does not arrive.
        std::string event;
        nlohmann::json payload;
        // A reply: its number, and the page that asked (its window's page number then). Its
        // promise went with that page, so a later page never gets it: that page's own calls take
        // the same numbers.
        std::uint64_t reply = 0;
        std::uint64_t page = 0;
        // Told once whether a reply ran in its page; a call dropped untold did not reach it.
        Reply::Delivered delivered;
        bool is_reply() const { return reply != 0; }
        void tell(bool reached) {
            if (delivered) std::exchange(delivered, nullptr)(reached);
        }
        std::string what() const { return is_reply() ? fmt::format("reply {}", reply) : "event " + event; }
    };

    // Each event carries a number of its own: one that WebKit reports as failed may have run
    // all the same (its answer lost, not the call), so a page runs a number once only.
    static constexpr const char* kDispatchBody =
        "const i = window.__MIZZLET_INTERNAL__; if (i) i.dispatch(e, JSON.parse(p), Number(n));";
    static constexpr const char* kSettleBody =
        "const i = window.__MIZZLET_INTERNAL__; if (i) { const [n, ok, v] = JSON.parse(p); i.settle(n, ok, v); }";

    // WebKit fails a call ("Unsupported result type") when the web process it went to has ended,
    // before it says the process has ended. A failed call is made again, a little later each
    // time, while the page it went to is there; once that page has gone, an event goes to whoever
    // may keep it for the next page (on_event_lost), and a reply to nobody (its command is told,
    // when it asked: Reply::when_delivered).
    static constexpr int kPageCallAttempts = 5;
    static constexpr guint kPageCallRetryMs = 100;

    static std::shared_ptr<PageCall> page_call(PageCall call, GVariantBuilder& args) {
        call.arguments = g_variant_ref_sink(g_variant_builder_end(&args));
        return std::shared_ptr<PageCall>(new PageCall(std::move(call)), [](PageCall* c) {
            c->tell(false);
            g_variant_unref(c->arguments);
            delete c;
        });
    }

    static std::shared_ptr<PageCall> dispatch_call(std::string_view event, const ordered_json& payload) {
        static std::atomic<std::uint64_t> next_event{1};
        GVariantBuilder args;
        g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&args, "{sv}", "e", g_variant_new_string(std::string(event).c_str()));
        g_variant_builder_add(&args, "{sv}", "p", g_variant_new_string(common::dump_compact(payload).c_str()));
        g_variant_builder_add(&args, "{sv}", "n", g_variant_new_string(std::to_string(next_event++).c_str()));
        return page_call(PageCall{kDispatchBody, nullptr, std::string(event), json(payload), 0, 0, nullptr}, args);
    }

    // The id, the outcome and the value in one JSON text: WebKit takes only some kinds of
    // argument (a boolean is refused).
    static std::shared_ptr<PageCall> settle_call(std::uint64_t id, bool ok, const std::string& value,
                                                 std::uint64_t page, Reply::Delivered delivered) {
        GVariantBuilder args;
        g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
        const std::string packed = fmt::format("[{},{},{}]", id, ok ? "true" : "false", value);
        g_variant_builder_add(&args, "{sv}", "p", g_variant_new_string(packed.c_str()));
        return page_call(PageCall{kSettleBody, nullptr, {}, nullptr, id, page, std::move(delivered)}, args);
    }

    // One call into a window's page, from the moment it is made until it is known to have run
    // there or not to reach it.
    struct WindowCall {
        enum class State { Waiting, Sent, Failed };
        std::uint64_t id;
        std::shared_ptr<PageCall> call;
        std::uint64_t page;  // the window's page it is meant for
        State state = State::Waiting;
        int attempt = 0;      // attempts made before the next
        bool due = false;     // failed, and its wait for the next attempt is over
        std::string failure;  // WebKit's word on the last attempt
    };

    // The calls into one window's page, in the order made. A call goes once every call before it
    // has gone (WebKit runs them in the order sent): one that failed and waits to be made again
    // holds back those after it. One whose page has gone is handed back once every call before
    // it is settled, so whoever keeps it for the next page keeps them all in the order made.
    struct WindowCalls {
        std::deque<WindowCall> calls;
        bool retry_scheduled = false;
        bool draining = false;
    };

    // What WebKit's answer to a call sent, or a retry's timer, finds its window by.
    struct CallRef {
        std::weak_ptr<GtkAppImpl> alive;
        std::string label;
        std::uint64_t id;  // the call's; 0 for a retry
    };

    static bool page_is_there(const GtkWindowHandle& window, std::uint64_t page) {
        return window.view != nullptr && window.page_committed && window.page_generation == page;
    }

    // A window without a page of ours has nobody listening and no promise waiting. Before its
    // first page that is all; once a page has gone (its web process ended) and until the next
    // is there, an event meant for the page that went is handled as one lost on its way.
    static void evaluate(GtkAppImpl& app, GtkWindowHandle& window, const std::shared_ptr<PageCall>& call) {
        if (window.view == nullptr || (!window.page_committed && window.page_generation == 0)) return;
        if (call->is_reply() && call->page != window.page_generation) return;
        app.window_calls_[window.label()].calls.push_back(
            WindowCall{++app.last_call_id_, call, window.page_generation, WindowCall::State::Waiting, 0, false, {}});
        app.send_window_calls(window);
    }

    // Sends the window's calls that may go, and hands back in order those whose page has gone.
    void send_window_calls(GtkWindowHandle& window) {
        auto found = window_calls_.find(window.label());
        if (found == window_calls_.end() || found->second.draining) return;  // that drain goes on
        WindowCalls& order = found->second;
        order.draining = true;
        bool unsettled_before = false;
        for (std::size_t i = 0; i < order.calls.size();) {
            WindowCall& c = order.calls[i];
            if (c.state == WindowCall::State::Sent) {
                unsettled_before = true;
                ++i;
            } else if (!page_is_there(window, c.page)) {
                if (unsettled_before) break;
                WindowCall lost = std::move(c);
                order.calls.erase(order.calls.begin() + static_cast<std::ptrdiff_t>(i));
                // May add calls to this window (an event kept or sent again): they join the end.
                not_delivered(window, lost, lost.failure.empty() ? "its page has gone" : lost.failure);
            } else if (c.state == WindowCall::State::Failed && !c.due) {
                break;
            } else {
                if (c.state == WindowCall::State::Failed) ++c.attempt;
                c.state = WindowCall::State::Sent;
                c.due = false;
                unsettled_before = true;
                webkit_web_view_call_async_javascript_function(
                    window.view, c.call->body, -1, c.call->arguments, nullptr, nullptr, nullptr,
                    &GtkAppImpl::on_page_call_done, new CallRef{alive(), window.label(), c.id});
                ++i;
            }
        }
        order.draining = false;
    }

    static void on_page_call_done(GObject* object, GAsyncResult* result, gpointer data) {
        std::unique_ptr<CallRef> ref(static_cast<CallRef*>(data));
        GError* error = nullptr;
        if (auto* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error))
            g_object_unref(value);
        std::optional<std::string> failure;
        if (error != nullptr) {
            failure = error->message;
            g_error_free(error);
        }
        if (auto self = ref->alive.lock()) self->call_done(ref->label, ref->id, std::move(failure));
    }

    void call_done(const std::string& label, std::uint64_t id, std::optional<std::string> failure) {
        auto window = find_window(label);
        auto found = window_calls_.find(label);
        if (!window || found == window_calls_.end()) return;
        auto& calls = found->second.calls;
        auto it = std::find_if(calls.begin(), calls.end(), [id](const WindowCall& c) { return c.id == id; });
        if (it == calls.end()) return;
        if (!failure) {
            auto call = std::move(it->call);
            calls.erase(it);
            call->tell(true);
        } else if (!page_is_there(*window, it->page)) {
            it->state = WindowCall::State::Failed;
            it->failure = std::move(*failure);
        } else if (it->attempt + 1 >= kPageCallAttempts) {
            report(fmt::format("a call into a page failed: {} to window `{}`, {} times: {}", it->call->what(), label,
                               kPageCallAttempts, *failure));
            calls.erase(it);
        } else {
            it->state = WindowCall::State::Failed;
            it->failure = std::move(*failure);
            schedule_retry(label, found->second, it->attempt);
        }
        send_window_calls(*window);
    }

    // The window's failed calls go again a little later, 100 ms doubled at each attempt.
    void schedule_retry(const std::string& label, WindowCalls& order, int attempt) {
        if (std::exchange(order.retry_scheduled, true)) return;
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, kPageCallRetryMs << attempt,
            [](gpointer raw) -> gboolean {
                const auto* ref = static_cast<const CallRef*>(raw);
                if (auto app = ref->alive.lock()) app->retry_failed_calls(ref->label);
                return G_SOURCE_REMOVE;
            },
            new CallRef{alive(), label, 0}, [](gpointer raw) { delete static_cast<CallRef*>(raw); });
    }

    void retry_failed_calls(const std::string& label) {
        auto window = find_window(label);
        auto found = window_calls_.find(label);
        if (!window || found == window_calls_.end()) return;
        found->second.retry_scheduled = false;
        for (auto& c : found->second.calls)
            if (c.state == WindowCall::State::Failed) c.due = true;
        send_window_calls(*window);
    }

    // A call whose page went away on its way: a reply's promise went with it (its command is told
    // so); an event may be kept for the next page by whoever sent it, else it is reported (once for
    // the page: a page that goes takes the pointer's many events with it).
    void not_delivered(GtkWindowHandle& window, const WindowCall& c, const std::string& why) {
        if (c.call->is_reply()) return c.call->tell(false);
        if (hooks_.on_event_lost && hooks_.on_event_lost(*this, window.label(), c.call->event, c.call->payload)) return;
        if (window.page_lost_reported == c.page) return;
        window.page_lost_reported = c.page;
        report(fmt::format("{} (and any after it) did not reach window `{}`, whose page has gone: {}", c.call->what(),
                           window.label(), why));
    }

    // Runs `call` in the page of window `label` on the main thread, if the app and the window
    // are still there then. From any thread: it touches nothing of the app before that.
    static void evaluate_later(const MainThread& main, std::weak_ptr<GtkAppImpl> alive, std::string label,
                               std::shared_ptr<PageCall> call) {
        main.post_or_run([alive = std::move(alive), label = std::move(label), call = std::move(call)] {
            if (auto self = alive.lock())
                if (auto window = self->find_window(label)) evaluate(*self, *window, call);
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
        gtk_window_set_default_size(window, static_cast<int>(std::lround(d.width)),
                                    static_cast<int>(std::lround(d.height)));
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

        auto beside_window = d.web_process_of.empty() ? nullptr : find_window(d.web_process_of);
        WebKitWebView* beside = beside_window ? beside_window->view : nullptr;
        // Its own settings and scripts: a view made beside another would otherwise share that one's.
        GObjectPtr<WebKitSettings> own_settings(webkit_settings_new());
        // A related view takes its web context (and its web process) from the view it is made beside.
        auto* view = WEBKIT_WEB_VIEW(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, beside ? "related-view" : "web-context",
                         beside ? static_cast<gpointer>(beside) : static_cast<gpointer>(web_context_.get()), "settings",
                         own_settings.get(), "user-content-manager", content.get(), nullptr));
        handle->view = view;
        handle->shares_web_process = beside != nullptr;
        handle->content = content.get();  // the view holds it from here on
        WebKitSettings* settings = webkit_web_view_get_settings(view);
        webkit_settings_set_enable_webgl(settings, TRUE);
        if (!d.gpu_drawing) set_feature(settings, "AcceleratedDrawing", false);
        webkit_settings_set_enable_developer_extras(settings, g_getenv("MIZZLET_DEVTOOLS") != nullptr);
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, g_getenv("MIZZLET_CONSOLE") != nullptr);
        if (d.transparent) {
            GdkRGBA clear{0, 0, 0, 0};
            webkit_web_view_set_background_color(view, &clear);
        }
        g_signal_connect(view, "decide-policy", G_CALLBACK(&refuse_foreign_navigation), nullptr);
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(&GtkAppImpl::on_web_process_terminated),
                         handle.get());
        g_signal_connect(view, "load-changed", G_CALLBACK(&GtkAppImpl::on_load_changed), handle.get());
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
        handle->page_url = app_page_url(d.url);
        webkit_web_view_load_uri(view, handle->page_url.c_str());
        gtk_widget_realize(widget);
        if (d.visible) (void)handle->show();  // beside another page: once its page is there
        return std::static_pointer_cast<Window>(handle);
    }

    // Turns WebKit's feature `id` on or off for the view of `settings`; one this WebKit lacks is
    // left alone.
    static void set_feature(WebKitSettings* settings, std::string_view id, bool enabled) {
        WebKitFeatureList* features = webkit_settings_get_all_features();
        for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
            WebKitFeature* feature = webkit_feature_list_get(features, i);
            if (id == webkit_feature_get_identifier(feature))
                webkit_settings_set_feature_enabled(settings, feature, enabled);
        }
        webkit_feature_list_unref(features);
    }

    // --- callbacks (main thread) ------------------------------------------------------------

    // A web process that died (Mesa's software renderer has been seen to) leaves a frozen page
    // whose calls never answer: the page is loaded again (its stored state brings the pet
    // back), a few times a minute at most; past that a plain notice takes its place.
    static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer data) {
        auto* handle = static_cast<GtkWindowHandle*>(data);
        handle->page_committed = false;
        handle->app->window_event(*handle, WindowEvent::PageGone);
        handle->app->send_window_calls(*handle);                     // what went to the page that went is handed back
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // ended on purpose
        const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "went over its memory limit" : "crashed";
        const std::int64_t now = g_get_monotonic_time() / 1000;
        auto& ends = handle->web_process_ends_ms;
        std::erase_if(ends, [now](std::int64_t at) { return now - at > 60000; });
        ends.push_back(now);
        if (ends.size() <= kWebProcessReloadsPerMinute) {
            report(fmt::format("the web process of window `{}` {}: its page is loaded again", handle->label(), why));
            // Its own page, not a reload: a process that ended before the first page committed
            // leaves nothing to reload, and the window would stay empty.
            webkit_web_view_load_uri(view, handle->page_url.c_str());
            return;
        }
        report(fmt::format("the web process of window `{}` {} {} times within a minute: not loaded again",
                           handle->label(), why, ends.size()));
        webkit_web_view_load_html(view, kWebProcessFailurePage, "mizzlet://localhost/");
    }

    // A show asked for before the page was there happens once it is; the window's child (the
    // view) is shown with it, as a show does.
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* handle = static_cast<GtkWindowHandle*>(data);
        // The page there now goes once this load commits: what it listened for is over.
        if (event == WEBKIT_LOAD_STARTED) handle->app->window_event(*handle, WindowEvent::PageGone);
        if (event != WEBKIT_LOAD_COMMITTED) return;
        handle->page_committed = true;
        ++handle->page_generation;
        const auto pending = std::exchange(handle->pending_show, GtkWindowHandle::Pending::None);
        if (pending == GtkWindowHandle::Pending::None) return;
        gtk_widget_show_all(handle->widget);
        if (pending == GtkWindowHandle::Pending::Present) gtk_window_present(GTK_WINDOW(handle->widget));
    }

    // A page's message, routed by gtk_page_calls; its answer comes back through this app.
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* window = static_cast<GtkWindowHandle*>(data);
        if (window->app == nullptr) return;
        GtkAppImpl& app = *window->app;
        route_script_message(PageCallRoute{app, app.hooks_,
                                           [&app, window](std::uint64_t id) {
                                               return app.reply_for(window->label(), window->page_generation, id);
                                           }},
                             *window, result);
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
        if (keep) app.window_calls_.erase(window->label());
        app.window_event(*window, WindowEvent::Destroyed);
        window->listeners.clear();  // the window's last event
    }

    static void on_theme_changed(GObject*, GParamSpec*, gpointer data) {
        static_cast<GtkAppImpl*>(data)->emit("mizzlet://theme-changed", current_theme());
    }

    // --- replies to page calls ----------------------------------------------------------------

    // Settles the page's promise number `id`, of the window's page `page`; from any thread.
    Reply reply_for(const std::string& label, std::uint64_t page, std::uint64_t id) {
        return Reply::delivering(
            [main = main_, alive = alive(), label, page, id](bool ok, ReplyValue value, Reply::Delivered delivered) {
                evaluate_later(main, alive, label,
                               settle_call(id, ok, common::dump_compact(value), page, std::move(delivered)));
            });
    }

    config::AppContext context_;
    ShellHooks hooks_;
    MainThread main_;
    GObjectPtr<WebKitWebContext> web_context_;
    std::mutex windows_mutex_;
    std::map<std::string, std::shared_ptr<GtkWindowHandle>, std::less<>> windows_;
    // Main thread: the calls on their way into each window's page, by label, and the last id.
    std::map<std::string, WindowCalls, std::less<>> window_calls_;
    std::uint64_t last_call_id_ = 0;
    std::once_flag runtime_once_;
    std::unique_ptr<Runtime> runtime_;
    std::atomic<int> exit_code_{0};
};

Result<std::shared_ptr<App>> create_gtk_app(config::AppContext context, ShellHooks hooks) {
    end_web_processes_at_exit();  // before its first web process
    auto app = std::make_shared<GtkAppImpl>(std::move(context), std::move(hooks));
    if (auto ok = app->init(); !ok) return std::unexpected(ok.error());
    return std::static_pointer_cast<App>(app);
}

int run_gtk_main_loop(App& app) {
    gtk_main();
    static_cast<GtkAppImpl&>(app).end_main_work();
    return static_cast<GtkAppImpl&>(app).exit_code();
}

void release_windows(App& app) {
    for (auto& [label, window] : static_cast<GtkAppImpl&>(app).snapshot_windows()) window->release();
    // What the destroyed views queued (telling their web processes to end) runs now.
    for (int i = 0; i < 200 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

}  // namespace mizzlet::shell
