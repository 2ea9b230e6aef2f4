#include "bridge/connection_pool.hpp"

#include <system_error>

namespace mizzlet::bridge {

ConnectionPool::ConnectionPool(std::size_t workers, Serve serve) : serve_(std::move(serve)) {
    workers_.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) {
        try {
            workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break;  // serve with the threads there are
        }
    }
}

ConnectionPool::~ConnectionPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.clear();
    }
    ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

bool ConnectionPool::submit(ReadRequest& job) {
    {
        std::lock_guard lock(mutex_);
        if (workers_.empty() || stopping_) return false;
        waiting_.push_back(std::move(job));
    }
    ready_.notify_one();
    return true;
}

void ConnectionPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
        if (stopping_) return;
        ReadRequest job = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        // An exception must not leave a worker: it would end the whole program.
        try {
            serve_(std::move(job));
        } catch (const std::exception&) {
        }
        lock.lock();
    }
}

}  // namespace mizzlet::bridge
