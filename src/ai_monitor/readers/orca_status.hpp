// Orca's status. Orca runs coding agents in git worktrees and keeps bots whose work items can
// wait for the user. We never parse its files: their times and sizes only decide when its
// command-line tool is asked again; between two questions the status comes from what the last
// answer left in the cache. The first scan records a baseline; later changes against it raise
// attention: something new waiting (90 s), an agent that stopped (35 s), a newer reply (35 s).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ai_monitor/readers/file_probe.hpp"
#include "ai_monitor/readers/orca_answers.hpp"
#include "ai_monitor/readers/pending_attention.hpp"
#include "ai_monitor/readers/tool_reader.hpp"

namespace mizzlet::ai_monitor {

struct OrcaCache {
    std::vector<OrcaItem> bot_items;     // the bots' items that needed the user at the last bot query
    std::string waiting_signature;       // keys of the things waiting at the last poll, sorted, joined
    std::string acknowledged_signature;  // seen or dismissed: raises no attention
    std::string working_detail;
    std::optional<PendingAttention> pending_attention;  // long_window: something waits for the user
    std::map<std::string, OrcaEntry> working_agents;    // by id, what the last poll found working
    std::map<std::string, std::uint64_t> seen_unread;   // id -> time of the unread reply last seen
    std::uint64_t last_poll_ms = 0;                     // 0: never asked
    FileStamp poll_stamp;                               // the folders' stamp when last asked
    std::uint64_t last_bot_poll_ms = 0;
    std::uint64_t last_working_ms = 0;
    bool cli_answered = false;  // the last worktree question got a usable answer
};

AiToolStatus read_orca_status(const ScanContext& scan, OrcaCache& cache);
// What waits now never raises attention again; something that starts waiting later does.
void acknowledge_orca_status(OrcaCache& cache);

// Newest time and total size over the data folders, their listings and the "agy-sessions"
// folder's listing: metadata only, never contents. None when nothing could be read.
std::optional<FileStamp> orca_data_stamp(const std::vector<std::filesystem::path>& dirs);

// The status of an installed Orca, asking its tool (`cli`) when it is time to.
AiToolStatus read_orca_worktrees(const std::optional<std::filesystem::path>& cli,
                                 const std::optional<FileStamp>& data_stamp, OrcaCache& cache,
                                 std::uint64_t dismissed_at, bool primed, std::uint64_t now);
// The status from the cache alone; drops attention that is over and work not seen for 90 s.
AiToolStatus orca_status_from_cache(OrcaCache& cache, std::uint64_t now, std::uint64_t dismissed_at, AiToolStatus idle);
// The detail of `count` working entries, the first of them given.
std::string build_working_detail(const OrcaEntry& first, std::size_t count);

}  // namespace mizzlet::ai_monitor
