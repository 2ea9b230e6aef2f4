#include "bridge/stream_hub.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>
#include <unordered_map>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/json.hpp"

namespace mizzlet::bridge {

using nlohmann::json;

namespace {

constexpr std::string_view kStreamHead =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/event-stream; charset=utf-8\r\n"
    "Cache-Control: no-cache\r\n"
    "Connection: keep-alive\r\n"
    "\r\n";
constexpr std::string_view kKeepalive = ": keepalive\n\n";
// Input only to learn of a hang-up: a stream's client has nothing more to say.
constexpr std::uint32_t kWatched = EPOLLIN | EPOLLRDHUP;
// Level-triggered reads of a client that keeps sending stop here and go on at the next turn.
constexpr int kDiscardRounds = 16;

// Gives the stream's place back, for whoever waits on open_streams.
void let_go(BridgeState& state) {
    state.open_streams.fetch_sub(1);
    state.open_streams.notify_all();
}

struct Stream {
    Stream(common::UniqueFd socket, StreamReceiver from, std::string first)
        : fd(std::move(socket)), receiver(std::move(from)), pending(std::move(first)) {}

    common::UniqueFd fd;
    StreamReceiver receiver;
    std::string pending;  // taken from the queue (or a keep-alive), not yet all sent
    std::size_t sent = 0;
    MonoTime keepalive_at{};
    std::optional<MonoTime> blocked_since;  // the socket has taken nothing more since then
    bool dropped = false;                   // ends once what was queued before the drop is out
    bool watching_output = false;
};

}  // namespace

std::string stream_frame(const json& message) {
    const std::string text = common::dump_compact(message);
    std::string frame;
    frame.reserve(text.size() + 8);
    frame.append("data: ").append(text).append("\n\n");
    return frame;
}

// The thread's own side: the streams by socket, written only from the hub's thread.
class StreamHub::Loop {
public:
    Loop(BridgeState& state, int epoll) : state_(state), epoll_(epoll) {}
    ~Loop() {
        while (!streams_.empty()) end(streams_.begin());
    }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    void adopt(Joining joining, MonoTime now) {
        const int fd = joining.fd.get();
        const int flags = ::fcntl(fd, F_GETFL);
        epoll_event event{};
        event.events = kWatched;
        event.data.fd = fd;
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 ||
            ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
            { Joining gone = std::move(joining); }
            return let_go(state_);
        }
        auto it = streams_.try_emplace(fd, std::move(joining.fd), std::move(joining.receiver), std::move(joining.first))
                      .first;
        it->second.keepalive_at = now + state_.timings.keepalive_interval;
        if (!pump(it->second, now)) end(it);
    }

    void on_event(int fd, std::uint32_t events, MonoTime now) {
        auto it = streams_.find(fd);
        if (it == streams_.end()) return;
        Stream& s = it->second;
        const bool over = (events & (EPOLLERR | EPOLLHUP | EPOLLRDHUP)) != 0 ||
                          ((events & EPOLLIN) != 0 && !discard_input(s)) || ((events & EPOLLOUT) != 0 && !pump(s, now));
        if (over) end(it);
    }

    // After a broadcast: every stream takes what its queue holds.
    void pump_all(MonoTime now) {
        for (auto it = streams_.begin(); it != streams_.end();) it = pump(it->second, now) ? std::next(it) : end(it);
    }

    // Ends the streams whose client stopped reading, sends the keep-alives that are due, and
    // says how long the thread may wait before the next such moment (-1: no stream).
    int tick(MonoTime now) {
        const auto send_limit = state_.timings.send_timeout;
        const auto keepalive = state_.timings.keepalive_interval;
        std::optional<MonoTime> next;
        for (auto it = streams_.begin(); it != streams_.end();) {
            Stream& s = it->second;
            if (s.blocked_since && now - *s.blocked_since >= send_limit) {
                it = end(it);
                continue;
            }
            if (!s.blocked_since && s.pending.empty() && now >= s.keepalive_at) {
                s.pending.assign(kKeepalive);
                s.keepalive_at = now + keepalive;
                if (!pump(s, now)) {
                    it = end(it);
                    continue;
                }
            }
            const MonoTime due = s.blocked_since ? *s.blocked_since + send_limit : s.keepalive_at;
            next = next ? std::min(*next, due) : due;
            ++it;
        }
        if (!next) return -1;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
        return static_cast<int>(std::clamp<std::int64_t>(wait, 0, 3'600'000));
    }

private:
    using Streams = std::unordered_map<int, Stream>;

    Streams::iterator end(Streams::iterator it) {
        const int fd = it->first;
        (void)::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        ::shutdown(fd, SHUT_WR);
        auto next = streams_.erase(it);  // closes the socket and leaves the subscriber list
        let_go(state_);
        return next;
    }

    // Sends what waits, taking more from the queue each time everything taken is out. False
    // when the stream is over: a send failed, or it was dropped and all it had is out.
    bool pump(Stream& s, MonoTime now) {
        for (;;) {
            if (s.sent == s.pending.size()) {
                s.pending.clear();
                s.sent = 0;
                s.blocked_since.reset();
                frames_.clear();
                if (!s.dropped) s.dropped = !s.receiver.take(frames_);
                if (frames_.empty()) return !s.dropped && watch_output(s, false);
                for (const auto& frame : frames_) s.pending += *frame;
                s.keepalive_at = now + state_.timings.keepalive_interval;
            }
            const ssize_t n =
                ::send(s.fd.get(), s.pending.data() + s.sent, s.pending.size() - s.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                s.sent += static_cast<std::size_t>(n);
                s.blocked_since.reset();
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!s.blocked_since) s.blocked_since = now;
                return watch_output(s, true);
            }
            return false;
        }
    }

    bool watch_output(Stream& s, bool on) {
        if (s.watching_output == on) return true;
        epoll_event event{};
        event.events = kWatched | (on ? EPOLLOUT : 0u);
        event.data.fd = s.fd.get();
        if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, s.fd.get(), &event) != 0) return false;
        s.watching_output = on;
        return true;
    }

    // Reads and forgets what a client sends after its request; false once it has hung up.
    static bool discard_input(Stream& s) {
        char buffer[4096];
        for (int round = 0; round < kDiscardRounds; ++round) {
            const ssize_t n = ::recv(s.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) continue;
            if (n == 0) return false;
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        return true;
    }

    BridgeState& state_;
    int epoll_;
    Streams streams_;
    std::vector<StreamQueue::Frame> frames_;  // reused by pump
};

StreamHub::StreamHub(BridgeState& state)
    : state_(state), epoll_(::epoll_create1(EPOLL_CLOEXEC)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!epoll_ || !wake_) return;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake_.get();
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), &event) != 0) return;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
    }
}

StreamHub::~StreamHub() {
    {
        std::lock_guard lock(joining_mutex_);
        stopping_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
    const std::size_t never_adopted = joining_.size();
    joining_.clear();
    for (std::size_t i = 0; i < never_adopted; ++i) let_go(state_);
}

void StreamHub::add(common::UniqueFd connection) {
    std::size_t open = state_.open_streams.load();
    do {
        if (!thread_.joinable() || open >= state_.limits.max_streams) {
            state_.refused_connections.fetch_add(1);
            return;
        }
    } while (!state_.open_streams.compare_exchange_weak(open, open + 1));

    Subscription subscription = state_.subscribe();
    std::string first(kStreamHead);
    first += stream_frame(json{{"payload", std::move(subscription.snapshot)}, {"type", "snapshot"}});
    bool joined = false;
    {
        std::lock_guard lock(joining_mutex_);
        if (!stopping_) {
            joining_.push_back(Joining{std::move(connection), std::move(subscription.receiver), std::move(first)});
            joined = true;
        }
    }
    if (!joined) {
        // The hub has stopped: this stream never starts.
        state_.refused_connections.fetch_add(1);
        { Subscription gone = std::move(subscription); }
        return let_go(state_);
    }
    wake();
}

void StreamHub::wake() {
    if (!wake_) return;
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
}

void StreamHub::run() {
    Loop loop(state_, epoll_.get());
    epoll_event events[256];
    int wait_ms = -1;
    try {
        for (;;) {
            const int n = ::epoll_wait(epoll_.get(), events, static_cast<int>(std::size(events)), wait_ms);
            if (n < 0 && errno != EINTR) break;
            const MonoTime now = state_.monotonic_now();
            bool woken = false;
            for (int i = 0; i < n; ++i) {
                if (events[i].data.fd == wake_.get()) {
                    std::uint64_t count;
                    (void)!::read(wake_.get(), &count, sizeof count);
                    woken = true;
                } else {
                    loop.on_event(events[i].data.fd, events[i].events, now);
                }
            }
            if (woken) {
                // Joiners come after the batch: a socket number closed above may be theirs now.
                std::vector<Joining> joining;
                {
                    std::lock_guard lock(joining_mutex_);
                    if (stopping_) return;
                    joining.swap(joining_);
                }
                for (Joining& j : joining) loop.adopt(std::move(j), now);
                loop.pump_all(now);
            }
            wait_ms = loop.tick(now);
        }
    } catch (const std::exception&) {
        // An exception must not leave this thread (it would end the program): the streams end.
    }
    std::lock_guard lock(joining_mutex_);
    stopping_ = true;
}

}  // namespace mizzlet::bridge
