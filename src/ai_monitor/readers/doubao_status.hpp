// The two Doubao desktop apps ("Doubao" and "DoubaoWork"), one reader with a cache for each.
// Neither app tells its state, so it is inferred from three signs in its data folders: chat
// databases being written (a reply), the front end's and the agent runtime's logs, and the
// counters the front end logs (unread badge, interaction requests).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai_monitor/readers/file_probe.hpp"
#include "ai_monitor/readers/pending_attention.hpp"
#include "ai_monitor/readers/tool_reader.hpp"

namespace mizzlet::ai_monitor {

struct DoubaoCache {
    std::string working_detail;
    std::optional<std::filesystem::path> frontend_log;
    std::optional<std::filesystem::path> agent_log;
    std::optional<PendingAttention> pending_attention;
    FileStamp chat_stamp;  // chat databases and chat stores together; (0, 0) when none
    FileStamp frontend_stamp;
    FileStamp agent_stamp;
    std::uint64_t working_since_ms = 0;
    std::uint64_t badge_total = 0;
    std::uint64_t interaction_count = 0;
    bool working = false;
    bool counts_known = false;  // the two counters have been read at least once
};

// What the front end's log tail says: the last badge line's counters and the coding-task toast.
struct DoubaoFrontendSigns {
    std::optional<std::uint64_t> badge_total;  // with interaction_count, from a badge line
    std::uint64_t interaction_count = 0;
    bool task_visible = false;
};
inline constexpr std::size_t kDoubaoFrontendTailBytes = 24'576;
inline constexpr std::size_t kDoubaoAgentTailBytes = 8'192;
DoubaoFrontendSigns parse_doubao_frontend_log(std::string_view tail);
// True when a line of the agent log invoked a method that is real agent work.
bool doubao_agent_invoked(std::string_view tail);

// The newest "<prefix>*.log" directly in the folder (plain files only); the first listed wins a tie.
std::optional<std::filesystem::path> newest_doubao_log(const std::filesystem::path& folder, std::string_view prefix);

// The status of one app from its candidate data folders; the cache is left alone when none exists.
AiToolStatus read_doubao_status(std::string_view id, std::string_view name,
                                const std::vector<std::filesystem::path>& data_dirs, bool installed, DoubaoCache& cache,
                                std::uint64_t dismissed_at, bool primed, std::uint64_t now);

// The two plug-in readers.
AiToolStatus read_doubao_app_status(const ScanContext& scan, DoubaoCache& cache);
AiToolStatus read_doubao_work_status(const ScanContext& scan, DoubaoCache& cache);
void acknowledge_doubao_status(DoubaoCache& cache);

}  // namespace mizzlet::ai_monitor
