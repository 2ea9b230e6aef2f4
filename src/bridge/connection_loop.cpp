#include "bridge/connection_loop.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <queue>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bridge/connection.hpp"
#include "bridge/connection_pool.hpp"
#include "bridge/http.hpp"
#include "bridge/stream_hub.hpp"

namespace mizzlet::bridge {

namespace {

using common::UniqueFd;

// Accepts per turn of the loop, so the connections already in hand are read in between.
constexpr int kAcceptBatch = 64;
// After the system ran out of descriptors: accepting at once again would only spin.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);
constexpr std::size_t kReadChunk = 16384;

// A connection in the loop's hands: its request being read, or its reply being written out.
struct Connection {
    UniqueFd fd;
    std::uint64_t serial = 0;  // tells a reused descriptor from the connection a timer was set for
    bool watched = false;      // in the event set
    bool writing = false;
    HttpRequestParser parser;
    MonoTime deadline{};  // the whole request by then
    MonoTime read_by{};   // the next bytes by then
    std::string out;      // the reply, once writing
    std::size_t sent = 0;
    MonoTime send_by{};  // the socket must take more by then

    MonoTime due() const { return writing ? send_by : std::min(deadline, read_by); }
};

// A reply a worker's socket did not take at once; the loop writes the rest.
struct Unsent {
    UniqueFd fd;
    std::string out;
    std::size_t sent = 0;
};

// When to look at a connection again: due, descriptor, serial.
using Timer = std::tuple<MonoTime, int, std::uint64_t>;

class Loop {
public:
    Loop(shell::App& app, std::shared_ptr<BridgeState> state, UniqueFd listener)
        : app_(app),
          keep_(std::move(state)),
          state_(*keep_),
          listener_(std::move(listener)),
          epoll_(::epoll_create1(EPOLL_CLOEXEC)),
          wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
          pool_(state_.limits.workers, [this](ReadRequest job) { answer_on_worker(std::move(job)); }) {}

    void run() {
        const int flags = ::fcntl(listener_.get(), F_GETFL);
        if (!epoll_ || !wake_ || flags < 0 || ::fcntl(listener_.get(), F_SETFL, flags | O_NONBLOCK) != 0 ||
            !add_level(wake_.get()) || !add_level(listener_.get())) {
            return report(errno);
        }
        std::array<epoll_event, 256> events;
        int wait_ms = -1;
        for (;;) {
            const int n = ::epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()), wait_ms);
            if (n < 0 && errno != EINTR) return report(errno);
            const MonoTime now = state_.monotonic_now();
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == listener_.get()) accept_all(now);
                else if (fd == wake_.get()) take_back(now);
                else on_socket(fd, now);
            }
            expire(now);
            wait_ms = resume_and_wait(now);
        }
    }

private:
    static void report(int err) {
        std::fprintf(stderr, "[mizzlet] 桥接服务停止: %s\n", std::generic_category().message(err).c_str());
    }

    bool add_level(int fd) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        return ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) == 0;
    }

    void wake() {
        const std::uint64_t one = 1;
        (void)!::write(wake_.get(), &one, sizeof one);
    }

    // --- accepting ---------------------------------------------------------------------------

    void accept_all(MonoTime now) {
        const BridgeLimits& limits = state_.limits;
        for (int i = 0; i < kAcceptBatch; ++i) {
            if (held_.load() >= limits.max_connections) {
                // A worker that lets one go wakes the loop while this is set; setting it before
                // the second look means no such release goes unseen.
                waiting_for_room_.store(true);
                if (held_.load() >= limits.max_connections) return stop_listening();
                waiting_for_room_.store(false);
            }
            UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (!fd) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    accept_again_at_ = now + kAcceptBackoff;
                    stop_listening();
                }
                return;  // EAGAIN: all taken; anything else: that one client's trouble
            }
            if (held_.load() + state_.open_streams.load() >= limits.max_sockets) {
                state_.refused_connections.fetch_add(1);
                continue;  // closed unanswered
            }
            held_.fetch_add(1);
            Connection& c = adopt(std::move(fd));
            c.deadline = now + state_.timings.request_timeout;
            c.read_by = now + state_.timings.receive_timeout;
            // The request often came with the connection: read it before waiting for it.
            read_in(c, now);
        }
    }

    void stop_listening() {
        if (!listening_) return;
        (void)::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, listener_.get(), nullptr);
        listening_ = false;
    }

    // Listens again once there is room (or the back-off is over); how long the loop may then
    // wait for events before a timer is due.
    int resume_and_wait(MonoTime now) {
        if (!listening_) {
            if (accept_again_at_) {
                if (now >= *accept_again_at_) accept_again_at_.reset();
            } else if (held_.load() < state_.limits.max_connections) {
                waiting_for_room_.store(false);
            }
            if (!accept_again_at_ && !waiting_for_room_.load() && add_level(listener_.get())) listening_ = true;
        }
        std::optional<MonoTime> next;
        if (!timers_.empty()) next = std::get<0>(timers_.top());
        if (accept_again_at_) next = next ? std::min(*next, *accept_again_at_) : *accept_again_at_;
        if (!next) return -1;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
        return static_cast<int>(std::clamp<std::int64_t>(wait, 0, 3'600'000));
    }

    // --- connections in hand -----------------------------------------------------------------

    Connection& adopt(UniqueFd fd) {
        const auto at = static_cast<std::size_t>(fd.get());
        if (at >= connections_.size()) connections_.resize(at + 1);
        auto& slot = connections_[at];
        slot = std::make_unique<Connection>();
        slot->fd = std::move(fd);
        slot->serial = ++serials_;
        return *slot;
    }

    Connection* find(int fd) {
        const auto at = static_cast<std::size_t>(fd);
        return at < connections_.size() ? connections_[at].get() : nullptr;
    }

    // Lets the loop's record go; the descriptor closes with it unless it was moved out.
    void forget(int fd) { connections_[static_cast<std::size_t>(fd)].reset(); }

    void close_connection(Connection& c) {
        forget(c.fd.get());
        release();
    }

    // One connection less in hand.
    void release() { held_.fetch_sub(1); }

    bool watch(Connection& c, std::uint32_t events) {
        epoll_event event{};
        // Edge-triggered: each wake-up reads or writes until the socket says "again".
        event.events = events | EPOLLRDHUP | EPOLLET;
        event.data.fd = c.fd.get();
        if (!c.watched) {
            // A connection back from a worker may still be in the set.
            if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, c.fd.get(), &event) != 0 &&
                (errno != EEXIST || ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, c.fd.get(), &event) != 0))
                return false;
            c.watched = true;
            timers_.emplace(c.due(), c.fd.get(), c.serial);
        } else if (::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, c.fd.get(), &event) != 0) {
            return false;
        }
        return true;
    }

    void on_socket(int fd, MonoTime now) {
        Connection* c = find(fd);
        if (c == nullptr) return;  // a worker or the stream hub has it now
        if (c->writing) write_out(*c, now);
        else read_in(*c, now);
    }

    void read_in(Connection& c, MonoTime now) {
        for (;;) {
            const ssize_t n = ::recv(c.fd.get(), buffer_.data(), buffer_.size(), 0);
            if (n > 0) {
                // Input that comes after the deadline is too late, however whole it is.
                if (now >= c.deadline) return close_connection(c);
                c.read_by = now + state_.timings.receive_timeout;
                if (c.parser.feed(std::string_view(buffer_.data(), static_cast<std::size_t>(n))) !=
                    HttpRequestParser::Status::more)
                    break;
                continue;
            }
            if (n == 0) {
                c.parser.finish();
                break;
            }
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && watch(c, EPOLLIN)) return;
            return close_connection(c);
        }
        if (c.parser.status() != HttpRequestParser::Status::complete) return close_connection(c);
        dispatch(c, now);
    }

    void dispatch(Connection& c, MonoTime now) {
        const int fd = c.fd.get();
        HttpRequest request = c.parser.take();
        if (answer_may_wait(request)) {
            ReadRequest job{std::move(c.fd), std::move(request)};
            forget(fd);
            if (!pool_.submit(job)) {
                state_.refused_connections.fetch_add(1);
                release();
            }
            return;
        }
        BridgeReply reply;
        try {
            reply = answer_bridge_request(app_, state_, request);
        } catch (const std::exception&) {
            return close_connection(c);
        }
        if (!reply.stream) {
            c.out = std::move(reply.bytes);
            c.writing = true;
            c.send_by = now + state_.timings.send_timeout;
            return write_out(c, now);
        }
        if (c.watched) (void)::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
        UniqueFd stream = std::move(c.fd);
        forget(fd);
        release();
        state_.stream_hub().add(std::move(stream));
    }

    void write_out(Connection& c, MonoTime now) {
        while (c.sent < c.out.size()) {
            const ssize_t n = ::send(c.fd.get(), c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
            if (n > 0) {
                c.sent += static_cast<std::size_t>(n);
                c.send_by = now + state_.timings.send_timeout;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                const bool was_watched = c.watched;
                if (!watch(c, EPOLLOUT)) return close_connection(c);
                // A wait for input set no timer for the send limit, which may be the shorter.
                if (was_watched) timers_.emplace(c.send_by, c.fd.get(), c.serial);
                return;
            }
            return close_connection(c);
        }
        close_connection(c);  // all out: the close ends the reply
    }

    // Ends the connections whose time is up; the others' timers move to their new time.
    void expire(MonoTime now) {
        while (!timers_.empty() && std::get<0>(timers_.top()) <= now) {
            const auto [due, fd, serial] = timers_.top();
            timers_.pop();
            Connection* c = find(fd);
            if (c == nullptr || c->serial != serial) continue;
            const MonoTime actual = c->due();
            if (actual <= now) close_connection(*c);
            else timers_.emplace(actual, fd, serial);
        }
    }

    // --- the workers' side -------------------------------------------------------------------

    void answer_on_worker(ReadRequest job) {
        const int fd = job.connection.get();
        BridgeReply reply;
        try {
            reply = answer_bridge_request(app_, state_, job.request);
        } catch (const std::exception&) {
            job.connection.reset();
            return release_from_worker();
        }
        if (reply.stream) {
            state_.stream_hub().add(std::move(job.connection));
            return release_from_worker();
        }
        std::size_t sent = 0;
        while (sent < reply.bytes.size()) {
            const ssize_t n = ::send(fd, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // A slow reader does not hold the worker: the loop writes the rest.
                {
                    std::lock_guard lock(unsent_mutex_);
                    unsent_.push_back(Unsent{std::move(job.connection), std::move(reply.bytes), sent});
                }
                return wake();
            }
            break;
        }
        job.connection.reset();
        release_from_worker();
    }

    void release_from_worker() {
        release();
        if (waiting_for_room_.load()) wake();
    }

    void take_back(MonoTime now) {
        std::uint64_t count;
        (void)!::read(wake_.get(), &count, sizeof count);
        std::vector<Unsent> unsent;
        {
            std::lock_guard lock(unsent_mutex_);
            unsent.swap(unsent_);
        }
        for (Unsent& u : unsent) {
            Connection& c = adopt(std::move(u.fd));
            c.writing = true;
            c.out = std::move(u.out);
            c.sent = u.sent;
            c.send_by = now + state_.timings.send_timeout;
            if (!watch(c, EPOLLOUT)) close_connection(c);
        }
    }

    shell::App& app_;
    std::shared_ptr<BridgeState> keep_;
    BridgeState& state_;
    UniqueFd listener_;
    UniqueFd epoll_;
    UniqueFd wake_;  // an eventfd in the set: workers hand back replies, or there is room again

    std::vector<std::unique_ptr<Connection>> connections_;  // by descriptor
    std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
    std::uint64_t serials_ = 0;
    std::array<char, kReadChunk> buffer_;
    bool listening_ = true;
    std::optional<MonoTime> accept_again_at_;

    // Connections in hand: being read, queued, answered or written out. Streams are not.
    std::atomic<std::size_t> held_{0};
    std::atomic<bool> waiting_for_room_{false};

    std::mutex unsent_mutex_;
    std::vector<Unsent> unsent_;

    // Last, so its workers stop before the members they use go.
    ConnectionPool pool_;
};

}  // namespace

void serve_bridge_connections(shell::App& app, std::shared_ptr<BridgeState> state, UniqueFd listener) {
    Loop(app, std::move(state), std::move(listener)).run();
}

}  // namespace mizzlet::bridge
