// Codex's session rollouts ("sessions/**/*.jsonl" in its folder, see codex_home) and its desktop
// app's state file: the tokens of its turns since a moment, and the Codex step of the monitor's
// scan.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ai_monitor/readers/file_probe.hpp"
#include "ai_monitor/readers/tool_reader.hpp"
#include "ai_monitor/readers/transcript_watch.hpp"
#include "ai_monitor/usage/json_line.hpp"
#include "ai_monitor/usage/log_helpers.hpp"
#include "ai_monitor/usage/parsed_log_cache.hpp"
#include "ai_monitor/usage/token_usage.hpp"

namespace mizzlet::ai_monitor {

// --- token usage ---

// One rollout's usage lines, as parsed once. A "token_usage_record" line carries the index of
// its response key; a "token_count" event carries kCodexEvent.
inline constexpr std::uint32_t kCodexEvent = std::numeric_limits<std::uint32_t>::max();
inline constexpr std::uint64_t kNoRunningTotal = 0;
struct CodexUsageLine {
    std::uint32_t key = kCodexEvent;
    std::uint64_t time_ms = 0;
    std::uint64_t running = kNoRunningTotal;  // an event's running total, as a fingerprint
    std::uint64_t uncached = 0;               // input less cached input, 0 when negative
    std::uint64_t cached = 0;
    std::uint64_t output = 0;
    std::uint64_t total = 0;  // the larger of the reported total and input + output; never 0
};
// The rollout's events in order, as far as read: whether any running total may be one the
// rollout held before. A session resumed in its rollout writes its history again, a compacted
// one starts lower; a rollout without either only climbs, and its totals are each one point.
struct CodexEventSequence {
    CodexUsageLine last;  // the event before (valid when `any`)
    bool any = false;
    std::uint64_t highest = 0;  // the largest running total so far, as one number
    bool climbs = true;         // each running total so far above those before (or `last` again)
    // Adds an event; `running_total` is its running total as one number (a larger one is a
    // running total not seen before).
    void add(const CodexUsageLine& event, std::uint64_t running_total);
};

// One window of a line's "rate_limits", as Codex writes it.
struct CodexRateWindow {
    double used_percent = 0;
    std::uint64_t window_minutes = 0;  // 0 when missing or not a count
    std::uint64_t resets_at = 0;       // seconds, or ms past 10^10; 0 when missing or not a count
};
// A token-count event's "rate_limits" (Codex writes them with its token counts): at least one
// window with a numeric "used_percent".
struct CodexRateLimits {
    std::optional<CodexRateWindow> primary;
    std::optional<CodexRateWindow> secondary;
    std::string plan_type;
    std::optional<std::uint64_t> time_ms;  // the line's own "timestamp", when it has one
};
std::optional<CodexRateLimits> codex_rate_limits_of(const JsonLine& json);

// What a rollout's rate lines told so far, for the quota board. A line without a time of its own
// takes the log's last-write time, which moves as the log grows: so the latest dated record and
// the last undated one are kept apart, to be weighed against each other when asked.
struct CodexRateFacts {
    std::uint64_t lines = 0;  // records taken, to tell which came later
    std::optional<CodexRateLimits> dated;
    std::uint64_t dated_line = 0;
    std::optional<CodexRateLimits> undated;
    std::uint64_t undated_line = 0;
    void take(CodexRateLimits limits);
    bool any() const { return dated || undated; }
    std::size_t memory_bytes() const {
        return (dated ? dated->plan_type.capacity() : 0) + (undated ? undated->plan_type.capacity() : 0);
    }
};

// Keys: response_id. The session comes from the rollout's first "session_meta" line. Its rate
// limits are read in the same pass, so a rollout is read once for its tokens and its quota.
struct CodexUsageFile : KeyedUsageFile<CodexUsageLine> {
    std::string session_id;             // empty when the rollout names none
    std::string forked_from;            // the parent session's id when the session is a fork
    std::uint64_t started_ms = 0;       // when the session began (its "session_meta" line's time)
    CodexEventSequence events;          // over the lines read
    CodexEventSequence settled_events;  // over those from whole lines: a grown rollout goes on from it
    CodexRateFacts rates;               // over the lines read
    CodexRateFacts settled_rates;       // over those from whole lines
    bool rates_moved = false;           // since the last whole line
    void settle() {
        settled_events = events;
        if (rates_moved) settled_rates = rates;
        rates_moved = false;
    }
    void unsettle() {
        events = settled_events;
        rates = settled_rates;
        rates_moved = false;
    }
    std::size_t memory_bytes() const {
        return KeyedUsageFile::memory_bytes() + session_id.capacity() + forked_from.capacity() + rates.memory_bytes() +
               settled_rates.memory_bytes();
    }
};
// Goes on from `previous` where the rollout was only appended to since; reads to its end,
// handing `progress` what it has read after each `slice` bytes (kLogSliceBytes without one).
CodexUsageFile parse_codex_usage_file(const std::filesystem::path& path, const CodexUsageFile* previous,
                                      std::uint64_t slice, const ParseProgress<CodexUsageFile>& progress);
CodexUsageFile parse_codex_usage_file(const std::filesystem::path& path, const CodexUsageFile* previous = nullptr,
                                      const ParseProgress<CodexUsageFile>& progress = {});

using CodexLogCache = ParsedLogCache<CodexUsageFile>;
CodexLogCache& shared_codex_log_cache();

// Over the rollouts in ".codex/sessions" and ".codex/archived_sessions": per rollout, its
// response records (one turn per response id over all rollouts, from its line with the largest
// total), or, in a rollout without records in the window, its token-count events: one turn per
// running total within a session (its rollouts share its id; rollouts without an id are one
// session), counted at its earliest time; an event without a running total is a turn of its
// own. A fork's copy of its parent's history, at the head of its rollout, is the parent's and
// never counts: it is told from the parent's rollout, found by id wherever it lies, and where
// that is gone from the copy itself, which Codex writes in one go as it makes the fork: by the
// times its lines carry, each within 250 ms of the one before from the fork's start. While the
// parent's rollout is still being read, a fork whose copy goes on past what was read of it
// counts nothing yet, so a figure read meanwhile stays at or below the day's.
ToolUsageReading read_codex_usage(const std::filesystem::path& home, const UsageWindow& window,
                                  CodexLogCache& cache = shared_codex_log_cache());

// --- status ---

// The watched rollout; a rise of the app's unread count counts as a turn's end.
struct CodexStatusCache : TranscriptWatch {
    std::optional<FileStamp> state_stamp;  // of the app state file when last read
    std::uint64_t unread_count = 0;
};

// "working" while a turn runs, "attention" for 35 s after a turn ended or the app's unread
// count rose, else idle.
AiToolStatus read_codex_status(const ScanContext& scan, CodexStatusCache& cache);
void acknowledge_codex_status(CodexStatusCache& cache);

}  // namespace mizzlet::ai_monitor
