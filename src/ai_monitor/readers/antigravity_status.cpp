#include "ai_monitor/readers/antigravity_status.hpp"

#include <limits>
#include <vector>

#include "ai_monitor/readers/brain_transcripts.hpp"
#include "ai_monitor/tool_profiles.hpp"
#include "ai_monitor/tool_text.hpp"
#include "ai_monitor/usage/log_helpers.hpp"
#include "ai_monitor/usage/log_lines.hpp"
#include "common/sqlite_readonly.hpp"
#include "common/text.hpp"

namespace mizzlet::ai_monitor {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {


constexpr std::size_t kTailBytes = 12 * 1024;
constexpr std::size_t kTranscriptChars = 46;
constexpr std::size_t kRowChars = 44;
constexpr const char* kQuery =
    "SELECT conversation_id, title, preview, status, not_fully_idle FROM conversation_summaries "
    "ORDER BY last_modified_time DESC LIMIT 6";

fs::path antigravity_dir(const fs::path& home) { return home / kAntigravity.home_folder(); }

// A conversation id names a folder below "brain": one that would lead elsewhere names none.
bool is_folder_name(std::string_view id) {
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
           id.find('\\') == std::string_view::npos && id.find('\0') == std::string_view::npos;
}

struct Row {
    std::string id, title, preview, status;
    std::int64_t not_fully_idle = 0;
};

// A text column as text: NULL or bytes that are not UTF-8 are not.
std::optional<std::string> text_column(const common::SqliteQuery& query, int column) {
    auto text = query.text(column);
    if (!text || !common::is_valid_utf8(*text)) return std::nullopt;
    return text;
}

// The row's own words when the transcript says nothing: its preview, else its title.
std::string row_text(const Row& row) {
    auto preview = summarize_text(row.preview, kRowChars);
    return preview.empty() ? summarize_text(row.title, kRowChars) : preview;
}

std::string conversation_text(const fs::path& dir, const Row& row) {
    if (auto text = antigravity_transcript_text(dir, row.id)) return *text;
    return row_text(row);
}

bool has_any(std::string_view text, std::initializer_list<std::string_view> words) {
    for (auto word : words)
        if (contains(text, word)) return true;
    return false;
}

}  // namespace

std::string running_detail(std::optional<std::string_view> text) {
    return labelled_detail(DetailLabel::executing, text ? truncate_chars(*text, kRowChars) : std::string());
}

std::optional<std::string> antigravity_transcript_text(const fs::path& antigravity_dir,
                                                       std::string_view conversation_id) {
    if (!is_folder_name(conversation_id)) return std::nullopt;
    auto tail = read_file_tail(
        antigravity_dir / "brain" / std::string(conversation_id) / ".system_generated" / "logs" / "transcript.jsonl",
        kTailBytes);
    if (!tail) return std::nullopt;
    std::optional<std::string> user_input;
    for (std::string_view raw : last_lines(*tail, std::numeric_limits<std::size_t>::max())) {
        std::string_view trimmed = common::trim_unicode(raw);
        if (trimmed.empty()) continue;
        auto line = parse_log_object(trimmed);
        if (!line) continue;
        const auto type = text_at(*line, "type");
        if (type == "PLANNER_RESPONSE") {
            for (const char* key : {"response", "content", "text"}) {
                auto text = text_at(*line, key);
                if (!text) continue;
                auto summary = summarize_text(*text, kTranscriptChars);
                if (!summary.empty()) return summary;
            }
        } else if (type == "USER_INPUT" && !user_input) {
            if (auto content = text_at(*line, "content")) {
                auto summary = summarize_text(*content, kTranscriptChars);
                if (!summary.empty()) user_input = std::move(summary);
            }
        }
    }
    return user_input;
}

AiToolStatus antigravity_status_from_cache(AntigravityCache& cache, std::uint64_t now, std::uint64_t dismissed_at,
                                           bool was_working, AiToolStatus idle) {
    AiToolStatus status = idle;
    if (show_pending_attention(cache.pending_attention, now, dismissed_at, status)) return status;
    if (!was_working) return idle;
    if (age_ms(now, cache.last_working_ms) > kWorkingCarryMs) {
        cache.working_conversations.clear();
        return idle;
    }
    std::optional<std::string_view> text;
    if (!cache.working_conversations.empty()) text = cache.working_conversations.begin()->second;
    status.state = "working";
    status.detail = running_detail(text);
    status.updated_at = cache.last_working_ms;
    return status;
}

AiToolStatus read_antigravity_status(const ScanContext& scan, AntigravityCache& cache) {
    AiToolStatus idle = new_ai_tool_status(kAntigravity);
    const fs::path dir = antigravity_dir(scan.home);
    idle.installed = path_exists(dir);
    const fs::path db_path = dir / "conversation_summaries.db";
    if (!path_exists(db_path)) return idle;

    auto previous = scan.previous_states.find(std::string(kAntigravity.id));
    const bool was_working = previous != scan.previous_states.end() && previous->second == "working";
    auto from_cache = [&] {
        return antigravity_status_from_cache(cache, scan.now, scan.dismissed_at, was_working, idle);
    };

    fs::path wal_path = db_path;
    wal_path += "-wal";
    const fs::path files[] = {db_path, wal_path};
    const FileStamp stamp = files_stamp(files).value_or(FileStamp{});
    if (stamp == cache.stamp && scan.primed) return from_cache();

    auto db = common::open_sqlite_readonly(db_path);
    if (!db) return from_cache();
    auto query = common::SqliteQuery::prepare(*db, kQuery);
    if (!query) return from_cache();

    std::set<std::string> orca_ids;
    if (!scan.disabled.contains("orca")) orca_ids = orca_conversation_ids(scan.home);

    std::map<std::string, std::string> new_working;
    std::optional<Row> waiting;
    while (query->step()) {
        Row row;
        auto id = text_column(*query, 0), title = text_column(*query, 1), status = text_column(*query, 3);
        if (!id || !title || !status) continue;
        row.id = std::move(*id);
        row.title = std::move(*title);
        row.status = std::move(*status);
        row.preview = text_column(*query, 2).value_or("");
        row.not_fully_idle = query->integer(4);
        if (orca_ids.contains(row.id)) continue;
        const std::string upper = common::to_upper_utf8(row.status);
        if (has_any(upper, {"WAIT", "APPROV", "PENDING", "ASK"})) {
            if (!waiting) waiting = std::move(row);
        } else if (row.not_fully_idle != 0 || contains(upper, "RUNNING")) {
            std::string text = conversation_text(dir, row);
            new_working[row.id] = std::move(text);
        }
    }
    cache.stamp = stamp;

    AiToolStatus status = idle;
    if (waiting) {
        cache.pending_attention =
            PendingAttention{labelled_detail(DetailLabel::confirm, conversation_text(dir, *waiting)), scan.now, true};
        if (scan.now > scan.dismissed_at)
            show_pending_attention(cache.pending_attention, scan.now, scan.dismissed_at, status);
    } else if (!new_working.empty()) {
        cache.last_working_ms = scan.now;
        cache.pending_attention.reset();
        status.state = "working";
        status.detail = running_detail(new_working.begin()->second);
        status.updated_at = scan.now;
    } else if (scan.primed) {
        if (!cache.working_conversations.empty()) {
            const auto& [id, stored] = *cache.working_conversations.begin();
            auto text = antigravity_transcript_text(dir, id);
            cache.pending_attention = PendingAttention{
                labelled_detail(DetailLabel::finished, text ? *text : summarize_text(stored, kRowChars)), scan.now,
                false};
            if (scan.now > scan.dismissed_at)
                show_pending_attention(cache.pending_attention, scan.now, scan.dismissed_at, status);
        } else {
            show_pending_attention(cache.pending_attention, scan.now, scan.dismissed_at, status);
        }
    }
    cache.working_conversations = std::move(new_working);
    return status;
}

void acknowledge_antigravity_status(AntigravityCache& cache) { cache.pending_attention.reset(); }

}  // namespace mizzlet::ai_monitor
