// Small readers shared by the tools' log readers: ISO-8601 times, JSONL searches, file tails,
// line-by-line reading, request keys and token counts.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai_monitor/usage/chunked_list.hpp"
#include "common/files.hpp"

namespace mizzlet::ai_monitor {

// "YYYY-MM-DDTHH:MM:SS" (or a space for T), optional fraction, then "Z", "+hh:mm", "+hhmm",
// "+hh" or nothing (UTC); ms since the Unix epoch. None for malformed text, a time before 1970
// or one too large to compute.
std::optional<std::uint64_t> parse_iso8601_ms(std::string_view text);

// Files with the extension "jsonl" at levels 1 to depth below root (folder links followed, as
// far as common::walk_tree's bounds allow), modified at or after since_ms; an unreadable time
// counts as 0.
std::vector<std::filesystem::path> recent_jsonl_files(const std::filesystem::path& root, std::size_t depth,
                                                      std::uint64_t since_ms);
// The same below each of `roots` in turn; a file reached again by another path (through a link)
// is left out, so it counts once.
std::vector<std::filesystem::path> recent_jsonl_files(std::span<const std::filesystem::path> roots, std::size_t depth,
                                                      std::uint64_t since_ms);

struct NewestFile {
    std::filesystem::path path;
    std::uint64_t modified_ms = 0;
    std::uint64_t size = 0;
};

// The latest-modified "jsonl" file in the folder and its sub-folders down to max_depth levels;
// symbolic links are skipped; the first found wins a tie.
std::optional<NewestFile> newest_jsonl_file(const std::filesystem::path& folder, std::size_t max_depth);

// The last max_bytes bytes as text (invalid UTF-8 replaced); none when unreadable. The first
// bytes may be the middle of a line or of a character.
std::optional<std::string> read_file_tail(const std::filesystem::path& path, std::size_t max_bytes);

// Reads a log line by line: lines end at "\n", a trailing "\r" is removed, `index` counts the
// file's lines from 0. A line that is not valid UTF-8 (or longer than max_line_bytes) is
// skipped, not the end of the file: one bad line must not hide the rest of a day's usage.
// A read error ends the reading. `on_line` returns false to stop. False when the file cannot
// be opened. A log larger than kMaxLogReadBytes is read from its last kMaxLogReadBytes on (from
// the first line that starts there), for readers that want a log's latest lines only; the
// token readers, which must count every request of a day however far back in a log it lies,
// use read_log_lines_from, and so do the quota account readers, which read a growing log on
// from where they stopped (their first reading starts at most kMaxLogReadBytes before the end).
inline constexpr std::size_t kMaxLogLineBytes = std::size_t(32) << 20;
inline constexpr std::uint64_t kMaxLogReadBytes = std::uint64_t(64) << 20;
bool for_each_log_line(const std::filesystem::path& path,
                       const std::function<bool(std::size_t index, std::string_view line)>& on_line,
                       std::size_t max_line_bytes = kMaxLogLineBytes);
// The same lines without the UTF-8 check, for readers that check them anyway (a strict JSON
// reading refuses invalid UTF-8) and would rather not pay for it twice.
bool for_each_raw_log_line(const std::filesystem::path& path,
                           const std::function<bool(std::size_t index, std::string_view line)>& on_line,
                           std::size_t max_line_bytes = kMaxLogLineBytes);

// What tells one content of a file from another: which file it is (common::FileId), and what
// it holds. Logs are appended to, and an append moves the size and both times; the change time
// cannot be set back by a tool that restores the modification time.
struct FileIdentity : common::FileId {
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const FileIdentity&) const = default;
    // The same file, whatever it holds now: appended to, or written anew in place.
    bool same_file(const FileIdentity& other) const { return common::FileId(*this) == common::FileId(other); }
};

std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// Blocks of what the readings of a log read, each hashed as it was read, spread over all they
// read: the first ones side by side, then further apart as the readings go on, kBlocks at most
// (where a reading ends at the log's end within a block due, the block ends there). A log only
// appended to still holds every block where it was; one written anew (a tool that rewrites a log
// from its start) does not, whatever its new length, even where its lines begin alike (every line
// of a Claude Code transcript starts with the same fields).
class ReadSamples {
public:
    static constexpr std::size_t kBlockBytes = 256;
    static constexpr std::size_t kBlocks = 16;

    // Takes the blocks due among `bytes`, read from the log at `from` on; `at_end`: they end
    // where the log ended.
    void take(std::string_view bytes, std::uint64_t from, bool at_end);
    // Whether the log open as `fd` holds every block taken, as it was read.
    bool held_by(int fd) const;
    bool empty() const { return count_ == 0; }

private:
    struct Block {
        std::uint64_t at = 0;
        std::uint64_t hash = 0;
        std::size_t size = 0;
    };
    std::array<Block, kBlocks> blocks_{};
    std::size_t count_ = 0;
    std::uint64_t next_ = 0;  // where the next block is due (or the first byte read after it)
    std::uint64_t spacing_ = kBlockBytes;
};

// Where a reading of a log stopped, so the next one reads on from there once the log grew:
// the byte after the last whole line read (or, while a line too long to keep is passed over,
// the byte reached in it), the index of the next line, and what tells a log appended to from
// one written anew: blocks of what was read, and the bytes just before the offset.
struct LogPosition {
    std::uint64_t offset = 0;
    std::size_t next_index = 0;
    ReadSamples samples;
    std::uint64_t tail = 0;  // the hash of the (up to) ReadSamples::kBlockBytes bytes before `offset`
    bool in_long_line = false;
    // The log's identity as the reading found it at its end, every byte read; none when it
    // stopped short or the log grew meanwhile. A log written on while it is read is known by
    // this, not by what it was when the reading began, so what was read is not read again.
    std::optional<FileIdentity> read_whole_at;
    // Whether the reading found the log no longer holding what it read (cut shorter than that,
    // or its sampled blocks changed): cut and written anew under it, so what was read is no
    // longer what the log holds.
    bool rewritten = false;
};

// A token log is read in slices of this many bytes: after each, what has been read so far is
// handed out to readings that cannot wait for the whole log.
inline constexpr std::uint64_t kLogSliceBytes = std::uint64_t(64) << 20;

// Whether a log is what was read up to `at` and more: longer than that, holding the blocks
// sampled of what was read and the same bytes just before `at`. A position at the start, with
// nothing read, always holds.
bool log_position_holds(const std::filesystem::path& path, const LogPosition& at);

// Reads a log's lines from `at` on, as for_each_raw_log_line does but without leaving out the
// head of a large log, and moves `at` past the whole lines read. `on_line(index, line, whole)`:
// `whole` is false for a last line without "\n", which may still be being written; such a
// line is read again by the next reading. Reading stops at the end of the first line that
// ends at least `budget` bytes after where it began. Returns whether the log was opened;
// `stopped_short` is set when the budget ran out before the end, `at.rewritten` when the log,
// looked at again as the reading ends, no longer holds what was read: cut and written anew
// under the reading, which then does not stop short (what is left is no longer the log it read).
bool read_log_lines_from(const std::filesystem::path& path, LogPosition& at, std::uint64_t budget,
                         const std::function<void(std::size_t index, std::string_view line, bool whole)>& on_line,
                         bool& stopped_short, std::size_t max_line_bytes = kMaxLogLineBytes);

// The index of a parsed log's request keys, kept to go on from when the log grows. The versions
// of one log, each a longer reading of it, share one: it is valid for the version holding as
// many keys as it has entries, and is built anew for any other.
using RequestKeyIndex = std::unordered_map<std::string, std::uint32_t>;

// One parsed log's lines as kept, and where its reading stopped, to go on from when it grows.
template <typename Line>
struct ParsedLines {
    ChunkedList<Line> lines;  // in file order
    LogPosition read_to;      // where the next parse of the grown log goes on
    std::size_t settled = 0;  // lines from whole lines: those after came from an unfinished last line
    std::optional<FileIdentity> read_whole_at() const { return read_to.read_whole_at; }
    bool rewritten_while_read() const { return read_to.rewritten; }
    std::size_t memory_bytes() const { return sizeof(*this) + lines.memory_bytes(); }
};

// One parsed log's usage lines, each naming its request by an index into `keys`, so a request
// streamed over many lines keeps one copy of its key.
template <typename Line>
struct KeyedUsageFile : ParsedLines<Line> {
    ChunkedList<std::string> keys;
    std::shared_ptr<RequestKeyIndex> key_index;
    std::size_t memory_bytes() const {
        std::size_t text = 0;
        for (const auto& key : keys) text += key.capacity();
        std::size_t bytes = sizeof(*this) + this->lines.memory_bytes() + keys.memory_bytes() + text;
        // The index holds each key again, in a node of its map.
        if (key_index) bytes += text + key_index->size() * (sizeof(RequestKeyIndex::value_type) + 2 * sizeof(void*));
        return bytes;
    }
};

// Builds the `keys` of a KeyedUsageFile while its log is read, going on from the keys and the
// index it holds. A line without a key of its own gets "<path>:<line index>": it is a request
// alone.
class RequestKeys {
public:
    RequestKeys(ChunkedList<std::string>& keys, std::shared_ptr<RequestKeyIndex>& index,
                const std::filesystem::path& log);
    std::uint32_t index_of(std::optional<std::string_view> key, std::size_t line_index);

private:
    ChunkedList<std::string>& keys_;
    RequestKeyIndex& index_;
    std::string log_;
};

// A token number of a log record: only a non-negative JSON integer counts; anything else is 0.
std::uint64_t token_count(const nlohmann::json& object, std::string_view key);
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);

}  // namespace mizzlet::ai_monitor
