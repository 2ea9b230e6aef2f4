#include "ai_monitor/readers/orca_status.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "ai_monitor/readers/orca_cli.hpp"
#include "ai_monitor/readers/tool_paths.hpp"
#include "ai_monitor/tool_profiles.hpp"
#include "ai_monitor/tool_text.hpp"
#include "common/unique_fd.hpp"

namespace mizzlet::ai_monitor {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kRecentDataMs = 600'000;  // folders untouched longer: Orca is not asked
constexpr std::uint64_t kQuickPollMs = 2'800;
constexpr std::uint64_t kQuietPollMs = 10'000;   // answered, nothing changed
constexpr std::uint64_t kFailedPollMs = 15'000;  // not answered, nothing changed
constexpr std::uint64_t kBotPollMs = 12'000;
constexpr std::uint64_t kBotPollOnChangeMs = 5'000;
constexpr std::size_t kBotsAsked = 3;
constexpr std::size_t kDetailLimit = 48;
// A folder listing beyond this many entries is not Orca's: the rest is left unread.
constexpr std::size_t kMaxListedEntries = 10'000;

AiToolStatus orca_idle(bool installed) {
    AiToolStatus status = new_ai_tool_status(kOrca);
    status.installed = installed;
    return status;
}

AiToolStatus working(AiToolStatus status, std::string detail, std::uint64_t at) {
    status.state = "working";
    status.detail = std::move(detail);
    status.updated_at = at;
    return status;
}

AiToolStatus attention(AiToolStatus status, std::string detail, std::uint64_t at) {
    status.state = "attention";
    status.detail = std::move(detail);
    status.updated_at = at;
    return status;
}

struct StampSum {
    std::optional<FileStamp> stamp;
    void add(std::int64_t modified_ms, std::uint64_t size) {
        if (!stamp) stamp = FileStamp{};
        if (modified_ms > 0) stamp->modified_ms = std::max(stamp->modified_ms, static_cast<std::uint64_t>(modified_ms));
        constexpr auto max = std::numeric_limits<std::uint64_t>::max();
        stamp->size = size > max - stamp->size ? max : stamp->size + size;
    }
};

std::int64_t mtime_ms(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

// Counts every entry of the open folder as its listing reports it (links not followed, folders
// without size); the "agy-sessions" folder's entries too when `descend`.
void count_listing(common::UniqueFd fd, bool descend, StampSum& sum) {
    DIR* raw = ::fdopendir(fd.get());
    if (raw == nullptr) return;
    fd.release();  // the stream owns it now
    std::unique_ptr<DIR, int (*)(DIR*)> stream(raw, ::closedir);
    std::size_t listed = 0;
    while (const dirent* entry = ::readdir(stream.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (++listed > kMaxListedEntries) break;
        struct stat st {};
        if (::fstatat(::dirfd(stream.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const bool is_dir = S_ISDIR(st.st_mode);
        sum.add(mtime_ms(st), is_dir ? 0 : static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0)));
        if (!descend || !is_dir || name != "agy-sessions") continue;
        // A real folder only: a link put there could lead anywhere.
        common::UniqueFd sub(
            ::openat(::dirfd(stream.get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub) count_listing(std::move(sub), false, sum);
    }
}

// "<word> · t", "<word> (n) · t", cut to 48 characters; without t "<word> (n)", or `lone` for one.
std::string counted_detail(const std::string& word, std::string_view lone, std::size_t n, const std::string& t) {
    const std::string head = n == 1 ? word : word + " (" + std::to_string(n) + ")";
    if (t.empty()) return n == 1 ? std::string(lone) : head;
    return truncate_chars(head + " · " + t, kDetailLimit);
}

std::string waiting_detail(const std::vector<OrcaItem>& items) {
    return counted_detail("待确认", "待确认 · 等待处理", items.size(), items.empty() ? "" : items.front().title);
}

// Finished agents and new replies are named by their worktree, else by their own line.
std::string entries_detail(const std::string& word, const std::vector<OrcaEntry>& entries) {
    const OrcaEntry& first = entries.front();
    return counted_detail(word, word, entries.size(), first.label.empty() ? first.text : first.label);
}

// The linked items, the bots' items, then one item per waiting entry; the first of a key wins.
std::vector<OrcaItem> wait_items(const WorktreeLists& lists, const std::vector<OrcaItem>& bot_items) {
    std::vector<OrcaItem> items;
    std::set<std::string> keys;
    auto add = [&](OrcaItem item) {
        if (keys.insert(item.key).second) items.push_back(std::move(item));
    };
    for (const auto& item : lists.linked) add(item);
    for (const auto& item : bot_items) add(item);
    for (const auto& entry : lists.waiting)
        add({"wait:" + entry.id, entry.text.empty() ? entry.label : entry.text, entry.time});
    std::ranges::stable_sort(items, [](const OrcaItem& a, const OrcaItem& b) {
        if (a.time != b.time) return a.time > b.time;
        return a.key < b.key;
    });
    return items;
}

std::string signature_of(const std::vector<OrcaItem>& items) {
    std::vector<std::string> keys;
    for (const auto& item : items) keys.push_back(item.key);
    std::ranges::sort(keys);
    std::string joined;
    for (const auto& key : keys) {
        if (!joined.empty()) joined += ',';
        joined += key;
    }
    return joined;
}

// Asks the first bots for their items that need the user; none when no answer was usable.
std::optional<std::vector<OrcaItem>> ask_bots(const fs::path& cli, const std::vector<std::string>& bots) {
    std::optional<std::vector<OrcaItem>> fresh;
    for (std::size_t i = 0; i < bots.size() && i < kBotsAsked; ++i) {
        auto question = orca_bot_item_question(bots[i]);
        if (!question) continue;
        auto answer = run_orca_cli(cli, *question);
        if (!answer) continue;
        auto items = parse_bot_item_answer(*answer);
        if (!items) continue;
        if (!fresh) fresh.emplace();
        fresh->insert(fresh->end(), std::make_move_iterator(items->begin()), std::make_move_iterator(items->end()));
    }
    return fresh;
}

}  // namespace

std::optional<FileStamp> orca_data_stamp(const std::vector<fs::path>& dirs) {
    StampSum sum;
    for (const auto& dir : dirs) {
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (auto own = file_stamp(dir)) sum.add(static_cast<std::int64_t>(own->modified_ms), own->size);
        if (common::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); fd)
            count_listing(std::move(fd), true, sum);
    }
    return sum.stamp;
}

std::string build_working_detail(const OrcaEntry& first, std::size_t count) {
    // Trimmed only: no limit to reach.
    const auto trim = [](const std::string& s) { return truncate_chars(s, std::numeric_limits<std::size_t>::max()); };
    const std::string label = trim(first.label);
    const std::string text = trim(first.text);
    if (count == 1) {
        if (!label.empty())
            return truncate_chars(text.empty() || text == label ? "运行中 · " + label : label + " · " + text,
                                  kDetailLimit);
        return text.empty() ? "运行中…" : truncate_chars("运行中 · " + text, kDetailLimit);
    }
    const std::string& t = label.empty() ? text : label;
    const std::string counted = "运行中 (" + std::to_string(count) + ")";
    return t.empty() ? counted : truncate_chars(counted + " · " + t, kDetailLimit);
}

AiToolStatus orca_status_from_cache(OrcaCache& cache, std::uint64_t now, std::uint64_t dismissed_at,
                                    AiToolStatus idle) {
    if (auto& pending = cache.pending_attention) {
        const bool unanswered =
            !cache.waiting_signature.empty() && cache.waiting_signature != cache.acknowledged_signature;
        if (!pending->long_window || unanswered) {
            if (show_pending_attention(pending, now, dismissed_at, idle)) return idle;
        } else if (pending->at_ms <= dismissed_at || age_ms(now, pending->at_ms) > kWaitingAttentionMs) {
            pending.reset();  // held back by the acknowledged signature, and over anyway
        }
    }
    if (!cache.working_agents.empty()) {
        if (age_ms(now, cache.last_working_ms) > kWorkingCarryMs) {
            cache.working_agents.clear();
            cache.working_detail.clear();
            return idle;
        }
        return working(std::move(idle), cache.working_detail.empty() ? "运行中…" : cache.working_detail,
                       cache.last_working_ms);
    }
    return idle;
}

namespace {

// Whether the worktrees are asked for now: soon after the data folder changed or while
// something works or waits, seldom when all is quiet, and seldom again after the command failed.
bool worktree_poll_due(const OrcaCache& cache, bool changed, bool active, std::uint64_t now) {
    const std::uint64_t interval = cache.cli_answered ? (changed || active ? kQuickPollMs : kQuietPollMs)
                                                      : (changed ? kQuickPollMs : kFailedPollMs);
    return cache.last_poll_ms == 0 || age_ms(now, cache.last_poll_ms) >= interval;
}

// Asks the command for the worktrees, and the bots' items when their own, slower time has come;
// none when the command gave no readable answer.
std::optional<WorktreeLists> poll_worktrees(const fs::path& cli, const std::optional<FileStamp>& data_stamp,
                                            bool changed, OrcaCache& cache, std::uint64_t now) {
    const std::uint64_t since_bot_poll = age_ms(now, cache.last_bot_poll_ms);
    cache.last_poll_ms = now;
    if (data_stamp) cache.poll_stamp = *data_stamp;
    auto answer = run_orca_cli(cli, orca_worktree_question());
    auto lists = answer ? parse_worktree_answer(*answer) : std::nullopt;
    cache.cli_answered = lists.has_value();
    if (!lists) return std::nullopt;
    if (lists->bots.empty()) {
        cache.bot_items.clear();
    } else if (cache.last_bot_poll_ms == 0 || since_bot_poll >= kBotPollMs ||
               (changed && since_bot_poll >= kBotPollOnChangeMs)) {
        cache.last_bot_poll_ms = now;
        if (auto fresh = ask_bots(cli, lists->bots)) cache.bot_items = std::move(*fresh);
    }
    return lists;
}

// What changed since the last answer: agents that stopped working without waiting, newest
// first, and unread replies not seen before (a finished agent's reply is its finishing).
struct WorktreeNews {
    std::vector<OrcaEntry> finished;
    std::vector<OrcaEntry> replies;
};

WorktreeNews worktree_news(const OrcaCache& cache, const WorktreeLists& lists,
                           const std::map<std::string, OrcaEntry>& now_working) {
    std::set<std::string> waiting_ids;
    for (const auto& entry : lists.waiting) waiting_ids.insert(entry.id);
    WorktreeNews news;
    std::set<std::string> finished_ids;
    for (const auto& [id, entry] : cache.working_agents) {
        if (now_working.contains(id) || waiting_ids.contains(id)) continue;
        news.finished.push_back(entry);
        finished_ids.insert(id);
    }
    std::ranges::stable_sort(news.finished, [](const OrcaEntry& a, const OrcaEntry& b) {
        if (a.time != b.time) return a.time > b.time;
        return a.label < b.label;
    });
    for (const auto& entry : lists.unread) {
        if (finished_ids.contains(entry.id)) continue;
        auto seen = cache.seen_unread.find(entry.id);
        if (seen == cache.seen_unread.end() || entry.time > seen->second) news.replies.push_back(entry);
    }
    return news;
}

AiToolStatus show_working(OrcaCache& cache, const WorktreeLists& lists, AiToolStatus idle, std::uint64_t now) {
    cache.last_working_ms = now;
    cache.working_detail = build_working_detail(lists.working.front(), lists.working.size());
    return working(std::move(idle), cache.working_detail, now);
}

// What waits for the user, shown for a long window once per new set of waiting items; an
// attention status while it shows, else none (and what waits then counts as seen).
std::optional<AiToolStatus> waiting_attention(OrcaCache& cache, const std::vector<OrcaItem>& items,
                                              const std::string& signature, const AiToolStatus& idle,
                                              std::uint64_t dismissed_at, std::uint64_t now) {
    auto& pending = cache.pending_attention;
    if (signature.empty()) {
        cache.acknowledged_signature.clear();
        if (pending && pending->long_window) pending.reset();
    } else if (signature != cache.acknowledged_signature) {
        std::string detail = waiting_detail(items);
        const bool same = pending && pending->long_window && pending->detail == detail;
        pending = PendingAttention{std::move(detail), same ? pending->at_ms : now, true};
        if (pending->at_ms > dismissed_at && age_ms(now, pending->at_ms) <= kWaitingAttentionMs)
            return attention(idle, pending->detail, pending->at_ms);
        // Shown long enough, or dismissed: what waits now counts as seen.
        cache.acknowledged_signature = signature;
        pending.reset();
    }
    return std::nullopt;
}

}  // namespace

AiToolStatus read_orca_worktrees(const std::optional<fs::path>& cli, const std::optional<FileStamp>& data_stamp,
                                 OrcaCache& cache, std::uint64_t dismissed_at, bool primed, std::uint64_t now) {
    AiToolStatus idle = orca_idle(true);
    if (!cli) return idle;

    const bool recent = data_stamp && age_ms(now, data_stamp->modified_ms) <= kRecentDataMs;
    const bool active = !cache.working_agents.empty() || cache.pending_attention.has_value();
    if (!active && !recent) return idle;
    const bool changed = data_stamp && *data_stamp != cache.poll_stamp;
    if (!worktree_poll_due(cache, changed, active, now))
        return orca_status_from_cache(cache, now, dismissed_at, std::move(idle));
    const auto lists = poll_worktrees(*cli, data_stamp, changed, cache, now);
    if (!lists) return orca_status_from_cache(cache, now, dismissed_at, std::move(idle));

    const std::vector<OrcaItem> items = wait_items(*lists, cache.bot_items);
    const std::string signature = signature_of(items);
    std::map<std::string, OrcaEntry> now_working;
    for (const auto& entry : lists->working) now_working[entry.id] = entry;

    if (!primed) {
        // The baseline: what works, what was read, and what waits counts as seen.
        for (const auto& entry : lists->unread) cache.seen_unread[entry.id] = entry.time;
        cache.working_agents = std::move(now_working);
        cache.waiting_signature = signature;
        cache.acknowledged_signature = signature;
        if (lists->working.empty()) return idle;
        return show_working(cache, *lists, std::move(idle), now);
    }

    const WorktreeNews news = worktree_news(cache, *lists, now_working);
    for (const auto& [id, entry] : now_working) cache.seen_unread.erase(id);
    for (const auto& entry : lists->unread) cache.seen_unread[entry.id] = entry.time;
    cache.working_agents = std::move(now_working);
    cache.waiting_signature = signature;

    if (auto waiting = waiting_attention(cache, items, signature, idle, dismissed_at, now)) return *waiting;
    auto& pending = cache.pending_attention;
    if (!lists->working.empty()) {
        if (pending && !pending->long_window) pending.reset();
        return show_working(cache, *lists, std::move(idle), now);
    }
    cache.working_detail.clear();
    const auto raise = [&](std::string detail) {
        pending = PendingAttention{std::move(detail), now, false};
        return now > dismissed_at ? attention(std::move(idle), pending->detail, now) : idle;
    };
    if (!news.finished.empty()) return raise(entries_detail("已完成", news.finished));
    if (!news.replies.empty()) return raise(entries_detail("有新回复", news.replies));
    if (pending && pending->long_window) {
        pending.reset();
        return idle;
    }
    show_pending_attention(pending, now, dismissed_at, idle);
    return idle;
}

AiToolStatus read_orca_status(const ScanContext& scan, OrcaCache& cache) {
    const auto dirs = orca_data_dirs(scan.home);
    const auto cli = find_orca_cli(scan.home);
    if (!orca_installed(dirs, cli)) return orca_idle(false);
    return read_orca_worktrees(cli, orca_data_stamp(dirs), cache, scan.dismissed_at, scan.primed, scan.now);
}

void acknowledge_orca_status(OrcaCache& cache) {
    cache.pending_attention.reset();
    if (!cache.waiting_signature.empty()) cache.acknowledged_signature = cache.waiting_signature;
}

}  // namespace mizzlet::ai_monitor
