// The application handle: what every subsystem uses of the shell, without window-system types.
// The GTK implementation lives in the desktop target; tests use a fake.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_context.hpp"
#include "shell/command.hpp"
#include "shell/runtime.hpp"
#include "shell/window.hpp"

namespace mizzlet::shell {

// Shared records reached by type, registered once and never replaced.
class ManagedStates {
public:
    template <typename T>
    void manage(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        states_.try_emplace(std::type_index(typeid(T)), std::move(value));
    }

    template <typename T>
    std::shared_ptr<T> try_state() const {
        std::lock_guard lock(mutex_);
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

    // A state that was never registered is a programming error: stop loudly.
    template <typename T>
    std::shared_ptr<T> state() const {
        auto value = try_state<T>();
        if (!value) {
            std::fprintf(stderr, "state not managed for field `%s`\n", typeid(T).name());
            std::abort();
        }
        return value;
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

// Runs `work` through `post` and waits for its result; inline when `here` (already on the
// thread that `post` reaches). Never call it while holding a lock that thread may want.
template <typename F, typename Post>
auto run_posted_and_wait(bool here, Post&& post, F&& work) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (here) return work();
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
    auto result = task->get_future();
    post(std::function<void()>([task] { (*task)(); }));
    return result.get();
}

// Set by a restart in the new process's environment: the process id of the one it replaces.
inline constexpr char kRestartedVariable[] = "MIZZLET_RESTARTED";

class App : public ManagedStates {
public:
    virtual ~App() = default;

    virtual const config::AppContext& context() const = 0;

    // The application's data folder: common::app_data_dir, the XDG data home's "com.osmir.mizzlet".
    virtual std::optional<std::filesystem::path> app_data_dir() const = 0;

    virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
    virtual Result<std::shared_ptr<Window>> create_window(const config::WindowDefinition& definition) = 0;

    // Named events to every page, or to the pages of one window. Members reach the pages in the
    // order they were written (a plain json argument converts, in its sorted order).
    virtual Result<void> emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
    virtual Result<void> emit_to(std::string_view label, std::string_view event,
                                 const nlohmann::ordered_json& payload) = 0;

    // Queues work on the main thread.
    virtual void post_main(std::function<void()> work) = 0;
    virtual bool on_main_thread() const = 0;

    // Runs work on the main thread and waits for its result; inline when already there.
    // Never call it while holding a lock that the main thread may want.
    template <typename F>
    auto run_main(F&& work) -> std::invoke_result_t<F> {
        return run_posted_and_wait(
            on_main_thread(), [this](std::function<void()> job) { post_main(std::move(job)); }, std::forward<F>(work));
    }

    // Ends the event loop; the process then exits with `code`.
    virtual void request_exit(int code) = 0;
    // Starts a new instance with this process's arguments and ends this one. When the new one
    // cannot be started, this one keeps running and the error says why. The new one finds
    // kRestartedVariable naming this one: it waits for this one to end instead of handing over to it.
    virtual Result<void> restart() = 0;

    // The task runtime, created on first use.
    virtual Runtime& runtime() = 0;
};

using AppHandle = std::shared_ptr<App>;

}  // namespace mizzlet::shell
