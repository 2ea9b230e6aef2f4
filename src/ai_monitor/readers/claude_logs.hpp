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
// A "cost-state" line: what the conversation started at `started_ms` had spent by then.
struct ClaudeCostLine {
    std::uint64_t started_ms = 0;
    double usd = 0;
};
// What a transcript says besides tokens, for the quota board: how Claude Code was started and
// what it spent. Read in the same pass as the tokens, so a transcript is read once for both.
struct ClaudeLogFacts {
    std::string entry_point;  // the transcript's first non-empty "entrypoint"
    // The cost lines that can still be the transcript's last one of some day, in file order: a
    // line whose conversation started no later than a later line's can never be, whatever the
    // day, so their starts fall from the first to the last. A transcript's conversations start
    // later as it goes on, so this holds one or two; past kClaudeCostLines the earliest go.
    std::vector<ClaudeCostLine> costs;
};
inline constexpr std::size_t kClaudeCostLines = 64;

// Keys: the message id, else the requestId.
struct ClaudeUsageFile : KeyedUsageFile<ClaudeUsageLine> {
    ClaudeLogFacts facts;
    ClaudeLogFacts settled_facts;  // as of the last whole line: a grown transcript goes on from it
    bool facts_moved = false;      // since the last whole line
    void settle() {
        if (facts_moved) settled_facts = facts;
        facts_moved = false;
    }
    void unsettle() {
        facts = settled_facts;
        facts_moved = false;
    }
    std::size_t memory_bytes() const {
        return KeyedUsageFile::memory_bytes() + facts.entry_point.capacity() + settled_facts.entry_point.capacity() +
               (facts.costs.capacity() + settled_facts.costs.capacity()) * sizeof(ClaudeCostLine);
    }
};
// Goes on from `previous` where the transcript was only appended to since; reads to its end,
// handing `progress` what it has read after each `slice` bytes (kLogSliceBytes without one).
ClaudeUsageFile parse_claude_usage_file(const std::filesystem::path& path, const ClaudeUsageFile* previous,
                                        std::uint64_t slice, const ParseProgress<ClaudeUsageFile>& progress);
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
