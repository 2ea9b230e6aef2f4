#include "ai_monitor/readers/workbuddy_status.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

#include "ai_monitor/tool_profiles.hpp"
#include "ai_monitor/tool_text.hpp"
#include "common/sqlite_readonly.hpp"
#include "common/text.hpp"

namespace mizzlet::ai_monitor {

namespace fs = std::filesystem;

namespace {


constexpr std::size_t kTitleLimit = 44;
// The newest sessions only: what matters now is among them.
constexpr std::string_view kSessionsQuery =
    "SELECT id, coalesce(nullif(custom_title,''), title, ''), status, coalesce(unread, 0), updated_at "
    "FROM sessions WHERE deleted_at IS NULL ORDER BY updated_at DESC LIMIT 8";

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
    return std::ranges::any_of(parts, [&](std::string_view part) { return text.find(part) != std::string_view::npos; });
}

// "<word> · <title>", or the word alone when the title sums up to nothing.
std::string titled(std::string_view word, std::string_view title) {
    std::string summary = summarize_text(title, kTitleLimit);
    return summary.empty() ? std::string(word) : std::string(word) + " · " + summary;
}

std::string working_detail(const std::vector<WorkBuddySession>& sessions) {
    const std::string summary = sessions.empty() ? std::string{} : summarize_text(sessions.front().title, kTitleLimit);
    return summary.empty() ? "处理中…" : "处理中 · " + summary;
}

AiToolStatus working(AiToolStatus status, const std::vector<WorkBuddySession>& sessions, std::uint64_t at) {
    status.state = "working";
    status.detail = working_detail(sessions);
    status.updated_at = at;
    return status;
}

}  // namespace

AiToolStatus workbuddy_status_from_cache(WorkBuddyCache& cache, std::uint64_t now, std::uint64_t dismissed_at,
                                         bool was_working, AiToolStatus idle) {
    if (show_pending_attention(cache.pending_attention, now, dismissed_at, idle)) return idle;
    if (!was_working) return idle;
    if (age_ms(now, cache.last_working_ms) > kWorkingCarryMs) {
        cache.working_sessions.clear();
        return idle;
    }
    return working(std::move(idle), cache.working_sessions, cache.last_working_ms);
}

AiToolStatus read_workbuddy_status(const ScanContext& scan, WorkBuddyCache& cache) {
    const fs::path folder = scan.home / kWorkBuddy.home_folder();
    AiToolStatus idle = new_ai_tool_status(kWorkBuddy);
    idle.installed = path_exists(folder);
    const fs::path db_path = folder / "workbuddy.db";
    if (!path_exists(db_path)) return idle;

    auto previous = scan.previous_states.find(std::string(kWorkBuddy.id));
    const bool was_working = previous != scan.previous_states.end() && previous->second == "working";
    const auto from_cache = [&] {
        return workbuddy_status_from_cache(cache, scan.now, scan.dismissed_at, was_working, idle);
    };
    const std::array<fs::path, 2> files{db_path, folder / "workbuddy.db-wal"};
    const auto stamp = files_stamp(files);
    if (stamp == cache.stamp && scan.primed) return from_cache();

    // Not readable now (locked past the short wait, not a database): the stamp stays old, so
    // the next scan tries again.
    auto db = common::open_sqlite_readonly(db_path);
    if (!db) return from_cache();
    auto query = common::SqliteQuery::prepare(*db, kSessionsQuery);
    if (!query) return from_cache();

    std::vector<WorkBuddySession> now_working;
    std::map<std::string, std::int64_t> now_unread;
    std::optional<PendingAttention> candidate;
    // A stepping error (still busy after the wait) ends the reading; the rows so far count.
    while (query->step()) {
        auto id = query->text(0);
        auto title = query->text(1);
        auto status = query->text(2);
        if (!id || !title || !status) continue;
        const std::int64_t unread = query->integer(3);
        now_unread[*id] = unread;
        const std::string word = common::to_lower_utf8(*status);
        if (contains_any(word, {"wait", "approv", "input", "interrupt"})) {
            if (!candidate) candidate = PendingAttention{titled("待确认", *title), 0, true};
        } else if (contains_any(word, {"run", "stream", "work", "progress"})) {
            if (std::ranges::none_of(now_working, [&](const auto& s) { return s.id == *id; }))
                now_working.push_back({*id, *title});
        } else if (scan.primed && !candidate) {
            auto before = cache.unread_by_session.find(*id);
            const bool more_unread = unread > (before == cache.unread_by_session.end() ? 0 : before->second);
            const bool was_running =
                std::ranges::any_of(cache.working_sessions, [&](const auto& s) { return s.id == *id; });
            if (more_unread || was_running) candidate = PendingAttention{titled("已完成", *title), 0, false};
        }
    }

    cache.stamp = stamp;
    cache.unread_by_session = std::move(now_unread);
    AiToolStatus result = idle;
    if (!now_working.empty()) {
        cache.last_working_ms = scan.now;
        cache.pending_attention.reset();
        result = working(std::move(idle), now_working, scan.now);
    } else {
        if (candidate) {
            candidate->at_ms = scan.now;
            cache.pending_attention = std::move(candidate);
        }
        show_pending_attention(cache.pending_attention, scan.now, scan.dismissed_at, result);
    }
    cache.working_sessions = std::move(now_working);
    return result;
}

void acknowledge_workbuddy_status(WorkBuddyCache& cache) { cache.pending_attention.reset(); }

}  // namespace mizzlet::ai_monitor
