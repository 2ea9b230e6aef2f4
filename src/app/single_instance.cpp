#include "app/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/format.h>

namespace mizzlet::app {

namespace fs = std::filesystem;
using common::UniqueFd;

namespace {

constexpr char kLockName[] = "instance.lock";
constexpr char kSocketName[] = "instance.sock";
constexpr char kShowRequest[] = "show\n";
constexpr int kAnswerWaitMs = 3000;  // a running instance answers from its main loop

// The instance that an exit handler lets go of (release_at_exit).
std::atomic<PrimaryInstance*> released_at_exit{nullptr};

std::string errno_text() { return std::strerror(errno); }

common::Result<sockaddr_un> socket_address(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof(address.sun_path))
        return std::unexpected(fmt::format("{}: path too long for a socket", path.string()));
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    return address;
}

// Asks the running instance to show itself and waits for its answer.
common::Result<void> ask_to_show(const fs::path& socket) {
    auto address = socket_address(socket);
    if (!address) return std::unexpected(address.error());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::unexpected(errno_text());
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0)
        return std::unexpected(fmt::format("{}: {}", socket.string(), errno_text()));
    if (::send(fd.get(), kShowRequest, sizeof(kShowRequest) - 1, MSG_NOSIGNAL) < 0)
        return std::unexpected(errno_text());
    pollfd ready{fd.get(), POLLIN, 0};
    char reply[8];
    if (::poll(&ready, 1, kAnswerWaitMs) <= 0 || ::recv(fd.get(), reply, sizeof(reply), 0) <= 0)
        return std::unexpected(std::string("the running instance did not answer"));
    return {};
}

common::Result<UniqueFd> listen_at(const fs::path& socket) {
    auto address = socket_address(socket);
    if (!address) return std::unexpected(address.error());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return std::unexpected(errno_text());
    // Whoever held the lock before us is gone: its socket is a leftover.
    ::unlink(socket.c_str());
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
        ::listen(fd.get(), 8) != 0)
        return std::unexpected(fmt::format("{}: {}", socket.string(), errno_text()));
    ::chmod(socket.c_str(), 0600);
    return fd;
}

}  // namespace

PrimaryInstance::~PrimaryInstance() {
    if (released_at_exit.load() == this) released_at_exit.store(nullptr);
    release();
}

bool PrimaryInstance::answer_one() {
    if (!listener_) return false;
    UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!peer) return false;
    // The request is one short line, sent before the peer waits for us: read what is there.
    pollfd ready{peer.get(), POLLIN, 0};
    char request[16] = {};
    if (::poll(&ready, 1, 200) <= 0) return false;
    const ssize_t n = ::recv(peer.get(), request, sizeof(request) - 1, 0);
    const bool show = n > 0 && std::string_view(request, static_cast<std::size_t>(n)) == kShowRequest;
    if (show) (void)::send(peer.get(), "ok\n", 3, MSG_NOSIGNAL);
    return show;
}

void PrimaryInstance::release() {
    if (listener_) ::unlink(socket_.c_str());
    listener_.reset();
    if (lock_) ::unlink(lock_file_.c_str());
    lock_.reset();
}

void PrimaryInstance::release_at_exit() {
    if (released_at_exit.exchange(this) == nullptr)
        std::atexit([] {
            if (PrimaryInstance* instance = released_at_exit.exchange(nullptr)) instance->release();
        });
}

common::Result<std::variant<std::unique_ptr<PrimaryInstance>, HandedOver>> claim_instance(
    const fs::path& dir, std::chrono::milliseconds wait_for_lock) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", dir.string(), ec.message()));
    ::chmod(dir.c_str(), 0700);
    const fs::path lock_file = dir / kLockName;
    const auto give_up = std::chrono::steady_clock::now() + wait_for_lock;
    UniqueFd lock;
    for (;;) {
        if (!lock) lock.reset(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!lock) return std::unexpected(fmt::format("{}: {}", lock_file.string(), errno_text()));
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            // Its holder removes the file before it lets go: a lock won on a removed file is
            // no lock at all, and the file now at the path (or a new one) is tried instead.
            struct stat held;
            struct stat named;
            if (::fstat(lock.get(), &held) == 0 && ::stat(lock_file.c_str(), &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino)
                break;
            lock.reset();
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return std::unexpected(fmt::format("{}: {}", lock_file.string(), errno_text()));
        if (std::chrono::steady_clock::now() >= give_up) {
            if (auto asked = ask_to_show(dir / kSocketName); !asked) return std::unexpected(asked.error());
            return HandedOver{};
        }
        // A restarted process: its predecessor is on its way out.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    auto listener = listen_at(dir / kSocketName);
    if (!listener) {
        ::unlink(lock_file.c_str());  // still locked: nobody else is using it
        return std::unexpected(listener.error());
    }
    return std::make_unique<PrimaryInstance>(std::move(lock), lock_file, std::move(*listener), dir / kSocketName);
}

}  // namespace mizzlet::app
