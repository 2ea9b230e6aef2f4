// WorkBuddy's status, from the chat sessions in its SQLite database (~/.workbuddy/workbuddy.db):
// working while a session runs, attention for a while when one waits for the user or has just
// finished. The database is queried only when it or its write-ahead log changed; in between,
// and whenever it cannot be read, the status comes from what the last query left.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ai_monitor/readers/file_probe.hpp"
#include "ai_monitor/readers/pending_attention.hpp"
#include "ai_monitor/readers/tool_reader.hpp"

namespace mizzlet::ai_monitor {

struct WorkBuddySession {
    std::string id;
    std::string title;
    bool operator==(const WorkBuddySession&) const = default;
};

struct WorkBuddyCache {
    std::optional<FileStamp> stamp;                     // database and log at the last query
    std::optional<PendingAttention> pending_attention;  // long_window: a session waits for the user
    std::vector<WorkBuddySession> working_sessions;     // newest first, as the last query found them
    std::uint64_t last_working_ms = 0;
    std::map<std::string, std::int64_t> unread_by_session;
};

AiToolStatus read_workbuddy_status(const ScanContext& scan, WorkBuddyCache& cache);
void acknowledge_workbuddy_status(WorkBuddyCache& cache);

// The status from the cache alone: a pending attention while it counts, else the work seen last
// when the previous scan said working, for up to 90 s.
AiToolStatus workbuddy_status_from_cache(WorkBuddyCache& cache, std::uint64_t now, std::uint64_t dismissed_at,
                                         bool was_working, AiToolStatus idle);

}  // namespace mizzlet::ai_monitor
