#include "ai_monitor/readers/deepseek_status.hpp"

#include <algorithm>
#include <system_error>

#include "ai_monitor/readers/tool_paths.hpp"
#include "ai_monitor/tool_profiles.hpp"
#include "ai_monitor/tool_text.hpp"
#include "ai_monitor/usage/json_lookup.hpp"
#include "common/files.hpp"
#include "common/json.hpp"

namespace mizzlet::ai_monitor {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::size_t kSummaryLimit = 44;
constexpr std::size_t kPrimedStates = 16;
constexpr std::size_t kLogDepth = 3;
// A log written less than this long ago means an answer is being written.
constexpr std::uint64_t kFreshLogMs = 7'001;

std::string summarized(std::string_view text) { return summarize_text(text, kSummaryLimit); }

std::string summarized_at(const json& value, std::string_view pointer) {
    auto text = json_string_at(value, pointer);
    return text ? summarized(*text) : std::string();
}

std::string lossy_name(const fs::path& name) { return to_utf8_lossy(name.string()); }

bool is_plain_file(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.symlink_status(ec).type() == fs::file_type::regular;
}

void walk_logs(const fs::path& folder, std::size_t depth, std::optional<DshFile>& newest) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        const auto type = it->symlink_status(type_ec).type();
        if (type == fs::file_type::directory) {
            if (depth < kLogDepth) walk_logs(it->path(), depth + 1, newest);
            continue;
        }
        if (type != fs::file_type::regular) continue;
        const std::string name = it->path().filename().string();
        if (!name.starts_with("session") || !(name.ends_with(".jsonl") || name.ends_with(".jsonl.zstd"))) continue;
        auto stamp = file_stamp(it->path());
        if (!stamp || (newest && stamp->modified_ms <= newest->stamp.modified_ms)) continue;
        newest = DshFile{it->path(), *stamp, lossy_name(it->path().parent_path().filename())};
    }
}

// The state file of a session named by a log's folder. That name comes from the tool's tree:
// only a plain file name is taken, so the path stays inside the state folder.
std::optional<DshFile> session_state_file(const fs::path& state_dir, const std::string& session) {
    if (session.empty() || session == "." || session == ".." ||
        session.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
        return std::nullopt;
    const fs::path path = state_dir / (session + ".json");
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() != fs::file_type::regular) return std::nullopt;
    auto stamp = file_stamp(path);
    if (!stamp) return std::nullopt;
    return DshFile{path, *stamp, session};
}

std::string question_of(const json* active) {
    if (active == nullptr || !active->is_array() || active->empty()) return {};
    const json& first = active->front();
    if (first.is_string()) return summarized(first.get<std::string>());
    if (first.is_object())
        for (const char* key : {"question", "prompt", "title", "text"})
            if (auto it = first.find(key); it != first.end() && it->is_string())
                return summarized(it->get<std::string>());
    return {};
}

std::string first_of(const std::string& a, const std::string& b) { return a.empty() ? b : a; }

std::string working_detail(const DshSessionState& state) {
    const DetailLabel label = state.pending_calls ? DetailLabel::executing : DetailLabel::running;
    return labelled_detail(label, first_of(state.prompt, state.title));
}

std::string replying_detail(const std::optional<DshSessionState>& state) {
    return labelled_detail(DetailLabel::running, state ? first_of(state->prompt, state->title) : std::string());
}

std::string finished_detail(const std::optional<DshSessionState>& state) {
    return labelled_detail(DetailLabel::finished, state ? first_of(state->response, state->title) : std::string());
}

std::string waiting_detail(const DshSessionState& state) {
    return labelled_detail(DetailLabel::confirm, first_of(state.question, state.title));
}

bool changed(const std::optional<DshFile>& now_seen, const std::optional<fs::path>& path, const FileStamp& stamp) {
    return now_seen && (!path || *path != now_seen->path || stamp != now_seen->stamp);
}

struct Folders {
    fs::path states;
    fs::path logs;
};

// The first scan: work under way is shown, nothing that already waited or finished.
AiToolStatus first_scan(const ScanContext& scan, DshCache& cache, const Folders& folders, AiToolStatus status) {
    const auto files = newest_json_files(folders.states, kPrimedStates);
    std::optional<DshSessionState> current;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto state = read_dsh_session_state(files[i].path);
        if (!state) continue;
        cache.turns_by_session[files[i].session_id] = {state->last_turn, state->boundary_seq};
        if (i == 0) current = std::move(state);
    }
    if (!files.empty()) {
        cache.state_path = files[0].path;
        cache.state_stamp = files[0].stamp;
    }
    const auto log = find_newest_session_log(folders.logs);
    if (log) {
        cache.log_path = log->path;
        cache.log_stamp = log->stamp;
    }

    if (current && current->busy && age_ms(scan.now, files[0].stamp.modified_ms) <= kWorkingCarryMs) {
        cache.spell.start(working_detail(*current), files[0].stamp.modified_ms, false);
    } else if (log && age_ms(scan.now, log->stamp.modified_ms) <= kReplyingCarryMs) {
        const auto file = session_state_file(folders.states, log->session_id);
        const auto state = file ? read_dsh_session_state(file->path) : std::nullopt;
        const bool turn_over =
            state && file->stamp.modified_ms >= log->stamp.modified_ms && state->ended && !state->busy;
        if (!turn_over) cache.spell.start(replying_detail(state), log->stamp.modified_ms, true);
    }
    if (cache.spell.working) set_working(status, cache.spell.working_detail, cache.spell.working_since_ms);
    return status;
}

// A changed side produced a state to judge.
void judge_state(const ScanContext& scan, DshCache& cache, const DshFile& chosen, const DshSessionState& state,
                 bool log_fresh, std::uint64_t log_time) {
    auto known = cache.turns_by_session.find(chosen.session_id);
    const bool seen = known != cache.turns_by_session.end();
    const auto stored = seen ? known->second : std::pair<std::uint64_t, std::uint64_t>{};
    if (!chosen.session_id.empty()) cache.turns_by_session[chosen.session_id] = {state.last_turn, state.boundary_seq};
    const bool current = chosen.stamp.modified_ms >= log_time;

    if (state.waiting) {
        cache.spell.raise(waiting_detail(state), scan.now, true);
    } else if (state.busy) {
        cache.spell.start(working_detail(state), scan.now, false);
    } else if (log_fresh && !(current && state.ended)) {
        cache.spell.start(replying_detail(state), scan.now, true);
    } else {
        const bool advanced = seen ? state.last_turn > stored.first : state.ended;
        const bool closed_again = state.ended && !state.response.empty() && seen && state.last_turn == stored.first &&
                                  state.boundary_seq > stored.second;
        const bool finished = (state.last_turn != 0 && (advanced || closed_again)) || cache.spell.working;
        if (finished) cache.spell.raise(finished_detail(state), scan.now, false);
    }
}

}  // namespace

std::vector<DshFile> newest_json_files(const fs::path& folder, std::size_t limit) {
    std::vector<DshFile> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (it->path().extension() != ".json" || !is_plain_file(*it)) continue;
        auto stamp = file_stamp(it->path());
        if (!stamp) continue;
        files.push_back(DshFile{it->path(), *stamp, lossy_name(it->path().stem())});
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const DshFile& a, const DshFile& b) { return a.stamp.modified_ms > b.stamp.modified_ms; });
    if (files.size() > limit) files.resize(limit);
    return files;
}

std::optional<DshFile> find_newest_session_log(const fs::path& folder) {
    std::optional<DshFile> newest;
    walk_logs(folder, 0, newest);
    return newest;
}

std::optional<DshSessionState> read_dsh_session_state(const fs::path& path) {
    auto text = common::read_file(path, kDshMaxStateBytes);
    if (!text) return std::nullopt;
    auto root = common::parse_json_strict(*text);  // bounded nesting: the file is outside input
    if (!root) return std::nullopt;
    const json* rows = json_at(*root, "/record/rows");
    if (rows == nullptr || rows->is_null()) return std::nullopt;

    DshSessionState state;
    const json* active = json_at(*rows, "/userQuestions/val/questions/active");
    state.question = question_of(active);
    state.title = summarized_at(*rows, "/title/val");
    if (const json* turns = json_at(*rows, "/turnOutline/val/turns");
        turns != nullptr && turns->is_array() && !turns->empty() && turns->back().is_object()) {
        state.prompt = summarized_at(turns->back(), "/prompt");
        state.response = summarized_at(turns->back(), "/response");
    }
    state.last_turn = json_count_at(*rows, "/turnBoundary/val/lastTurn")
                          .value_or(json_count_at(*rows, "/sessionStats/val/turns").value_or(0));
    state.boundary_seq = json_count_at(*rows, "/turnBoundary/seq").value_or(0);
    state.waiting = json_true_at(*rows, "/approvalState/val/waiting") ||
                    json_nonempty(json_at(*rows, "/approvalState/val/pending")) ||
                    json_nonempty(json_at(*rows, "/approvalState/val/requests")) ||
                    (active != nullptr && active->is_array() && !active->empty());
    const json* calls = json_at(*rows, "/sessionStats/val/pendingCalls");
    state.pending_calls = calls != nullptr && calls->is_object() && !calls->empty();
    state.busy = !state.waiting && (json_set_at(*rows, "/turnBoundary/val/openTurnStartSeq") ||
                                    json_true_at(*rows, "/approvalState/val/turnOpen") ||
                                    json_set_at(*rows, "/sessionStats/val/openStep") || state.pending_calls);
    state.ended = json_string_at(*rows, "/turnBoundary/val/lastStepBoundary/kind") == "end";
    return state;
}

AiToolStatus read_deepseek_harness_status(const ScanContext& scan, DshCache& cache) {
    const fs::path home = dsh_home(scan.home);
    const Folders folders{home / "storages" / "session_projcache" / "sessions", home / "sessions"};
    AiToolStatus status = new_ai_tool_status(kDsh);
    status.installed = dsh_installed(home);
    if (holds_dsh_config(home)) return status;  // the distributed shell's folder: nothing of ours to read
    if (!scan.primed) return first_scan(scan, cache, folders, std::move(status));

    const auto files = newest_json_files(folders.states, 1);
    const std::optional<DshFile> newest = files.empty() ? std::nullopt : std::optional<DshFile>(files[0]);
    const auto log = find_newest_session_log(folders.logs);
    const bool state_changed = changed(newest, cache.state_path, cache.state_stamp);
    const bool log_changed = changed(log, cache.log_path, cache.log_stamp);

    if (!state_changed && !log_changed) {
        // A spell that is over: an answer that was being written has now been written.
        if (cache.spell.lapse(scan.now)) {
            std::optional<fs::path> source = cache.state_path;
            if (cache.log_path)
                if (auto file =
                        session_state_file(folders.states, lossy_name(cache.log_path->parent_path().filename())))
                    source = file->path;
            const auto state = source ? read_dsh_session_state(*source) : std::nullopt;
            cache.spell.pending_attention = PendingAttention{finished_detail(state), scan.now, false};
        }
        return cache.spell.status(scan, std::move(status));
    }

    if (newest) {
        cache.state_path = newest->path;
        cache.state_stamp = newest->stamp;
    }
    if (log) {
        cache.log_path = log->path;
        cache.log_stamp = log->stamp;
    }

    std::optional<DshFile> chosen;
    if (state_changed) chosen = newest;
    if (log_changed) {
        // The log's own session tells more when the newest state file is older than the log.
        auto file = session_state_file(folders.states, log->session_id);
        if (!chosen || (file && chosen->stamp.modified_ms < log->stamp.modified_ms)) chosen = file;
    }
    const auto state = chosen ? read_dsh_session_state(chosen->path) : std::nullopt;
    const std::uint64_t log_time = log ? log->stamp.modified_ms : 0;
    const bool log_fresh = log_changed && age_ms(scan.now, log_time) < kFreshLogMs;

    if (state) judge_state(scan, cache, *chosen, *state, log_fresh, log_time);
    else if (log_fresh) cache.spell.start(replying_detail(std::nullopt), scan.now, true);
    return cache.spell.status(scan, std::move(status));
}

void acknowledge_deepseek_harness_status(DshCache& cache) { cache.spell.pending_attention.reset(); }

}  // namespace mizzlet::ai_monitor
