// Runs a program with the given standard input and collects its output and exit status.
#pragma once

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mizzlet::test_support {

// Waits for the child `pid` to end: whether it exited with `code`.
inline bool exits_with(pid_t pid, int code) {
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

struct ProcessResult {
    std::string out;
    std::string err;
    int exit_code = -1;  // -1 when it did not exit normally
    int signal = 0;
};

// `close_stdout`: the reading end of the program's standard output is closed before any
// input is sent, as when the reader has gone away.
inline ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                                 bool close_stdout = false, const std::vector<std::string>& env = {}) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (close_stdout) ::close(out[0]);
    ProcessResult result;
    std::thread reader_out([&] {
        if (close_stdout) return;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(out[0], buf, sizeof buf)) > 0) result.out.append(buf, static_cast<std::size_t>(n));
        ::close(out[0]);
    });
    std::thread reader_err([&] {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(err[0], buf, sizeof buf)) > 0) result.err.append(buf, static_cast<std::size_t>(n));
        ::close(err[0]);
    });
    // Our own writes must not die if the child has already gone.
    ::signal(SIGPIPE, SIG_IGN);
    std::size_t sent = 0;
    while (sent < input.size()) {
        ssize_t n = ::write(in[1], input.data() + sent, input.size() - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::close(in[1]);
    reader_out.join();
    reader_err.join();
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

}  // namespace mizzlet::test_support
