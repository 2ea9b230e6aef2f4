// What a reader found in another tool's logs, kept and carried on as the logs grow. Every
// board refresh looks into the newest logs again, while an agent may be writing one of them
// all along; reading it whole at each change would read it many times over. So a log is read
// about once: one that has not changed gives what it gave, with no reading; one that was only
// appended to (longer, the same first bytes and the same bytes before where the last reading
// stopped, the same file) is read on from there, what was found before kept; any other (written
// anew, shorter, another file in its place) is read afresh. A first reading, and one that would
// have to catch up more than `window` bytes, starts `window` bytes before the end (the line cut
// there is passed over), so a huge log costs no more than that. A last line not yet ended is
// not taken: the next reading reads it again, whole.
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

namespace mizzlet::ai_quota {

template <typename Facts>
class LogFollower {
public:
    using Take = void (*)(Facts& facts, std::string_view line);

    LogFollower(std::size_t capacity, Take take, std::uint64_t window = ai_monitor::kMaxLogReadBytes)
        : capacity_(capacity), take_(take), window_(window) {}

    // What the log's whole lines tell, up to its end now; nothing when it cannot be read.
    Facts get(const std::filesystem::path& path) {
        const std::shared_ptr<Log> log = log_of(path);
        std::lock_guard reading(log->mutex);
        const auto identity = ai_monitor::file_identity(path);
        if (!identity) {
            *log = Log{};  // gone: whatever comes in its place is read afresh
            return Facts{};
        }
        if (log->whole_at == identity) return log->facts;
        const bool same_file = log->device == identity->device && log->inode == identity->inode;
        if (!same_file || !ai_monitor::log_position_holds(path, log->at)) {
            log->facts = Facts{};
            log->at = ai_monitor::LogPosition{};
        }
        log->device = identity->device;
        log->inode = identity->inode;
        if (identity->size > log->at.offset && identity->size - log->at.offset > window_) {
            log->at.offset = identity->size - window_;
            log->at.in_long_line = true;  // the line the start cuts is passed over
        }
        try {
            bool stopped_short = false;
            const bool opened = ai_monitor::read_log_lines_from(
                path, log->at, std::numeric_limits<std::uint64_t>::max(),
                [&](std::size_t, std::string_view line, bool whole) {
                    if (whole) take_(log->facts, line);
                },
                stopped_short);
            if (!opened) {
                *log = Log{};
                return Facts{};
            }
        } catch (...) {
            *log = Log{};  // the facts may hold part of a line the position is not past: start over
            throw;
        }
        log->whole_at = log->at.read_whole_at;
        return log->facts;
    }

private:
    struct Log {
        std::mutex mutex;  // held by the reading of this log
        Facts facts;
        ai_monitor::LogPosition at;                        // where the next reading goes on
        std::optional<ai_monitor::FileIdentity> whole_at;  // the log as the last reading left it, every byte read
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t used = 0;

        Log() = default;
        Log& operator=(Log&& other) noexcept {  // the state, not the lock
            facts = std::move(other.facts);
            at = other.at;
            whole_at = other.whole_at;
            device = other.device;
            inode = other.inode;
            return *this;
        }
    };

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
    const std::uint64_t window_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<Log>> logs_;
    std::uint64_t generation_ = 0;
};

}  // namespace mizzlet::ai_quota
