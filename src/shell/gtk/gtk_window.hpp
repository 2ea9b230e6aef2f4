// The GTK window handle: one toplevel with its web view, reached from any thread through the
// main thread. Part of the GTK backend (gtk_app.cpp builds the windows and connects their
// signals).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/gtk_main_thread.hpp"
#include "shell/window.hpp"

namespace mizzlet::shell {

class GtkAppImpl;

// A monitor as GDK reports it, in the physical pixels of the record.
Monitor monitor_record(GdkMonitor* monitor);

// "dark" when the GTK theme prefers or names dark, else "light".
std::string current_theme();

class GtkWindowHandle final : public Window {
public:
    GtkWindowHandle(GtkAppImpl& owner, MainThread main, std::string label)
        : app(&owner), main_(main), label_(std::move(label)) {}

    const std::string& label() const override { return label_; }

    Result<void> show() override;
    Result<void> hide() override;
    Result<void> close() override;
    Result<void> set_focus() override;
    Result<void> unminimize() override;
    Result<void> center() override;
    // No window is made larger than the work area of its monitor, whoever asks: a page asking
    // for 30000 x 30000 would have the web process allocate gigabytes for its backing.
    Result<LogicalSize> fitted_size(LogicalSize size);
    Result<void> set_size(LogicalSize asked) override;
    // Sizes the window to `asked` fitted to the work area; the size it got.
    Result<LogicalSize> fit_size(LogicalSize asked);
    Result<void> set_position(LogicalPosition position) override;
    Result<void> start_dragging() override;
    Result<void> set_ignore_cursor_events(bool ignore) override;
    Result<void> set_always_on_top(bool on_top) override;
    Result<void> set_always_on_bottom(bool on_bottom) override;

    Result<PhysicalPosition> outer_position() override;
    Result<PhysicalSize> outer_size() override;
    Result<PhysicalSize> inner_size() override;
    Result<double> scale_factor() override;
    Result<bool> is_visible() override;
    Result<bool> is_minimized() override;
    Result<std::optional<Monitor>> current_monitor() override;
    Result<std::optional<Monitor>> primary_monitor() override;
    void add_event_listener(std::function<void(WindowEvent)> listener) override;
    Result<std::vector<Monitor>> available_monitors() override;

    // Main-thread state. `app` is cleared when the app ends; the signal callbacks that use it
    // are disconnected then.
    GtkAppImpl* app;
    GtkWidget* widget = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;  // the view's
    bool resizable = true;
    GdkRectangle last_configure{-1, -1, -1, -1};
    std::vector<std::int64_t> web_process_ends_ms;  // monotonic, the last minute's
    std::string page_url;                           // the page the window was made with
    // Whether the view holds a document of ours: until its first load commits (and again while
    // a dead web process's page is reloaded) calls into it are dropped, as the empty document
    // would drop them.
    bool page_committed = false;
    // Counts the pages committed in the view: a reply goes only to the page that asked.
    std::uint64_t page_generation = 0;
    std::uint64_t page_lost_reported = 0;  // the page whose lost events were reported
    // A view beside another page in that page's web process must not be mapped before its own
    // page is there: the process would come down. Until then a show (or a present) waits.
    bool shares_web_process = false;
    enum class Pending { None, Show, Present } pending_show = Pending::None;
    bool must_wait_for_page() const { return shares_web_process && !page_committed; }
    std::vector<std::function<void(WindowEvent)>> listeners;
    // Event name -> the page's listen calls not undone. Only these reach the page from a call to
    // every window: the pet's input, several times a second, wakes no other page. Never cleared,
    // so a page reloaded after its web process ended is never left out (its old count stays).
    std::map<std::string, std::size_t, std::less<>> page_listens;
    bool page_listens_to(std::string_view event) const {
        auto found = page_listens.find(event);
        return found != page_listens.end() && found->second > 0;
    }
    GdkRectangle frame() const;

    // The app ends: no signal reaches it any more, and the window goes.
    void release();

private:
    template <typename F>
    auto on_window(F body) -> std::invoke_result_t<F, GtkWindowHandle&>;

    MainThread main_;
    std::string label_;
};

// Runs `body` with the window on the main thread; a closed window answers with an error.
template <typename F>
auto GtkWindowHandle::on_window(F body) -> std::invoke_result_t<F, GtkWindowHandle&> {
    using R = std::invoke_result_t<F, GtkWindowHandle&>;
    return main_.run([this, &body]() -> R {
        if (widget == nullptr) return std::unexpected(fmt::format("window `{}` is closed", label_));
        return body(*this);
    });
}

}  // namespace mizzlet::shell
