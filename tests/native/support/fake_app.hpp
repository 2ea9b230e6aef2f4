// A fake application handle: windows that record what was done to them, events collected in
// a list, main-thread work run at once under one lock (or handed to a test's main loop).
#pragma once

#include <map>
#include <mutex>
#include <thread>

#include "shell/app.hpp"

namespace mizzlet::test_support {

class FakeWindow final : public shell::Window {
public:
    explicit FakeWindow(std::string label) : label_(std::move(label)) {}

    const std::string& label() const override { return label_; }
    shell::Result<void> show() override {
        visible = true;
        return record("show");
    }
    shell::Result<void> hide() override {
        visible = false;
        return record("hide");
    }
    shell::Result<void> close() override { return record("close"); }
    shell::Result<void> set_focus() override { return record("set_focus"); }
    shell::Result<void> unminimize() override { return record("unminimize"); }
    shell::Result<void> center() override { return record("center"); }
    shell::Result<void> set_size(shell::LogicalSize s) override {
        size = s;
        return record("set_size");
    }
    shell::Result<void> set_position(shell::LogicalPosition p) override {
        position = p;
        return record("set_position");
    }
    shell::Result<void> start_dragging() override { return record("start_dragging"); }
    shell::Result<void> set_ignore_cursor_events(bool ignore) override {
        ignoring_cursor = ignore;
        return record("set_ignore_cursor_events");
    }
    shell::Result<void> set_always_on_top(bool on_top) override {
        return record(on_top ? "set_always_on_top:on" : "set_always_on_top:off");
    }
    shell::Result<void> set_always_on_bottom(bool on_bottom) override {
        return record(on_bottom ? "set_always_on_bottom:on" : "set_always_on_bottom:off");
    }
    shell::Result<shell::PhysicalPosition> outer_position() override { return physical_position; }
    shell::Result<shell::PhysicalSize> outer_size() override { return physical_size; }
    shell::Result<shell::PhysicalSize> inner_size() override { return physical_size; }
    shell::Result<double> scale_factor() override { return scale; }
    shell::Result<bool> is_visible() override { return visible; }
    shell::Result<bool> is_minimized() override { return false; }
    shell::Result<std::optional<shell::Monitor>> current_monitor() override { return monitor; }
    shell::Result<std::optional<shell::Monitor>> primary_monitor() override { return primary; }
    shell::Result<std::vector<shell::Monitor>> available_monitors() override { return monitors; }
    void add_event_listener(std::function<void(shell::WindowEvent)> listener) override {
        listeners.push_back(std::move(listener));
    }

    // What the window system would report: every listener hears the event.
    void fire(shell::WindowEvent event) {
        auto copy = listeners;
        for (const auto& listener : copy) listener(event);
    }

    std::string fail_with;  // non-empty: every operation fails with this text
    std::vector<std::string> calls;
    shell::LogicalSize size;
    shell::LogicalPosition position;
    std::optional<bool> ignoring_cursor;
    shell::PhysicalPosition physical_position{100, 200};
    shell::PhysicalSize physical_size{560, 636};
    double scale = 1.0;
    bool visible = true;
    std::vector<std::function<void(shell::WindowEvent)>> listeners;
    std::optional<shell::Monitor> monitor;
    std::optional<shell::Monitor> primary;
    std::vector<shell::Monitor> monitors;  // what available_monitors answers

private:
    shell::Result<void> record(const char* op) {
        calls.emplace_back(op);
        if (!fail_with.empty()) return std::unexpected(fail_with);
        return {};
    }
    std::string label_;
};

struct EmittedEvent {
    std::string target;  // empty: every page
    std::string name;
    nlohmann::json payload;       // for comparing values
    nlohmann::ordered_json sent;  // as the pages receive it, members in their order
};

class FakeApp final : public shell::App {
public:
    FakeApp() : context_(config::build_app_context(config::embedded_pages())), main_(std::this_thread::get_id()) {}

    const config::AppContext& context() const override { return context_; }
    std::optional<std::filesystem::path> app_data_dir() const override { return data_dir; }

    std::shared_ptr<FakeWindow> add_window(const std::string& label) {
        auto w = std::make_shared<FakeWindow>(label);
        std::lock_guard lock(mutex_);
        windows_[label] = w;
        return w;
    }
    std::shared_ptr<shell::Window> get_window(std::string_view label) override {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(std::string(label));
        return it == windows_.end() ? nullptr : it->second;
    }
    // As the shell does: a label already taken is refused. `before_create` may hold the build
    // up or make it fail.
    shell::Result<std::shared_ptr<shell::Window>> create_window(const config::WindowDefinition& d) override {
        if (before_create)
            if (auto ready = before_create(d); !ready) return std::unexpected(ready.error());
        if (get_window(d.label)) return std::unexpected("a window labelled `" + d.label + "` already exists");
        {
            std::lock_guard lock(mutex_);
            created.push_back(d);
        }
        auto window = add_window(d.label);
        window->visible = d.visible;
        return std::static_pointer_cast<shell::Window>(window);
    }
    shell::Result<void> emit(std::string_view event, const nlohmann::ordered_json& payload) override {
        return record_event({}, event, payload);
    }
    shell::Result<void> emit_to(std::string_view label, std::string_view event,
                                const nlohmann::ordered_json& payload) override {
        return record_event(std::string(label), event, payload);
    }
    void post_main(std::function<void()> work) override {
        if (main_queue) return main_queue(std::move(work));
        std::lock_guard lock(main_mutex_);
        work();
    }
    bool on_main_thread() const override { return std::this_thread::get_id() == main_; }
    void request_exit(int code) override { exit_requests.push_back(code); }
    shell::Result<void> restart() override {
        ++restarts;
        return restart_result;
    }
    // Made on first use: most tests never start a task, and repeated runs must not pile up
    // worker threads.
    shell::Runtime& runtime() override {
        std::call_once(runtime_once_, [this] { runtime_ = std::make_unique<shell::Runtime>(); });
        return *runtime_;
    }

    std::vector<EmittedEvent> emitted() {
        std::lock_guard lock(mutex_);
        return events;
    }

    std::optional<std::filesystem::path> data_dir;
    // Set: main-thread work is handed to it (a test that runs a real main loop on the thread
    // that made the application), instead of being run at once.
    std::function<void(std::function<void()>)> main_queue;
    // Set: called after each event is recorded, on the emitting thread (a test waiting in a main
    // loop for an event from a job wakes its loop).
    std::function<void()> on_event;
    std::vector<config::WindowDefinition> created;
    std::function<shell::Result<void>(const config::WindowDefinition&)> before_create;
    std::vector<int> exit_requests;
    int restarts = 0;
    shell::Result<void> restart_result;  // what restart answers

private:
    shell::Result<void> record_event(std::string target, std::string_view event,
                                     const nlohmann::ordered_json& payload) {
        {
            std::lock_guard lock(mutex_);
            events.push_back({std::move(target), std::string(event), nlohmann::json(payload), payload});
        }
        if (on_event) on_event();
        return {};
    }

    config::AppContext context_;
    std::thread::id main_;
    std::mutex mutex_;
    std::recursive_mutex main_mutex_;
    std::map<std::string, std::shared_ptr<FakeWindow>> windows_;
    std::vector<EmittedEvent> events;
    std::once_flag runtime_once_;
    std::unique_ptr<shell::Runtime> runtime_;
};

}  // namespace mizzlet::test_support
