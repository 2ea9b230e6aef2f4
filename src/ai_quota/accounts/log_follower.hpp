// What a reader found in another tool's logs, kept and carried on as the logs grow. Every
// board refresh looks into the newest logs again, while an agent may be writing one of them
// all along; reading it whole at each change would read it many times over. So a log is read
// about once: one that has not changed gives what it gave, with no reading; one that was only
// appended to (longer, the same file, still holding what was read: ai_monitor::LogPosition) is
// read on from there, what was found before kept; any other (written anew, at whatever length,
// another file in its place), and one found written anew under its reading, is read afresh. A
// first reading looks at the last `first_look` bytes, and when what they tell is not `settled`
// (the facts the reader needs are not all there), at the last `window` bytes instead; one that
// would have to catch up more than `window` bytes starts that far before the end too. The line
// such a start cuts is passed over. So a huge log costs no more than the window. A last line not
// yet ended is not taken: the next reading reads it again, whole.
//
// Facts hold what the lines told so far, small whatever the log's length; `take` adds one
// whole line to them. A log is read by one reading at a time: another that needs it waits for
// that one and takes what it found. The logs kept are bounded, the least recently asked for go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "ai_monitor/usage/log_helpers.hpp"
#include "common/files.hpp"

namespace mizzlet::ai_quota {

// A first reading looks at this many bytes before the end, and at the whole window only when
// they do not tell what the reader needs: a log written on holds its latest facts near its end.
inline constexpr std::uint64_t kFirstLookBytes = std::uint64_t(4) << 20;

template <typename Facts>
class LogFollower {
public:
    using Take = void (*)(Facts& facts, std::string_view line);
    // Whether the facts found hold what the reader needs, so a first look need go no further back.
    using Settled = bool (*)(const Facts& facts);

    LogFollower(std::size_t capacity, Take take, Settled settled, std::uint64_t first_look = kFirstLookBytes,
                std::uint64_t window = ai_monitor::kMaxLogReadBytes)
        : capacity_(capacity), take_(take), settled_(settled), first_look_(first_look), window_(window) {}

    // What the log's whole lines tell, up to its end now; nothing when it cannot be read.
    Facts get(const std::filesystem::path& path) {
        const std::shared_ptr<Log> log = log_of(path);
        std::lock_guard reading(log->mutex);
        // A log found written anew under the reading is read again, afresh, once; written anew
        // under that one too, it tells nothing yet.
        for (int tries = 0; tries < 2; ++tries) {
            try {
                if (follow(path, *log)) return log->facts;
            } catch (...) {
                *log = Log{};  // the facts may hold part of a line the position is not past: start over
                throw;
            }
            *log = Log{};
        }
        return Facts{};
    }

private:
    struct Log {
        std::mutex mutex;  // held by the reading of this log
        Facts facts;
        ai_monitor::LogPosition at;                        // where the next reading goes on
        std::optional<ai_monitor::FileIdentity> whole_at;  // the log as the last reading left it, every byte read
        common::FileId file;                               // which file the facts came from
        std::uint64_t used = 0;

        Log() = default;
        Log& operator=(Log&& other) noexcept {  // the state, not the lock
            facts = std::move(other.facts);
            at = other.at;
            whole_at = other.whole_at;
            file = other.file;
            return *this;
        }
    };

    // Brings `log` up to the log's end now; false when the log was found written anew under the
    // reading. A log that cannot be read leaves `log` without facts.
    bool follow(const std::filesystem::path& path, Log& log) const {
        const auto identity = ai_monitor::file_identity(path);
        if (!identity) {
            log = Log{};  // gone: whatever comes in its place is read afresh
            return true;
        }
        if (log.whole_at == identity) return true;
        const common::FileId file = *identity;
        const bool afresh = log.file != file || !ai_monitor::log_position_holds(path, log.at);
        if (afresh) {
            log.facts = Facts{};
            log.at = ai_monitor::LogPosition{};
        }
        log.file = file;
        if (afresh && identity->size > first_look_) {
            if (!read_on(path, log, identity->size - first_look_)) return true;
            if (log.at.rewritten) return false;
            if (settled_(log.facts)) return true;
            log.facts = Facts{};
            log.at = ai_monitor::LogPosition{};
        }
        const std::uint64_t behind = identity->size > log.at.offset ? identity->size - log.at.offset : 0;
        read_on(path, log, behind > window_ ? identity->size - window_ : log.at.offset);
        return !log.at.rewritten;
    }

    // Reads the log's whole lines on from `from` (where it stopped, or a start of its own, the
    // line it cuts passed over); false, and the log forgotten, when it cannot be opened.
    bool read_on(const std::filesystem::path& path, Log& log, std::uint64_t from) const {
        if (from != log.at.offset) {
            log.at.offset = from;
            log.at.in_long_line = true;
        }
        bool stopped_short = false;
        const bool opened = ai_monitor::read_log_lines_from(
            path, log.at, std::numeric_limits<std::uint64_t>::max(),
            [&](std::size_t, std::string_view line, bool whole) {
                if (whole) take_(log.facts, line);
            },
            stopped_short);
        if (!opened) log = Log{};
        log.whole_at = opened ? log.at.read_whole_at : std::nullopt;
        return opened;
    }

    std::shared_ptr<Log> log_of(const std::filesystem::path& path) {
        std::lock_guard lock(mutex_);
        auto& slot = logs_[path.native()];
        if (!slot) slot = std::make_shared<Log>();
        slot->used = ++generation_;  // written under mutex_ only
        std::shared_ptr<Log> log = slot;
        if (logs_.size() > capacity_) {
            // A log dropped while it is being read ends with that reading.
            auto oldest = logs_.begin();
            for (auto it = logs_.begin(); it != logs_.end(); ++it)
                if (it->second->used < oldest->second->used) oldest = it;
            logs_.erase(oldest);
        }
        return log;
    }

    const std::size_t capacity_;
    const Take take_;
    const Settled settled_;
    const std::uint64_t first_look_;
    const std::uint64_t window_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<Log>> logs_;
    std::uint64_t generation_ = 0;
};

}  // namespace mizzlet::ai_quota
