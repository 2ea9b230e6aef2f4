// A burst of event-stream subscribers: SUBSCRIBERS clients connect to the bridge of a running
// instance all at once (every connect started before any reply is read), each asks for the
// stream, and each is read until its snapshot frame or until it is closed or the time is up.
// Then, with all of them still open, the thread count of the instance (PID) is read.
// Prints "<got> <subscribers> <threads>" on one line for bench/bridge_rps.sh.
// Usage: bridge_subscribers PORT OBS_KEY PID [SUBSCRIBERS] [SECONDS]
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bridge_subscribers: %s (%s)\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

struct Subscriber {
    int fd = -1;
    std::size_t sent = 0;  // of the request
    std::string seen;
    bool done = false;  // has its snapshot, or is over
    bool got = false;
};

int threads_of(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("Threads:")) return std::atoi(line.c_str() + 8);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bridge_subscribers PORT OBS_KEY PID [SUBSCRIBERS] [SECONDS]\n");
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const std::string key = argv[2], pid = argv[3];
    const std::size_t count = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 1000;
    const int seconds = argc > 5 ? std::atoi(argv[5]) : 30;

    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    const std::string request =
        "GET /events?key=" + key + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    constexpr std::string_view kSnapshot = "\"type\":\"snapshot\"}\n\n";
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll < 0) fail("epoll_create1");

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<Subscriber> subscribers(count);
    for (std::size_t i = 0; i < count; ++i) {
        Subscriber& s = subscribers[i];
        s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s.fd < 0) fail("socket");
        if (::connect(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
            s.done = true;  // refused outright: counted as not served
            continue;
        }
        epoll_event event{};
        event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP;
        event.data.u64 = i;
        if (::epoll_ctl(epoll, EPOLL_CTL_ADD, s.fd, &event) != 0) fail("epoll_ctl");
    }

    std::size_t left = 0;
    for (const auto& s : subscribers) left += s.done ? 0 : 1;
    const auto give_up = Clock::now() + std::chrono::seconds(seconds);
    std::vector<epoll_event> events(256);
    char buffer[4096];
    while (left > 0 && Clock::now() < give_up) {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now()).count();
        const int n = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), static_cast<int>(wait) + 1);
        if (n < 0 && errno != EINTR) fail("epoll_wait");
        for (int e = 0; e < n; ++e) {
            Subscriber& s = subscribers[events[e].data.u64];
            if (s.done) continue;
            bool over = false;
            if ((events[e].events & EPOLLOUT) && s.sent < request.size()) {
                const ssize_t w = ::send(s.fd, request.data() + s.sent, request.size() - s.sent, MSG_NOSIGNAL);
                if (w > 0) s.sent += static_cast<std::size_t>(w);
                else if (w < 0 && errno != EAGAIN) over = true;
                if (s.sent == request.size()) {
                    epoll_event event{};
                    event.events = EPOLLIN | EPOLLRDHUP;
                    event.data.u64 = events[e].data.u64;
                    ::epoll_ctl(epoll, EPOLL_CTL_MOD, s.fd, &event);
                }
            }
            if (!over && (events[e].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))) {
                const ssize_t r = ::recv(s.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (r > 0) s.seen.append(buffer, static_cast<std::size_t>(r));
                else if (r == 0 || errno != EAGAIN) over = true;
                if (s.seen.find(kSnapshot) != std::string::npos) s.got = true;
            }
            if (s.got || over) {
                s.done = true;
                --left;
                ::epoll_ctl(epoll, EPOLL_CTL_DEL, s.fd, nullptr);
            }
        }
    }

    std::size_t got = 0;
    for (const auto& s : subscribers) got += s.got ? 1 : 0;
    const int threads = threads_of(pid);  // every stream still open
    for (const auto& s : subscribers) ::close(s.fd);
    ::close(epoll);
    std::printf("%zu %zu %d\n", got, count, threads);
    return 0;
}
