#include "ai_monitor/readers/transcript_watch.hpp"

#include "ai_monitor/usage/log_helpers.hpp"
#include "ai_monitor/usage/log_lines.hpp"
#include "common/text.hpp"

namespace mizzlet::ai_monitor {

namespace {

constexpr std::size_t kTailBytes = 16 * 1024;

}  // namespace

void TranscriptWatch::turn_running(std::string running_detail) {
    working = true;
    finished_ms = 0;
    detail = std::move(running_detail);
}

void TranscriptWatch::turn_ended(std::uint64_t now, std::string ended_detail) {
    working = false;
    finished_ms = now;
    detail = std::move(ended_detail);
}

TranscriptLook look_at_newest_transcript(TranscriptWatch& watch, const ScanContext& scan,
                                         std::span<const std::filesystem::path> folders, std::size_t depth,
                                         const std::function<std::string(const std::string& running)>& ended_detail) {
    TranscriptLook look;
    std::optional<NewestFile> newest;
    for (const auto& folder : folders) {
        auto found = path_exists(folder) ? newest_jsonl_file(folder, depth) : std::nullopt;
        if (found && (!newest || found->modified_ms > newest->modified_ms)) newest = std::move(found);
    }
    if (!newest) return look;
    look.found = true;
    look.age_ms = scan.now > newest->modified_ms ? scan.now - newest->modified_ms : 0;
    const FileStamp stamp{newest->modified_ms, newest->size};
    if (watch.transcript == newest->path && watch.stamp == stamp) {
        // No new line: a turn that was running has ended quietly.
        if (look.age_ms >= kTranscriptQuietMs && watch.working) watch.turn_ended(scan.now, ended_detail(watch.detail));
        return look;
    }
    watch.transcript = newest->path;
    watch.stamp = stamp;
    look.tail = read_file_tail(newest->path, kTailBytes).value_or("");
    return look;
}

void read_tail_lines(std::string_view tail, std::size_t count, const std::function<bool()>& enough,
                     const std::function<void(const nlohmann::json& line)>& read) {
    for (std::string_view raw : last_lines(tail, count)) {
        if (enough()) return;
        if (auto line = parse_log_value(common::trim_unicode(raw))) read(*line);
    }
}

AiToolStatus settle_transcript_status(AiToolStatus status, TranscriptWatch& watch, const ScanContext& scan,
                                      std::uint64_t window_ms, std::string_view working_text,
                                      std::string_view ended_text) {
    if (watch.working) {
        status.state = "working";
        status.detail = watch.detail.empty() ? std::string(working_text) : watch.detail;
        status.updated_at = watch.stamp.modified_ms;
        return status;
    }
    if (watch.finished_ms == 0) return status;
    const std::uint64_t since_end = scan.now > watch.finished_ms ? scan.now - watch.finished_ms : 0;
    if (since_end > window_ms) {
        watch.finished_ms = 0;
        return status;
    }
    if (scan.dismissed_at >= watch.finished_ms) return status;
    status.state = "attention";
    status.detail = watch.detail.empty() ? std::string(ended_text) : watch.detail;
    status.updated_at = watch.finished_ms;
    return status;
}

}  // namespace mizzlet::ai_monitor
