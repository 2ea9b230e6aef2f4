// The token readers' memory of what they parsed. `get_daily_ai_usage` is asked every 15 s by
// the usage widget and by every quota overview, and the throughput step reads the same logs
// every 2.5 s while a tool works; parsing a day of logs each time would be most of the
// program's work. So each log file's token lines are parsed once into compact records, kept
// under the file's identity (device, inode, size, modification and change times), and the
// readers fold the records for whatever moment they are asked about. A file whose identity
// changed is parsed again, from where the last parse stopped when the file was only appended
// to, so every answer equals what a full re-read would give.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "ai_monitor/usage/token_usage.hpp"

namespace mizzlet::ai_monitor {

// What tells one content of a file from another. Logs are appended to, and an append moves
// the size and both times; the change time cannot be set back by a tool that restores the
// modification time.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// Runs work(0) .. work(count - 1), spread over a few threads when there is enough of it.
// Every call has returned when this returns.
void run_spread(std::size_t count, std::uint64_t total_bytes, const std::function<void(std::size_t)>& work);

// Parsed must offer `std::size_t memory_bytes() const`, so the cache can stay within its bound.
// A Parsed with a `partial` flag was read only in part: it is parsed on at the next load, and
// a reading of it is marked partial too.
template <typename Parsed>
class ParsedLogCache {
public:
    // Parses a file, going on from `previous` (what the same file gave before, or null) where
    // the parser finds the file only appended to.
    using Parse = Parsed (*)(const std::filesystem::path&, const Parsed* previous);

    ParsedLogCache(Parse parse, std::size_t max_bytes) : parse_(parse), max_bytes_(max_bytes) {}

    using Fold = std::function<ToolUsageReading(std::span<const std::shared_ptr<const Parsed>> files)>;

    // The reading over `files` in the window: the one found before when neither the window's
    // start nor any file changed since (and no line was dated past either end), else `fold` of
    // the files' parsed contents. Files that are new
    // or changed since they were last parsed are parsed now, several at once; a file whose
    // identity cannot be read is parsed without being kept.
    //
    // A file read only in part is read on once per reading: calls to `parsed` and `read` that
    // pass the same `reading` (from new_reading) make one reading.
    ToolUsageReading read(std::span<const std::filesystem::path> files, const UsageWindow& window, const Fold& fold,
                          std::uint64_t reading_id = 0) {
        const std::uint64_t since_ms = window.since_ms;
        std::vector<std::optional<FileIdentity>> ids(files.size());
        bool all_known = true;
        for (std::size_t i = 0; i < files.size(); ++i) {
            ids[i] = file_identity(files[i]);
            all_known = all_known && ids[i].has_value();
        }
        bool asked_before = false;
        {
            std::lock_guard lock(mutex_);
            for (auto& memo : memos_) {
                if (!all_known || memo.since_ms != since_ms || memo.until_ms > window.until_ms || memo.ids != ids ||
                    !same_paths(memo.paths, files))
                    continue;
                memo.used = ++generation_;
                return *memo.reading;
            }
            // Only a moment asked for again is worth a memo: the day's start is, the throughput's
            // sliding ten minutes never are, and must not push the day's reading out.
            asked_before = std::find(asked_.begin(), asked_.end(), since_ms) != asked_.end();
            if (!asked_before) {
                asked_[next_asked_] = since_ms;
                next_asked_ = (next_asked_ + 1) % asked_.size();
            }
        }
        const auto parsed = load(files, ids, reading_id);
        ToolUsageReading reading = fold(parsed);
        for (const auto& file : parsed) reading.usage.partial = reading.usage.partial || is_partial(*file);
        // A reading that left lines out as too late changes as the clock moves: not kept.
        if (all_known && asked_before && !reading.later_lines && !reading.usage.partial)
            remember(files, ids, window, reading);
        return reading;
    }

    // The parsed contents of `files`, parsed now where new or changed, as a reading uses them.
    std::vector<std::shared_ptr<const Parsed>> parsed(std::span<const std::filesystem::path> files,
                                                      std::uint64_t reading_id = 0) {
        std::vector<std::optional<FileIdentity>> ids(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) ids[i] = file_identity(files[i]);
        return load(files, ids, reading_id);
    }

    std::uint64_t new_reading() { return ++readings_; }

    // Forgets everything; the next load parses every file again.
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
        memos_.clear();
        bytes_ = 0;
    }

    std::size_t memory_bytes() const {
        std::lock_guard lock(mutex_);
        return bytes_;
    }

private:
    static constexpr std::size_t kEntryOverhead = 128;

    static bool is_partial(const Parsed& parsed) {
        if constexpr (requires { parsed.partial; }) return parsed.partial;
        else return false;
    }
    // The widget's day, the poster's day and the throughput's ten minutes, with room to spare.
    static constexpr std::size_t kMemos = 4;

    std::vector<std::shared_ptr<const Parsed>> load(std::span<const std::filesystem::path> files,
                                                    std::vector<std::optional<FileIdentity>>& ids,
                                                    std::uint64_t reading_id) {
        if (reading_id == 0) reading_id = new_reading();
        std::vector<std::shared_ptr<const Parsed>> out(files.size());
        std::vector<std::shared_ptr<const Parsed>> previous(files.size());  // to go on from
        std::vector<std::size_t> missing;
        std::uint64_t missing_bytes = 0;
        {
            std::lock_guard lock(mutex_);
            ++generation_;
            for (std::size_t i = 0; i < files.size(); ++i) {
                auto it = ids[i] ? entries_.find(files[i].native()) : entries_.end();
                if (it != entries_.end() && it->second.identity == *ids[i] &&
                    (!is_partial(*it->second.parsed) || it->second.reading == reading_id)) {
                    it->second.used = generation_;
                    out[i] = it->second.parsed;
                } else {
                    missing.push_back(i);
                    if (ids[i]) missing_bytes += ids[i]->size;
                    if (ids[i] && it != entries_.end() && it->second.identity.device == ids[i]->device &&
                        it->second.identity.inode == ids[i]->inode)
                        previous[i] = it->second.parsed;
                }
            }
        }
        // Parsing runs without the lock, so a concurrent call is not held up by it.
        run_spread(missing.size(), missing_bytes, [&](std::size_t k) {
            const std::size_t i = missing[k];
            try {
                out[i] = std::make_shared<const Parsed>(parse_(files[i], previous[i].get()));
            } catch (...) {
                // Out of memory, most likely: this file counts as empty now and is tried again.
                out[i] = std::make_shared<const Parsed>();
                ids[i].reset();
            }
        });
        std::lock_guard lock(mutex_);
        for (std::size_t i : missing) {
            if (!ids[i]) continue;
            auto& entry = entries_[files[i].native()];
            bytes_ -= entry.bytes;
            entry = Entry{*ids[i], out[i], out[i]->memory_bytes() + files[i].native().size() + kEntryOverhead,
                          generation_, reading_id};
            bytes_ += entry.bytes;
        }
        evict();
        return out;
    }

    static bool same_paths(const std::vector<std::string>& kept, std::span<const std::filesystem::path> files) {
        if (kept.size() != files.size()) return false;
        for (std::size_t i = 0; i < files.size(); ++i)
            if (kept[i] != files[i].native()) return false;
        return true;
    }

    void remember(std::span<const std::filesystem::path> files, const std::vector<std::optional<FileIdentity>>& ids,
                  const UsageWindow& window, const ToolUsageReading& reading) {
        // A file that failed to parse lost its identity: such a reading is not kept.
        for (const auto& id : ids)
            if (!id) return;
        Memo memo{window.since_ms, window.until_ms, {}, ids, std::make_shared<const ToolUsageReading>(reading), 0};
        memo.paths.reserve(files.size());
        for (const auto& file : files) memo.paths.push_back(file.native());
        std::lock_guard lock(mutex_);
        memo.used = ++generation_;
        if (memos_.size() < kMemos) {
            memos_.push_back(std::move(memo));
            return;
        }
        auto oldest = std::min_element(memos_.begin(), memos_.end(),
                                       [](const Memo& a, const Memo& b) { return a.used < b.used; });
        *oldest = std::move(memo);
    }

    struct Entry {
        FileIdentity identity;
        std::shared_ptr<const Parsed> parsed;
        std::size_t bytes = 0;
        std::uint64_t used = 0;     // generation of the last load that used it
        std::uint64_t reading = 0;  // the reading that parsed it
    };

    // Over the bound, the entries unused the longest go first; what the last load used stays.
    void evict() {
        if (bytes_ <= max_bytes_) return;
        std::vector<typename std::unordered_map<std::string, Entry>::iterator> stale;
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->second.used < generation_) stale.push_back(it);
        std::sort(stale.begin(), stale.end(), [](auto a, auto b) { return a->second.used < b->second.used; });
        for (auto it : stale) {
            if (bytes_ <= max_bytes_) return;
            bytes_ -= it->second.bytes;
            entries_.erase(it);
        }
    }

    Parse parse_;
    std::size_t max_bytes_;
    mutable std::mutex mutex_;
    struct Memo {
        std::uint64_t since_ms = 0;
        std::uint64_t until_ms = 0;  // every line was dated at most this: a later end gives the same
        std::vector<std::string> paths;
        std::vector<std::optional<FileIdentity>> ids;
        std::shared_ptr<const ToolUsageReading> reading;
        std::uint64_t used = 0;
    };

    std::unordered_map<std::string, Entry> entries_;
    std::vector<Memo> memos_;
    std::array<std::uint64_t, 16> asked_{};  // the latest moments asked for, oldest overwritten first
    std::size_t next_asked_ = 0;
    std::size_t bytes_ = 0;
    std::uint64_t generation_ = 0;
    std::atomic<std::uint64_t> readings_{0};
};

}  // namespace mizzlet::ai_monitor
