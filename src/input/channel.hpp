// A bounded queue between threads: the sender never blocks (a full queue drops the item), the
// receiver waits, with or without a deadline. It disconnects once closed, after the receiver has
// taken what was queued before.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <variant>

namespace mizzlet::input {

struct TimedOut {};
struct Disconnected {};

template <typename T>
class Channel {
public:
    explicit Channel(std::size_t capacity) : capacity_(capacity) {}

    // False when the queue is full or closed; the item is then dropped.
    bool try_send(T item) {
        {
            std::lock_guard lock(mutex_);
            if (closed_ || queue_.size() >= capacity_) return false;
            queue_.push_back(std::move(item));
        }
        ready_.notify_one();
        return true;
    }

    // The next item, or nothing once the channel is closed and empty.
    std::optional<T> recv() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
        return take(lock);
    }

    template <typename Clock, typename Duration>
    std::variant<T, TimedOut, Disconnected> recv_until(std::chrono::time_point<Clock, Duration> deadline) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_until(lock, deadline, [&] { return closed_ || !queue_.empty(); })) return TimedOut{};
        if (auto item = take(lock)) return std::move(*item);
        return Disconnected{};
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

private:
    std::optional<T> take(std::unique_lock<std::mutex>&) {
        if (queue_.empty()) return std::nullopt;
        T item = std::move(queue_.front());
        queue_.pop_front();
        return item;
    }

    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> queue_;
    bool closed_ = false;
};

}  // namespace mizzlet::input
