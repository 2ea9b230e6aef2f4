#include "shell/runtime.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace mizzlet::shell {

struct ThreadPool::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    std::size_t threads = 0;  // threads made and not yet gone
    std::size_t idle = 0;
    std::size_t min_threads;
    std::size_t max_threads;
    int idle_ms;
    std::string last_refusal;  // why the last thread could not be made
};

ThreadPool::ThreadPool(std::size_t min_threads, std::size_t max_threads, int idle_ms)
    : shared_(std::make_shared<Shared>()) {
    shared_->min_threads = min_threads;
    shared_->max_threads = std::max(max_threads, std::max<std::size_t>(min_threads, 1));
    shared_->idle_ms = idle_ms;
    std::lock_guard lock(shared_->mutex);
    // Those that cannot be made now start with the jobs that find the pool short of them.
    for (std::size_t i = 0; i < min_threads; ++i)
        if (!start_thread()) break;
}

// Called with the mutex held. False, the count unchanged, when no thread can be made.
bool ThreadPool::start_thread() {
    try {
        std::thread([s = shared_] {
            std::unique_lock lock(s->mutex);
            for (;;) {
                while (s->queue.empty()) {
                    ++s->idle;
                    bool woke = s->wake.wait_for(lock, std::chrono::milliseconds(s->idle_ms),
                                                 [&] { return !s->queue.empty(); });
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
                work = nullptr;  // what the job holds goes before the lock is taken again
                lock.lock();
            }
        }).detach();
    } catch (const std::exception& e) {
        shared_->last_refusal = e.what();
        return false;
    }
    // The new thread counts itself nowhere: it waits for the mutex, held here.
    ++shared_->threads;
    return true;
}

std::expected<void, std::string> ThreadPool::submit(std::function<void()> work) {
    std::function<void()> dropped;  // destroyed after the lock is let go: its captures may do anything
    std::unique_lock lock(shared_->mutex);
    Shared& s = *shared_;
    s.queue.push_back(std::move(work));
    const bool needs_thread = s.idle < s.queue.size() && s.threads < s.max_threads;
    if (needs_thread && !start_thread() && s.threads == 0) {
        // A busy thread of the pool would take the job once free; with none, nobody ever would.
        dropped = std::move(s.queue.back());
        s.queue.pop_back();
        return std::unexpected("no thread could be started for the job: " + s.last_refusal);
    }
    s.wake.notify_one();
    return {};
}

namespace {

std::size_t worker_count() { return std::max<std::size_t>(2, std::thread::hardware_concurrency()); }

}  // namespace

Runtime::Runtime() : workers_(worker_count(), worker_count(), 10000), blocking_(0, 64, 10000) {}

std::expected<void, std::string> Runtime::spawn(std::function<void()> task) { return workers_.submit(std::move(task)); }

}  // namespace mizzlet::shell
