// One desktop instance per user session. The first start holds a lock file and listens on a
// socket beside it (in instance_dir: XDG_RUNTIME_DIR, else the app data folder), and answers
// later starts from a thread of its own from that moment on. A later start asks it to show
// itself and exits 0 once it is told it will be; while the holder neither answers nor lets go it
// keeps asking, up to a limit or until a signal ends it, and then starts nothing. A restart
// hands the lock on: the new process waits for the old one to let go instead of handing over.
//
// The process entry claims the instance before it loads the desktop module, so a later start
// costs no GUI library. The module carries its own copy of this library: it reaches the
// entry's instance only through HeldInstance, whose calls run the entry's code.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <variant>

#include "common/result.hpp"
#include "common/time.hpp"

namespace mizzlet::common {

// How long a later start keeps asking a holder that neither answers nor lets go.
inline constexpr std::chrono::seconds kAskLimit{30};
// How long a restarted process waits for the process it replaces to end.
inline constexpr std::chrono::seconds kRestartLimit{10};
// Set by a restart in the new process's environment: the process id of the one it replaces.
inline constexpr char kRestartedVariable[] = "MIZZLET_RESTARTED";

// What the desktop does with the instance it was handed.
class HeldInstance {
public:
    // What a later start's request does. Until it is given, starts wait for their answer. A
    // start is told "ok" only when its request will be carried out: right after the answers,
    // `show` runs once for the requests answered together, on the instance's thread or the
    // caller's, under the lock that stop_answering takes (so no quit falls between an answer
    // and its show). It only queues work (for the main loop).
    virtual void on_show_request(std::function<void()> show) = 0;
    // Stops answering and removes the socket: later starts wait for the lock instead of being
    // told that an instance on its way out will show itself. Waits for no start.
    virtual void stop_answering() = 0;
    // Removes the lock file and the socket while they are still this instance's, waiting for
    // nothing: for an end that runs no exit handler (_exit). The kernel lets go of the lock and
    // the socket with the process.
    virtual void remove_files() = 0;

protected:
    ~HeldInstance() = default;
};

class PrimaryInstance final : public HeldInstance {
public:
    struct Held;  // the lock, the socket, the answering thread
    explicit PrimaryInstance(std::unique_ptr<Held> held);
    PrimaryInstance(const PrimaryInstance&) = delete;
    PrimaryInstance& operator=(const PrimaryInstance&) = delete;
    ~PrimaryInstance();

    void on_show_request(std::function<void()> show) override;
    void stop_answering() override;
    void remove_files() override;
    // Stops answering, lets go of the lock and the socket, and removes both files while they are
    // still its own. The lock file goes while still locked: a start that opened it before is sent
    // to a new one.
    void release();
    // Releases this instance when the process ends through std::exit (a start-up failure, the
    // end of the event loop), which runs no destructor of the caller's. Once per process.
    void release_at_exit();

private:
    std::unique_ptr<Held> held_;
};

struct HandedOver {};   // another instance runs and will show itself
struct Unanswered {};   // another instance holds the lock and neither answered nor let go in time
struct Interrupted {};  // the start was told to end (a signal) before it was answered

using Claim = std::variant<std::unique_ptr<PrimaryInstance>, HandedOver, Unanswered, Interrupted>;

struct ClaimOptions {
    std::chrono::milliseconds limit = kAskLimit;
    // A restarted process: the one it replaces (-1: whichever holds the lock), whose lock it
    // waits for and which it never asks.
    pid_t predecessor = 0;
    // A descriptor that turns readable when the start is to end (the entry's signal pipe): a
    // wait ends at once. -1: none.
    int interrupt = -1;
    ClockMs now = {};                                           // monotonic ms; empty: the steady clock
    std::function<void(std::chrono::milliseconds)> pause = {};  // between two tries; empty: waits
};

// The lock in `dir`: this process becomes the primary instance, hands over to the running one,
// or gives up on one that does not answer. A start that gives up takes its request back: the
// holder carries out only a request it could answer. The error: the folder cannot hold a lock
// or a socket, so no other instance can either.
Result<Claim> claim_instance(const std::filesystem::path& dir, const ClaimOptions& options = {});

}  // namespace mizzlet::common
