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
#include <type_traits>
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

// The failure of a call for the main thread once its loop has ended: nothing runs the work any
// more, and waiting for it would last until the process is ended from outside.
inline constexpr char kMainLoopEnded[] = "the main loop has ended";

// What waiting for the main thread answers: the work's own Result, or its value (none for
// void) as one; kMainLoopEnded when the work was dropped unrun.
template <typename R>
struct MainResultOf {
    using type = Result<R>;
};
template <typename T>
struct MainResultOf<Result<T>> {
    using type = Result<T>;
};
template <typename R>
using MainResult = typename MainResultOf<R>::type;

// Runs `work` through `post` and waits for its result; inline when `here` (already on the
// thread that `post` reaches). A `post` that drops the work unrun (its loop has ended) makes
// the call fail at once. Never call it while holding a lock that thread may want.
template <typename F, typename Post>
auto run_posted_and_wait(bool here, Post&& post, F&& work) -> MainResult<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    using Out = MainResult<R>;
    auto run = [&work]() -> Out {
        if constexpr (std::is_void_v<R>) {
            work();
            return {};
        } else {
            return work();
        }
    };
    if (here) return run();
    // Answers once: with the work's result, or with the failure when it is dropped unrun.
    struct Call {
        std::promise<Out> promise;
        bool answered = false;
        ~Call() {
            if (!answered) promise.set_value(std::unexpected(std::string(kMainLoopEnded)));
        }
    };
    auto call = std::make_shared<Call>();
    auto result = call->promise.get_future();
    // The posted work holds the only reference: dropping it answers.
    post(std::function<void()>([call = std::move(call), run] {
        call->answered = true;
        try {
            call->promise.set_value(run());
        } catch (...) {
            call->promise.set_exception(std::current_exception());
        }
    }));
    return result.get();
}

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

    // Queues work on the main thread. Once the main loop has ended, work is dropped unrun.
    virtual void post_main(std::function<void()> work) = 0;
    virtual bool on_main_thread() const = 0;

    // Runs work on the main thread and waits for its result (see MainResult); inline when
    // already there. Once the main loop has ended it fails at once with kMainLoopEnded. Never
    // call it while holding a lock that the main thread may want.
    template <typename F>
    auto run_main(F&& work) -> MainResult<std::invoke_result_t<F>> {
        return run_posted_and_wait(
            on_main_thread(), [this](std::function<void()> job) { post_main(std::move(job)); }, std::forward<F>(work));
    }

    // Ends the event loop; the process then exits with `code`.
    virtual void request_exit(int code) = 0;
    // Starts a new instance with this process's arguments and ends this one. When the new one
    // cannot be started, this one keeps running and the error says why. The new one finds
    // common::kRestartedVariable naming this one: it waits for this one to end instead of
    // handing over to it.
    virtual Result<void> restart() = 0;

    // The task runtime, created on first use.
    virtual Runtime& runtime() = 0;
};

using AppHandle = std::shared_ptr<App>;

}  // namespace mizzlet::shell
