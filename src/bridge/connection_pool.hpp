// The threads that answer bridge connections: a fixed few, started once and reused, with a cap
// on the connections waiting for them or being served, so a burst of clients costs queue
// places, never threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/unique_fd.hpp"

namespace mizzlet::bridge {

class ConnectionPool {
public:
    using Serve = std::function<void(common::UniqueFd)>;

    // Starts `workers` threads (as many as the system gives) that run `serve` on each connection.
    ConnectionPool(std::size_t workers, std::size_t capacity, Serve serve);
    // Closes the waiting connections and stops the threads once they finish their current one.
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // Takes the connection for a worker. False, leaving it with the caller, when `capacity`
    // connections already wait or are served, or no worker could be started.
    bool submit(common::UniqueFd& connection);

private:
    void work();

    Serve serve_;
    std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<common::UniqueFd> waiting_;
    std::size_t serving_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace mizzlet::bridge
