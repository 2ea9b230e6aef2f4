#include "ai_monitor/readers/orca_cli.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/text.hpp"
#include "common/time.hpp"
#include "common/unique_fd.hpp"
#include "platform/open_with.hpp"

extern char** environ;

namespace mizzlet::ai_monitor {

namespace {

constexpr std::size_t kFirstBufferSize = 16384;

// Our environment without the Orca session variables, nor those set for our web processes.
std::vector<std::string> child_environment() {
    const auto web_only = platform::variables_for_web_processes_only();
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto name = text.substr(0, text.find('='));
        if (std::ranges::find(kOrcaSessionVariables, name) == std::end(kOrcaSessionVariables) &&
            std::ranges::find(web_only, name) == web_only.end())
            env.emplace_back(text);
    }
    return env;
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// The tool's output as it arrives: read without blocking, never past the cap. A tool that writes
// more gets no reader (and a broken pipe) and its output counts as none: a cut answer is no answer.
class OutputPipe {
public:
    explicit OutputPipe(common::UniqueFd fd) : fd_(std::move(fd)) { buffer_.reserve(kFirstBufferSize); }

    bool open() const { return static_cast<bool>(fd_); }
    bool overflowed() const { return overflowed_; }
    std::string& text() { return buffer_; }

    void drain() {
        char chunk[65536];
        while (fd_) {
            const std::size_t room = kOrcaCliMaxOutput + 1 - buffer_.size();
            ssize_t n = ::read(fd_.get(), chunk, std::min(sizeof chunk, room));
            if (n > 0) {
                buffer_.append(chunk, static_cast<std::size_t>(n));
                if (buffer_.size() > kOrcaCliMaxOutput) {
                    overflowed_ = true;
                    fd_.reset();
                }
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            fd_.reset();  // the end, or a read error: what was read stands
        }
    }

    // Waits up to the poll pause for output (or for the pause alone once the pipe is closed).
    void wait(const OrcaCliClock& clock) const {
        if (clock.pause) return clock.pause(kOrcaCliPoll);
        if (fd_) {
            pollfd p{fd_.get(), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(kOrcaCliPoll.count()));
            return;
        }
        timespec pause{0, static_cast<long>(kOrcaCliPoll.count()) * 1'000'000};
        while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }

private:
    common::UniqueFd fd_;
    std::string buffer_;
    bool overflowed_ = false;
};

void kill_and_reap(pid_t pid) {
    // The whole group: a wrapper script's own children would otherwise keep running.
    if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Starts the tool with its output on `out_write`; the child's pid, or none.
std::optional<pid_t> spawn_tool(const std::filesystem::path& tool, std::span<const std::string> args, int out_write) {
    std::vector<std::string> argv_texts{tool.string()};
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    std::vector<std::string> env_texts = child_environment();
    auto argv = c_strings(argv_texts);
    auto envp = c_strings(env_texts);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return std::nullopt;
    }
    sigset_t defaults, mask;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);  // we may ignore it; the tool must die of a reader that left
    sigemptyset(&mask);
    bool ready =
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
        posix_spawn_file_actions_adddup2(&actions, out_write, 1) == 0 &&
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
        posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0 &&
        posix_spawnattr_setpgroup(&attr, 0) == 0 && posix_spawnattr_setsigdefault(&attr, &defaults) == 0 &&
        posix_spawnattr_setsigmask(&attr, &mask) == 0;
    pid_t pid = -1;
    if (ready && ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) ready = false;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (!ready) return std::nullopt;
    return pid;
}

}  // namespace

std::optional<std::string> run_orca_cli(const std::filesystem::path& tool, std::span<const std::string> args,
                                        const OrcaCliClock& clock) {
    const auto now = [&] { return clock.now ? clock.now() : common::steady_now_ms(); };

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    common::UniqueFd read_end(fds[0]), write_end(fds[1]);
    // Only our end: the tool's own writes must block as usual.
    if (::fcntl(read_end.get(), F_SETFL, ::fcntl(read_end.get(), F_GETFL) | O_NONBLOCK) != 0) return std::nullopt;

    const auto pid = spawn_tool(tool, args, write_end.get());
    write_end.reset();  // the tool holds the only writer now, so its end closes the pipe
    if (!pid) return std::nullopt;

    OutputPipe output(std::move(read_end));
    const std::int64_t deadline = now() + kOrcaCliDeadline.count();
    int status = 0;
    for (;;) {
        output.drain();
        const pid_t done = ::waitpid(*pid, &status, WNOHANG);
        if (done == *pid) break;
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) {
            if (errno != ECHILD) kill_and_reap(*pid);
            return std::nullopt;
        }
        if (now() >= deadline) {
            kill_and_reap(*pid);
            return std::nullopt;
        }
        output.wait(clock);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;

    // A child of the tool may still hold the pipe; its end is waited for only briefly.
    const std::int64_t output_deadline = now() + kOrcaCliOutputWait.count();
    for (;;) {
        output.drain();
        if (!output.open()) break;
        if (now() >= output_deadline) return std::nullopt;
        output.wait(clock);
    }
    if (output.overflowed() || !common::is_valid_utf8(output.text())) return std::nullopt;
    return std::move(output.text());
}

}  // namespace mizzlet::ai_monitor
