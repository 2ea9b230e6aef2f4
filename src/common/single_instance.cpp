#include "common/single_instance.hpp"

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
#include "common/unique_fd.hpp"

namespace mizzlet::common {

namespace fs = std::filesystem;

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

// Which file is at a path (a link there being one itself), or open as a descriptor.
std::optional<FileId> id_at(const fs::path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return file_id(st);
}

std::optional<FileId> id_of(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return file_id(st);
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

Result<SocketAddress> socket_address(const fs::path& path) {
    SocketAddress out;
    out.address.sun_family = AF_UNIX;
    std::string reach = path.native();
    if (reach.size() >= sizeof(out.address.sun_path)) {
        out.dir.reset(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!out.dir) return std::unexpected(fmt::format("{}: {}", path.parent_path().string(), errno_text(errno)));
        reach = fmt::format("/proc/self/fd/{}/{}", out.dir.get(), path.filename().string());
        if (reach.size() >= sizeof(out.address.sun_path))
            return std::unexpected(fmt::format("{}: path too long for a socket", path.string()));
    }
    std::memcpy(out.address.sun_path, reach.c_str(), reach.size());
    return out;
}

Result<void> make_private_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", dir.string(), ec.message()));
    ::chmod(dir.c_str(), 0700);
    return {};
}

// The lock on the file at `path`: held (an open descriptor), or held by another (none).
Result<UniqueFd> take_lock(const fs::path& path) {
    for (;;) {
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd) return std::unexpected(fmt::format("{}: {}", path.string(), errno_text(errno)));
        const auto locked = try_lock_exclusive(fd.get());
        if (!locked) return std::unexpected(fmt::format("{}: {}", path.string(), locked.error()));
        if (!*locked) return UniqueFd();
        // A holder removes the file before it lets go: a lock won on a removed file is no lock
        // at all, and the file now at the path (or a new one) is tried instead.
        const auto held = id_of(fd.get());
        if (held && id_at(path) == held) return fd;
    }
}

Result<UniqueFd> listen_at(const fs::path& socket) {
    auto address = socket_address(socket);
    if (!address) return std::unexpected(address.error());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return std::unexpected(errno_text(errno));
    // Called with the lock held and nobody listening there: what is at the path is a leftover.
    ::unlink(socket.c_str());
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address->address), sizeof(address->address)) != 0 ||
        ::listen(fd.get(), 64) != 0)
        return std::unexpected(fmt::format("{}: {}", socket.string(), errno_text(errno)));
    ::chmod(socket.c_str(), 0600);
    return fd;
}

// What came of asking the socket.
enum class Asked {
    Shown,        // the holder answered: it shows itself
    Nobody,       // nobody listens there (no socket, a leftover one, or not a socket)
    NotYet,       // somebody listens but cannot be asked now (the predecessor, a full queue, hung up)
    TimedOut,     // asked, and no answer came within the limit
    Interrupted,  // asked, and told to end before an answer came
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

// Whether `fd` (-1: none) is readable, or turns so within `within`.
bool turns_readable(int fd, std::chrono::milliseconds within) {
    if (fd < 0) {
        std::this_thread::sleep_for(within);
        return false;
    }
    pollfd ready{fd, POLLIN, 0};
    int n = ::poll(&ready, 1, static_cast<int>(within.count()));
    if (n < 0 && errno == EINTR) n = ::poll(&ready, 1, 0);  // the signal may be the one it waits for
    return n > 0;
}

bool is_shown_reply(const char* reply, ssize_t got) {
    return got > 0 && std::string_view(reply, static_cast<std::size_t>(got)) == kShownReply;
}

// Takes the request back from a holder that has not answered: once the reading side is shut,
// the holder's answer fails (the kernel refuses it), and the holder drops the request. An
// answer that got in before is still read: that holder shows itself.
Asked take_back(int fd, Asked otherwise) {
    ::shutdown(fd, SHUT_RD);
    char reply[8];
    return is_shown_reply(reply, ::recv(fd, reply, sizeof reply, MSG_DONTWAIT)) ? Asked::Shown : otherwise;
}

// Connects to the socket and, unless it is the predecessor's, asks for a show and waits for the
// answer while `left` says time is left (milliseconds; 0 or less: none) and `interrupt` is not
// readable.
Asked ask_to_show(const fs::path& socket, pid_t predecessor, const std::function<std::int64_t()>& left, int interrupt) {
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
        pollfd ready[] = {{fd.get(), POLLIN, 0}, {interrupt, POLLIN, 0}};
        const int timeout = static_cast<int>(std::min<std::int64_t>(remaining, kRetryStep.count() * 2));
        const int n = ::poll(ready, std::size(ready), timeout);
        if (n < 0 && errno != EINTR) return Asked::NotYet;
        if (ready[1].revents != 0) return take_back(fd.get(), Asked::Interrupted);
        if (n <= 0 || ready[0].revents == 0) continue;
        char reply[8];
        const ssize_t got = ::recv(fd.get(), reply, sizeof reply, 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // Hung up without an answer: it ended, let go of the lock or is on its way out; the lock
        // decides.
        return is_shown_reply(reply, got) ? Asked::Shown : Asked::NotYet;
    }
    return take_back(fd.get(), Asked::TimedOut);
}

// The instance that the exit handler reaches.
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
    // Quits come from several threads at once (the tray, a signal, an update's restart, the exit
    // handler): one of them joins, the others wait here until it has.
    std::mutex stop_mutex;

    // What the files at the two paths must be to be this instance's. Read by remove_files from
    // any thread, so behind a mutex of their own, which a repair holds too.
    std::mutex ids_mutex;
    std::optional<FileId> lock_id;
    std::optional<FileId> socket_id;
    bool leaving = false;

    // What later starts are told. An answer and the show it promises happen under this mutex,
    // which stop_answering takes too: no start is told "ok" once the instance is on its way out.
    std::mutex show_mutex;
    std::function<void()> show;
    bool closed = false;            // stop_answering: starts are not answered any more
    std::vector<UniqueFd> waiting;  // starts that asked before `show` was given

    void remove_files() {
        std::lock_guard hold(ids_mutex);
        leaving = true;  // and no repair puts them back
        remove_if_own(socket, socket_id);
        remove_if_own(lock_file, lock_id);
        // Once gone, a file at either path is somebody else's, even one given the same inode.
        socket_id.reset();
        lock_id.reset();
    }

    Result<void> start() {
        wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        changes.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        if (!wake || !changes) return std::unexpected(errno_text(errno));
        watch_folder();
        try {
            answering = std::thread([this] { serve(); });
        } catch (const std::system_error& e) {
            return std::unexpected(std::string(e.what()));
        }
        return {};
    }

    void stop() {
        std::lock_guard hold(stop_mutex);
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

    // Takes every start waiting in the listener's queue; answers them once the show has somewhere
    // to go, and never once stopping.
    void answer_waiting() {
        std::vector<UniqueFd> asking;
        for (;;) {
            UniqueFd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!peer) break;
            if (asks_to_show(peer.get())) asking.push_back(std::move(peer));
        }
        if (asking.empty()) return;
        std::lock_guard hold(show_mutex);
        if (closed) return;  // closed unanswered: they wait for the lock
        if (!show) {
            for (auto& peer : asking) waiting.push_back(std::move(peer));
            return;
        }
        answer(asking);
    }

    // Whether the start connected at `peer` asks for a show. It sends its request right after
    // connecting; a stop does not wait for it.
    bool asks_to_show(int peer) {
        pollfd ready[] = {{peer, POLLIN, 0}, {wake.get(), POLLIN, 0}};
        if (::poll(ready, std::size(ready), kRequestWaitMs) <= 0 || ready[1].revents != 0) return false;
        char request[16] = {};
        const ssize_t n = ::recv(peer, request, sizeof(request) - 1, MSG_DONTWAIT);
        return n > 0 && std::string_view(request, static_cast<std::size_t>(n)) == kShowRequest;
    }

    // Tells the starts that they will be shown, then hands the show on once (show_mutex held).
    // A start that gave up took its request back: its answer fails, and it counts for nothing.
    void answer(std::vector<UniqueFd>& peers) {
        bool told = false;
        for (const auto& peer : peers)
            told |= ::send(peer.get(), kShownReply.data(), kShownReply.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
                    static_cast<ssize_t>(kShownReply.size());
        peers.clear();
        if (told) show();
    }
};

PrimaryInstance::PrimaryInstance(std::unique_ptr<Held> held) : held_(std::move(held)) {}

PrimaryInstance::~PrimaryInstance() {
    Held* self = held_.get();
    registered.compare_exchange_strong(self, nullptr);
    release();
}

void PrimaryInstance::on_show_request(std::function<void()> show) {
    std::lock_guard hold(held_->show_mutex);
    held_->show = std::move(show);
    if (held_->show && !held_->closed) held_->answer(held_->waiting);
}

void PrimaryInstance::stop_answering() {
    {
        std::lock_guard hold(held_->show_mutex);
        held_->closed = true;
        held_->waiting.clear();
    }
    held_->stop();
    std::lock_guard hold(held_->ids_mutex);
    remove_if_own(held_->socket, held_->socket_id);
    held_->socket_id.reset();
    held_->listener.reset();
}

void PrimaryInstance::remove_files() { held_->remove_files(); }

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

Result<Claim> claim_instance(const fs::path& dir, const ClaimOptions& options) {
    if (auto made = make_private_dir(dir); !made) return std::unexpected(made.error());
    const ClockMs now = options.now ? options.now : ClockMs(steady_now_ms);
    const std::int64_t start = now();
    const auto left = [&] { return options.limit.count() - (now() - start); };
    auto held = std::make_unique<PrimaryInstance::Held>();
    held->dir = dir;
    held->lock_file = dir / kLockName;
    held->socket = dir / kSocketName;
    UniqueFd lock;
    for (;;) {
        if (turns_readable(options.interrupt, std::chrono::milliseconds(0))) return Interrupted{};
        auto taken = take_lock(held->lock_file);
        if (!taken) return std::unexpected(taken.error());
        // With the lock too: the lock file may have been replaced under a running instance.
        const Asked asked = ask_to_show(held->socket, options.predecessor, left, options.interrupt);
        if (asked == Asked::Shown) return HandedOver{};
        if (asked == Asked::Nobody && *taken) {
            lock = std::move(*taken);
            break;
        }
        taken->reset();
        if (asked == Asked::Interrupted) return Interrupted{};
        const std::int64_t remaining = left();
        if (asked == Asked::TimedOut || remaining <= 0) return Unanswered{};
        const auto pause = std::min(kRetryStep, std::chrono::milliseconds(remaining));
        if (options.pause) options.pause(pause);
        else if (turns_readable(options.interrupt, pause)) return Interrupted{};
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

}  // namespace mizzlet::common
