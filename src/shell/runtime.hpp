// The task runtime: worker threads for tasks and an elastic pool for blocking jobs (files,
// databases, child processes), so that neither the main thread nor the workers wait on disk.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>

namespace mizzlet::shell {

class ThreadPool {
public:
    // `min_threads` are started at once and stay; more start on demand up to `max_threads`
    // while every thread is busy, and leave after `idle_ms` without work.
    ThreadPool(std::size_t min_threads, std::size_t max_threads, int idle_ms);
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    // The threads are detached and live with the process: nothing waits for them at exit.
    ~ThreadPool() = default;

    void submit(std::function<void()> work);

    // Runs `job` on the pool; the future holds its result, or the exception that ended it
    // abnormally.
    template <typename F>
    auto submit_for_result(F&& job) -> std::future<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        auto packaged = std::make_shared<std::packaged_task<R()>>(std::forward<F>(job));
        auto future = packaged->get_future();
        submit([packaged] { (*packaged)(); });
        return future;
    }

private:
    struct Shared;
    void start_thread();
    std::shared_ptr<Shared> shared_;
};

class Runtime {
public:
    Runtime();

    // Starts a detached task on a worker; nobody awaits, cancels or counts it.
    void spawn(std::function<void()> task);

    // Runs a job on the blocking pool; the future holds its result, or the exception that
    // ended it abnormally.
    template <typename F>
    auto spawn_blocking(F&& job) -> std::future<std::invoke_result_t<F>> {
        return blocking_.submit_for_result(std::forward<F>(job));
    }

private:
    ThreadPool workers_;
    ThreadPool blocking_;
};

}  // namespace mizzlet::shell
