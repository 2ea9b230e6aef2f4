#include "ai_monitor/readers/brain_transcripts.hpp"

#include <optional>
#include <system_error>
#include <unordered_map>

#include "ai_monitor/readers/file_probe.hpp"
#include "ai_monitor/readers/tool_paths.hpp"
#include "ai_monitor/tool_profiles.hpp"
#include "ai_monitor/usage/json_line.hpp"
#include "ai_monitor/usage/log_helpers.hpp"
#include "ai_monitor/usage/log_lines.hpp"
#include "ai_monitor/usage/token_logs.hpp"
#include "common/text.hpp"

namespace mizzlet::ai_monitor {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTranscriptCacheBound = std::size_t(16) << 20;

fs::path transcript_of(const fs::path& conversation) {
    return conversation / ".system_generated" / "logs" / "transcript.jsonl";
}

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Each of Orca's data folders keeps its sessions in "agy-sessions".
std::vector<fs::path> orca_session_folders(const fs::path& home) {
    std::vector<fs::path> folders = orca_data_dirs(home);
    for (auto& folder : folders) folder /= "agy-sessions";
    return folders;
}

// Each sub-folder of `root` in listing order, with its name as text; unreadable entries and
// empty names are passed over.
template <typename Visit>
void for_each_conversation(const fs::path& root, Visit visit) {
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        std::error_code type_ec;
        if (!it->is_directory(type_ec)) continue;
        std::string name = common::to_utf8_lossy(it->path().filename().native());
        if (!name.empty()) visit(it->path(), name);
    }
}

bool may_hold_tokens(std::string_view raw, const TranscriptUsageFile&) {
    return contains(raw, R"("input_tokens")") || contains(raw, R"("output_tokens")");
}

void read_planner_line(const JsonLine& json, std::size_t, TranscriptUsageFile& file) {
    const auto line = json.root();
    if (json.text(line, "type") != "PLANNER_RESPONSE") return;
    PlannerLine planner;
    if (auto created = json.text(line, "created_at")) planner.time_ms = parse_iso8601_ms(*created).value_or(0);
    planner.input = json.count(line, "input_tokens");
    planner.cache = json.count(line, "cache_read_tokens");
    planner.output = json.count(line, "output_tokens");
    planner.total = saturating_add(saturating_add(planner.input, planner.cache), planner.output);
    if (planner.total != 0) file.lines.push_back(planner);
}

}  // namespace

std::vector<fs::path> orca_session_roots(const fs::path& home) {
    std::vector<fs::path> roots;
    for (const auto& folder : orca_session_folders(home)) {
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) continue;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            fs::path brain = it->path() / "brain";
            if (is_folder(brain)) roots.push_back(std::move(brain));
        }
    }
    return roots;
}

std::set<std::string> orca_conversation_ids(const fs::path& home) {
    std::set<std::string> ids;
    for (const auto& root : orca_session_roots(home))
        for_each_conversation(root, [&](const fs::path&, const std::string& name) { ids.insert(name); });
    return ids;
}

TranscriptUsageFile parse_transcript_usage_file(const fs::path& path, const TranscriptUsageFile* previous,
                                                const ParseProgress<TranscriptUsageFile>& progress) {
    return parse_log_lines(path, previous, kLogSliceBytes, &may_hold_tokens, &read_planner_line, progress);
}

TranscriptLogCache& shared_transcript_log_cache() {
    // Never destroyed: see ParsedLogCache.
    static auto* cache = new TranscriptLogCache(&parse_transcript_usage_file, kTranscriptCacheBound);
    return *cache;
}

ToolUsageReading read_brain_transcripts(std::string_view id, std::string_view name, const std::vector<fs::path>& roots,
                                        const UsageWindow& window, const std::set<std::string>* skip,
                                        TranscriptLogCache& cache) {
    std::set<std::string> conversations;
    struct Pick {
        fs::path transcript;
        FileStamp stamp;
    };
    std::vector<Pick> picks;  // in the order conversations were first found
    std::unordered_map<std::string, std::size_t> pick_of;
    for (const auto& root : roots) {
        for_each_conversation(root, [&](const fs::path& folder, const std::string& conversation) {
            conversations.insert(conversation);
            if (skip != nullptr && skip->contains(conversation)) return;
            fs::path transcript = transcript_of(folder);
            std::error_code ec;
            if (!fs::is_regular_file(transcript, ec)) return;
            auto stamp = file_stamp(transcript);
            if (!stamp || stamp->modified_ms < window.since_ms) return;
            auto [at, added] = pick_of.try_emplace(conversation, picks.size());
            if (added) {
                picks.push_back(Pick{std::move(transcript), *stamp});
                return;
            }
            Pick& same = picks[at->second];
            if (stamp->modified_ms > same.stamp.modified_ms ||
                (stamp->modified_ms == same.stamp.modified_ms && stamp->size > same.stamp.size))
                same = Pick{std::move(transcript), *stamp};
        });
    }

    std::vector<fs::path> files;
    files.reserve(picks.size());
    for (auto& pick : picks) files.push_back(std::move(pick.transcript));
    ToolUsageReading reading = cache.read(files, window, [&](const TranscriptLogCache::Loaded& loaded) {
        ToolUsageReading folded;
        folded.list_turns = window.list_turns;
        for (const auto& file : loaded.files) {
            for (const auto& line : file->lines) {
                if (!in_window(window, line.time_ms, folded)) continue;
                if (folded.list_turns) folded.turns.push_back(TokenTurn{line.time_ms, line.total, line.output, 0});
                ++folded.usage.turns;
                folded.usage.input_tokens = saturating_add(folded.usage.input_tokens, line.input);
                folded.usage.cache_tokens = saturating_add(folded.usage.cache_tokens, line.cache);
                folded.usage.output_tokens = saturating_add(folded.usage.output_tokens, line.output);
                folded.usage.total_tokens = saturating_add(folded.usage.total_tokens, line.total);
            }
        }
        return folded;
    });
    // Set here, not in the fold: Orca and Antigravity share the cache, and with no transcript
    // at all their readings are the same.
    reading.usage.id = id;
    reading.usage.name = name;
    reading.conversations = std::move(conversations);
    return reading;
}

ToolUsageReading read_orca_usage(const fs::path& home, const UsageWindow& window, TranscriptLogCache& cache) {
    return read_brain_transcripts(kOrca.id, kOrca.name, orca_session_roots(home), window, nullptr, cache);
}

ToolUsageReading read_antigravity_usage(const fs::path& home, const UsageWindow& window,
                                        const std::set<std::string>* skip, TranscriptLogCache& cache) {
    const fs::path gemini = home / ".gemini";
    ToolUsageReading reading = read_brain_transcripts(
        kAntigravity.id, kAntigravity.name, {gemini / "antigravity" / "brain", gemini / "antigravity-cli" / "brain"},
        window, skip, cache);
    reading.conversations.clear();  // only Orca's seen set has a use
    return reading;
}

}  // namespace mizzlet::ai_monitor
