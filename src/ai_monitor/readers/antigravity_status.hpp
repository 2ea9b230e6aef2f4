// The Antigravity step of the scan: its conversation summaries database
// (".gemini/antigravity/conversation_summaries.db") queried when it changed, each
// conversation's transcript tail for the detail. Conversations Orca runs are Orca's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "ai_monitor/readers/file_probe.hpp"
#include "ai_monitor/readers/pending_attention.hpp"
#include "ai_monitor/readers/tool_reader.hpp"

namespace mizzlet::ai_monitor {

struct AntigravityCache {
    FileStamp stamp;  // of the database and its write-ahead log at the last completed query
    std::optional<PendingAttention> pending_attention;
    std::map<std::string, std::string> working_conversations;  // id -> one-line text, at the last query
    std::uint64_t last_working_ms = 0;                         // the last query that found one running
};

// "working" while a conversation runs, "attention" while one waits for the user (90 s after
// the query that saw it) and once all running ones finished (35 s), else idle.
AiToolStatus read_antigravity_status(const ScanContext& scan, AntigravityCache& cache);
void acknowledge_antigravity_status(AntigravityCache& cache);

// The status from what the last query left: a pending attention, else a running observation
// carried for 90 s when the previous scan showed the tool working.
AiToolStatus antigravity_status_from_cache(AntigravityCache& cache, std::uint64_t now, std::uint64_t dismissed_at,
                                           bool was_working, AiToolStatus idle);

// The conversation's newest planner response with text, else its newest user input, as a
// 46-character summary, from the last 12 KiB of its transcript.
std::optional<std::string> antigravity_transcript_text(const std::filesystem::path& antigravity_dir,
                                                       std::string_view conversation_id);

// "执行中 · " and the text cut to 44 characters, or "执行中…".
std::string running_detail(std::optional<std::string_view> text);

}  // namespace mizzlet::ai_monitor
