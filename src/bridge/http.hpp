// The bridge's HTTP/1.1 wire layer over a connected POSIX socket: one request read within fixed
// limits, one reply written with a fixed header order. Nothing is percent-decoded, nothing is
// chunked, and a request that breaks a rule gets no reply at all.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/bridge_port.hpp"

namespace mizzlet::bridge {

inline constexpr std::size_t kHttpReadBuffer = 8192;
inline constexpr std::size_t kHttpMaxHead = 16384;  // request line, headers and the blank line
inline constexpr std::size_t kHttpMaxBody = common::kBridgeMaxRequestBody;

struct HttpRequest {
    std::string method;
    std::string target;
    std::string path;                  // the target up to the first "?"
    std::optional<std::string> query;  // after the first "?"
    std::optional<std::string> host;
    std::optional<std::string> origin;
    std::optional<std::string> authorization;
    std::string body;  // exactly Content-Length bytes
};

// How long one request may take to arrive: each wait for more input ends after `per_read`, and
// all of it, head and body, must be in by `deadline` on the clock `now`, so a client that
// trickles bytes cannot hold its connection for good.
struct RequestTimeLimits {
    std::chrono::milliseconds per_read{3000};
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// One request taken in as its bytes arrive, in pieces of any size, so a connection can be read
// without a thread waiting on it. Each complete head line is checked at once. A request is
// refused (closed without a reply) for: input ending early, text that is not UTF-8, a request
// line of fewer than two words, a head over the limit, a header line without ":", a repeated
// Host, Origin, Authorization or Content-Length, a Content-Length that is not decimal or over
// the body limit, any Transfer-Encoding. Bytes after the body are ignored.
class HttpRequestParser {
public:
    enum class Status { more, complete, refused };

    // Takes the next bytes; what the request is now.
    Status feed(std::string_view bytes);
    // The input ended: a request not yet complete is refused.
    Status finish();
    Status status() const { return status_; }
    // The complete request, moved out.
    HttpRequest take() { return std::move(request_); }

private:
    Status head_line(std::string_view line);
    Status end_head();

    Status status_ = Status::more;
    bool in_body_ = false;
    bool have_request_line_ = false;
    bool have_content_length_ = false;
    std::size_t head_left_ = kHttpMaxHead;
    std::size_t body_left_ = 0;
    std::string line_;  // the head line begun but not yet ended
    HttpRequest request_;
};

// Reads one request from a blocking socket. Nothing when the connection must be closed without a
// reply: a read error, a wait or the whole request over its time limit, or what the parser
// refuses.
std::optional<HttpRequest> read_http_request(int fd, const RequestTimeLimits& limits);

// Sets the receive and send time limits of a socket; false when the system refuses.
bool set_socket_timeouts(int fd, std::chrono::milliseconds receive, std::chrono::milliseconds send);

// Sends the whole buffer, repeating partial and interrupted sends. False on an error, a
// time-out or a send that takes nothing.
bool socket_write_all(int fd, std::string_view bytes);

// "HTTP/1.1 {status}", Content-Type, Content-Length, Referrer-Policy, X-Frame-Options,
// Cache-Control, Connection: close, a blank line, the body: one buffer, so it leaves in one send.
std::string http_response(std::string_view status, std::string_view content_type, std::string_view body);

// Sends http_response(...); write failures are ignored.
void write_http_response(int fd, std::string_view status, std::string_view content_type, std::string_view body);

}  // namespace mizzlet::bridge
