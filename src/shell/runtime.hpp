// The task runtime: worker threads for tasks and an elastic pool for blocking jobs (files,
// databases, child processes), so that neither the main thread nor the workers wait on disk.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace mizzlet::shell {

class ThreadPool {
public:
    // `min_threads` are started at once and stay; more start on demand up to `max_threads`
    // while every thread is busy, and leave after `idle_ms` without work. A thread that cannot
    // be made (a limit on threads or processes) is not counted: a later job tries again.
    ThreadPool(std::size_t min_threads, std::size_t max_threads, int idle_ms);
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    // The threads are detached and live with the process: nothing waits for them at exit.
    ~ThreadPool() = default;

    // Queues `work` for a thread of the pool. Where it needs a new thread and none can be made,
    // it waits for one of the pool's threads to free; when the pool has none, it is dropped
    // unrun (destroyed on the caller's thread) and the failure returned: no job waits in the
    // queue for a thread that was never made.
    std::expected<void, std::string> submit(std::function<void()> work);

    // Runs `job` on the pool; the future holds its result, or the exception that ended it
    // abnormally, or a std::runtime_error when no thread could take it.
    template <typename F>
    auto submit_for_result(F&& job) -> std::future<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        struct Held {
            std::decay_t<F> job;
            std::promise<R> promise;
        };
        auto held = std::make_shared<Held>(Held{std::forward<F>(job), {}});
        auto future = held->promise.get_future();
        auto queued = submit([held] {
            try {
                if constexpr (std::is_void_v<R>) {
                    held->job();
                    held->promise.set_value();
                } else {
                    held->promise.set_value(held->job());
                }
            } catch (...) {
                held->promise.set_exception(std::current_exception());
            }
        });
        if (!queued) held->promise.set_exception(std::make_exception_ptr(std::runtime_error(queued.error())));
        return future;
    }

private:
    struct Shared;
    bool start_thread();
    std::shared_ptr<Shared> shared_;
};

class Runtime {
public:
    Runtime();

    // Starts a detached task on a worker; nobody awaits, cancels or counts it. Fails only when
    // no worker thread exists and none can be made: the task is dropped then (a command's
    // reply, let go unanswered, answers so itself).
    std::expected<void, std::string> spawn(std::function<void()> task);

    // Runs a job on the blocking pool; the future holds its result, or the exception that
    // ended it abnormally, or the failure to find it a thread.
    template <typename F>
    auto spawn_blocking(F&& job) -> std::future<std::invoke_result_t<F>> {
        return blocking_.submit_for_result(std::forward<F>(job));
    }

private:
    ThreadPool workers_;
    ThreadPool blocking_;
};

}  // namespace mizzlet::shell
