// Raw-socket helpers for the bridge tests: a request written byte for byte, the reply read to
// the end, the event stream read frame by frame, one connection served in-process over a
// socket pair, a subscription's queue drained, and the page set handed over as the program does.
#pragma once

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/bridge_state.hpp"
#include "bridge/commands.hpp"
#include "bridge/connection.hpp"
#include "bridge/pet_commands.hpp"
#include "config/page_set.hpp"
#include "shell/app.hpp"
#include "support/free_port.hpp"
#include "support/wait.hpp"

namespace mizzlet::bridge_test {

using test_support::free_port;

inline const std::string kToken = "0123456789abcdef0123456789abcdef";
inline const std::string kObsKey = "fedcba9876543210FEDCBA9876543210";

// The embedded page set, served as the program hands it to the bridge.
inline bridge::PageLookup embedded_page_lookup() {
    return [](std::string_view name) -> std::optional<std::string> {
        auto page = config::serve_page(config::embedded_pages(), name);
        if (!page) return std::nullopt;
        return std::move(page->bytes);
    };
}

// The app's pet page listens already: pet commands and agents' requests are emitted at once.
inline void pet_page_listens(shell::App& app) {
    app.manage(std::make_shared<bridge::PetCommandQueue>());
    (void)bridge::take_pet_commands(app);
}

// Runs the bridge's page command `name` as the pet page asks it.
inline shell::CommandResult run_bridge_command(shell::App& app, std::string_view name,
                                               nlohmann::json args = nlohmann::json::object()) {
    static const auto table = bridge::bridge_commands();
    for (const auto& entry : table) {
        if (entry.name != name) continue;
        EXPECT_EQ(entry.mode, shell::CommandMode::Main);
        shell::CommandCall call{std::string(name), std::move(args), false, "main",
                                shell::Reply([](bool, nlohmann::json) {})};
        return entry.body(app, call);
    }
    ADD_FAILURE() << "no command " << name;
    return nlohmann::json(nullptr);
}

// The messages waiting in a subscription, without waiting for more.
inline std::vector<nlohmann::json> drain(bridge::StreamReceiver& receiver) {
    std::vector<bridge::StreamQueue::Frame> frames;
    (void)receiver.take(frames);
    std::vector<nlohmann::json> out;
    for (const auto& frame : frames) out.push_back(nlohmann::json::parse(frame->substr(6, frame->size() - 8)));
    return out;
}

// The snapshot of a state that nothing has changed yet, byte for byte.
inline std::string default_snapshot_text() {
    return R"({"aiStatuses":[],"customPet":null,"lastBubble":null,"ok":true,"privacy":false,)"
           R"("shield":false,"showKeyboard":true,"skin":"capybara","theme":null})";
}

// Sends as much of the bytes as the peer takes; a peer that closes early stops the sending.
inline void send_bytes(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Everything the peer sends until it closes (a reset counts as the end too).
inline std::string read_to_end(int fd) {
    std::string out;
    char buf[8192];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// A guard against a hung peer, so a broken server fails the test instead of stalling it.
inline void guard_receive(int fd, int seconds = 20) {
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

inline int connect_loopback(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    guard_receive(fd);
    return fd;
}

// Writes the request, ends the sending side and reads the whole reply.
inline std::string talk(int fd, std::string_view request) {
    send_bytes(fd, request);
    ::shutdown(fd, SHUT_WR);
    std::string reply = read_to_end(fd);
    ::close(fd);
    return reply;
}

inline std::string talk_tcp(std::uint16_t port, std::string_view request) {
    return talk(connect_loopback(port), request);
}

// One connection served by handle_bridge_connection on a thread of its own.
class PairConnection {
public:
    PairConnection(shell::App& app, bridge::BridgeState& state) {
        int fds[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        client_ = fds[1];
        guard_receive(client_);
        server_ = std::thread(
            [&app, &state, fd = fds[0]] { bridge::handle_bridge_connection(app, state, common::UniqueFd(fd)); });
    }
    ~PairConnection() {
        if (client_ >= 0) ::close(client_);
        server_.join();
    }
    PairConnection(const PairConnection&) = delete;
    PairConnection& operator=(const PairConnection&) = delete;

    int client() const { return client_; }
    std::string talk(std::string_view request) {
        std::string reply = bridge_test::talk(client_, request);
        client_ = -1;
        return reply;
    }

private:
    int client_ = -1;
    std::thread server_;
};

inline std::string serve_one(shell::App& app, bridge::BridgeState& state, std::string_view request) {
    return PairConnection(app, state).talk(request);
}

struct Response {
    std::string status_line;
    std::vector<std::string> headers;  // in the order sent
    std::string body;

    std::string header(std::string_view name) const {
        for (const auto& h : headers)
            if (h.starts_with(name) && h.size() > name.size() + 1 && h[name.size()] == ':')
                return h.substr(name.size() + 2);
        return "";
    }
    nlohmann::json json() const { return nlohmann::json::parse(body); }
};

inline std::optional<Response> parse_response(const std::string& raw) {
    const std::size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos) return std::nullopt;
    Response r;
    std::string_view head(raw.data(), end);
    std::size_t pos = 0;
    bool first = true;
    while (pos <= head.size()) {
        std::size_t eol = head.find("\r\n", pos);
        if (eol == std::string_view::npos) eol = head.size();
        std::string line(head.substr(pos, eol - pos));
        if (first) r.status_line = std::move(line);
        else r.headers.push_back(std::move(line));
        first = false;
        pos = eol + 2;
    }
    r.body = raw.substr(end + 4);
    return r;
}

struct RequestForm {
    std::string method = "GET";
    std::string target = "/api/state";
    std::optional<std::string> host = "127.0.0.1:27520";
    std::optional<std::string> authorization = "Bearer " + kToken;
    std::optional<std::string> origin;
    std::vector<std::string> extra_headers;
    std::string body;
    bool content_length = true;  // written when the body is not empty
};

inline std::string build_request(const RequestForm& form) {
    std::string r = form.method + " " + form.target + " HTTP/1.1\r\n";
    if (form.host) r += "Host: " + *form.host + "\r\n";
    if (form.authorization) r += "Authorization: " + *form.authorization + "\r\n";
    if (form.origin) r += "Origin: " + *form.origin + "\r\n";
    for (const auto& h : form.extra_headers) r += h + "\r\n";
    if (form.content_length && !form.body.empty()) r += "Content-Length: " + std::to_string(form.body.size()) + "\r\n";
    r += "\r\n" + form.body;
    return r;
}

inline std::string tool_request(const nlohmann::json& call) {
    RequestForm form;
    form.method = "POST";
    form.target = "/api/mcp";
    form.body = call.dump();
    return build_request(form);
}

// Reads an event stream frame by frame ("data: ...\n\n" or ": keepalive\n\n").
class StreamReader {
public:
    explicit StreamReader(int fd) : fd_(fd) {}

    // The head up to its blank line.
    std::optional<std::string> head() { return until("\r\n\r\n"); }
    // One frame without its two line feeds; nothing when the stream ended.
    std::optional<std::string> frame() { return until("\n\n"); }
    // The JSON of the next data frame, skipping keep-alives.
    std::optional<nlohmann::json> message() {
        for (;;) {
            auto f = frame();
            if (!f) return std::nullopt;
            if (f->starts_with("data: ")) return nlohmann::json::parse(f->substr(6));
        }
    }

private:
    std::optional<std::string> until(std::string_view mark) {
        for (;;) {
            if (auto at = buffer_.find(mark); at != std::string::npos) {
                std::string out = buffer_.substr(0, at);
                buffer_.erase(0, at + mark.size());
                return out;
            }
            char buf[4096];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            buffer_.append(buf, static_cast<std::size_t>(n));
        }
    }
    int fd_;
    std::string buffer_;
};

}  // namespace mizzlet::bridge_test
