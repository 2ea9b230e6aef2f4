#include "mcp/stdio_loop.hpp"

#include <cerrno>
#include <string>

#include <unistd.h>

#include "common/json.hpp"
#include "common/text.hpp"

namespace mizzlet::mcp {

namespace {

class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}

    // The next line without its "\n"; nothing at end of input or on a read error.
    std::optional<std::string> next() {
        for (;;) {
            auto eol = buffer_.find('\n', scanned_);
            if (eol != std::string::npos) {
                std::string line = buffer_.substr(0, eol);
                buffer_.erase(0, eol + 1);
                scanned_ = 0;
                return line;
            }
            scanned_ = buffer_.size();
            if (eof_) {
                if (buffer_.empty()) return std::nullopt;
                std::string line = std::move(buffer_);  // last line without "\n"
                buffer_.clear();
                scanned_ = 0;
                return line;
            }
            char chunk[65536];
            ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::nullopt;
            if (n == 0) eof_ = true;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_;
    std::string buffer_;
    std::size_t scanned_ = 0;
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

void mcp_stdio_loop(int in_fd, int out_fd, const McpHandler& handler) {
    LineReader reader(in_fd);
    BufferedWriter writer(out_fd);
    while (auto line = reader.next()) {
        if (!common::is_valid_utf8(*line)) break;
        if (line->ends_with('\r')) line->pop_back();
        std::string_view text = common::trim_unicode(*line);
        if (text.empty()) continue;
        std::optional<nlohmann::json> reply = handler(text);
        if (!reply) continue;
        std::string out = common::dump_compact(*reply);
        out += '\n';
        if (!writer.write(out) || !writer.flush()) return;
    }
    (void)writer.flush();
}

}  // namespace mizzlet::mcp
