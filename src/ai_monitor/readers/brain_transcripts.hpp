// Conversation transcripts in "brain" folders: Antigravity keeps one folder per conversation
// under ".gemini/antigravity[-cli]/brain", Orca the same layout inside its session folders.
// Each conversation's ".system_generated/logs/transcript.jsonl" counts the planner's tokens.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "ai_monitor/usage/log_helpers.hpp"
#include "ai_monitor/usage/parsed_log_cache.hpp"
#include "ai_monitor/usage/token_usage.hpp"

namespace mizzlet::ai_monitor {

// Orca's brain folders: "<session>/brain" of every session in the "agy-sessions" folder of each
// of Orca's data folders (orca_data_dirs), in that order.
std::vector<std::filesystem::path> orca_session_roots(const std::filesystem::path& home);

// The names of the conversation folders in Orca's brain folders: the conversations Orca runs.
std::set<std::string> orca_conversation_ids(const std::filesystem::path& home);

// The "PLANNER_RESPONSE" lines of one transcript with a non-zero total, as parsed once.
struct PlannerLine {
    std::uint64_t time_ms = 0;  // of "created_at"; 0 when missing or unreadable
    std::uint64_t input = 0;
    std::uint64_t cache = 0;
    std::uint64_t output = 0;
    std::uint64_t total = 0;
};
using TranscriptUsageFile = ParsedLines<PlannerLine>;
// Goes on from `previous` where the transcript was only appended to since; reads to its end,
// handing `progress` what it has read after each kLogSliceBytes.
TranscriptUsageFile parse_transcript_usage_file(const std::filesystem::path& path,
                                                const TranscriptUsageFile* previous = nullptr,
                                                const ParseProgress<TranscriptUsageFile>& progress = {});

using TranscriptLogCache = ParsedLogCache<TranscriptUsageFile>;
TranscriptLogCache& shared_transcript_log_cache();

// One transcript per conversation name over all roots (the latest modified, then the larger,
// then the first found), read when modified at or after the window's start; one turn per
// planner line in the window. The reading's `conversations` holds every name seen, skipped ones too.
ToolUsageReading read_brain_transcripts(std::string_view id, std::string_view name,
                                        const std::vector<std::filesystem::path>& roots, const UsageWindow& window,
                                        const std::set<std::string>* skip,
                                        TranscriptLogCache& cache = shared_transcript_log_cache());

ToolUsageReading read_orca_usage(const std::filesystem::path& home, const UsageWindow& window,
                                 TranscriptLogCache& cache = shared_transcript_log_cache());

// Conversations named in `skip` (those Orca ran) are left to Orca.
ToolUsageReading read_antigravity_usage(const std::filesystem::path& home, const UsageWindow& window,
                                        const std::set<std::string>* skip,
                                        TranscriptLogCache& cache = shared_transcript_log_cache());

}  // namespace mizzlet::ai_monitor
