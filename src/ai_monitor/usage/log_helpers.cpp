#include "ai_monitor/usage/log_helpers.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "ai_monitor/readers/file_probe.hpp"
#include "ai_monitor/tool_text.hpp"
#include "common/files.hpp"
#include "common/siphash.hpp"
#include "common/text.hpp"
#include "common/tree_walk.hpp"

namespace mizzlet::ai_monitor {

namespace fs = std::filesystem;

namespace {

// A whole decimal integer with an optional sign; a sign alone, other characters or a value
// beyond 64 bits give none.
std::optional<std::int64_t> parse_signed(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Days from 1970-01-01 in the proleptic Gregorian calendar; days past a month's end roll over.
__int128 days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    __int128 year = y - (m <= 2 ? 1 : 0);
    __int128 era = (year >= 0 ? year : year - 399) / 400;
    __int128 yoe = year - era * 400;
    __int128 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    __int128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Offset {
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
};

std::optional<Offset> parse_offset(std::string_view text) {
    auto colon = text.find(':');
    if (colon != std::string_view::npos) {
        auto h = parse_signed(text.substr(0, colon));
        auto m = parse_signed(text.substr(colon + 1));
        if (!h || !m) return std::nullopt;
        return Offset{*h, *m};
    }
    auto cut_ok = [&](std::size_t at) {
        return at >= text.size() || !is_continuation(static_cast<unsigned char>(text[at]));
    };
    if (text.size() >= 4) {
        if (!cut_ok(2) || !cut_ok(4)) return std::nullopt;
        auto h = parse_signed(text.substr(0, 2));
        auto m = parse_signed(text.substr(2, 2));
        if (!h || !m) return std::nullopt;
        return Offset{*h, *m};
    }
    if (text.size() >= 2) {
        if (!cut_ok(2)) return std::nullopt;
        auto h = parse_signed(text.substr(0, 2));
        if (!h) return std::nullopt;
        return Offset{*h, 0};
    }
    return Offset{};
}

void find_newest(const fs::path& dir, std::size_t level, std::size_t max_depth, std::optional<NewestFile>& best) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        std::error_code status_ec;
        auto status = it->symlink_status(status_ec);
        if (status_ec || fs::is_symlink(status)) continue;
        const auto& path = it->path();
        if (fs::is_directory(status)) {
            if (level < max_depth) find_newest(path, level + 1, max_depth, best);
            continue;
        }
        if (path.extension() != ".jsonl") continue;
        auto stamp = file_stamp(path);
        if (!stamp) continue;
        if (!best || stamp->modified_ms > best->modified_ms) best = NewestFile{path, stamp->modified_ms, stamp->size};
    }
}

}  // namespace

std::optional<std::uint64_t> parse_iso8601_ms(std::string_view raw) {
    if (!common::is_valid_utf8(raw)) return std::nullopt;
    std::string_view t = common::trim_unicode(raw);
    if (t.size() < 19 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != ' ')) return std::nullopt;
    auto field = [&](std::size_t pos, std::size_t len) { return parse_signed(t.substr(pos, len)); };
    auto year = field(0, 4), month = field(5, 2), day = field(8, 2);
    auto hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59 ||
        *second < 0 || *second > 60)
        return std::nullopt;

    std::int64_t fraction_ms = 0;
    std::size_t pos = 19;
    if (t.size() > 19 && t[19] == '.') {
        pos = 20;
        static constexpr std::int64_t kWeights[] = {100, 10, 1};
        for (std::size_t k = 0; pos < t.size() && t[pos] >= '0' && t[pos] <= '9'; ++pos, ++k)
            if (k < 3) fraction_ms += (t[pos] - '0') * kWeights[k];
    }

    Offset offset;
    int sign = 0;
    if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) {
        sign = t[pos] == '+' ? 1 : -1;
        auto parsed = parse_offset(t.substr(pos + 1));
        if (!parsed) return std::nullopt;
        offset = *parsed;
    }

    __int128 seconds = days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second -
                       sign * (static_cast<__int128>(offset.hours) * 3600 + static_cast<__int128>(offset.minutes) * 60);
    __int128 ms = seconds * 1000 + fraction_ms;
    if (ms < 0 || ms > static_cast<__int128>(std::numeric_limits<std::uint64_t>::max())) return std::nullopt;
    return static_cast<std::uint64_t>(ms);
}

std::vector<fs::path> recent_jsonl_files(const fs::path& root, std::size_t depth, std::uint64_t since_ms) {
    std::vector<fs::path> out;
    std::error_code ec;
    if (depth == 0 || !fs::is_directory(root, ec)) return out;
    (void)common::walk_tree(root, {.max_depth = depth}, [&](const fs::directory_entry& entry) {
        const auto& path = entry.path();
        if (path.extension() != ".jsonl") return;
        auto stamp = file_stamp(path);
        if ((stamp ? stamp->modified_ms : 0) >= since_ms) out.push_back(path);
    });
    return out;
}

std::vector<fs::path> recent_jsonl_files(std::span<const fs::path> roots, std::size_t depth, std::uint64_t since_ms) {
    std::vector<fs::path> out;
    std::set<common::FileId> seen;
    for (const auto& root : roots)
        for (auto& path : recent_jsonl_files(root, depth, since_ms)) {
            struct stat st {};
            if (::stat(path.c_str(), &st) == 0 && seen.insert(common::file_id(st)).second)
                out.push_back(std::move(path));
        }
    return out;
}

std::optional<NewestFile> newest_jsonl_file(const fs::path& folder, std::size_t max_depth) {
    std::optional<NewestFile> best;
    find_newest(folder, 0, max_depth, best);
    return best;
}

std::optional<std::string> read_file_tail(const fs::path& path, std::size_t max_bytes) {
    auto fd = common::open_regular_file(path);  // a pipe in place of a log must not hold the scan
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
    const std::uint64_t start = size > max_bytes ? size - max_bytes : 0;
    std::string bytes(static_cast<std::size_t>(size - start), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::pread(fd->get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(start + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;  // the file shrank meanwhile
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return to_utf8_lossy(bytes);
}

namespace {

// Splits one buffer read from a log into lines. A line wholly inside it goes to `finish`
// without a copy; one that runs past its end gathers in `line`, or only sets `overlong` once
// longer than `max_line_bytes`. `offset` has moved past a line's bytes when `finish` sees it,
// and past a trailing unfinished piece at the end. `finish` answers whether to go on; false
// here: it asked to stop.
template <class Finish>
bool split_log_chunk(std::string_view chunk, std::string& line, bool& overlong, std::size_t max_line_bytes,
                     std::uint64_t& offset, Finish& finish) {
    while (!chunk.empty()) {
        auto nl = chunk.find('\n');
        std::string_view piece = chunk.substr(0, nl);
        if (nl != std::string_view::npos && line.empty() && !overlong && piece.size() <= max_line_bytes) {
            offset += nl + 1;
            if (!finish(piece)) return false;
            chunk.remove_prefix(nl + 1);
            continue;
        }
        if (!overlong) {
            if (line.size() + piece.size() > max_line_bytes) {
                overlong = true;
                line.clear();
            } else {
                line.append(piece);
            }
        }
        if (nl == std::string_view::npos) {
            offset += piece.size();
            return true;
        }
        offset += nl + 1;
        if (!finish(line)) return false;
        chunk.remove_prefix(nl + 1);
    }
    return true;
}

}  // namespace

bool for_each_raw_log_line(const fs::path& path, const std::function<bool(std::size_t, std::string_view)>& on_line,
                           std::size_t max_line_bytes) {
    auto fd = common::open_regular_file(path);
    if (!fd) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(fd->get(), "rb"), &std::fclose);
    if (!file) return false;
    fd->release();     // the stream owns it now
    std::string line;  // a line that runs past the end of the buffer
    bool overlong = false;
    std::size_t index = 0;
    struct stat st {};
    if (::fstat(::fileno(file.get()), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kMaxLogReadBytes) {
        if (::fseeko(file.get(), static_cast<off_t>(st.st_size - kMaxLogReadBytes), SEEK_SET) != 0) return true;
        overlong = true;  // the line cut by the seek is passed over
    }
    auto finish = [&](std::string_view text) {
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        bool go_on = true;
        if (!overlong) go_on = on_line(index, text);
        ++index;
        line.clear();
        overlong = false;
        return go_on;
    };
    static constexpr std::size_t kBufferBytes = 256 * 1024;
    auto buffer = std::make_unique_for_overwrite<char[]>(kBufferBytes);
    for (;;) {
        std::size_t got = std::fread(buffer.get(), 1, kBufferBytes, file.get());
        std::uint64_t offset = 0;  // not needed here
        if (!split_log_chunk(std::string_view(buffer.get(), got), line, overlong, max_line_bytes, offset, finish))
            return true;
        if (got < kBufferBytes) break;
    }
    if (std::ferror(file.get())) return true;  // what was read before the error counts
    if (!line.empty() || overlong) finish(line);
    return true;
}

namespace {

// Reads `count` bytes at `from` into `into`; false when they cannot all be read.
bool read_exactly(int fd, char* into, std::uint64_t from, std::uint64_t count) {
    for (std::uint64_t got = 0; got < count;) {
        ssize_t n = ::pread(fd, into + got, count - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::uint64_t>(n);
    }
    return true;
}

std::uint64_t block_hash(std::string_view bytes) { return common::siphash13_128(0x6c6f67, 0x626c6f636b, bytes).h1; }

// The hash of the (up to) ReadSamples::kBlockBytes bytes before `offset`; none when they cannot
// be read.
std::optional<std::uint64_t> tail_hash(int fd, std::uint64_t offset) {
    char bytes[ReadSamples::kBlockBytes];
    const std::uint64_t count = std::min<std::uint64_t>(offset, sizeof bytes);
    if (!read_exactly(fd, bytes, offset - count, count)) return std::nullopt;
    return block_hash(std::string_view(bytes, count));
}

}  // namespace

void ReadSamples::take(std::string_view bytes, std::uint64_t from, bool at_end) {
    const std::uint64_t end = from + bytes.size();
    for (;;) {
        // A block due where no reading began, or across the end of what was read before, is
        // taken at the start of these bytes instead.
        const std::uint64_t at = std::max(next_, from);
        const std::uint64_t size = std::min<std::uint64_t>(kBlockBytes, end > at ? end - at : 0);
        if (size == 0 || (size < kBlockBytes && !at_end)) return;
        blocks_[count_++] = Block{at, block_hash(bytes.substr(at - from, size)), size};
        next_ = at + spacing_;
        if (count_ < kBlocks) continue;
        // Full: every other block goes, and the blocks to come are twice as far apart.
        for (std::size_t i = 0; i < kBlocks / 2; ++i) blocks_[i] = blocks_[2 * i];
        count_ = kBlocks / 2;
        spacing_ *= 2;
        next_ = blocks_[count_ - 1].at + spacing_;
    }
}

bool ReadSamples::held_by(int fd) const {
    char bytes[kBlockBytes];
    for (std::size_t i = 0; i < count_; ++i) {
        const Block& block = blocks_[i];
        if (!read_exactly(fd, bytes, block.at, block.size) ||
            block_hash(std::string_view(bytes, block.size)) != block.hash)
            return false;
    }
    return true;
}

namespace {

FileIdentity identity_of(const struct stat& st) {
    return FileIdentity{common::file_id(st), static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0)),
                        std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                        std::int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

}  // namespace

std::optional<FileIdentity> file_identity(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return identity_of(st);
}

bool log_position_holds(const fs::path& path, const LogPosition& at) {
    if (at.offset == 0 && at.samples.empty()) return true;
    auto fd = common::open_regular_file(path);
    if (!fd) return false;
    struct stat st {};
    // An append makes the log longer; a log no longer than before was written anew.
    if (::fstat(fd->get(), &st) != 0 || static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0)) <= at.offset)
        return false;
    return at.samples.held_by(fd->get()) && tail_hash(fd->get(), at.offset) == at.tail;
}

bool read_log_lines_from(const fs::path& path, LogPosition& at, std::uint64_t budget,
                         const std::function<void(std::size_t, std::string_view, bool)>& on_line, bool& stopped_short,
                         std::size_t max_line_bytes) {
    stopped_short = false;
    at.read_whole_at.reset();
    at.rewritten = false;
    auto fd = common::open_regular_file(path);
    if (!fd) return false;
    const int raw_fd = fd->get();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(raw_fd, "rb"), &std::fclose);
    if (!file) return false;
    fd->release();  // the stream owns it now
    if (at.offset != 0 && ::fseeko(file.get(), static_cast<off_t>(at.offset), SEEK_SET) != 0) return true;
    const std::uint64_t begin = at.offset;
    std::uint64_t offset = at.offset;  // of the next byte to look at
    std::string line;                  // a line that runs past the end of the buffer
    bool overlong = at.in_long_line;
    bool stop = false;
    // A line ended at `offset`: passed on unless it was too long, and the position moves past it.
    auto finish = [&](std::string_view text) {
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (!overlong) on_line(at.next_index, text, true);
        ++at.next_index;
        at.offset = offset;
        at.in_long_line = false;
        line.clear();
        overlong = false;
        stop = offset - begin >= budget;
        return !stop;
    };
    static constexpr std::size_t kBufferBytes = 256 * 1024;
    auto buffer = std::make_unique_for_overwrite<char[]>(kBufferBytes);
    bool at_end = false;
    while (!stop) {
        std::size_t got = std::fread(buffer.get(), 1, kBufferBytes, file.get());
        at.samples.take(std::string_view(buffer.get(), got), offset, got < kBufferBytes);
        split_log_chunk(std::string_view(buffer.get(), got), line, overlong, max_line_bytes, offset, finish);
        if (stop) break;
        if (overlong && offset - begin >= budget) {
            // Deep in a line too long to keep: the next reading goes on passing over it.
            at.offset = offset;
            at.in_long_line = true;
            stop = true;
            break;
        }
        if (got < kBufferBytes) {
            at_end = true;
            break;
        }
    }
    if (!std::ferror(file.get())) {  // else what was read before the error counts
        if (at_end && overlong) {
            at.offset = offset;  // an unfinished line too long to keep: passed over from here on
            at.in_long_line = true;
        } else if (at_end && !line.empty()) {
            std::string_view text = line;
            if (text.back() == '\r') text.remove_suffix(1);
            on_line(at.next_index, text, false);
        }
        struct stat st {};
        const bool known = ::fstat(raw_fd, &st) == 0;
        const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
        // Looked at after what it holds was taken for the identity, so a log written anew at any
        // moment of the reading, however long it was held, is found so here, or by the next
        // reading through an identity it no longer has.
        at.rewritten = known && (size < at.offset || !at.samples.held_by(raw_fd));
        if (!at_end) stopped_short = !at.rewritten && (at.in_long_line || !known || size > at.offset);
        if (known && size == offset && !at.rewritten) at.read_whole_at = identity_of(st);
    }
    if (auto tail = tail_hash(raw_fd, at.offset)) at.tail = *tail;
    return true;
}

bool for_each_log_line(const fs::path& path, const std::function<bool(std::size_t, std::string_view)>& on_line,
                       std::size_t max_line_bytes) {
    return for_each_raw_log_line(
        path,
        [&](std::size_t index, std::string_view line) { return !common::is_valid_utf8(line) || on_line(index, line); },
        max_line_bytes);
}

std::uint64_t token_count(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return 0;
    auto it = object.find(std::string(key));
    if (it == object.end() || !it->is_number_unsigned()) return 0;
    return it->get<std::uint64_t>();
}

namespace {

// The index shared by the versions of a log, or, when another version has grown it since, one
// built anew for these keys.
RequestKeyIndex& index_for(const ChunkedList<std::string>& keys, std::shared_ptr<RequestKeyIndex>& index) {
    if (index && index->size() == keys.size()) return *index;
    index = std::make_shared<RequestKeyIndex>();
    index->reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) index->emplace(keys[i], static_cast<std::uint32_t>(i));
    return *index;
}

}  // namespace

RequestKeys::RequestKeys(ChunkedList<std::string>& keys, std::shared_ptr<RequestKeyIndex>& index, const fs::path& log)
    : keys_(keys), index_(index_for(keys, index)), log_(log.string()) {}

std::uint32_t RequestKeys::index_of(std::optional<std::string_view> key, std::size_t line_index) {
    std::string text = key ? std::string(*key) : log_ + ":" + std::to_string(line_index);
    auto [it, added] = index_.try_emplace(std::move(text), static_cast<std::uint32_t>(keys_.size()));
    if (added) keys_.push_back(it->first);
    return it->second;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    return b > max - a ? max : a + b;
}

}  // namespace mizzlet::ai_monitor
