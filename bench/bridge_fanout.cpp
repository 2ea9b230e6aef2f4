// Event fan-out: SUBSCRIBERS clients on the bridge's event stream of a running instance, one
// agent call ("pet_react" over POST /api/mcp on a new connection), and the time from that call
// to the moment the last subscriber has the message. The anchor is the plainest fan-out there
// is, run in this process: one thread that, on a trigger connection, writes the same frame to
// each subscriber's socket in turn. The same clients read both, the rounds take turns,
// and the median and 95th percentile are printed as "<name>: <ours> vs <anchor> = <ratio>x".
// Usage: bridge_fanout PORT OBS_KEY TOKEN [SUBSCRIBERS] [ROUNDS]
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bridge_fanout: %s (%s)\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail("connect");
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("send");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Reads from a blocking socket until `mark` has arrived.
void read_until(int fd, std::string_view mark) {
    std::string seen;
    char buffer[4096];
    while (seen.find(mark) == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("the peer closed before " + std::string(mark));
        seen.append(buffer, static_cast<std::size_t>(n));
    }
}

// The subscribers of one stream server, all in one epoll set.
class Subscribers {
public:
    // Opens `count` streams, a few at a time, each read up to its snapshot (a burst all at once
    // is bench/bridge_subscribers.cpp's measure).
    Subscribers(std::uint16_t port, const std::string& request, std::size_t count) : epoll_(::epoll_create1(0)) {
        constexpr std::size_t kBatch = 32;
        while (fds_.size() < count) {
            const std::size_t first = fds_.size();
            for (std::size_t i = 0; i < kBatch && fds_.size() < count; ++i) {
                fds_.push_back(connect_to(port));
                write_all(fds_.back(), request);
            }
            for (std::size_t i = first; i < fds_.size(); ++i) read_until(fds_[i], "\"snapshot\"}\n\n");
        }
        for (std::size_t i = 0; i < fds_.size(); ++i) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u64 = i;
            if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fds_[i], &event) != 0) fail("epoll_ctl");
        }
        tails_.resize(fds_.size());
    }
    ~Subscribers() {
        for (int fd : fds_) ::close(fd);
        ::close(epoll_);
    }

    // The moment the last subscriber has received `marker`.
    Clock::time_point await(std::string_view marker) {
        std::vector<bool> got(fds_.size(), false);
        for (auto& tail : tails_) tail.clear();
        std::size_t left = fds_.size();
        epoll_event events[256];
        char buffer[16384];
        while (left > 0) {
            const int n = ::epoll_wait(epoll_, events, 256, 30000);
            if (n == 0) fail("no message within 30 s");
            for (int i = 0; i < n; ++i) {
                const std::size_t at = events[i].data.u64;
                const ssize_t r = ::recv(fds_[at], buffer, sizeof buffer, MSG_DONTWAIT);
                if (r == 0) fail("a stream ended");
                if (r < 0) continue;
                std::string& tail = tails_[at];
                tail.append(buffer, static_cast<std::size_t>(r));
                if (!got[at] && tail.find(marker) != std::string::npos) {
                    got[at] = true;
                    --left;
                }
                // Enough of the end to find a marker cut between two reads.
                if (tail.size() > marker.size()) tail.erase(0, tail.size() - marker.size());
            }
        }
        return Clock::now();
    }

private:
    int epoll_;
    std::vector<int> fds_;
    std::vector<std::string> tails_;
};

// The frame the bridge sends for the call below.
std::string react_frame(std::string_view marker) {
    return "data: {\"payload\":{\"action\":\"react\",\"message\":\"" + std::string(marker) +
           "\",\"reaction\":\"wave\",\"sender\":null},\"type\":\"mcp\"}\n\n";
}

// The anchor server: accepts the subscribers, then for each trigger connection reads a marker
// line and writes its frame to every subscriber, in turn, from this one thread.
class PlainFanout {
public:
    explicit PlainFanout(std::size_t subscribers) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, SOMAXCONN) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            fail("anchor listener");
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this, subscribers] { serve(subscribers); });
    }
    ~PlainFanout() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }

private:
    void serve(std::size_t subscribers) {
        std::vector<int> fds;
        while (fds.size() < subscribers) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) fail("anchor accept");
            read_until(fd, "\r\n\r\n");
            write_all(fd, "HTTP/1.1 200 OK\r\n\r\ndata: {\"type\":\"snapshot\"}\n\n");
            fds.push_back(fd);
        }
        for (;;) {
            const int trigger = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (trigger < 0) break;  // the listener was shut down
            std::string marker;
            char c;
            while (::recv(trigger, &c, 1, 0) == 1 && c != '\n') marker.push_back(c);
            const std::string frame = react_frame(marker);
            for (int fd : fds) write_all(fd, frame);
            ::close(trigger);
        }
        for (int fd : fds) ::close(fd);
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double p95(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(0.95 * static_cast<double>(v.size()) + 0.999999) - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bridge_fanout PORT OBS_KEY TOKEN [SUBSCRIBERS] [ROUNDS]\n");
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const std::string key = argv[2], token = argv[3];
    const std::size_t count = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 1000;
    const int rounds = argc > 5 ? std::atoi(argv[5]) : 30;

    // Both sides of the anchor's sockets and our own subscribers live in this process.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string subscribe = "GET /events?key=" + key + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    Subscribers ours(port, subscribe, count);
    PlainFanout plain(count);
    Subscribers anchors(plain.port(), subscribe, count);

    std::vector<double> ours_ms, anchor_ms;
    for (int round = 0; round < rounds; ++round) {
        const std::string marker = "fanout-" + std::to_string(round) + "-" + std::to_string(::getpid());
        const std::string body =
            "{\"tool\":\"pet_react\",\"args\":{\"action\":\"wave\",\"message\":\"" + marker + "\"}}";
        const std::string call = "POST /api/mcp HTTP/1.1\r\nHost: " + host + "\r\nAuthorization: Bearer " + token +
                                 "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        auto start = Clock::now();
        const int agent = connect_to(port);
        write_all(agent, call);
        auto done = ours.await(marker);
        ours_ms.push_back(std::chrono::duration<double, std::milli>(done - start).count());
        ::close(agent);

        start = Clock::now();
        const int trigger = connect_to(plain.port());
        write_all(trigger, marker + "\n");
        done = anchors.await(marker);
        anchor_ms.push_back(std::chrono::duration<double, std::milli>(done - start).count());
        ::close(trigger);
    }

    const std::string name = "event fan-out to " + std::to_string(count) + " subscribers";
    std::printf("%s, median of %d: %.3f ms vs one thread writing each socket in turn %.3f ms = %.2fx\n", name.c_str(),
                rounds, median(ours_ms), median(anchor_ms), median(ours_ms) / median(anchor_ms));
    std::printf("%s, p95 of %d: %.3f ms vs one thread writing each socket in turn %.3f ms = %.2fx\n", name.c_str(),
                rounds, p95(ours_ms), p95(anchor_ms), p95(ours_ms) / p95(anchor_ms));
    return 0;
}
