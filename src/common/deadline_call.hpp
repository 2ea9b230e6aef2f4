// Work that reads other tools' files, answered within a deadline: one run at a time on a thread
// of its own; a caller waits for it at most the deadline and otherwise gets the latest earlier
// result. A run that never ends (a file system that hangs) costs one thread, never the caller.
// The token logs' parses (ai_monitor/usage/parsed_log_cache.hpp) start their thread the same way.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace mizzlet::common {

// Runs `work` on a thread of its own, detached; where no thread can be made (a limit on threads
// or processes reached), on the caller's, now. Either way it runs: whoever waits for what it
// marks as under way is never left waiting for a thread that was never made.
inline void run_apart(std::function<void()> work) {
    // Held apart from the thread's own copy: a thread that cannot be made takes its copy with it.
    auto held = std::make_shared<std::function<void()>>(std::move(work));
    try {
        std::thread([held] { (*held)(); }).detach();
        return;
    } catch (const std::system_error&) {
    }
    (*held)();
}

template <class T>
class DeadlineCall {
public:
    struct Answer {
        std::optional<T> value;  // none: no run has ever finished
        bool fresh = false;      // from the run the call waited for
    };

    DeadlineCall() : shared_(std::make_shared<Shared>()) {}

    // Waits at most `deadline` for a run to finish, starting `work` unless a run is in flight
    // (on the caller's thread when no thread can be made: it waits for the run then).
    // A caller whose work must see something newer than a run in flight (it just changed what
    // the work reads) asks with `begun_after`: it waits for the run after that one, which runs
    // the latest such caller's work.
    Answer call(std::chrono::milliseconds deadline, std::function<T()> work, bool begun_after = false) {
        Shared& s = *shared_;
        std::unique_lock lock(s.mutex);
        std::uint64_t awaited = s.started + 1;
        if (!s.running) {
            s.running = true;
            s.started = awaited;
            lock.unlock();
            run_apart([shared = shared_, work = std::move(work)]() mutable { run(shared, std::move(work)); });
            lock.lock();
        } else if (begun_after) {
            s.next = std::move(work);
        } else {
            awaited = s.started;
        }
        (void)s.done.wait_for(lock, deadline, [&] { return s.finished >= awaited; });
        return Answer{s.last, s.last_run >= awaited};
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool running = false;
        std::uint64_t started = 0;   // runs begun; they end in the same order
        std::uint64_t finished = 0;  // runs ended
        std::function<T()> next;     // to run once the one in flight ends
        std::optional<T> last;
        std::uint64_t last_run = 0;  // the run that gave `last`, counted as `finished` counts
    };

    static void run(const std::shared_ptr<Shared>& shared, std::function<T()> work) {
        Shared& s = *shared;
        for (;;) {
            std::optional<T> result;
            try {
                result.emplace(work());
            } catch (...) {
                // A run that throws leaves the earlier result standing.
            }
            std::lock_guard lock(s.mutex);
            ++s.finished;
            if (result) {
                s.last = std::move(result);
                s.last_run = s.finished;
            }
            s.done.notify_all();
            if (!s.next) {
                s.running = false;
                return;
            }
            work = std::move(s.next);
            s.next = nullptr;
            ++s.started;
        }
    }

    std::shared_ptr<Shared> shared_;
};

}  // namespace mizzlet::common
