// The threads that answer the requests that may wait (see answer_may_wait): a fixed few,
// started once and reused, taking whole requests from one queue. The queue is bounded by the
// connections the bridge holds at once, so a burst of clients costs queue places, never threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge/http.hpp"
#include "common/unique_fd.hpp"

namespace mizzlet::bridge {

// A connection whose request has been read in full.
struct ReadRequest {
    common::UniqueFd connection;
    HttpRequest request;
};

class ConnectionPool {
public:
    using Serve = std::function<void(ReadRequest)>;

    // Starts `workers` threads (as many as the system gives) that run `serve` on each request.
    ConnectionPool(std::size_t workers, Serve serve);
    // Closes the waiting connections and stops the threads once they finish their current one.
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // Queues the request for a worker. False, leaving it with the caller, when no worker could
    // be started.
    bool submit(ReadRequest& job);

private:
    void work();

    Serve serve_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<ReadRequest> waiting_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace mizzlet::bridge
