#include "ai_monitor/readers/codex_logs.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <unordered_set>

#include "ai_monitor/readers/pending_attention.hpp"
#include "ai_monitor/readers/tool_paths.hpp"
#include "ai_monitor/tool_profiles.hpp"
#include "ai_monitor/tool_text.hpp"
#include "ai_monitor/usage/json_line.hpp"
#include "ai_monitor/usage/json_lookup.hpp"
#include "ai_monitor/usage/log_helpers.hpp"
#include "ai_monitor/usage/log_lines.hpp"
#include "ai_monitor/usage/token_logs.hpp"
#include "common/files.hpp"
#include "common/siphash.hpp"
#include "common/tree_walk.hpp"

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

// Codex writes a fork's copy of its parent's history in one go as it makes the fork, line after
// line; the fork's own first request comes after a prompt and the model's answer. Where the
// parent's rollout is gone, the copy is the fork's first lines written without such a pause, as
// the lines' own times tell: the only rule here that rests on a span of time (a copy written
// more slowly than this would count in part as the fork's work).
constexpr std::uint64_t kCopyPauseMs = 250;

bool may_hold_usage(std::string_view raw, const CodexUsageFile&) {
    // Codex writes a line's type right after its time: the session line is told by its start.
    return contains(raw, "token_usage_record") || contains(raw, "token_count") ||
           contains(raw.substr(0, 96), R"("session_meta")");
}

// The usage object a line carries, or kNone when the line is no usage line; for a token-count
// event also its running total ("total_token_usage", kNone when absent) and its payload, which
// holds its rate limits.
struct UsageObjects {
    JsonLine::Ref usage = JsonLine::kNone;
    JsonLine::Ref running = JsonLine::kNone;
    JsonLine::Ref event = JsonLine::kNone;
};
UsageObjects usage_of(const JsonLine& json) {
    const auto line = json.root();
    const auto payload = json.find(line, "payload");
    if (!json.is_object(payload)) return {};
    const auto type = json.text(line, "type");
    if (type == "token_usage_record") return {json.find(payload, "usage")};
    if (type == "event_msg" && json.text(payload, "type") == "token_count") {
        const auto info = json.find(payload, "info");
        return {json.find(info, "last_token_usage"), json.find(info, "total_token_usage"), payload};
    }
    return {};
}

// The rate limits of a token-count event's payload, without their time.
std::optional<CodexRateLimits> rate_limits_in(const JsonLine& json, JsonLine::Ref event) {
    const auto limits = json.find(event, "rate_limits");
    if (!json.is_object(limits)) return std::nullopt;
    auto window = [&](std::string_view name) -> std::optional<CodexRateWindow> {
        const auto at = json.find(limits, name);
        const auto used = json.number(at, "used_percent");
        if (!used) return std::nullopt;
        return CodexRateWindow{*used, json.count(at, "window_minutes"), json.count(at, "resets_at")};
    };
    CodexRateLimits found{window("primary"), window("secondary"), {}, {}};
    if (!found.primary && !found.secondary) return std::nullopt;
    if (auto plan = json.text(limits, "plan_type")) found.plan_type = *plan;
    return found;
}

std::optional<std::uint64_t> time_of(const JsonLine& json) {
    const auto stamp = json.text(json.root(), "timestamp");
    return stamp ? parse_iso8601_ms(*stamp) : std::nullopt;
}

// A running total as one number: equal totals give equal numbers, and different ones collide
// with a chance of one in 2^64.
std::uint64_t running_fingerprint(const JsonLine& json, JsonLine::Ref total) {
    if (!json.is_object(total)) return kNoRunningTotal;
    std::uint64_t counts[] = {json.count(total, "input_tokens"), json.count(total, "cached_input_tokens"),
                              json.count(total, "output_tokens"), json.count(total, "reasoning_output_tokens"),
                              json.count(total, "total_tokens")};
    const auto hash = common::siphash13_128(0x6d697a7a6c6574ull, 0x72756e6e696e67ull,
                                            std::string_view(reinterpret_cast<const char*>(counts), sizeof counts));
    return hash.h1 == kNoRunningTotal ? 1 : hash.h1;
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

// The first "session_meta" line names the session (later ones may be a parent's, replayed).
void read_session(const JsonLine& json, CodexUsageFile& file) {
    const auto payload = json.find(json.root(), "payload");
    const auto id = json.text(payload, "id");
    if (!file.session_id.empty() || !id || id->empty()) return;
    file.session_id = *id;
    file.forked_from = json.text(payload, "forked_from_id").value_or("");
    if (auto stamp = json.text(json.root(), "timestamp")) file.started_ms = parse_iso8601_ms(*stamp).value_or(0);
}

// Whether two events are the same point of a session: the same running total and last request.
bool same_codex_event(const CodexUsageLine& a, const CodexUsageLine& b) {
    return a.running == b.running && a.uncached == b.uncached && a.cached == b.cached && a.output == b.output &&
           a.total == b.total;
}

// Whether `event` is `before` written again unchanged, at the same time or later: no point of its own.
bool codex_event_repeats(const CodexUsageLine& event, const CodexUsageLine& before) {
    return event.running != kNoRunningTotal && same_codex_event(event, before) && event.time_ms >= before.time_ms;
}

// One usage line of the log, or none: what parse_usage_lines keeps.
std::optional<CodexUsageLine> usage_line_of(const JsonLine& json, RequestKeys& keys, std::size_t index,
                                            CodexUsageFile& file) {
    if (json.text(json.root(), "type") == "session_meta") {
        read_session(json, file);
        return std::nullopt;
    }
    const auto [usage, running, event] = usage_of(json);
    std::optional<std::uint64_t> event_time;
    if (event != JsonLine::kNone) {
        event_time = time_of(json);
        if (auto limits = rate_limits_in(json, event)) {
            limits->time_ms = event_time;
            file.rates.take(std::move(*limits));
            file.rates_moved = true;
        }
    }
    if (usage == JsonLine::kNone) return std::nullopt;
    const auto line = json.root();
    CodexUsageLine usage_line;
    const std::uint64_t input = json.count(usage, "input_tokens");
    usage_line.cached = json.count(usage, "cached_input_tokens");
    usage_line.uncached = input > usage_line.cached ? input - usage_line.cached : 0;
    usage_line.output = json.count(usage, "output_tokens");
    usage_line.total = std::max(json.count(usage, "total_tokens"), saturating_add(input, usage_line.output));
    if (usage_line.total == 0) return std::nullopt;
    if (json.text(line, "type") == "token_usage_record") {
        usage_line.key = keys.index_of(json.text(json.find(line, "payload"), "response_id"), index);
        return usage_line;
    }
    usage_line.running = running_fingerprint(json, running);
    usage_line.time_ms = event_time.value_or(0);
    file.events.add(usage_line, std::max(json.count(running, "total_tokens"),
                                         saturating_add(json.count(running, "input_tokens"),
                                                        json.count(running, "output_tokens"))));
    return usage_line;
}

}  // namespace

std::optional<CodexRateLimits> codex_rate_limits_of(const JsonLine& json) {
    const auto event = usage_of(json).event;
    if (event == JsonLine::kNone) return std::nullopt;
    auto limits = rate_limits_in(json, event);
    if (limits) limits->time_ms = time_of(json);
    return limits;
}

void CodexRateFacts::take(CodexRateLimits limits) {
    const std::uint64_t at = ++lines;
    if (!limits.time_ms) {
        undated = std::move(limits);
        undated_line = at;
    } else if (!dated || *limits.time_ms >= *dated->time_ms) {
        dated = std::move(limits);
        dated_line = at;
    }
}

void CodexEventSequence::add(const CodexUsageLine& event, std::uint64_t running_total) {
    if (event.running != kNoRunningTotal) {
        if (!(any && codex_event_repeats(event, last)) && running_total <= highest) climbs = false;
        highest = std::max(highest, running_total);
    }
    last = event;
    any = true;
}

CodexUsageFile parse_codex_usage_file(const fs::path& path, const CodexUsageFile* previous, std::uint64_t slice,
                                      const ParseProgress<CodexUsageFile>& progress) {
    return parse_usage_lines(path, previous, slice, &may_hold_usage, &usage_line_of, progress);
}

CodexUsageFile parse_codex_usage_file(const fs::path& path, const CodexUsageFile* previous,
                                      const ParseProgress<CodexUsageFile>& progress) {
    return parse_codex_usage_file(path, previous, kLogSliceBytes, progress);
}

CodexLogCache& shared_codex_log_cache() {
    // Never destroyed: see ParsedLogCache.
    static auto* cache = new CodexLogCache(&parse_codex_usage_file, kCacheBound);
    return *cache;
}

namespace {

// The rollouts of both folders: those modified in the window, and every rollout by the session
// id that ends its name ("rollout-<time>-<id>.jsonl"), where forks look for their parents.
struct Rollouts {
    std::vector<fs::path> recent;
    std::unordered_map<std::string, fs::path> by_id;
    bool cut_short = false;  // a folder held more entries than a walk lists
};

Rollouts find_rollouts(const fs::path& dir, std::uint64_t since_ms) {
    static constexpr std::size_t kIdChars = 36;
    Rollouts found;
    for (const char* folder : {"sessions", "archived_sessions"}) {
        const bool whole =
            common::walk_tree(dir / folder, {.max_depth = kUsageSearchDepth}, [&](const fs::directory_entry& entry) {
                const auto& path = entry.path();
                if (path.extension() != ".jsonl") return;
                const std::string stem = path.stem().string();
                if (stem.size() > kIdChars) found.by_id.try_emplace(stem.substr(stem.size() - kIdChars), path);
                auto stamp = file_stamp(path);
                if ((stamp ? stamp->modified_ms : 0) >= since_ms) found.recent.push_back(path);
            });
        found.cut_short = found.cut_short || !whole;
    }
    return found;
}

// Adds to `files` the rollouts of the sessions the forks among them came from, where found and
// not listed yet: each fork's copy is told from its parent's rollout.
void add_parents(CodexLogCache& cache, const UsageWindow& window, std::vector<fs::path>& files, const Rollouts& found) {
    const auto loaded = cache.parsed(files, window.wait_until);
    std::unordered_set<std::string_view> sessions;
    for (const auto& file : loaded.files) sessions.insert(file->session_id);
    std::unordered_set<std::string> added;
    for (const auto& file : loaded.files) {
        if (file->forked_from.empty() || sessions.contains(file->forked_from)) continue;
        auto it = found.by_id.find(file->forked_from);
        if (it != found.by_id.end() && added.insert(it->second.native()).second) files.push_back(it->second);
    }
}

// How many of a fork's first lines are its copy of the parent's history: its events, in order,
// as the parent's rollout holds them from before the fork began (what the parent wrote after
// that, however alike, is not in the copy). An event written again unchanged (Codex repeats
// one as its rate limits refresh) is the same point on either side. Not `settled` while what
// has been read of the parent's rollout ends inside the copy: the copy may go on from there.
struct Copy {
    std::size_t lines = 0;
    bool settled = true;
};
Copy copied_from(const CodexUsageFile& fork, const CodexUsageFile& parent, bool parent_whole) {
    auto theirs = parent.lines.begin();
    const CodexUsageLine* last = nullptr;  // the copy's latest event
    bool past_fork = false;                // the parent's events from the fork's start on were reached
    auto next_copy = [&] {
        while (theirs != parent.lines.end() &&
               (theirs->key != kCodexEvent || (last != nullptr && same_codex_event(*theirs, *last))))
            ++theirs;
        if (theirs != parent.lines.end() && fork.started_ms != 0 && theirs->time_ms > fork.started_ms) {
            theirs = parent.lines.end();
            past_fork = true;
        }
    };
    Copy copy;
    for (std::size_t i = 0; i < fork.lines.size(); ++i) {
        const CodexUsageLine& line = fork.lines[i];
        if (line.key != kCodexEvent) continue;
        if (last == nullptr || !same_codex_event(line, *last)) {
            next_copy();
            if (theirs == parent.lines.end()) {
                copy.settled = parent_whole || past_fork;
                break;
            }
            if (!same_codex_event(*theirs, line)) break;
            last = &*theirs;
            ++theirs;
        }
        copy.lines = i + 1;
    }
    return copy;
}

// The same where the parent's rollout is gone: the fork's first lines written in one go with it,
// as the lines' own times tell (each within kCopyPauseMs of the one before).
std::size_t copied_at_start(const CodexUsageFile& fork) {
    std::uint64_t last = fork.started_ms;
    std::size_t copied = 0;
    for (const CodexUsageLine& line : fork.lines) {
        if (line.time_ms > last + kCopyPauseMs) break;
        last = std::max(last, line.time_ms);
        ++copied;
    }
    return copied;
}

}  // namespace

// Codex repeats itself. It writes a token-count event again when only its rate limits changed
// (the running total stands still), a resumed session's rollout carries the earlier events, and
// a fork's rollout begins with a copy of its parent's history, with new times. A running total
// is a point in one session's history, and every copy of that point shows the same total: so
// each total counts once within the session (all its rollouts), at the earliest time it was
// written. Unrelated sessions may well reach equal totals (two scripted runs of one prompt), as
// may sibling forks, each going on from the same copy: they count apart. A fork's copy counts
// not, and a total of the copy that the fork writes again (Codex repeats the last one as a new
// turn begins) is no new work either. A total that drops (a compacted session) is a new point
// and counts. Events without a running total count one by one, and response records once per
// response id over all rollouts.
ToolUsageReading read_codex_usage(const fs::path& home, const UsageWindow& window, CodexLogCache& cache) {
    const auto dir = codex_home(home);
    const Rollouts found = dir ? find_rollouts(*dir, window.since_ms) : Rollouts{};
    std::vector<fs::path> files = found.recent;
    const std::size_t recent = files.size();  // those after are parents, read for their history only
    add_parents(cache, window, files, found);

    auto count_turns = [&](ToolUsageReading& reading, const CodexLogCache::Loaded& loaded) {
        const auto& parsed = loaded.files;
        std::unordered_map<std::string_view, std::size_t> by_session;
        for (std::size_t i = 0; i < parsed.size(); ++i)
            if (!parsed[i]->session_id.empty()) by_session.try_emplace(parsed[i]->session_id, i);
        // How many of a fork's first lines are its parent's, or none while that cannot be told
        // yet: its parent's rollout is there but not read far enough.
        auto copy_of = [&](const CodexUsageFile& fork) -> std::optional<std::size_t> {
            if (auto parent = by_session.find(fork.forked_from); parent != by_session.end()) {
                const Copy copy = copied_from(fork, *parsed[parent->second], loaded.whole[parent->second]);
                return copy.settled ? std::optional(copy.lines) : std::nullopt;
            }
            // A parent's rollout read whole that names another session tells nothing either.
            if (auto rollout = found.by_id.find(fork.forked_from); rollout != found.by_id.end()) {
                auto at = std::find(files.begin(), files.end(), rollout->second);
                if (at == files.end() || !loaded.whole[at - files.begin()]) return std::nullopt;
            }
            return copied_at_start(fork);
        };

        struct Point {
            std::uint64_t time_ms = 0;  // 0: not spent in any window (a parent's, copied)
            const CodexUsageLine* line = nullptr;
        };
        std::unordered_map<std::string_view, TurnRecord> responses;
        std::unordered_map<std::string_view, std::unordered_map<std::uint64_t, Point>> points;  // by session
        auto count_event = [&](const CodexUsageLine& line) {
            TurnRecord event;
            event.add(line);
            count_record(reading, event);
        };
        std::unordered_map<std::string_view, std::size_t> rollouts;  // of each session among the recent
        for (std::size_t i = 0; i < recent; ++i) ++rollouts[parsed[i]->session_id];
        for (std::size_t i = 0; i < recent; ++i) {
            const CodexUsageFile& file = *parsed[i];
            std::size_t copied = 0;
            if (!file.forked_from.empty()) {
                const auto copy = copy_of(file);
                // Until the copy's end is known, the fork's work after it is not counted either:
                // a figure read so far stays at or below the day's.
                if (!copy) reading.usage.reading = true;
                copied = copy.value_or(file.lines.size());
            }
            const CodexUsageLine* previous = nullptr;  // the rollout's event before
            // A rollout with response records in the window counts them, and its events not.
            const bool by_records = std::any_of(file.lines.begin(), file.lines.end(), [&](const CodexUsageLine& line) {
                return line.key != kCodexEvent && window.holds(line.time_ms);
            });
            // A session's only rollout whose running totals only climb holds each point once:
            // its events count where they stand, without a map of the session's points, which
            // for a long session is most of a reading's time and memory.
            const bool climbs = !by_records && file.events.climbs && rollouts[file.session_id] == 1;
            auto* session = climbs ? nullptr : &points[file.session_id];  // no session: the one nameless
            if (session != nullptr) session->reserve(session->size() + file.lines.size() / 2);
            for (std::size_t k = 0; k < file.lines.size(); ++k) {
                const CodexUsageLine& line = file.lines[k];
                if ((line.key != kCodexEvent) != by_records) continue;
                if (by_records) {
                    if (in_window(window, line.time_ms, reading)) responses[file.keys[line.key]].add(line);
                    continue;
                }
                const CodexUsageLine* before = std::exchange(previous, &line);
                if (before != nullptr && codex_event_repeats(line, *before)) {
                    // Written again unchanged, later: the point of the event before.
                } else if (k < copied) {
                    if (line.running != kNoRunningTotal && session != nullptr)
                        (*session)[line.running] = Point{0, &line};
                } else if (line.running == kNoRunningTotal || session == nullptr) {
                    if (in_window(window, line.time_ms, reading)) count_event(line);
                } else if (line.time_ms > window.until_ms) {
                    reading.later_lines = true;
                } else {
                    auto [at, added] = session->try_emplace(line.running, Point{line.time_ms, &line});
                    if (!added && line.time_ms < at->second.time_ms) at->second = Point{line.time_ms, &line};
                }
            }
        }
        for (const auto& [key, record] : responses) count_record(reading, record);
        for (const auto& [session, totals] : points)
            for (const auto& [running, point] : totals)
                if (point.time_ms >= window.since_ms) count_event(*point.line);
        reading.usage.partial = reading.usage.partial || found.cut_short;
    };
    return read_usage_files(cache, std::span<const fs::path>(files), window, kCodex.id, kCodex.name, count_turns);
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
    read_tail_lines(
        text, kTailLines, [&] { return out.complete(); },
        [&](const json& line) {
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

// A rise of the app's unread count, once the first scan recorded it, is a new reply.
void note_new_replies(const fs::path& state_file, const ScanContext& scan, CodexStatusCache& cache) {
    auto stamp = file_stamp(state_file);
    if (!stamp || stamp == cache.state_stamp) return;
    cache.state_stamp = stamp;  // first, so a file that fails is read again only once changed
    if (auto count = unread_count(state_file)) {
        if (scan.primed && *count > cache.unread_count) {
            cache.finished_ms = scan.now;
            cache.detail = kNewReply;
        }
        cache.unread_count = *count;
    }
}

}  // namespace

AiToolStatus read_codex_status(const ScanContext& scan, CodexStatusCache& cache) {
    AiToolStatus status = new_ai_tool_status(kCodex);
    const auto dir = codex_home(scan.home);
    status.installed = dir.has_value();

    if (dir) note_new_replies(*dir / ".codex-global-state.json", scan, cache);

    auto finished = [](const std::string& running) {
        return labelled_detail(DetailLabel::finished,
                               running.starts_with(kRunning) ? running.substr(kRunning.size()) : "");
    };
    std::vector<fs::path> sessions;
    if (dir) sessions.push_back(*dir / "sessions");
    const auto look = look_at_newest_transcript(cache, scan, sessions, kStatusSearchDepth, finished);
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
