// Claude Code's session transcripts ("projects/**/*.jsonl" in each of its folders, see
// claude_homes): the tokens of its assistant turns since a moment, and the Claude Code step of
// the monitor's scan.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ai_monitor/readers/file_probe.hpp"
#include "ai_monitor/readers/tool_reader.hpp"
#include "ai_monitor/readers/transcript_watch.hpp"
#include "ai_monitor/usage/log_helpers.hpp"
#include "ai_monitor/usage/parsed_log_cache.hpp"
#include "ai_monitor/usage/token_usage.hpp"

namespace mizzlet::ai_monitor {

// The "projects" folders of Claude Code's folders, where its transcripts are.
std::vector<std::filesystem::path> claude_projects_folders(const std::filesystem::path& home);

// --- token usage ---

// One transcript's usage lines, as parsed once: a line's request key is an index into `keys`.
struct ClaudeUsageLine {
    std::uint32_t key = 0;
    std::uint64_t time_ms = 0;
    std::uint64_t input = 0;
    std::uint64_t cache = 0;  // cache reads plus cache writes
    std::uint64_t output = 0;
    std::uint64_t total = 0;  // never 0: such lines are not kept
    std::uint64_t thinking_ms = 0;
};
// Keys: requestId, else the message id.
using ClaudeUsageFile = KeyedUsageFile<ClaudeUsageLine>;
// Goes on from `previous` where the transcript was only appended to since; reads to its end,
// handing `progress` what it has read after each kLogSliceBytes.
ClaudeUsageFile parse_claude_usage_file(const std::filesystem::path& path, const ClaudeUsageFile* previous = nullptr,
                                        const ParseProgress<ClaudeUsageFile>& progress = {});

using ClaudeLogCache = ParsedLogCache<ClaudeUsageFile>;
ClaudeLogCache& shared_claude_log_cache();

// One turn per request (the request's line with the largest total; on a tie the later line),
// over every transcript modified at or after the window's start, of the lines in the window.
// Streamed chunks of one request, and copies of it in other transcripts (a sub-agent's request
// in its own transcript and in the main one's progress lines), count once.
ToolUsageReading read_claude_usage(const std::filesystem::path& home, const UsageWindow& window,
                                   ClaudeLogCache& cache = shared_claude_log_cache());

// --- status ---

using ClaudeStatusCache = TranscriptWatch;

// "working" while a turn runs, "attention" for a while after it ended or while a tool call
// waits (35 s, or 90 s for "待确认"), else idle; from the newest transcript's last lines.
AiToolStatus read_claude_status(const ScanContext& scan, ClaudeStatusCache& cache);
void acknowledge_claude_status(ClaudeStatusCache& cache);

}  // namespace mizzlet::ai_monitor
