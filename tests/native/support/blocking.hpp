// For tests of code that must never wait for good or trust a dead process: a bound on the wait,
// a named pipe with no writer in place of a file, a lock file held by another process, and the
// id of a process that is gone.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <type_traits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/files.hpp"

namespace mizzlet::test_support {

// A clock for lock waits that moves only when the waiter pauses: a bounded wait runs out
// without any time passing.
struct DrivenLockClock {
    std::int64_t ms = 0;
    common::LockWait wait(std::chrono::milliseconds limit) {
        return {limit, [this] { return ms; }, [this](std::chrono::milliseconds d) { ms += d.count(); }};
    }
};

// Runs `work` on its own thread and waits a few seconds for it, so a regression fails the test
// instead of hanging it. When the work has not returned by then, `unblock` is called until it
// does, and the answer is none.
template <typename F, typename U>
auto finishes_in_time(F work, U unblock) -> std::optional<std::invoke_result_t<F&>> {
    auto done = std::async(std::launch::async, std::move(work));
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return done.get();
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) unblock();
    return std::nullopt;
}

// A named pipe nobody writes to: a plain open of it for reading waits for a writer for good.
inline void make_fifo(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    if (::mkfifo(path.c_str(), 0600) != 0) std::abort();
}

// A writer comes and goes: a reader stuck opening the pipe gets through and reads its end.
inline void visit_fifo_as_writer(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
}

// Another process holding an exclusive flock on `lock` until let_go() or the end of the scope.
// Made before this process takes any lock itself: the child would share those.
class LockHeldElsewhere {
public:
    explicit LockHeldElsewhere(const std::filesystem::path& lock) {
        int ready[2], stop[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(stop, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {  // only async-signal-safe calls from here on
            ::close(stop[1]);
            int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            char c = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? '1' : '0';
            if (::write(ready[1], &c, 1) != 1) ::_exit(1);
            while (::read(stop[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(stop[0]);
        char c = '0';
        held_ = ::read(ready[0], &c, 1) == 1 && c == '1';
        ::close(ready[0]);
        stop_ = stop[1];
    }
    ~LockHeldElsewhere() { let_go(); }
    LockHeldElsewhere(const LockHeldElsewhere&) = delete;
    LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;

    bool held() const { return held_; }

    // The child ends, and its lock with it.
    void let_go() {
        if (stop_ < 0) return;
        ::close(stop_);
        stop_ = -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

private:
    pid_t pid_ = -1;
    int stop_ = -1;
    bool held_ = false;
};

// A process id that no process has any more (a writer killed in the middle of its work).
inline pid_t gone_pid() {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

}  // namespace mizzlet::test_support
