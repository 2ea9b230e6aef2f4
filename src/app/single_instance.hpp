// One desktop instance per user session. The first start holds a lock file and listens on a
// socket beside it (in common::instance_dir: XDG_RUNTIME_DIR, else the app data folder); a later
// start finds the lock taken, asks the running one to show itself over the socket and exits 0.
// A restart hands the lock on: the new process waits for the old one to let go instead of
// handing over to it.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "common/result.hpp"
#include "common/unique_fd.hpp"

namespace mizzlet::app {

class PrimaryInstance {
public:
    PrimaryInstance(common::UniqueFd lock, std::filesystem::path lock_file, common::UniqueFd listener,
                    std::filesystem::path socket)
        : lock_(std::move(lock)),
          lock_file_(std::move(lock_file)),
          listener_(std::move(listener)),
          socket_(std::move(socket)) {}
    ~PrimaryInstance();

    int listener_fd() const { return listener_.get(); }
    // Answers one waiting start (the listener is non-blocking): true when it asked to be shown.
    bool answer_one();
    // Lets go of the lock and the socket and removes both files (as the instance's end does).
    // The lock file goes while still locked: a start that opened it before is sent to a new one.
    void release();
    // Releases this instance when the process ends through std::exit (a start-up failure, the
    // end of the event loop), which runs no destructor of the caller's. Once per process.
    void release_at_exit();

private:
    common::UniqueFd lock_;
    std::filesystem::path lock_file_;
    common::UniqueFd listener_;
    std::filesystem::path socket_;
};

struct HandedOver {};  // another instance runs and was asked to show itself

// The lock in `dir`: this process becomes the primary instance, or hands over to the running
// one. `wait_for_lock`: a restarted process waits up to that long for its predecessor to go.
// The error: no folder, a lock or socket that cannot be made, or a running instance that did not
// answer (then the caller starts anyway).
common::Result<std::variant<std::unique_ptr<PrimaryInstance>, HandedOver>> claim_instance(
    const std::filesystem::path& dir, std::chrono::milliseconds wait_for_lock = {});

}  // namespace mizzlet::app
