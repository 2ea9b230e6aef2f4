// The status step the transcript-writing tools share (Claude Code, Codex): watch the newest
// session transcript, read its tail when it changed, end a turn that went quiet, and settle on
// working, attention for a while after a turn ended, or idle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai_monitor/readers/file_probe.hpp"
#include "ai_monitor/readers/tool_reader.hpp"

namespace mizzlet::ai_monitor {

// A running turn whose transcript has not changed for this long has ended.
inline constexpr std::uint64_t kTranscriptQuietMs = 7'001;

// What a reader keeps of the watched transcript between scans.
struct TranscriptWatch {
    std::optional<std::filesystem::path> transcript;  // examined last
    FileStamp stamp;                                  // its stamp then
    bool working = false;
    std::uint64_t finished_ms = 0;  // when a turn was last seen to end; 0: none
    std::string detail;             // of the last working or finished observation

    void turn_running(std::string running_detail);
    void turn_ended(std::uint64_t now, std::string ended_detail);
};

// The newest transcript as one scan sees it.
struct TranscriptLook {
    bool found = false;               // a "jsonl" transcript exists below one of the folders
    std::uint64_t age_ms = 0;         // since it last changed
    std::optional<std::string> tail;  // its last 16 KiB, when it is new or changed since the last look
};

// Looks at the newest "jsonl" file below `folders` (down to `depth` levels; on a tie the first
// found). A new or changed one becomes the watched one and its tail comes back for the reader
// to judge; an unchanged one whose turn runs and has been quiet for kTranscriptQuietMs ends that
// turn, with the detail `ended_detail` makes of the running one.
TranscriptLook look_at_newest_transcript(TranscriptWatch& watch, const ScanContext& scan,
                                         std::span<const std::filesystem::path> folders, std::size_t depth,
                                         const std::function<std::string(const std::string& running)>& ended_detail);

// What a reader makes of a transcript's tail: the newest summary and the newest line that
// decides the turn's state, each from the line closest to the end that has one.
template <typename Decision>
struct TailReading {
    std::optional<std::string> summary;
    Decision decision = Decision::None;
    bool complete() const { return summary && decision != Decision::None; }
};

// Hands the JSON values among the last `count` lines of a tail to `read`, newest first, until
// `enough` holds; lines that are not JSON are passed over.
void read_tail_lines(std::string_view tail, std::size_t count, const std::function<bool()>& enough,
                     const std::function<void(const nlohmann::json& line)>& read);

// "working" while a turn runs (its detail, else `working_text`); "attention" for `window_ms`
// after a turn ended unless the user dismissed it since (its detail, else `ended_text`); else
// idle, an end older than the window forgotten.
AiToolStatus settle_transcript_status(AiToolStatus status, TranscriptWatch& watch, const ScanContext& scan,
                                      std::uint64_t window_ms, std::string_view working_text,
                                      std::string_view ended_text);

}  // namespace mizzlet::ai_monitor
