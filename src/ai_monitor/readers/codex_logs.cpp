#include "ai_monitor/readers/codex_logs.hpp"

#include <algorithm>
#include <string_view>

#include "ai_monitor/readers/pending_attention.hpp"
#include "ai_monitor/tool_profiles.hpp"
#include "ai_monitor/tool_text.hpp"
#include "ai_monitor/usage/json_line.hpp"
#include "ai_monitor/usage/json_lookup.hpp"
#include "ai_monitor/usage/log_helpers.hpp"
#include "ai_monitor/usage/log_lines.hpp"
#include "ai_monitor/usage/token_logs.hpp"
#include "common/files.hpp"

namespace mizzlet::ai_monitor {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {


constexpr std::size_t kUsageSearchDepth = 5;
constexpr std::size_t kStatusSearchDepth = 4;
constexpr std::size_t kTailLines = 12;
constexpr std::uint64_t kAttentionWindowMs = 35'000;
constexpr std::size_t kSummaryChars = 44;
constexpr std::size_t kStateFileMaxBytes = std::size_t(16) << 20;
constexpr std::string_view kRunning = "运行中 · ";  // 13 bytes
constexpr std::string_view kNewReply = "有新回复";
constexpr std::size_t kCacheBound = std::size_t(64) << 20;

fs::path codex_dir(const fs::path& home) { return home / kCodex.home_folder(); }

bool may_hold_usage(std::string_view raw) { return contains(raw, "token_usage_record") || contains(raw, "token_count"); }

// The usage object a line carries, or kNone when the line is no usage line.
JsonLine::Ref usage_of(const JsonLine& json) {
    const auto line = json.root();
    const auto payload = json.find(line, "payload");
    if (!json.is_object(payload)) return JsonLine::kNone;
    const auto type = json.text(line, "type");
    if (type == "token_usage_record") return json.find(payload, "usage");
    if (type == "event_msg" && json.text(payload, "type") == "token_count")
        return json.find(json.find(payload, "info"), "last_token_usage");
    return JsonLine::kNone;
}

struct TurnRecord {
    std::uint64_t uncached = 0, cached = 0, output = 0, total = 0;
    std::uint64_t earliest = 0, latest = 0;
    bool seen = false;

    void add(const CodexUsageLine& line) {
        if (!seen) {
            seen = true;
            earliest = latest = line.time_ms;
        }
        earliest = std::min(earliest, line.time_ms);
        latest = std::max(latest, line.time_ms);
        if (line.total >= total) {
            uncached = line.uncached;
            cached = line.cached;
            output = line.output;
            total = line.total;
        }
    }
};

void count_record(ToolUsageReading& reading, const TurnRecord& turn) {
    count_turn(reading, TokenTurn{turn.latest, turn.total, turn.output, turn.latest - turn.earliest}, turn.uncached,
               turn.cached);
}

// One usage line of the log, or none: what parse_usage_lines keeps.
std::optional<CodexUsageLine> usage_line_of(const JsonLine& json, RequestKeys& keys, std::size_t index) {
    const auto usage = usage_of(json);
    if (usage == JsonLine::kNone) return std::nullopt;
    const auto line = json.root();
    CodexUsageLine usage_line;
    const std::uint64_t input = json.count(usage, "input_tokens");
    usage_line.cached = json.count(usage, "cached_input_tokens");
    usage_line.uncached = input > usage_line.cached ? input - usage_line.cached : 0;
    usage_line.output = json.count(usage, "output_tokens");
    usage_line.total = std::max(json.count(usage, "total_tokens"), saturating_add(input, usage_line.output));
    if (usage_line.total == 0) return std::nullopt;
    if (json.text(line, "type") == "token_usage_record")
        usage_line.key = keys.index_of(json.text(json.find(line, "payload"), "response_id"), index);
    return usage_line;
}

}  // namespace

CodexUsageFile parse_codex_usage_file(const fs::path& path) {
    return parse_usage_lines<CodexUsageLine>(path, &may_hold_usage, &usage_line_of);
}

CodexLogCache& shared_codex_log_cache() {
    static CodexLogCache cache(&parse_codex_usage_file, kCacheBound);
    return cache;
}

ToolUsageReading read_codex_usage(const fs::path& home, std::uint64_t since_ms, CodexLogCache& cache) {
    auto count_turns = [since_ms](ToolUsageReading& reading, std::span<const std::shared_ptr<const CodexUsageFile>> parsed) {
        std::vector<TurnRecord> records;
        for (const auto& file : parsed) {
            records.assign(file->keys.size(), TurnRecord{});
            bool any_record = false;
            for (const auto& line : file->lines) {
                if (line.key == kCodexEvent || line.time_ms < since_ms) continue;
                records[line.key].add(line);
                any_record = true;
            }
            if (any_record) {
                for (const auto& record : records)
                    if (record.seen) count_record(reading, record);
                continue;
            }
            // A rollout without response records counts its token-count events instead.
            for (const auto& line : file->lines) {
                if (line.key != kCodexEvent || line.time_ms < since_ms) continue;
                TurnRecord event;
                event.add(line);
                count_record(reading, event);
            }
        }
    };
    return read_usage_logs(cache, codex_dir(home) / "sessions", kUsageSearchDepth, since_ms, kCodex.id, kCodex.name, count_turns);
}

namespace {

enum class Decision { None, Running, Finished };

std::optional<std::string> summary_of(const json& line, std::string_view kind) {
    if (kind == "task_complete") {
        const json* message = json_at(line, "/payload/last_agent_message");
        if (message == nullptr || !message->is_string()) return std::nullopt;
        auto summary = summarize_text(message->get_ref<const std::string&>(), kSummaryChars);
        if (summary.empty()) return std::nullopt;
        return summary;
    }
    if (text_at(line, "type") != "response_item" || kind != "message") return std::nullopt;
    const json* role = json_at(line, "/payload/role");
    const json* content = json_at(line, "/payload/content");
    if (role == nullptr || *role != "assistant" || content == nullptr || !content->is_array()) return std::nullopt;
    for (auto it = content->rbegin(); it != content->rend(); ++it) {
        auto text = text_at(*it, "text");
        if (!text) continue;
        auto summary = summarize_text(*text, kSummaryChars);
        if (!summary.empty()) return summary;
    }
    return std::nullopt;
}

Decision decision_of(std::string_view kind) {
    if (kind == "task_complete" || kind == "turn_aborted") return Decision::Finished;
    if (kind == "task_started" || kind == "user_message" || kind == "agent_reasoning" || kind == "function_call")
        return Decision::Running;
    return Decision::None;
}

TailReading<Decision> read_tail(std::string_view text) {
    TailReading<Decision> out;
    read_tail_lines(text, kTailLines, [&] { return out.complete(); }, [&](const json& line) {
        std::string_view kind;
        if (const json* at = json_at(line, "/payload/type"); at != nullptr && at->is_string())
            kind = at->get_ref<const std::string&>();
        if (!out.summary) out.summary = summary_of(line, kind);
        if (out.decision == Decision::None) out.decision = decision_of(kind);
    });
    return out;
}

// The number of unread items the app lists, or none when the file does not say.
std::optional<std::uint64_t> unread_count(const fs::path& state_file) {
    auto text = common::read_file(state_file, kStateFileMaxBytes);
    if (!text) return std::nullopt;
    auto state = parse_log_value(*text);
    if (!state) return std::nullopt;
    const json* by_identity = json_at(*state, "/electron-thread-read-state-v1/unreadByIdentity");
    if (by_identity == nullptr || !by_identity->is_object()) return std::nullopt;
    std::uint64_t count = 0;
    for (const auto& identity : *by_identity) {
        if (!identity.is_object()) continue;
        for (const auto& items : identity)
            if (items.is_array()) count += items.size();
    }
    return count;
}

}  // namespace

AiToolStatus read_codex_status(const ScanContext& scan, CodexStatusCache& cache) {
    AiToolStatus status = new_ai_tool_status(kCodex);
    const fs::path dir = codex_dir(scan.home);
    status.installed = path_exists("/Applications/ChatGPT.app") || path_exists(dir);

    const fs::path state_file = dir / ".codex-global-state.json";
    if (auto stamp = file_stamp(state_file); stamp && stamp != cache.state_stamp) {
        cache.state_stamp = stamp;  // first, so a file that fails is read again only once changed
        if (auto count = unread_count(state_file)) {
            if (scan.primed && *count > cache.unread_count) {
                cache.finished_ms = scan.now;
                cache.detail = kNewReply;
            }
            cache.unread_count = *count;
        }
    }

    auto finished = [](const std::string& running) {
        return labelled_detail(DetailLabel::finished, running.starts_with(kRunning) ? running.substr(kRunning.size()) : "");
    };
    const auto look = look_at_newest_transcript(cache, scan, dir / "sessions", kStatusSearchDepth, finished);
    if (look.tail) {
        const auto tail = read_tail(*look.tail);
        if (look.age_ms < kTranscriptQuietMs && tail.decision == Decision::Running)
            cache.turn_running(labelled_detail(DetailLabel::running, tail.summary.value_or("")));
        else if (scan.primed && (tail.decision == Decision::Finished || cache.working))
            cache.turn_ended(scan.now, labelled_detail(DetailLabel::finished, tail.summary.value_or("")));
    }
    return settle_transcript_status(std::move(status), cache, scan, kAttentionWindowMs, "运行中…", kNewReply);
}

void acknowledge_codex_status(CodexStatusCache& cache) { cache.finished_ms = 0; }

}  // namespace mizzlet::ai_monitor
