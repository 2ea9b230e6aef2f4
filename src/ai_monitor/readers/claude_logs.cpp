#include "ai_monitor/readers/claude_logs.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "ai_monitor/readers/pending_attention.hpp"
#include "ai_monitor/readers/tool_paths.hpp"
#include "ai_monitor/tool_profiles.hpp"
#include "ai_monitor/tool_text.hpp"
#include "ai_monitor/usage/json_line.hpp"
#include "ai_monitor/usage/json_lookup.hpp"
#include "ai_monitor/usage/log_helpers.hpp"
#include "ai_monitor/usage/log_lines.hpp"
#include "ai_monitor/usage/token_logs.hpp"

namespace mizzlet::ai_monitor {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {


constexpr std::size_t kUsageSearchDepth = 4;
constexpr std::size_t kStatusSearchDepth = 2;
constexpr std::size_t kTailLines = 12;
constexpr std::uint64_t kRepliedWindowMs = 35'000;
constexpr std::uint64_t kWaitingWindowMs = 90'000;
constexpr std::size_t kSummaryChars = 44;
constexpr std::string_view kRunning = "执行中 · ";  // 13 bytes
constexpr std::string_view kReplied = "已回复";
constexpr std::string_view kWaiting = "待确认";
constexpr std::size_t kCacheBound = std::size_t(64) << 20;

// The raw-text test before any parsing, quotes included: both words of a usage line, a cost
// line's type, or an entry point while none is known.
bool may_hold_usage(std::string_view raw, const ClaudeUsageFile& file) {
    return (contains(raw, R"("usage")") && contains(raw, R"("assistant")")) || contains(raw, R"("cost-state")") ||
           (file.facts.entry_point.empty() && contains(raw, R"("entrypoint")"));
}

void take_facts(const JsonLine& json, ClaudeUsageFile& file) {
    const auto line = json.root();
    ClaudeLogFacts& facts = file.facts;
    if (facts.entry_point.empty())
        if (auto entry = json.text(line, "entrypoint"); entry && !entry->empty()) {
            facts.entry_point = *entry;
            file.facts_moved = true;
        }
    if (json.text(line, "type") != "cost-state") return;
    const auto usd = json.number(line, "totalCostUSD");
    if (!usd) return;
    const ClaudeCostLine added{json.count(line, "startTime"), *usd};
    while (!facts.costs.empty() && facts.costs.back().started_ms <= added.started_ms) facts.costs.pop_back();
    if (facts.costs.size() == kClaudeCostLines) facts.costs.erase(facts.costs.begin());
    facts.costs.push_back(added);
    file.facts_moved = true;
}

// One request as the lines seen so far make it.
struct RequestEntry {
    std::uint64_t input = 0, cache = 0, output = 0, total = 0;
    std::uint64_t earliest = 0, latest = 0, thinking = 0;
    bool seen = false;

    static RequestEntry of(const ClaudeUsageLine& line) {
        return {line.input, line.cache, line.output, line.total, line.time_ms, line.time_ms, line.thinking_ms, true};
    }
    // `later` holds lines that come after this entry's in reading order: on equal totals its
    // parts count. So lines can be joined file by file and the files joined in order.
    void merge(const RequestEntry& later) {
        if (!later.seen) return;
        if (!seen) {
            *this = later;
            return;
        }
        earliest = std::min(earliest, later.earliest);
        latest = std::max(latest, later.latest);
        thinking = std::max(thinking, later.thinking);
        if (later.total >= total) {
            input = later.input;
            cache = later.cache;
            output = later.output;
            total = later.total;
        }
    }
};

// One usage line of the log, or none: what parse_usage_lines keeps. A sub-agent's requests
// reach the main transcript inside "progress" lines, as the assistant record under "data"; the
// sub-agent's own transcript, where there is one, holds the same request under the same key.
std::optional<ClaudeUsageLine> usage_line_of(const JsonLine& json, RequestKeys& keys, std::size_t index,
                                             ClaudeUsageFile& file) {
    take_facts(json, file);
    auto record = json.root();
    const auto type = json.text(record, "type");
    if (type == "progress") {
        record = json.find(json.find(record, "data"), "message");
        if (json.text(record, "type") != "assistant") return std::nullopt;
    } else if (type != "assistant") {
        return std::nullopt;
    }
    const auto message = json.find(record, "message");
    const auto usage = json.find(message, "usage");
    if (usage == JsonLine::kNone) return std::nullopt;
    ClaudeUsageLine usage_line;
    usage_line.input = json.count(usage, "input_tokens");
    usage_line.cache =
        saturating_add(json.count(usage, "cache_read_input_tokens"), json.count(usage, "cache_creation_input_tokens"));
    usage_line.output = json.count(usage, "output_tokens");
    usage_line.total = saturating_add(saturating_add(usage_line.input, usage_line.cache), usage_line.output);
    if (usage_line.total == 0) return std::nullopt;
    usage_line.thinking_ms = json.count(record, "thinkingDurationMs");
    if (record != json.root())
        if (auto stamp = json.text(record, "timestamp")) usage_line.time_ms = parse_iso8601_ms(*stamp).value_or(0);

    // The message id names one response on each of its lines (one per content block), whether
    // or not a line carries the request id; the request id stands in only where it is missing.
    // Two responses under one request id are two.
    auto key = json.text(message, "id");
    if (!key) key = json.text(record, "requestId");
    usage_line.key = keys.index_of(key, index);
    return usage_line;
}

}  // namespace

std::vector<fs::path> claude_projects_folders(const fs::path& home) {
    std::vector<fs::path> folders = claude_homes(home);
    for (auto& folder : folders) folder /= "projects";
    return folders;
}

ClaudeUsageFile parse_claude_usage_file(const fs::path& path, const ClaudeUsageFile* previous, std::uint64_t slice,
                                        const ParseProgress<ClaudeUsageFile>& progress) {
    return parse_usage_lines(path, previous, slice, &may_hold_usage, &usage_line_of, progress);
}

ClaudeUsageFile parse_claude_usage_file(const fs::path& path, const ClaudeUsageFile* previous,
                                        const ParseProgress<ClaudeUsageFile>& progress) {
    return parse_claude_usage_file(path, previous, kLogSliceBytes, progress);
}

ClaudeLogCache& shared_claude_log_cache() {
    // Never destroyed: see ParsedLogCache.
    static auto* cache = new ClaudeLogCache(&parse_claude_usage_file, kCacheBound);
    return *cache;
}

ToolUsageReading read_claude_usage(const fs::path& home, const UsageWindow& window, ClaudeLogCache& cache) {
    auto count_turns = [&window](ToolUsageReading& reading, const ClaudeLogCache::Loaded& loaded) {
        // Each file's requests first, then into the one map of all files in reading order:
        // the result is the same as one pass over every line.
        std::unordered_map<std::string_view, RequestEntry> requests;
        std::vector<RequestEntry> in_file;
        for (const auto& file : loaded.files) {
            in_file.assign(file->keys.size(), RequestEntry{});
            for (const auto& line : file->lines)
                if (in_window(window, line.time_ms, reading)) in_file[line.key].merge(RequestEntry::of(line));
            for (std::size_t k = 0; k < in_file.size(); ++k)
                if (in_file[k].seen) requests[file->keys[k]].merge(in_file[k]);
        }
        if (reading.list_turns) reading.turns.reserve(requests.size());
        for (const auto& [key, entry] : requests) {
            const std::uint64_t span = entry.latest - entry.earliest;
            count_turn(reading, TokenTurn{entry.latest, entry.total, entry.output, span >= 500 ? span : entry.thinking},
                       entry.input, entry.cache);
        }
    };
    return read_usage_logs(cache, claude_projects_folders(home), kUsageSearchDepth, window, kClaude.id, kClaude.name,
                           count_turns);
}

namespace {

enum class Decision { None, Pending, ToolUse, Finished };

std::optional<std::string> assistant_text(const json& line) {
    const json* content = json_at(line, "/message/content");
    if (content == nullptr || !content->is_array()) return std::nullopt;
    for (auto it = content->rbegin(); it != content->rend(); ++it) {
        if (!it->is_object() || text_at(*it, "type") != "text") continue;
        auto text = text_at(*it, "text");
        if (!text) continue;
        auto summary = summarize_text(*text, kSummaryChars);
        if (!summary.empty()) return summary;
    }
    return std::nullopt;
}

Decision decision_of(const json& line, std::string_view type) {
    const json* stop = json_at(line, "/message/stop_reason");
    if (stop != nullptr && stop->is_string()) {
        const auto& reason = stop->get_ref<const std::string&>();
        if (reason == "end_turn") return Decision::Finished;
        if (reason == "tool_use") return Decision::ToolUse;
        return Decision::None;
    }
    if (type == "user" || type == "api-request" || type == "api-request-blob") return Decision::Pending;
    return Decision::None;
}

TailReading<Decision> read_tail(std::string_view text) {
    TailReading<Decision> out;
    read_tail_lines(
        text, kTailLines, [&] { return out.complete(); },
        [&](const json& line) {
            std::string type;
            if (line.is_object())
                if (auto t = text_at(line, "type")) type = *t;
            if (type == "last-prompt") {
                if (!out.summary)
                    if (auto prompt = text_at(line, "lastPrompt")) {
                        auto summary = summarize_text(*prompt, kSummaryChars);
                        if (!summary.empty()) out.summary = std::move(summary);
                    }
                return;
            }
            if (type == "cost-state") return;
            if (!out.summary && type == "assistant") out.summary = assistant_text(line);
            if (out.decision == Decision::None) out.decision = decision_of(line, type);
        });
    return out;
}

std::string with_summary(std::string_view label, const std::optional<std::string>& summary) {
    if (!summary) return std::string(label);
    return std::string(label) + " · " + *summary;
}

}  // namespace

AiToolStatus read_claude_status(const ScanContext& scan, ClaudeStatusCache& cache) {
    AiToolStatus status = new_ai_tool_status(kClaude);
    const auto projects = claude_projects_folders(scan.home);  // one per Claude Code folder
    status.installed = !projects.empty();
    // A turn that went quiet has been replied to.
    auto replied = [](const std::string& running) {
        if (!running.starts_with(kRunning)) return std::string(kReplied);
        return std::string(kReplied) + " · " + running.substr(kRunning.size());
    };
    const auto look = look_at_newest_transcript(cache, scan, projects, kStatusSearchDepth, replied);
    if (!look.found) return status;
    if (look.tail) {
        const auto tail = read_tail(*look.tail);
        const bool busy = tail.decision == Decision::Pending || tail.decision == Decision::ToolUse;
        if (look.age_ms < kTranscriptQuietMs && busy)
            cache.turn_running(labelled_detail(DetailLabel::executing, tail.summary.value_or("")));
        else if (scan.primed && (tail.decision == Decision::Finished || cache.working))
            cache.turn_ended(scan.now,
                             with_summary(tail.decision == Decision::ToolUse ? kWaiting : kReplied, tail.summary));
    }
    const std::uint64_t window = cache.detail.starts_with(kWaiting) ? kWaitingWindowMs : kRepliedWindowMs;
    return settle_transcript_status(std::move(status), cache, scan, window, "执行中…", kReplied);
}

void acknowledge_claude_status(ClaudeStatusCache& cache) { cache.finished_ms = 0; }

}  // namespace mizzlet::ai_monitor
