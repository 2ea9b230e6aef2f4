#include "bridge/http.hpp"

#include <array>
#include <cerrno>
#include <vector>

#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "common/numbers.hpp"
#include "common/text.hpp"

namespace mizzlet::bridge {

namespace {

// Buffered reads from the socket: the head is read line by line through it and the body then
// starts with whatever the head reading had already buffered.
class BufferedReader {
public:
    BufferedReader(int fd, const RequestTimeLimits& limits) : fd_(fd), limits_(limits) {}

    // Up to and including a line feed, at most `max` bytes; shorter at the end of input.
    // Nothing on a read error.
    std::optional<std::string> read_line(std::size_t max) {
        std::string line;
        while (line.size() < max) {
            if (!fill()) return std::nullopt;
            if (pos_ == len_) break;  // end of input
            const std::size_t take = std::min(len_ - pos_, max - line.size());
            std::string_view chunk(buffer_.data() + pos_, take);
            const std::size_t lf = chunk.find('\n');
            const std::size_t used = lf == std::string_view::npos ? take : lf + 1;
            line.append(chunk.substr(0, used));
            pos_ += used;
            if (lf != std::string_view::npos) break;
        }
        return line;
    }

    // Exactly `n` bytes; nothing when the input ends first or a read fails.
    std::optional<std::string> read_exact(std::size_t n) {
        std::string out;
        out.reserve(n);
        while (out.size() < n) {
            if (!fill() || pos_ == len_) return std::nullopt;
            const std::size_t take = std::min(len_ - pos_, n - out.size());
            out.append(buffer_.data() + pos_, take);
            pos_ += take;
        }
        return out;
    }

private:
    // Refills an empty buffer; afterwards pos_ == len_ only at the end of input. False on a
    // read error, a wait longer than one read may take, or input that comes after the deadline.
    bool fill() {
        if (pos_ < len_) return true;
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(limits_.deadline - limits_.now());
            if (left.count() <= 0) return false;
            pollfd ready{fd_, POLLIN, 0};
            const int polled = ::poll(&ready, 1, static_cast<int>(std::min(left, limits_.per_read).count()));
            if (polled < 0 && errno == EINTR) continue;
            if (polled <= 0) return false;
            const ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n < 0 || limits_.now() >= limits_.deadline) return false;
            pos_ = 0;
            len_ = static_cast<std::size_t>(n);
            return true;
        }
    }

    int fd_;
    const RequestTimeLimits& limits_;
    std::array<char, kHttpReadBuffer> buffer_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

// Words of valid UTF-8 text separated by Unicode white space.
std::vector<std::string_view> split_unicode_space(std::string_view text) {
    std::vector<std::string_view> words;
    const char* p = text.data();
    const char* end = p + text.size();
    const char* word = nullptr;
    while (p < end) {
        const char* next = g_utf8_next_char(p);
        const bool space = common::is_unicode_space(g_utf8_get_char(p));
        if (space && word) {
            words.emplace_back(word, static_cast<std::size_t>(p - word));
            word = nullptr;
        } else if (!space && !word) {
            word = p;
        }
        p = next;
    }
    if (word) words.emplace_back(word, static_cast<std::size_t>(end - word));
    return words;
}

std::string_view trim_end_unicode(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    const char* kept = p;
    while (p < end) {
        const char* next = g_utf8_next_char(p);
        if (!common::is_unicode_space(g_utf8_get_char(p))) kept = next;
        p = next;
    }
    return text.substr(0, static_cast<std::size_t>(kept - text.data()));
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Decimal, one leading "+" allowed, at most kHttpMaxBody.
std::optional<std::size_t> parse_content_length(std::string_view text) {
    auto value = common::parse_bounded_decimal(text, kHttpMaxBody);
    if (!value) return std::nullopt;
    return static_cast<std::size_t>(*value);
}

// Stores a header that may appear once; false on the second.
bool store_once(std::optional<std::string>& slot, std::string_view value) {
    if (slot) return false;
    slot = std::string(value);
    return true;
}

}  // namespace

std::optional<HttpRequest> read_http_request(int fd, const RequestTimeLimits& limits) {
    BufferedReader reader(fd, limits);
    std::size_t head_left = kHttpMaxHead;
    auto next_line = [&]() -> std::optional<std::string> {
        auto line = reader.read_line(head_left);
        if (!line || !common::is_valid_utf8(*line)) return std::nullopt;
        head_left -= line->size();
        return line;
    };

    auto request_line = next_line();
    if (!request_line) return std::nullopt;
    auto words = split_unicode_space(*request_line);
    if (words.size() < 2) return std::nullopt;
    HttpRequest request;
    request.method = std::string(words[0]);
    request.target = std::string(words[1]);

    std::optional<std::size_t> content_length;
    for (;;) {
        auto line = next_line();
        // An empty read is the end of input, or of the head limit: the head never completed.
        if (!line || line->empty()) return std::nullopt;
        if (*line == "\r\n") break;
        std::string_view header = trim_end_unicode(*line);
        const std::size_t colon = header.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        const std::string name = ascii_lower(header.substr(0, colon));
        const std::string_view value = common::trim_unicode(header.substr(colon + 1));
        if (name == "host") {
            if (!store_once(request.host, value)) return std::nullopt;
        } else if (name == "origin") {
            if (!store_once(request.origin, value)) return std::nullopt;
        } else if (name == "authorization") {
            if (!store_once(request.authorization, value)) return std::nullopt;
        } else if (name == "content-length") {
            if (content_length) return std::nullopt;
            content_length = parse_content_length(value);
            if (!content_length) return std::nullopt;
        } else if (name == "transfer-encoding") {
            return std::nullopt;  // no chunked bodies: a body must be framed by its length
        }
    }

    if (content_length.value_or(0) > 0) {
        auto body = reader.read_exact(*content_length);
        if (!body) return std::nullopt;
        request.body = std::move(*body);
    }

    const std::size_t question = request.target.find('?');
    request.path = request.target.substr(0, question);
    if (question != std::string::npos) request.query = request.target.substr(question + 1);
    return request;
}

bool set_socket_timeouts(int fd, std::chrono::milliseconds receive, std::chrono::milliseconds send) {
    auto to_timeval = [](std::chrono::milliseconds ms) {
        timeval tv{};
        tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
        tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
        return tv;
    };
    const timeval r = to_timeval(receive), s = to_timeval(send);
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r) == 0 &&
           ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s) == 0;
}

bool socket_write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void write_http_response(int fd, std::string_view status, std::string_view content_type, std::string_view body) {
    std::string head;
    head.reserve(256);
    head.append("HTTP/1.1 ").append(status).append("\r\n");
    head.append("Content-Type: ").append(content_type).append("\r\n");
    head.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    head.append("Referrer-Policy: no-referrer\r\n");
    head.append("X-Frame-Options: DENY\r\n");
    head.append("Cache-Control: no-cache\r\n");
    head.append("Connection: close\r\n\r\n");
    if (socket_write_all(fd, head)) (void)socket_write_all(fd, body);
}

}  // namespace mizzlet::bridge
