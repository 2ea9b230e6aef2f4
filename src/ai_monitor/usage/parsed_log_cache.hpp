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
#include <unordered_map>
#include <vector>

#include "ai_monitor/usage/log_helpers.hpp"
#include "ai_monitor/usage/token_usage.hpp"
#include "common/deadline_call.hpp"
#include "common/time.hpp"

namespace mizzlet::ai_monitor {

// How long a log found written anew under its parse counts as being written still.
inline constexpr std::int64_t kRewrittenLogSettleMs = 1'000;

// Runs work(0) .. work(count - 1), spread over a few threads when there is enough of it.
// Every call has returned when this returns.
void run_spread(std::size_t count, std::uint64_t total_bytes, const std::function<void(std::size_t)>& work);

// What a parse has read so far, handed over after each slice of a large log.
template <typename Parsed>
using ParseProgress = std::function<void(const Parsed&)>;

// Parsed must offer `std::size_t memory_bytes() const`, so the cache can stay within its bound.
// It may offer `std::optional<FileIdentity> read_whole_at() const`, the file's identity when the
// parse had read every byte of it: the parse is then kept under that, so a log written on while
// it was parsed is not parsed again for what was read meanwhile. And it may offer
// `bool rewritten_while_read() const`, true when the parse found the file no longer holding what
// it had read: cut and written anew under it, as a tool does that rewrites a log from its start,
// at whatever length. Such a parse holds part of a content that is gone: it is not kept, and a
// reading waiting for it looks at the file again. A tool writes the new content after the cut,
// not with it, so for kRewrittenLogSettleMs after a rewrite was found the file's readings say they
// are still reading it: what it holds may be a moment of its writing (nothing at all, just after
// the cut).
//
// A log is parsed once at a time, and each parse goes on from the one before where the log was
// only appended to: a reading that needs a log being parsed joins that parse, and once it has
// landed goes on from it if the log is still not what the reading found. So no two parses of a
// log share anything while they run, and a log written on while it is read is read about once.
// A reading with a wait limit (UsageWindow::wait_until) parses on a thread of its own and waits
// for the parses at most until then: a log still being parsed enters that reading with what has
// been read of it so far (or what it held before), the reading says so ("reading"), and the
// parse goes on to the cache for the readings after.
//
// The readers' shared caches are never destroyed: a reading on a detached thread (a quota
// overview, the usage widget's) may still be inside one when std::exit runs the destructors of
// static objects, and so may the parses it began.
template <typename Parsed>
class ParsedLogCache {
public:
    using Progress = ParseProgress<Parsed>;
    // Parses a file, going on from `previous` (what the same file gave before, or null) where
    // the parser finds the file only appended to; hands `progress` what it has read so far.
    using Parse = Parsed (*)(const std::filesystem::path&, const Parsed* previous, const Progress& progress);

    // `clock`: the steady clock in milliseconds, which tests drive.
    ParsedLogCache(Parse parse, std::size_t max_bytes, common::ClockMs clock = &common::steady_now_ms)
        : state_(std::make_shared<State>(parse, max_bytes, std::move(clock))) {}

    // The parsed contents of the files a reading asked for, in its order.
    struct Loaded {
        std::vector<std::shared_ptr<const Parsed>> files;
        // Per file: false where its parse was still under way when the reading could wait no
        // longer, and the entry holds less than the file: what has been read of it so far, or
        // what it held before it grew; or where the file was found written anew under a parse a
        // moment ago, and may be half written still.
        std::vector<bool> whole;
        bool under_way = false;  // some file is not whole
        bool kept = true;        // every file is kept under its identity (none unreadable or failed)
    };

    using Fold = std::function<ToolUsageReading(const Loaded& loaded)>;

    // The reading over `files` in the window: the one found before when neither the window's
    // start nor any file changed since (and no line was dated past either end), else `fold` of
    // the files' parsed contents. Files that are new or changed since they were last parsed are
    // parsed now, several at once; a file whose identity cannot be read is parsed without being
    // kept.
    ToolUsageReading read(std::span<const std::filesystem::path> files, const UsageWindow& window, const Fold& fold) {
        State& s = *state_;
        const std::uint64_t since_ms = window.since_ms;
        std::vector<std::optional<FileIdentity>> ids = identities(files);
        const bool all_known = std::all_of(ids.begin(), ids.end(), [](const auto& id) { return id.has_value(); });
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
        ToolUsageReading reading = fold(loaded);
        reading.usage.reading = reading.usage.reading || loaded.under_way;
        // A reading that left lines out as too late changes as the clock moves: not kept.
        if (loaded.kept && !reading.usage.reading && asked_before && !reading.later_lines && !reading.usage.partial)
            remember(files, ids, window, reading);
        return reading;
    }

    // The parsed contents of `files`, parsed now where new or changed, as a reading uses them;
    // waits at most until `wait_until`, when given.
    Loaded parsed(std::span<const std::filesystem::path> files,
                  std::optional<std::chrono::steady_clock::time_point> wait_until = std::nullopt) {
        std::vector<std::optional<FileIdentity>> ids = identities(files);
        return load(state_, files, ids, wait_until);
    }

    // Forgets everything; the next load parses every file again.
    void clear() {
        std::lock_guard lock(state_->mutex);
        state_->entries.clear();
        state_->memos.clear();
        state_->rewritten_until.clear();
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
        std::optional<FileIdentity> identity;  // the file's as the parse began; none: not kept
        std::optional<FileIdentity> landed;    // the identity its result is kept under
        std::shared_ptr<const Parsed> so_far;
        std::shared_ptr<const Parsed> result;
        bool done = false;
        bool failed = false;
        bool rewritten = false;  // the file was found written anew under the parse: its result is no answer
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
        State(Parse parse, std::size_t max_bytes, common::ClockMs clock)
            : parse(parse), max_bytes(max_bytes), clock(std::move(clock)) {}
        const Parse parse;
        const std::size_t max_bytes;
        const common::ClockMs clock;
        std::mutex mutex;
        std::condition_variable landed;
        std::unordered_map<std::string, Entry> entries;
        std::unordered_map<std::string, std::shared_ptr<Flight>> flights;  // the one parse of each log under way
        std::unordered_map<std::string, std::int64_t> rewritten_until;  // logs found rewritten: until when they settle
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
            if constexpr (requires { result->rewritten_while_read(); })
                flight.rewritten = result->rewritten_while_read();
            if (flight.rewritten) rewritten_until[job.path.native()] = clock() + kRewrittenLogSettleMs;
            if (auto it = flights.find(job.path.native()); it != flights.end() && it->second == job.flight)
                flights.erase(it);
            if (flight.identity && !failed && !flight.rewritten) {
                flight.landed = flight.identity;
                if constexpr (requires { result->read_whole_at(); })
                    if (auto whole_at = result->read_whole_at()) flight.landed = whole_at;
                auto& entry = entries[job.path.native()];
                bytes -= entry.bytes;
                entry = Entry{*flight.landed, result,
                              result->memory_bytes() + job.path.native().size() + kEntryOverhead, job.load};
                bytes += entry.bytes;
                evict(job.load);
            }
            landed.notify_all();
        }
    };

    // Runs the parses on a thread of their own for a reading that does not wait for them all,
    // else (or when no thread is to be had) on the reading's.
    static void start(const std::shared_ptr<State>& self, std::vector<Job> jobs, std::uint64_t bytes, bool apart) {
        auto run = [self, jobs = std::move(jobs), bytes]() mutable {
            run_spread(jobs.size(), bytes, [&](std::size_t k) { self->run(jobs[k]); });
        };
        if (apart) common::run_apart(std::move(run));
        else run();
    }

    static std::vector<std::optional<FileIdentity>> identities(std::span<const std::filesystem::path> files) {
        std::vector<std::optional<FileIdentity>> ids(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) ids[i] = file_identity(files[i]);
        return ids;
    }

    // The files as `ids` found them, or later: each from its entry, or a parse that joins the one
    // under way or goes on from the entry. `ids` is brought up to date where a parse of an
    // earlier content landed and the file was looked at again.
    static Loaded load(const std::shared_ptr<State>& self, std::span<const std::filesystem::path> files,
                       std::vector<std::optional<FileIdentity>>& ids,
                       std::optional<std::chrono::steady_clock::time_point> wait_until) {
        State& s = *self;
        struct Wait {
            std::shared_ptr<Flight> flight;  // the parse this file waits for
            bool own = false;                // begun by this load: its result is the file's
            bool ready = false;
        };
        Loaded loaded;
        loaded.files.resize(files.size());
        loaded.whole.assign(files.size(), true);
        std::vector<Wait> waits(files.size());
        std::unique_lock lock(s.mutex);
        const std::uint64_t generation = ++s.generation;
        for (;;) {
            std::vector<Job> jobs;
            std::uint64_t job_bytes = 0;
            std::vector<std::size_t> look_again;
            for (std::size_t i = 0; i < files.size(); ++i) {
                Wait& wait = waits[i];
                if (wait.ready) continue;
                if (wait.flight) {
                    const Flight& flight = *wait.flight;
                    if (!flight.done) continue;
                    if (!flight.rewritten &&
                        (wait.own || flight.identity == ids[i] || (flight.landed && flight.landed == ids[i]))) {
                        loaded.files[i] = flight.result;
                        loaded.kept = loaded.kept && flight.identity && !flight.failed;
                        wait.ready = true;
                    } else {
                        // A parse of an earlier content landed, or one the file was written anew under:
                        // what is the file now?
                        wait.flight.reset();
                        look_again.push_back(i);
                    }
                    continue;
                }
                const std::string& key = files[i].native();
                auto it = ids[i] ? s.entries.find(key) : s.entries.end();
                if (it != s.entries.end() && it->second.identity == *ids[i]) {
                    it->second.used = generation;
                    loaded.files[i] = it->second.parsed;
                    wait.ready = true;
                    continue;
                }
                if (auto flying = ids[i] ? s.flights.find(key) : s.flights.end(); flying != s.flights.end()) {
                    wait.flight = flying->second;  // joined
                    continue;
                }
                std::shared_ptr<const Parsed> previous;
                if (ids[i] && it != s.entries.end() && it->second.identity.same_file(*ids[i]))
                    previous = it->second.parsed;
                auto flight = std::make_shared<Flight>();
                flight->identity = ids[i];
                flight->so_far = previous;
                if (ids[i]) {
                    s.flights[key] = flight;
                    job_bytes += ids[i]->size;
                }
                jobs.push_back(Job{files[i], std::move(previous), flight, generation});
                wait = Wait{std::move(flight), true, false};
            }
            if (!jobs.empty() || !look_again.empty()) {
                lock.unlock();
                if (!jobs.empty()) start(self, std::move(jobs), job_bytes, wait_until.has_value());
                for (std::size_t i : look_again) ids[i] = file_identity(files[i]);
                lock.lock();
                continue;
            }
            if (std::all_of(waits.begin(), waits.end(), [](const Wait& w) { return w.ready; })) break;
            // Every file not ready waits for a parse; one of them landing changes what to do.
            auto one_landed = [&] {
                return std::any_of(waits.begin(), waits.end(),
                                   [](const Wait& w) { return !w.ready && w.flight->done; });
            };
            if (!wait_until) s.landed.wait(lock, one_landed);
            else if (!s.landed.wait_until(lock, *wait_until, one_landed)) break;
        }
        settling(s, files, loaded);
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (waits[i].ready) continue;
            // Under way still: what has been read so far of this very file.
            const Flight& flight = *waits[i].flight;
            const bool same_file = flight.identity && ids[i] && flight.identity->same_file(*ids[i]);
            loaded.files[i] = same_file && flight.so_far ? flight.so_far : std::make_shared<const Parsed>();
            loaded.whole[i] = false;
            loaded.under_way = true;
        }
        return loaded;
    }

    // Marks the files found written anew a moment ago as not whole.
    static void settling(State& s, std::span<const std::filesystem::path> files, Loaded& loaded) {
        if (s.rewritten_until.empty()) return;
        const std::int64_t now = s.clock();
        for (std::size_t i = 0; i < files.size(); ++i) {
            auto it = s.rewritten_until.find(files[i].native());
            if (it == s.rewritten_until.end()) continue;
            if (now < it->second) {
                loaded.whole[i] = false;
                loaded.under_way = true;
            } else {
                s.rewritten_until.erase(it);
            }
        }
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
