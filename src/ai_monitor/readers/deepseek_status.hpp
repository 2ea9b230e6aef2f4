// DeepSeek Harness's status from its per-session state files (turn boundaries, approvals, open
// steps, questions, a turn outline) and its session logs. Read again only when the newest state
// file or the newest log changed; the meaning over time is a small state machine kept here:
// working, replying (the log is written while the state shows no open work), an attention
// waiting to be shown (waiting for the user, or finished) and idle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ai_monitor/readers/file_probe.hpp"
#include "ai_monitor/readers/tool_reader.hpp"
#include "ai_monitor/readers/work_spell.hpp"

namespace mizzlet::ai_monitor {

// A session's state file or log, with its stamp and the session it belongs to.
struct DshFile {
    std::filesystem::path path;
    FileStamp stamp;
    std::string session_id;
};

// "<id>.json" files directly in the folder (plain files, not links), newest first (ties keep
// the listing order), at most `limit`.
std::vector<DshFile> newest_json_files(const std::filesystem::path& folder, std::size_t limit);

// The newest "session*.jsonl" or "session*.jsonl.zstd" down to three levels below the folder,
// links neither followed nor taken; its session is the name of the folder holding it.
std::optional<DshFile> find_newest_session_log(const std::filesystem::path& folder);

struct DshSessionState {
    std::string question{};
    std::string title{};
    std::string prompt{};    // of the newest turn of the outline
    std::string response{};  // of the same turn
    std::uint64_t last_turn = 0;
    std::uint64_t boundary_seq = 0;
    bool waiting = false;        // approvals or questions wait for the user
    bool pending_calls = false;  // tool calls under way
    bool busy = false;           // a turn, step or call is open (never while waiting)
    bool ended = false;          // the last step boundary ended the turn
    bool operator==(const DshSessionState&) const = default;
};

// A state file larger than this is not one we can make sense of in a scan.
inline constexpr std::size_t kDshMaxStateBytes = std::size_t(8) << 20;

// None when the file cannot be read, is not JSON or has no "/record/rows".
std::optional<DshSessionState> read_dsh_session_state(const std::filesystem::path& path);

struct DshCache {
    std::optional<std::filesystem::path> state_path;
    FileStamp state_stamp;
    std::optional<std::filesystem::path> log_path;
    FileStamp log_stamp;
    // session -> (last_turn, boundary_seq) as last read
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> turns_by_session;

    WorkSpell spell;
};

AiToolStatus read_deepseek_harness_status(const ScanContext& scan, DshCache& cache);
void acknowledge_deepseek_harness_status(DshCache& cache);

}  // namespace mizzlet::ai_monitor
