#include "app/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/files.hpp"
#include "common/time.hpp"
#include "common/unique_fd.hpp"

namespace mizzlet::app {

namespace fs = std::filesystem;
using common::UniqueFd;

namespace {

constexpr char kLockName[] = "instance.lock";
constexpr char kSocketName[] = "instance.sock";
constexpr std::string_view kShowRequest = "show\n";
constexpr std::string_view kShownReply = "ok\n";
// A start sends its request right after connecting: longer than this, and it is asked again.
constexpr int kRequestWaitMs = 1000;
// Between two tries of a start, and between two tries of the holder to take back a lock file
// that was replaced.
constexpr std::chrono::milliseconds kRetryStep{50};

// Which file a path or a descriptor is: a file removed and made again is another one.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> id_at(const fs::path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

std::optional<FileId> id_of(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// Removes the file at `path` only while it is the one this instance made.
void remove_if_own(const fs::path& path, std::optional<FileId> own) {
    if (own && id_at(path) == own) ::unlink(path.c_str());
}

// The address of the socket at `path`, and the folder's descriptor it may need while it is used:
// a path too long for an address (a deep home without a runtime folder) is reached through that
// descriptor, /proc/self/fd/N/instance.sock.
struct SocketAddress {
    sockaddr_un address{};
    UniqueFd dir;
};

common::Result<SocketAddress> socket_address(const fs::path& path) {
    SocketAddress out;
    out.address.sun_family = AF_UNIX;
    std::string reach = path.native();
    if (reach.size() >= sizeof(out.address.sun_path)) {
        out.dir.reset(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!out.dir)
            return std::unexpected(fmt::format("{}: {}", path.parent_path().string(), common::errno_text(errno)));
        reach = fmt::format("/proc/self/fd/{}/{}", out.dir.get(), path.filename().string());
        if (reach.size() >= sizeof(out.address.sun_path))
            return std::unexpected(fmt::format("{}: path too long for a socket", path.string()));
    }
    std::memcpy(out.address.sun_path, reach.c_str(), reach.size());
    return out;
}

common::Result<void> make_private_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", dir.string(), ec.message()));
    ::chmod(dir.c_str(), 0700);
    return {};
}

// The lock on the file at `path`: held (an open descriptor), or held by another (none).
common::Result<UniqueFd> take_lock(const fs::path& path) {
    for (;;) {
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd) return std::unexpected(fmt::format("{}: {}", path.string(), common::errno_text(errno)));
        const auto locked = common::try_lock_exclusive(fd.get());
        if (!locked) return std::unexpected(fmt::format("{}: {}", path.string(), locked.error()));
        if (!*locked) return UniqueFd();
        // A holder removes the file before it lets go: a lock won on a removed file is no lock
        // at all, and the file now at the path (or a new one) is tried instead.
        const auto held = id_of(fd.get());
        if (held && id_at(path) == held) return fd;
    }
}

common::Result<UniqueFd> listen_at(const fs::path& socket) {
    auto address = socket_address(socket);
    if (!address) return std::unexpected(address.error());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return std::unexpected(common::errno_text(errno));
    // Called with the lock held and nobody listening there: what is at the path is a leftover.
    ::unlink(socket.c_str());
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address->address), sizeof(address->address)) != 0 ||
        ::listen(fd.get(), 64) != 0)
        return std::unexpected(fmt::format("{}: {}", socket.string(), common::errno_text(errno)));
    ::chmod(socket.c_str(), 0600);
    return fd;
}

// What came of asking the socket.
enum class Asked {
    Shown,     // the holder answered: it shows itself
    Nobody,    // nobody listens there (no socket, a leftover one, or not a socket)
    NotYet,    // somebody listens but cannot be asked now (the predecessor, a full queue, hung up)
    TimedOut,  // asked, and no answer came within the limit
};

// A connection to whoever listens at the socket: connected, or why not.
struct Connection {
    UniqueFd fd;
    Asked otherwise = Asked::Nobody;
};

Connection connect_to(const fs::path& socket) {
    auto address = socket_address(socket);
    if (!address) return {};
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return {UniqueFd(), Asked::NotYet};
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address->address), sizeof(address->address)) != 0)
        return {UniqueFd(), errno == EAGAIN || errno == EINTR ? Asked::NotYet : Asked::Nobody};
    return {std::move(fd)};
}

// Connects to the socket and, unless it is the predecessor's, asks for a show and waits for the
// answer while `left` says time is left (milliseconds; 0 or less: none).
Asked ask_to_show(const fs::path& socket, pid_t predecessor, const std::function<std::int64_t()>& left) {
    Connection connection = connect_to(socket);
    if (!connection.fd) return connection.otherwise;
    const UniqueFd& fd = connection.fd;
    // The listener's process, as it was when it began to listen, even while it is stopped.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (predecessor < 0 || (predecessor > 0 && ::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
                            peer.pid == predecessor))
        return Asked::NotYet;
    if (::send(fd.get(), kShowRequest.data(), kShowRequest.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(kShowRequest.size()))
        return Asked::NotYet;
    // A holder that is slow to run (a loaded machine, a stopped process) answers once it runs: a
    // request in its queue waits for it. Looked at in short turns, so the limit holds.
    for (std::int64_t remaining = left(); remaining > 0; remaining = left()) {
        pollfd ready{fd.get(), POLLIN, 0};
        const int timeout = static_cast<int>(std::min<std::int64_t>(remaining, kRetryStep.count() * 2));
        const int n = ::poll(&ready, 1, timeout);
        if (n < 0 && errno != EINTR) return Asked::NotYet;
        if (n <= 0) continue;
        char reply[8];
        const ssize_t got = ::recv(fd.get(), reply, sizeof reply, 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // Hung up without an answer: it ended, or let go of the lock; the lock decides.
        return got > 0 && std::string_view(reply, static_cast<std::size_t>(got)) == kShownReply ? Asked::Shown
                                                                                                : Asked::NotYet;
    }
    return Asked::TimedOut;
}

// The instance that remove_instance_files and the exit handler reach.
std::atomic<PrimaryInstance::Held*> registered{nullptr};

}  // namespace

struct PrimaryInstance::Held {
    fs::path dir;
    fs::path lock_file;
    fs::path socket;
    UniqueFd lock;
    UniqueFd listener;
    UniqueFd wake;     // an eventfd: the answering thread stops
    UniqueFd changes;  // inotify on the folder: the lock file or the socket removed or replaced
    int watched = -1;
    std::thread answering;

    // What the files at the two paths must be to be this instance's. Read by
    // remove_instance_files from any thread, so behind a mutex of their own, which a repair
    // holds too.
    std::mutex ids_mutex;
    std::optional<FileId> lock_id;
    std::optional<FileId> socket_id;
    bool leaving = false;

    std::mutex show_mutex;
    std::function<void()> show;
    bool asked = false;

    void remove_files() {
        std::lock_guard hold(ids_mutex);
        leaving = true;  // and no repair puts them back
        remove_if_own(socket, socket_id);
        remove_if_own(lock_file, lock_id);
        // Once gone, a file at either path is somebody else's, even one given the same inode.
        socket_id.reset();
        lock_id.reset();
    }

    common::Result<void> start() {
        wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        changes.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        if (!wake || !changes) return std::unexpected(common::errno_text(errno));
        watch_folder();
        try {
            answering = std::thread([this] { serve(); });
        } catch (const std::system_error& e) {
            return std::unexpected(std::string(e.what()));
        }
        return {};
    }

    void stop() {
        if (!answering.joinable()) return;
        const std::uint64_t one = 1;
        (void)!::write(wake.get(), &one, sizeof one);
        answering.join();
    }

    void watch_folder() {
        const int wd = ::inotify_add_watch(
            changes.get(), dir.c_str(),
            IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
        // The folder was made anew: the old watch (on a folder moved away) has nothing to say.
        if (watched >= 0 && wd != watched) ::inotify_rm_watch(changes.get(), watched);
        watched = wd;
    }

    // Whether an event speaks of the two files or of the folder itself.
    bool concerns_us() {
        alignas(inotify_event) char buffer[4096];
        bool relevant = false;
        for (ssize_t n; (n = ::read(changes.get(), buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const std::string_view name = event->len > 0 ? std::string_view(event->name) : std::string_view();
                if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_Q_OVERFLOW)) != 0 ||
                    name == kLockName || name == kSocketName)
                    relevant = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        return relevant;
    }

    // Makes the two files this instance's again after someone removed or replaced them, so the
    // next start finds it instead of taking a lock nobody holds. The socket first: a start that
    // took a new lock file meanwhile asks the socket before it runs. False: to be tried again.
    bool repair() {
        // Nothing here waits: the lock and the connection are only tried.
        std::lock_guard hold(ids_mutex);
        if (leaving) return true;
        if (!make_private_dir(dir)) return false;
        watch_folder();
        if (id_at(socket) != socket_id) {
            // A socket somebody else listens on is another instance's: it is left alone.
            if (const Connection other = connect_to(socket); other.fd || other.otherwise != Asked::Nobody) return true;
            auto fresh = listen_at(socket);
            if (!fresh) return false;
            listener = std::move(*fresh);
            socket_id = id_at(socket);
        }
        if (id_at(lock_file) != lock_id) {
            auto taken = take_lock(lock_file);
            if (!taken || !*taken) return false;
            lock = std::move(*taken);  // the removed file's lock goes: nobody can open that file
            lock_id = id_of(lock.get());
        }
        return true;
    }

    void serve() {
        bool repairing = false;
        for (;;) {
            pollfd fds[] = {{wake.get(), POLLIN, 0}, {changes.get(), POLLIN, 0}, {listener.get(), POLLIN, 0}};
            const int n = ::poll(fds, std::size(fds), repairing ? static_cast<int>(kRetryStep.count()) : -1);
            if (n < 0 && errno != EINTR) return;
            if (fds[0].revents != 0) return;
            if (fds[1].revents != 0 && concerns_us()) repairing = true;
            if (repairing) repairing = !repair();
            if (fds[2].revents != 0) answer_waiting();
        }
    }

    // Answers every start waiting in the listener's queue and hands the show on once. The show is
    // handed on (or noted for on_show_request) before any start hears its answer: a start that
    // was answered has been counted.
    void answer_waiting() {
        std::vector<UniqueFd> asking;
        for (;;) {
            UniqueFd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!peer) break;
            pollfd ready{peer.get(), POLLIN, 0};
            char request[16] = {};
            if (::poll(&ready, 1, kRequestWaitMs) <= 0) continue;
            const ssize_t n = ::recv(peer.get(), request, sizeof(request) - 1, 0);
            if (n <= 0 || std::string_view(request, static_cast<std::size_t>(n)) != kShowRequest) continue;
            asking.push_back(std::move(peer));
        }
        if (asking.empty()) return;
        std::function<void()> handler;
        {
            std::lock_guard hold(show_mutex);
            if (show) handler = show;
            else asked = true;
        }
        if (handler) handler();
        for (const auto& peer : asking) (void)::send(peer.get(), kShownReply.data(), kShownReply.size(), MSG_NOSIGNAL);
    }
};

PrimaryInstance::PrimaryInstance(std::unique_ptr<Held> held) : held_(std::move(held)) {}

PrimaryInstance::~PrimaryInstance() {
    Held* self = held_.get();
    registered.compare_exchange_strong(self, nullptr);
    release();
}

void PrimaryInstance::on_show_request(std::function<void()> show) {
    bool asked = false;
    {
        std::lock_guard hold(held_->show_mutex);
        held_->show = show;
        asked = std::exchange(held_->asked, false);
    }
    if (asked && show) show();
}

void PrimaryInstance::stop_answering() {
    held_->stop();
    std::lock_guard hold(held_->ids_mutex);
    remove_if_own(held_->socket, held_->socket_id);
    held_->socket_id.reset();
    held_->listener.reset();
}

void PrimaryInstance::release() {
    stop_answering();
    held_->remove_files();
    held_->lock.reset();
}

void PrimaryInstance::release_at_exit() {
    if (registered.exchange(held_.get()) == nullptr)
        std::atexit([] {
            if (PrimaryInstance::Held* held = registered.exchange(nullptr)) {
                held->stop();
                held->remove_files();
            }
        });
}

void remove_instance_files() {
    if (PrimaryInstance::Held* held = registered.load()) held->remove_files();
}

common::Result<Claim> claim_instance(const fs::path& dir, const ClaimOptions& options) {
    if (auto made = make_private_dir(dir); !made) return std::unexpected(made.error());
    const common::ClockMs now = options.now ? options.now : common::ClockMs(common::steady_now_ms);
    const std::int64_t start = now();
    const auto left = [&] { return options.limit.count() - (now() - start); };
    auto held = std::make_unique<PrimaryInstance::Held>();
    held->dir = dir;
    held->lock_file = dir / kLockName;
    held->socket = dir / kSocketName;
    UniqueFd lock;
    for (;;) {
        auto taken = take_lock(held->lock_file);
        if (!taken) return std::unexpected(taken.error());
        // With the lock too: the lock file may have been replaced under a running instance.
        const Asked asked = ask_to_show(held->socket, options.predecessor, left);
        if (asked == Asked::Shown) return HandedOver{};
        if (asked == Asked::Nobody && *taken) {
            lock = std::move(*taken);
            break;
        }
        taken->reset();
        const std::int64_t remaining = left();
        if (asked == Asked::TimedOut || remaining <= 0) return Unanswered{};
        const auto pause = std::min(kRetryStep, std::chrono::milliseconds(remaining));
        if (options.pause) options.pause(pause);
        else std::this_thread::sleep_for(pause);
    }
    // From here on this process holds the lock; nobody listens at the socket.
    const auto lock_id = id_of(lock.get());
    held->lock = std::move(lock);
    auto listener = listen_at(held->socket);
    if (!listener) {
        remove_if_own(held->lock_file, lock_id);
        return std::unexpected(listener.error());
    }
    held->listener = std::move(*listener);
    held->lock_id = lock_id;
    held->socket_id = id_at(held->socket);
    if (auto started = held->start(); !started) {
        held->remove_files();
        return std::unexpected(started.error());
    }
    return Claim(std::make_unique<PrimaryInstance>(std::move(held)));
}

}  // namespace mizzlet::app
