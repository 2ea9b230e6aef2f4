#include "shell/gtk/web_processes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace mizzlet::shell {

namespace {

// The name the kernel keeps for WebKit's web process (its first 15 bytes).
constexpr std::string_view kWebProcessName = "WebKitWebProces";

// Whether /proc/<pid>/stat (under the open /proc) names a web process whose parent is `parent`.
bool is_web_process_of(int proc, std::string_view pid, pid_t parent) {
    // "<pid>/stat", made without allocating.
    constexpr std::string_view kStat = "/stat";
    char path[32];
    if (pid.size() + kStat.size() >= sizeof path) return false;
    const std::size_t n = pid.copy(path, pid.size());
    path[kStat.copy(path + n, kStat.size()) + n] = '\0';
    const int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char stat[512];
    const ssize_t got = ::read(fd, stat, sizeof stat);
    ::close(fd);
    if (got <= 0) return false;
    // "<pid> (<name>) <state> <ppid> ...": the name may hold spaces and parentheses, so it ends
    // at the last ')'.
    const std::string_view line(stat, static_cast<std::size_t>(got));
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return false;
    if (line.substr(open + 1, close - open - 1) != kWebProcessName) return false;
    const auto rest = line.substr(close + 1);  // " <state> <ppid> ..."
    if (rest.size() < 4) return false;
    pid_t ppid = 0;
    const auto from = rest.data() + 3;
    return std::from_chars(from, rest.data() + rest.size(), ppid).ec == std::errc() && ppid == parent;
}

// Sends SIGKILL to process `pid` when it is a web process of `parent`. A handle on the process
// is taken before its stat is read and the signal goes through it: should the process end and
// its pid be handed to another in between, the signal goes nowhere rather than to that other.
void kill_if_web_process_of(int proc, std::string_view name, pid_t pid, pid_t parent) {
    const long handle = ::syscall(SYS_pidfd_open, pid, 0);
    if (handle < 0) {
        // A kernel (or a sandbox's filter) without process handles: by pid, as the only way left.
        if ((errno == ENOSYS || errno == EPERM) && is_web_process_of(proc, name, parent)) ::kill(pid, SIGKILL);
        return;
    }
    if (is_web_process_of(proc, name, parent))
        (void)::syscall(SYS_pidfd_send_signal, static_cast<int>(handle), SIGKILL, nullptr, 0);
    ::close(static_cast<int>(handle));
}

}  // namespace

void end_web_processes() {
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return;
    const pid_t self = ::getpid();
    alignas(dirent64) char entries[8192];
    for (;;) {
        const ssize_t n = ::getdents64(proc, entries, sizeof entries);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            const std::string_view name(entry->d_name);
            pid_t pid = 0;
            if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc() || pid <= 0) continue;
            kill_if_web_process_of(proc, name, pid, self);
        }
    }
    ::close(proc);
}

void end_web_processes_at_exit() {
    static const bool registered = std::atexit(end_web_processes) == 0;
    (void)registered;
}

}  // namespace mizzlet::shell
