// One desktop instance per user session. The first start holds a lock file and listens on a
// socket beside it (in common::instance_dir: XDG_RUNTIME_DIR, else the app data folder), and
// answers later starts from a thread of its own from that moment on, so a start during a slow
// start-up is answered too. A later start asks it to show itself and exits 0; while the holder
// neither answers nor lets go it keeps asking, up to a limit, and then starts nothing.
// A restart hands the lock on: the new process waits for the old one to let go instead of
// handing over to it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <variant>

#include "common/result.hpp"
#include "common/time.hpp"

namespace mizzlet::app {

// How long a later start keeps asking a holder that neither answers nor lets go.
inline constexpr std::chrono::seconds kAskLimit{30};
// How long a restarted process waits for the process it replaces to end.
inline constexpr std::chrono::seconds kRestartLimit{10};

class PrimaryInstance {
public:
    struct Held;  // the lock, the socket, the answering thread
    explicit PrimaryInstance(std::unique_ptr<Held> held);
    PrimaryInstance(const PrimaryInstance&) = delete;
    PrimaryInstance& operator=(const PrimaryInstance&) = delete;
    ~PrimaryInstance();

    // What a later start's request does. Called on the instance's own thread, so it only queues
    // work (for the main loop); requests that came before are handed on at once (on the caller's
    // thread), as one.
    void on_show_request(std::function<void()> show);
    // Stops answering and removes the socket: later starts wait for the lock instead of being
    // told that an instance on its way out will show itself.
    void stop_answering();
    // Lets go of the lock and the socket, and removes both files while they are still its own.
    // The lock file goes while still locked: a start that opened it before is sent to a new one.
    void release();
    // Releases this instance when the process ends through std::exit (a start-up failure, the
    // end of the event loop), which runs no destructor of the caller's. Once per process.
    void release_at_exit();

private:
    std::unique_ptr<Held> held_;
};

// Removes the lock file and the socket of the instance registered by release_at_exit, while they
// are still its own, waiting for nothing: for an end that runs no exit handler (_exit). The
// kernel lets go of the lock and the socket with the process.
void remove_instance_files();

struct HandedOver {};  // another instance runs and was asked to show itself
struct Unanswered {};  // another instance holds the lock and neither answered nor let go in time

using Claim = std::variant<std::unique_ptr<PrimaryInstance>, HandedOver, Unanswered>;

struct ClaimOptions {
    std::chrono::milliseconds limit = kAskLimit;
    // A restarted process: the one it replaces (-1: whichever holds the lock), whose lock it
    // waits for and which it never asks.
    pid_t predecessor = 0;
    common::ClockMs now = {};                                   // monotonic ms; empty: the steady clock
    std::function<void(std::chrono::milliseconds)> pause = {};  // between two tries; empty: sleeps
};

// The lock in `dir`: this process becomes the primary instance, hands over to the running one,
// or gives up on one that does not answer. The error: the folder cannot hold a lock or a socket,
// so no other instance can either.
common::Result<Claim> claim_instance(const std::filesystem::path& dir, const ClaimOptions& options = {});

}  // namespace mizzlet::app
