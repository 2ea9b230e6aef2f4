#include "mcp/stdio_loop.hpp"

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include <poll.h>
#include <unistd.h>

#include <fmt/format.h>

#include "common/text.hpp"
#include "mcp/jsonrpc.hpp"

namespace mizzlet::mcp {

namespace {

// Whether a read or write found a non-blocking descriptor not ready.
bool not_ready() { return errno == EAGAIN || errno == EWOULDBLOCK; }

// Waits until `fd` can be read or written (`events`), or has hung up or failed: the next read or
// write tells which. False when it cannot be waited on.
bool wait_ready(int fd, short events) {
    pollfd watched{fd, events, 0};
    while (::poll(&watched, 1, -1) < 0)
        if (errno != EINTR) return false;
    return true;
}

// A line as read: its bytes, or only the mark of one too long to keep.
struct Line {
    std::string text;
    bool too_long = false;
};

class LineReader {
public:
    LineReader(int fd, std::size_t max_bytes) : fd_(fd), max_(max_bytes) {}

    // The next line without its "\n"; nothing at end of input or on a read error.
    std::optional<Line> next() {
        for (;;) {
            if (!skipping_) {
                auto eol = buffer_.find('\n', scanned_);
                if (eol != std::string::npos) {
                    Line line;
                    if (eol <= max_) line.text = buffer_.substr(0, eol);
                    else line.too_long = true;
                    buffer_.erase(0, eol + 1);
                    scanned_ = 0;
                    return line;
                }
                scanned_ = buffer_.size();
                if (buffer_.size() > max_) {
                    // Its end is not needed to know the answer: drop what is held and skip the rest.
                    std::string().swap(buffer_);
                    scanned_ = 0;
                    skipping_ = true;
                }
            }
            if (eof_) {
                if (std::exchange(skipping_, false)) return Line{{}, true};
                if (buffer_.empty()) return std::nullopt;
                Line line{std::move(buffer_)};  // last line without "\n"
                buffer_.clear();
                scanned_ = 0;
                return line;
            }
            char chunk[65536];
            ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && not_ready() && wait_ready(fd_, POLLIN)) continue;
            if (n < 0) return std::nullopt;
            if (n == 0) eof_ = true;
            std::string_view got(chunk, static_cast<std::size_t>(n));
            if (skipping_) {
                auto eol = got.find('\n');
                if (eol == std::string_view::npos) continue;
                buffer_.assign(got.substr(eol + 1));
                skipping_ = false;
                return Line{{}, true};
            }
            buffer_.append(got);
        }
    }

private:
    int fd_;
    std::size_t max_;
    std::string buffer_;
    std::size_t scanned_ = 0;
    bool skipping_ = false;  // inside a line too long to keep, waiting for its end
    bool eof_ = false;
};

// The 8192-byte buffer in front of the output, flushed once per reply.
class BufferedWriter {
public:
    explicit BufferedWriter(int fd) : fd_(fd) { buffer_.reserve(kCapacity); }

    bool write(std::string_view bytes) {
        while (!bytes.empty()) {
            if (buffer_.size() == kCapacity && !flush()) return false;
            std::size_t take = std::min(bytes.size(), kCapacity - buffer_.size());
            buffer_.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
        }
        return true;
    }

    bool flush() {
        std::string_view pending = buffer_;
        while (!pending.empty()) {
            ssize_t n = ::write(fd_, pending.data(), pending.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && not_ready() && wait_ready(fd_, POLLOUT)) continue;
            if (n <= 0) return false;
            pending.remove_prefix(static_cast<std::size_t>(n));
        }
        buffer_.clear();
        return true;
    }

private:
    static constexpr std::size_t kCapacity = 8192;
    int fd_;
    std::string buffer_;
};

}  // namespace

void mcp_stdio_loop(int in_fd, int out_fd, const McpHandler& handler, std::size_t max_line_bytes) {
    LineReader reader(in_fd, max_line_bytes);
    BufferedWriter writer(out_fd);
    while (auto line = reader.next()) {
        std::optional<std::string> reply;
        if (line->too_long) {
            reply = mcp_error_reply(kNullId, kParseError,
                                    fmt::format("Parse error: line longer than {} bytes", max_line_bytes));
        } else {
            std::string& bytes = line->text;
            if (bytes.ends_with('\r')) bytes.pop_back();
            if (!common::is_valid_utf8(bytes)) {
                // Not text at all, so not JSON: answered like any other unreadable line.
                reply = mcp_error_reply(kNullId, kParseError, "Parse error: the line is not valid UTF-8");
            } else {
                std::string_view text = common::trim_unicode(bytes);
                if (text.empty()) continue;
                reply = handler(text);
            }
        }
        if (!reply) continue;
        *reply += '\n';
        if (!writer.write(*reply) || !writer.flush()) return;
    }
    (void)writer.flush();
}

}  // namespace mizzlet::mcp
