#include "shell/runtime.hpp"

#include <chrono>
#include <thread>

namespace mizzlet::shell {

struct ThreadPool::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    std::size_t threads = 0;
    std::size_t idle = 0;
    std::size_t min_threads;
    std::size_t max_threads;
    int idle_ms;
};

ThreadPool::ThreadPool(std::size_t min_threads, std::size_t max_threads, int idle_ms)
    : shared_(std::make_shared<Shared>()) {
    shared_->min_threads = min_threads;
    shared_->max_threads = std::max(max_threads, std::max<std::size_t>(min_threads, 1));
    shared_->idle_ms = idle_ms;
    std::lock_guard lock(shared_->mutex);
    for (std::size_t i = 0; i < min_threads; ++i) start_thread();
}

// Called with the mutex held.
void ThreadPool::start_thread() {
    ++shared_->threads;
    std::thread([s = shared_] {
        std::unique_lock lock(s->mutex);
        for (;;) {
            while (s->queue.empty()) {
                ++s->idle;
                bool woke =
                    s->wake.wait_for(lock, std::chrono::milliseconds(s->idle_ms), [&] { return !s->queue.empty(); });
                --s->idle;
                if (!woke && s->threads > s->min_threads) {
                    --s->threads;
                    return;
                }
            }
            auto work = std::move(s->queue.front());
            s->queue.pop_front();
            lock.unlock();
            try {
                work();
            } catch (...) {
                // A task answers its own failures; nothing may take the pool thread down.
            }
            lock.lock();
        }
    }).detach();
}

void ThreadPool::submit(std::function<void()> work) {
    std::lock_guard lock(shared_->mutex);
    shared_->queue.push_back(std::move(work));
    if (shared_->idle < shared_->queue.size() && shared_->threads < shared_->max_threads) start_thread();
    shared_->wake.notify_one();
}

namespace {

std::size_t worker_count() { return std::max<std::size_t>(2, std::thread::hardware_concurrency()); }

}  // namespace

Runtime::Runtime() : workers_(worker_count(), worker_count(), 10000), blocking_(0, 64, 10000) {}

void Runtime::spawn(std::function<void()> task) { workers_.submit(std::move(task)); }

}  // namespace mizzlet::shell
