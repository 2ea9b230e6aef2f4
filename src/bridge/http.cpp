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

HttpRequestParser::Status HttpRequestParser::feed(std::string_view bytes) {
    while (status_ == Status::more && !bytes.empty()) {
        if (in_body_) {
            const std::size_t take = std::min(body_left_, bytes.size());
            request_.body.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            body_left_ -= take;
            if (body_left_ == 0) status_ = Status::complete;
            continue;
        }
        // A line may use what is left of the head's limit, the line feed included.
        const std::size_t room = head_left_ - line_.size();
        const std::size_t lf = bytes.substr(0, room).find('\n');
        if (lf == std::string_view::npos) {
            if (bytes.size() >= room) return status_ = Status::refused;
            line_.append(bytes);
            break;
        }
        const std::string_view piece = bytes.substr(0, lf + 1);
        bytes.remove_prefix(lf + 1);
        // A line that came whole in one piece is read where it lies.
        if (line_.empty()) {
            status_ = head_line(piece);
        } else {
            line_.append(piece);
            status_ = head_line(line_);
            line_.clear();
        }
    }
    return status_;
}

HttpRequestParser::Status HttpRequestParser::finish() {
    if (status_ == Status::more) status_ = Status::refused;
    return status_;
}

HttpRequestParser::Status HttpRequestParser::head_line(std::string_view line) {
    if (!common::is_valid_utf8(line)) return Status::refused;
    head_left_ -= line.size();
    if (!have_request_line_) {
        auto words = split_unicode_space(line);
        if (words.size() < 2) return Status::refused;
        request_.method = std::string(words[0]);
        request_.target = std::string(words[1]);
        have_request_line_ = true;
        return Status::more;
    }
    if (line == "\r\n") return end_head();
    std::string_view header = trim_end_unicode(line);
    const std::size_t colon = header.find(':');
    if (colon == std::string_view::npos) return Status::refused;
    const std::string name = ascii_lower(header.substr(0, colon));
    const std::string_view value = common::trim_unicode(header.substr(colon + 1));
    if (name == "host") {
        if (!store_once(request_.host, value)) return Status::refused;
    } else if (name == "origin") {
        if (!store_once(request_.origin, value)) return Status::refused;
    } else if (name == "authorization") {
        if (!store_once(request_.authorization, value)) return Status::refused;
    } else if (name == "content-length") {
        if (have_content_length_) return Status::refused;
        auto length = parse_content_length(value);
        if (!length) return Status::refused;
        have_content_length_ = true;
        body_left_ = *length;
    } else if (name == "transfer-encoding") {
        return Status::refused;  // no chunked bodies: a body must be framed by its length
    }
    return Status::more;
}

HttpRequestParser::Status HttpRequestParser::end_head() {
    const std::size_t question = request_.target.find('?');
    request_.path = request_.target.substr(0, question);
    if (question != std::string::npos) request_.query = request_.target.substr(question + 1);
    if (body_left_ == 0) return Status::complete;
    in_body_ = true;
    request_.body.reserve(body_left_);
    return Status::more;
}

std::optional<HttpRequest> read_http_request(int fd, const RequestTimeLimits& limits) {
    HttpRequestParser parser;
    std::array<char, kHttpReadBuffer> buffer;
    while (parser.status() == HttpRequestParser::Status::more) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(limits.deadline - limits.now());
        if (left.count() <= 0) return std::nullopt;
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(std::min(left, limits.per_read).count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return std::nullopt;
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        // Input that comes after the deadline is too late, however whole it is.
        if (n < 0 || limits.now() >= limits.deadline) return std::nullopt;
        if (n == 0) parser.finish();
        else parser.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    if (parser.status() != HttpRequestParser::Status::complete) return std::nullopt;
    return parser.take();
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

std::string http_response(std::string_view status, std::string_view content_type, std::string_view body) {
    std::string out;
    out.reserve(200 + body.size());
    out.append("HTTP/1.1 ").append(status).append("\r\n");
    out.append("Content-Type: ").append(content_type).append("\r\n");
    out.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    out.append(
        "Referrer-Policy: no-referrer\r\n"
        "X-Frame-Options: DENY\r\n"
        "Cache-Control: no-cache\r\n"
        "Connection: close\r\n\r\n");
    out.append(body);
    return out;
}

void write_http_response(int fd, std::string_view status, std::string_view content_type, std::string_view body) {
    (void)socket_write_all(fd, http_response(status, content_type, body));
}

}  // namespace mizzlet::bridge
