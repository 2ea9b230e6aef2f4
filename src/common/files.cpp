#include "common/files.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace mizzlet::common {

std::string errno_text(int err) { return std::strerror(err); }

std::string temp_name_for(const std::filesystem::path& path) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    return fmt::format(".{}.{}.{:016x}.tmp", path.filename().string(), ::getpid(), rng());
}

FileId file_id(const struct stat& st) {
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

namespace {

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The writer's process id in a temporary name of `target_name`, or 0 when the name is not one.
pid_t temp_writer(std::string_view name, std::string_view target_name) {
    const std::string prefix = fmt::format(".{}.", target_name);
    constexpr std::string_view kSuffix = ".tmp";
    constexpr std::size_t kRandomDigits = 16;
    if (!name.starts_with(prefix) || !name.ends_with(kSuffix)) return 0;
    name.remove_prefix(prefix.size());
    name.remove_suffix(kSuffix.size());
    const auto dot = name.find('.');
    if (dot == std::string_view::npos || name.size() - dot - 1 != kRandomDigits) return 0;
    if (!std::all_of(name.begin() + dot + 1, name.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return 0;
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + dot, pid);
    if (ec != std::errc() || end != name.data() + dot || pid <= 0) return 0;
    return pid;
}

// EPERM: the process exists but belongs to someone else; it may still be writing.
bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

std::optional<std::string> temp_target_of(std::string_view name) {
    if (!name.starts_with('.') || !name.ends_with(".tmp")) return std::nullopt;
    // What lies before the last two fields (the writer and the random digits).
    std::string_view target = name.substr(1, name.size() - 5);
    for (int field = 0; field < 2; ++field) {
        const auto dot = target.rfind('.');
        if (dot == std::string_view::npos) return std::nullopt;
        target = target.substr(0, dot);
    }
    if (temp_writer(name, target) == 0) return std::nullopt;
    return std::string(target);
}

std::expected<UniqueFd, std::string> open_regular_file(const std::filesystem::path& path) {
    // O_NONBLOCK makes the open of a pipe without a writer return at once; on a regular file
    // it changes nothing.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return std::unexpected(errno_text(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno_text(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
    return fd;
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    auto fd = open_regular_file(path);
    if (!fd) return std::unexpected(fd.error());
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd->get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno_text(errno));
        }
        if (n == 0) break;
        // Counted while reading, not from the size: the file may grow under us.
        if (out.size() + static_cast<std::size_t>(n) > max_bytes) return std::unexpected(std::string("file too large"));
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::size_t remove_stale_temporaries(const std::filesystem::path& path) {
    const std::filesystem::path dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    const std::string target_name = path.filename().string();
    std::size_t removed = 0;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const pid_t writer = temp_writer(name, target_name);
        if (writer == 0 || process_alive(writer)) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

void sync_folder(const std::filesystem::path& folder) {
    UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) (void)::fsync(fd.get());
}

std::expected<void, std::string> write_file_replacing(const std::filesystem::path& path, std::string_view bytes,
                                                      std::optional<mode_t> mode) {
    // A writer killed between creating its temporary file and the rename leaves it behind,
    // megabytes each time; nobody else would ever remove it.
    remove_stale_temporaries(path);
    std::filesystem::path dir = path.parent_path();
    std::filesystem::path temp = (dir.empty() ? std::filesystem::path(".") : dir) / temp_name_for(path);
    // Created 0666 the umask narrows, or the caller's mode: the open applies the umask to it.
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0666)));
    if (!fd) return std::unexpected(errno_text(errno));
    // A given mode is kept exactly: the umask must not widen or narrow it (key files are 0600).
    bool ok = (!mode || ::fchmod(fd.get(), *mode) == 0) && write_all(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    int err = errno;
    if (::close(fd.release()) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return std::unexpected(errno_text(err));
    }
    // The file's bytes were flushed before the rename; this flushes the rename.
    sync_folder(dir);
    return {};
}

std::expected<bool, std::string> try_lock_exclusive(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EWOULDBLOCK) return false;
        if (errno != EINTR) return std::unexpected(errno_text(errno));
    }
}

// The threads of this process that want one lock file, in the order they asked. Only the first
// tries the flock: polling alone lets the thread that just let go take the lock again before
// the others wake, and a busy store starved them past any bound.
struct FileLock::Queue {
    std::mutex mutex;
    std::condition_variable turn_changed;
    std::deque<std::uint64_t> turns;  // the first is the holder, or the next to try
    std::uint64_t next_turn = 0;
};

namespace {

// One queue per lock file while anyone holds or waits for it.
std::shared_ptr<FileLock::Queue> queue_for(const struct stat& st) {
    static std::mutex mutex;
    // Never destroyed: an overview on a thread of its own may still take a lock at exit.
    static auto* queues = new std::map<FileId, std::weak_ptr<FileLock::Queue>>;
    std::lock_guard hold(mutex);
    std::erase_if(*queues, [](const auto& entry) { return entry.second.expired(); });
    auto& slot = (*queues)[file_id(st)];
    auto queue = slot.lock();
    if (!queue) slot = queue = std::make_shared<FileLock::Queue>();
    return queue;
}

void leave(FileLock::Queue& queue, std::uint64_t turn) {
    std::erase(queue.turns, turn);
    queue.turn_changed.notify_all();
}

}  // namespace

std::expected<FileLock, std::string> FileLock::acquire(const std::filesystem::path& path, const LockWait& wait) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!fd) return std::unexpected(errno_text(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno_text(errno));
    std::shared_ptr<Queue> queue = queue_for(st);
    std::unique_lock hold(queue->mutex);
    const std::uint64_t turn = queue->next_turn++;
    queue->turns.push_back(turn);

    const ClockMs now = wait.now ? wait.now : ClockMs(steady_now_ms);
    const std::int64_t start = now();
    // Short pauses first: most holders let go within a save.
    std::chrono::milliseconds step{1};
    constexpr std::chrono::milliseconds kLongestStep{20};
    for (;;) {
        if (queue->turns.front() == turn) {
            auto held = try_lock_exclusive(fd.get());
            if (held && *held) return FileLock(std::move(fd), std::move(queue), turn);
            if (!held) {
                leave(*queue, turn);
                return std::unexpected(held.error());
            }
        }
        const std::int64_t waited = now() - start;
        if (waited >= wait.limit.count()) {
            leave(*queue, turn);
            return std::unexpected(fmt::format("still locked by another holder after {} ms", wait.limit.count()));
        }
        const auto pause = std::min(step, std::chrono::milliseconds(wait.limit.count() - waited));
        if (wait.pause) {
            hold.unlock();
            wait.pause(pause);
            hold.lock();
        } else {
            queue->turn_changed.wait_for(hold, pause);  // a holder of this process wakes us when it lets go
        }
        step = std::min(step * 2, kLongestStep);
    }
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::move(other.fd_);
        queue_ = std::move(other.queue_);
        turn_ = other.turn_;
    }
    return *this;
}

void FileLock::release() {
    fd_.reset();  // the flock first, then the turn, so the next thread finds it free
    if (!queue_) return;
    {
        std::lock_guard hold(queue_->mutex);
        leave(*queue_, turn_);
    }
    queue_.reset();
}

}  // namespace mizzlet::common
