// Work that reads other tools' files, answered within a deadline: one run at a time on a thread
// of its own; a caller waits for it at most the deadline and otherwise gets the latest earlier
// result. A run that never ends (a file system that hangs) costs one thread, never the caller.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace mizzlet::common {

template <class T>
class DeadlineCall {
public:
    struct Answer {
        std::optional<T> value;  // none: no run has ever finished
        bool fresh = false;      // from a run that finished after the call began waiting
    };

    explicit DeadlineCall(std::function<T()> work) : shared_(std::make_shared<Shared>()) {
        shared_->work = std::move(work);
    }

    // Starts a run unless one is in flight, then waits for a run to finish, at most `deadline`.
    Answer call(std::chrono::milliseconds deadline) {
        std::unique_lock lock(shared_->mutex);
        const std::uint64_t seen = shared_->finished;
        if (!shared_->running) {
            shared_->running = true;
            std::thread([shared = shared_] { run(*shared); }).detach();
        }
        (void)shared_->done.wait_for(lock, deadline, [&] { return shared_->finished != seen; });
        return Answer{shared_->last, shared_->last_run > seen};
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::function<T()> work;
        bool running = false;
        std::uint64_t finished = 0;
        std::optional<T> last;
        std::uint64_t last_run = 0;  // the run that gave `last`, counted as `finished` counts
    };

    static void run(Shared& shared) {
        std::optional<T> result;
        try {
            result.emplace(shared.work());
        } catch (...) {
            // A run that throws leaves the earlier result standing.
        }
        {
            std::lock_guard lock(shared.mutex);
            shared.running = false;
            ++shared.finished;
            if (result) {
                shared.last = std::move(result);
                shared.last_run = shared.finished;
            }
        }
        shared.done.notify_all();
    }

    std::shared_ptr<Shared> shared_;
};

}  // namespace mizzlet::common
