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
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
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

// What a parse has read so far, handed over after each slice of a large log.
template <typename Parsed>
using ParseProgress = std::function<void(const Parsed&)>;

// Parsed must offer `std::size_t memory_bytes() const`, so the cache can stay within its bound.
//
// A file is parsed once at a time: a reading that needs a file another reading is parsing waits
// for that parse. A reading with a wait limit (UsageWindow::wait_until) parses on threads of its
// own and waits for them at most until then: a file still being parsed enters that reading with
// what has been read of it so far, the reading says so ("reading"), and the parse goes on to
// the cache for the readings after.
template <typename Parsed>
class ParsedLogCache {
public:
    using Progress = ParseProgress<Parsed>;
    // Parses a file, going on from `previous` (what the same file gave before, or null) where
    // the parser finds the file only appended to; hands `progress` what it has read so far.
    using Parse = Parsed (*)(const std::filesystem::path&, const Parsed* previous, const Progress& progress);

    ParsedLogCache(Parse parse, std::size_t max_bytes) : state_(std::make_shared<State>(parse, max_bytes)) {}

    using Fold = std::function<ToolUsageReading(std::span<const std::shared_ptr<const Parsed>> files)>;

    // The reading over `files` in the window: the one found before when neither the window's
    // start nor any file changed since (and no line was dated past either end), else `fold` of
    // the files' parsed contents. Files that are new or changed since they were last parsed are
    // parsed now, several at once; a file whose identity cannot be read is parsed without being
    // kept.
    ToolUsageReading read(std::span<const std::filesystem::path> files, const UsageWindow& window, const Fold& fold) {
        State& s = *state_;
        const std::uint64_t since_ms = window.since_ms;
        std::vector<std::optional<FileIdentity>> ids(files.size());
        bool all_known = true;
        for (std::size_t i = 0; i < files.size(); ++i) {
            ids[i] = file_identity(files[i]);
            all_known = all_known && ids[i].has_value();
        }
        bool asked_before = false;
        {
            std::lock_guard lock(s.mutex);
            for (auto& memo : s.memos) {
                if (!all_known || memo.since_ms != since_ms || memo.until_ms > window.until_ms ||
                    memo.list_turns != window.list_turns || memo.ids != ids || !same_paths(memo.paths, files))
                    continue;
                memo.used = ++s.generation;
                return *memo.reading;
            }
            // Only a moment asked for again is worth a memo: the day's start is, the throughput's
            // sliding ten minutes never are, and must not push the day's reading out.
            asked_before = std::find(s.asked.begin(), s.asked.end(), since_ms) != s.asked.end();
            if (!asked_before) {
                s.asked[s.next_asked] = since_ms;
                s.next_asked = (s.next_asked + 1) % s.asked.size();
            }
        }
        const Loaded loaded = load(state_, files, ids, window.wait_until);
        ToolUsageReading reading = fold(loaded.files);
        reading.usage.reading = reading.usage.reading || loaded.under_way;
        // A reading that left lines out as too late changes as the clock moves: not kept.
        if (loaded.kept && !loaded.under_way && asked_before && !reading.later_lines && !reading.usage.partial)
            remember(files, ids, window, reading);
        return reading;
    }

    struct Loaded {
        std::vector<std::shared_ptr<const Parsed>> files;
        bool under_way = false;  // some file is still being parsed: its entry is what was read so far
        bool kept = true;        // every file is kept under its identity (none unreadable or failed)
    };

    // The parsed contents of `files`, parsed now where new or changed, as a reading uses them;
    // waits at most until `wait_until`, when given.
    Loaded parsed(std::span<const std::filesystem::path> files,
                  std::optional<std::chrono::steady_clock::time_point> wait_until = std::nullopt) {
        std::vector<std::optional<FileIdentity>> ids(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) ids[i] = file_identity(files[i]);
        return load(state_, files, ids, wait_until);
    }

    // Forgets everything; the next load parses every file again.
    void clear() {
        std::lock_guard lock(state_->mutex);
        state_->entries.clear();
        state_->memos.clear();
        state_->bytes = 0;
    }

    std::size_t memory_bytes() const {
        std::lock_guard lock(state_->mutex);
        return state_->bytes;
    }

private:
    static constexpr std::size_t kEntryOverhead = 128;
    // The widget's day, the poster's day and the throughput's ten minutes, with room to spare.
    static constexpr std::size_t kMemos = 4;

    struct Entry {
        FileIdentity identity;
        std::shared_ptr<const Parsed> parsed;
        std::size_t bytes = 0;
        std::uint64_t used = 0;  // generation of the last load that used it
    };

    // One parse of a file: what it has read so far while it runs, its result once done.
    struct Flight {
        std::optional<FileIdentity> identity;  // none: the file is not kept
        std::shared_ptr<const Parsed> so_far;
        std::shared_ptr<const Parsed> result;
        bool done = false;
        bool failed = false;
    };

    struct Job {
        std::filesystem::path path;
        std::shared_ptr<const Parsed> previous;  // to go on from
        std::shared_ptr<Flight> flight;
        std::uint64_t load = 0;  // the generation of the load that began it
    };

    struct Memo {
        std::uint64_t since_ms = 0;
        std::uint64_t until_ms = 0;  // every line was dated at most this: a later end gives the same
        bool list_turns = true;
        std::vector<std::string> paths;
        std::vector<std::optional<FileIdentity>> ids;
        std::shared_ptr<const ToolUsageReading> reading;
        std::uint64_t used = 0;
    };

    // Everything the cache holds, shared with the parses it runs: a parse that outlives the
    // reading (and even the cache) that began it lands here.
    struct State {
        State(Parse parse, std::size_t max_bytes) : parse(parse), max_bytes(max_bytes) {}
        const Parse parse;
        const std::size_t max_bytes;
        std::mutex mutex;
        std::condition_variable landed;
        std::unordered_map<std::string, Entry> entries;
        std::unordered_map<std::string, std::shared_ptr<Flight>> flights;
        std::vector<Memo> memos;
        std::array<std::uint64_t, 16> asked{};  // the latest moments asked for, oldest overwritten first
        std::size_t next_asked = 0;
        std::size_t bytes = 0;
        std::uint64_t generation = 0;

        // Over the bound, the entries unused the longest go first; what the loads from `load` on
        // used stays.
        void evict(std::uint64_t load) {
            if (bytes <= max_bytes) return;
            std::vector<typename std::unordered_map<std::string, Entry>::iterator> stale;
            for (auto it = entries.begin(); it != entries.end(); ++it)
                if (it->second.used < load) stale.push_back(it);
            std::sort(stale.begin(), stale.end(), [](auto a, auto b) { return a->second.used < b->second.used; });
            for (auto it : stale) {
                if (bytes <= max_bytes) return;
                bytes -= it->second.bytes;
                entries.erase(it);
            }
        }

        void run(Job& job) {
            std::shared_ptr<const Parsed> result;
            bool failed = false;
            try {
                const Progress progress = [&](const Parsed& so_far) {
                    auto copy = std::make_shared<const Parsed>(so_far);
                    std::lock_guard lock(mutex);
                    job.flight->so_far = std::move(copy);
                };
                result = std::make_shared<const Parsed>(parse(job.path, job.previous.get(), progress));
            } catch (...) {
                // Out of memory, most likely: this file counts as empty now and is tried again.
                result = std::make_shared<const Parsed>();
                failed = true;
            }
            std::lock_guard lock(mutex);
            Flight& flight = *job.flight;
            flight.result = result;
            flight.so_far.reset();
            flight.done = true;
            flight.failed = failed;
            if (auto it = flights.find(job.path.native()); it != flights.end() && it->second == job.flight)
                flights.erase(it);
            if (flight.identity && !failed) {
                auto& entry = entries[job.path.native()];
                bytes -= entry.bytes;
                entry = Entry{*flight.identity, result,
                              result->memory_bytes() + job.path.native().size() + kEntryOverhead, job.load};
                bytes += entry.bytes;
                evict(job.load);
            }
            landed.notify_all();
        }
    };

    static Loaded load(const std::shared_ptr<State>& self, std::span<const std::filesystem::path> files,
                       const std::vector<std::optional<FileIdentity>>& ids,
                       std::optional<std::chrono::steady_clock::time_point> wait_until) {
        State& s = *self;
        Loaded loaded;
        loaded.files.resize(files.size());
        std::vector<std::pair<std::size_t, std::shared_ptr<Flight>>> watched;
        std::vector<Job> jobs;
        std::uint64_t job_bytes = 0;
        {
            std::lock_guard lock(s.mutex);
            ++s.generation;
            for (std::size_t i = 0; i < files.size(); ++i) {
                const std::string& key = files[i].native();
                auto it = ids[i] ? s.entries.find(key) : s.entries.end();
                if (it != s.entries.end() && it->second.identity == *ids[i]) {
                    it->second.used = s.generation;
                    loaded.files[i] = it->second.parsed;
                    continue;
                }
                if (auto flying = ids[i] ? s.flights.find(key) : s.flights.end();
                    flying != s.flights.end() && flying->second->identity == ids[i]) {
                    watched.emplace_back(i, flying->second);
                    continue;
                }
                std::shared_ptr<const Parsed> previous;
                if (ids[i] && it != s.entries.end() && it->second.identity.device == ids[i]->device &&
                    it->second.identity.inode == ids[i]->inode)
                    previous = it->second.parsed;
                auto flight = std::make_shared<Flight>();
                flight->identity = ids[i];
                flight->so_far = previous;
                // A parse of an earlier content goes on and lands; the readings after this one
                // wait for the parse of the file as it is now.
                if (ids[i]) s.flights[key] = flight;
                jobs.push_back(Job{files[i], std::move(previous), flight, s.generation});
                watched.emplace_back(i, std::move(flight));
                if (ids[i]) job_bytes += ids[i]->size;
            }
        }
        if (!jobs.empty()) {
            auto run = [self, jobs = std::move(jobs), job_bytes]() mutable {
                run_spread(jobs.size(), job_bytes, [&](std::size_t k) { self->run(jobs[k]); });
            };
            if (!wait_until) {
                run();
            } else {
                try {
                    std::thread(std::move(run)).detach();
                } catch (const std::system_error&) {
                    run();  // no thread to be had: this reading parses, and waits for it
                }
            }
        }
        std::unique_lock lock(s.mutex);
        auto all_landed = [&] {
            return std::all_of(watched.begin(), watched.end(), [](const auto& w) { return w.second->done; });
        };
        if (wait_until) s.landed.wait_until(lock, *wait_until, all_landed);
        else s.landed.wait(lock, all_landed);
        for (const auto& [i, flight] : watched) {
            if (flight->done) {
                loaded.files[i] = flight->result;
                loaded.kept = loaded.kept && flight->identity && !flight->failed;
            } else {
                loaded.files[i] = flight->so_far ? flight->so_far : std::make_shared<const Parsed>();
                loaded.under_way = true;
            }
        }
        return loaded;
    }

    static bool same_paths(const std::vector<std::string>& kept, std::span<const std::filesystem::path> files) {
        if (kept.size() != files.size()) return false;
        for (std::size_t i = 0; i < files.size(); ++i)
            if (kept[i] != files[i].native()) return false;
        return true;
    }

    void remember(std::span<const std::filesystem::path> files, const std::vector<std::optional<FileIdentity>>& ids,
                  const UsageWindow& window, const ToolUsageReading& reading) {
        Memo memo{window.since_ms,
                  window.until_ms,
                  window.list_turns,
                  {},
                  ids,
                  std::make_shared<const ToolUsageReading>(reading),
                  0};
        memo.paths.reserve(files.size());
        for (const auto& file : files) memo.paths.push_back(file.native());
        State& s = *state_;
        std::lock_guard lock(s.mutex);
        memo.used = ++s.generation;
        if (s.memos.size() < kMemos) {
            s.memos.push_back(std::move(memo));
            return;
        }
        auto oldest = std::min_element(s.memos.begin(), s.memos.end(),
                                       [](const Memo& a, const Memo& b) { return a.used < b.used; });
        *oldest = std::move(memo);
    }

    std::shared_ptr<State> state_;
};

}  // namespace mizzlet::ai_monitor
