#include "ai_monitor/readers/doubao_status.hpp"

#include <limits>
#include <system_error>

#include "ai_monitor/readers/tool_paths.hpp"
#include "ai_monitor/tool_profiles.hpp"
#include "ai_monitor/usage/log_helpers.hpp"
#include "common/text.hpp"

namespace mizzlet::ai_monitor {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWaitingForUser = "等待交互确认";
constexpr std::string_view kNewReply = "有新回复";
constexpr std::string_view kTaskRunning = "任务执行中…";
constexpr std::string_view kAgentRunning = "Agent 执行中…";
constexpr std::string_view kReplying = "回复中…";
constexpr std::string_view kProcessing = "处理中…";

// Housekeeping calls of the agent runtime, made whether or not the agent does any work.
constexpr std::string_view kIdleMethods[] = {"local_runtime:is_supported", "local_runtime:env:ensure_prepared",
                                             "local_runtime:env:query_prepare", "local_runtime:env:get_shell_type",
                                             "local_runtime:env:set_shell_type"};

struct DataFiles {
    std::vector<fs::path> chat;
    std::optional<fs::path> frontend_log;
    std::optional<fs::path> agent_log;
};

std::vector<fs::directory_entry> entries_of(const fs::path& folder) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(*it);
    return entries;
}

fs::file_type own_type(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.symlink_status(ec).type();
}

void gather_chat_files(const fs::path& data_dir, std::vector<fs::path>& chat) {
    for (const auto& entry : entries_of(data_dir / "sdk_storage")) {
        const std::string name = entry.path().filename().string();
        if (own_type(entry) != fs::file_type::directory || name == "log" || name == "settings") continue;
        for (const char* file : {"im.db", "im.db-wal", "messages.db", "messages.db-wal"})
            if (path_exists(entry.path() / file)) chat.push_back(entry.path() / file);
    }
    for (const auto& store : entries_of(data_dir / "Default" / "IndexedDB")) {
        const std::string name = store.path().filename().string();
        if (name.find("chat") == std::string::npos || !name.ends_with(".indexeddb.leveldb")) continue;
        for (const auto& entry : entries_of(store.path()))
            if (entry.path().filename().string().ends_with(".log")) chat.push_back(entry.path());
    }
}

DataFiles gather(const std::vector<fs::path>& data_dirs) {
    DataFiles files;
    for (const auto& dir : data_dirs) {
        gather_chat_files(dir, files.chat);
        if (!files.frontend_log) files.frontend_log = newest_doubao_log(dir / "sdk_storage" / "log", "saman_frontend_");
        if (!files.agent_log)
            files.agent_log = newest_doubao_log(dir / "sdk_storage" / "log" / "agent_infra", "agent_infra_");
    }
    return files;
}

FileStamp stamp_or_zero(const std::optional<fs::path>& path) {
    if (!path) return {};
    return file_stamp(*path).value_or(FileStamp{});
}

// The decimal digits right after the key's first occurrence; none without a digit or on overflow.
std::optional<std::uint64_t> number_after(std::string_view line, std::string_view key) {
    const auto at = line.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t pos = at + key.size();
    if (pos >= line.size() || line[pos] < '0' || line[pos] > '9') return std::nullopt;
    std::uint64_t value = 0;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    for (; pos < line.size() && line[pos] >= '0' && line[pos] <= '9'; ++pos) {
        const auto digit = static_cast<std::uint64_t>(line[pos] - '0');
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Calls fn for each line of the text, split at line feeds.
template <typename Fn>
void for_each_line(std::string_view text, Fn&& fn) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        fn(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

void open_spell(DoubaoCache& cache, std::string_view detail, std::uint64_t now) {
    cache.working = true;
    cache.working_since_ms = now;
    cache.working_detail = detail;
    cache.pending_attention.reset();
}

void close_spell(DoubaoCache& cache) {
    cache.working = false;
    cache.working_detail.clear();
}

void read_frontend(DoubaoCache& cache, const fs::path& log, std::uint64_t now) {
    auto tail = read_file_tail(log, kDoubaoFrontendTailBytes);
    if (!tail) return;
    const auto signs = parse_doubao_frontend_log(*tail);
    if (signs.badge_total) {
        if (cache.counts_known) {
            if (signs.interaction_count > cache.interaction_count) {
                close_spell(cache);
                cache.pending_attention = PendingAttention{std::string(kWaitingForUser), now, true};
            } else if (*signs.badge_total > cache.badge_total) {
                close_spell(cache);
                cache.pending_attention = PendingAttention{std::string(kNewReply), now, false};
            } else if (*signs.badge_total == 0 && signs.interaction_count == 0 &&
                       (cache.badge_total != 0 || cache.interaction_count != 0)) {
                // Everything was read in the app itself.
                cache.pending_attention.reset();
            }
        }
        cache.counts_known = true;
        cache.badge_total = *signs.badge_total;
        cache.interaction_count = signs.interaction_count;
    }
    if (signs.task_visible) open_spell(cache, kTaskRunning, now);
}

}  // namespace

DoubaoFrontendSigns parse_doubao_frontend_log(std::string_view tail) {
    DoubaoFrontendSigns signs;
    for_each_line(tail, [&](std::string_view raw) {
        // The front end often logs its JSON as an escaped string.
        std::string line;
        if (raw.find("\\\"") != std::string_view::npos) {
            line.reserve(raw.size());
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '"') continue;
                line += raw[i];
            }
        } else {
            line = raw;
        }
        if (line.find("\"app_icon_badge_total_changed\"") != std::string::npos) {
            auto total = number_after(line, "\"total\":");
            if (!total) total = number_after(line, "\"doubao_unread_total\":");
            signs.badge_total = total.value_or(0);
            signs.interaction_count = number_after(line, "\"interaction_count\":").value_or(0);
        }
        if (line.find("\"gui_coding_status_toast_visibility_changed\"") != std::string::npos) {
            constexpr std::string_view key = "\"task_id\":\"";
            const auto at = line.find(key);
            signs.task_visible =
                at != std::string::npos && at + key.size() < line.size() && line[at + key.size()] != '"';
        }
    });
    return signs;
}

bool doubao_agent_invoked(std::string_view tail) {
    constexpr std::string_view kInvoke = "agent_infra invoke, method=";
    bool invoked = false;
    for_each_line(tail, [&](std::string_view line) {
        if (invoked) return;
        if (line.ends_with('\r')) line.remove_suffix(1);
        const auto at = line.find(kInvoke);
        if (at == std::string_view::npos) return;
        std::string_view method = line.substr(at + kInvoke.size());
        method = method.substr(0, method.find(','));
        const std::string text = common::to_utf8_lossy(method);
        method = common::trim_unicode(text);
        if (method.empty()) return;
        for (auto idle : kIdleMethods)
            if (method == idle) return;
        invoked = true;
    });
    return invoked;
}

std::optional<fs::path> newest_doubao_log(const fs::path& folder, std::string_view prefix) {
    std::optional<fs::path> newest;
    std::uint64_t newest_ms = 0;
    for (const auto& entry : entries_of(folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(".log") || own_type(entry) != fs::file_type::regular) continue;
        auto stamp = file_stamp(entry.path());
        if (!stamp || (newest && stamp->modified_ms <= newest_ms)) continue;
        newest = entry.path();
        newest_ms = stamp->modified_ms;
    }
    return newest;
}

AiToolStatus read_doubao_status(std::string_view id, std::string_view name, const std::vector<fs::path>& data_dirs,
                                bool installed, DoubaoCache& cache, std::uint64_t dismissed_at, bool primed,
                                std::uint64_t now) {
    AiToolStatus status = new_ai_tool_status(id, name);
    status.installed = installed;
    std::vector<fs::path> existing;
    for (const auto& dir : data_dirs)
        if (path_exists(dir)) existing.push_back(dir);
    if (existing.empty()) return status;

    const DataFiles files = gather(existing);
    const FileStamp chat_stamp = files_stamp(files.chat).value_or(FileStamp{});
    const FileStamp frontend_stamp = stamp_or_zero(files.frontend_log);
    const FileStamp agent_stamp = stamp_or_zero(files.agent_log);

    if (!primed) {
        // A baseline: counters already raised at start-up are not news.
        cache.chat_stamp = chat_stamp;
        cache.frontend_log = files.frontend_log;
        cache.frontend_stamp = frontend_stamp;
        cache.agent_log = files.agent_log;
        cache.agent_stamp = agent_stamp;
        if (files.frontend_log)
            if (auto tail = read_file_tail(*files.frontend_log, kDoubaoFrontendTailBytes)) {
                const auto signs = parse_doubao_frontend_log(*tail);
                if (signs.badge_total) {
                    cache.badge_total = *signs.badge_total;
                    cache.interaction_count = signs.interaction_count;
                    cache.counts_known = true;
                }
            }
        return status;
    }

    if (cache.frontend_log != files.frontend_log || cache.frontend_stamp != frontend_stamp) {
        cache.frontend_log = files.frontend_log;
        cache.frontend_stamp = frontend_stamp;
        if (files.frontend_log) read_frontend(cache, *files.frontend_log, now);
    }
    if (cache.agent_log != files.agent_log || cache.agent_stamp != agent_stamp) {
        cache.agent_log = files.agent_log;
        cache.agent_stamp = agent_stamp;
        if (files.agent_log)
            if (auto tail = read_file_tail(*files.agent_log, kDoubaoAgentTailBytes);
                tail && doubao_agent_invoked(*tail))
                open_spell(cache, kAgentRunning, now);
    }
    // Chat activity comes last: a reply being written wins over a counter raised in the same scan.
    if (cache.chat_stamp != chat_stamp) {
        cache.chat_stamp = chat_stamp;
        if (cache.working_detail.empty()) cache.working_detail = kReplying;
        cache.working = true;
        cache.working_since_ms = now;
        cache.pending_attention.reset();
    }

    if (cache.working) {
        if (age_ms(now, cache.working_since_ms) <= kReplyingCarryMs) {
            status.state = "working";
            status.detail = cache.working_detail.empty() ? std::string(kProcessing) : cache.working_detail;
            status.updated_at = cache.working_since_ms;
            return status;
        }
        close_spell(cache);
        if (!cache.pending_attention) cache.pending_attention = PendingAttention{std::string(kNewReply), now, false};
    }
    show_pending_attention(cache.pending_attention, now, dismissed_at, status);
    return status;
}

namespace {

AiToolStatus read_app(const ScanContext& scan, DoubaoCache& cache, const ToolProfile& app) {
    const auto dirs = doubao_data_dirs(app.app_folder());
    return read_doubao_status(app.id, app.name, dirs, any_path_exists(dirs), cache, scan.dismissed_at, scan.primed,
                              scan.now);
}

}  // namespace

AiToolStatus read_doubao_app_status(const ScanContext& scan, DoubaoCache& cache) {
    return read_app(scan, cache, kDoubao);
}

AiToolStatus read_doubao_work_status(const ScanContext& scan, DoubaoCache& cache) {
    return read_app(scan, cache, kDoubaoWork);
}

void acknowledge_doubao_status(DoubaoCache& cache) { cache.pending_attention.reset(); }

}  // namespace mizzlet::ai_monitor
