#include "ai_monitor/readers/devin_status.hpp"

#include <system_error>
#include <vector>

#include "ai_monitor/readers/devin_messages.hpp"
#include "ai_monitor/readers/tool_paths.hpp"
#include "ai_monitor/tool_profiles.hpp"
#include "common/sqlite_readonly.hpp"

namespace mizzlet::ai_monitor {

namespace fs = std::filesystem;
using Kind = DevinMessageClass::Kind;

namespace {

constexpr std::int64_t kPrimedSessions = 12;

fs::path with_wal(const fs::path& path) {
    fs::path wal = path;
    wal += "-wal";
    return wal;
}

// A database and its write-ahead log change together: either changing is a change.
std::optional<FileStamp> database_stamp(const fs::path& db) {
    const fs::path paths[] = {db, with_wal(db)};
    return files_stamp(paths);
}

struct DesktopStore {
    fs::path path;
    std::string session;
    FileStamp stamp;
};

// The store with the newest stamp directly in the folders ("<session>.db", a plain file, not a
// link); the first found wins a tie.
std::optional<DesktopStore> newest_desktop_store(const std::vector<fs::path>& dirs) {
    std::optional<DesktopStore> newest;
    for (const auto& dir : dirs) {
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const fs::path& path = it->path();
            if (path.extension() != ".db") continue;
            std::error_code type_ec;
            if (it->symlink_status(type_ec).type() != fs::file_type::regular) continue;
            auto stamp = database_stamp(path);
            if (!stamp) continue;
            if (newest && stamp->modified_ms <= newest->stamp.modified_ms) continue;
            newest = DesktopStore{path, path.stem().string(), *stamp};
        }
    }
    return newest;
}

// The newest sessions at start-up, so that an answer already there is not news later.
void remember_cli_sessions(const fs::path& db_path, DevinCache& cache) {
    auto db = common::open_sqlite_snapshot(db_path);
    if (!db) return;
    auto query = common::SqliteQuery::prepare(*db,
                                              "SELECT id, coalesce(main_chain_id, 0) FROM sessions WHERE hidden = 0 "
                                              "ORDER BY last_activity_at DESC LIMIT ?1");
    if (!query) return;
    query->bind(1, kPrimedSessions);
    while (query->step()) {
        auto id = query->text(0);
        if (!id) continue;
        cache.main_chain_by_session[*id] = query->integer(1);
    }
}

// The first scan: only work under way counts; what already waited or finished is a baseline.
AiToolStatus first_scan(const ScanContext& scan, DevinCache& cache, const std::optional<DesktopStore>& store,
                        const std::optional<fs::path>& cli_db, const std::optional<FileStamp>& cli_stamp,
                        AiToolStatus status) {
    struct Candidate {
        std::string detail;
        std::uint64_t since = 0;
        bool replying = false;
        std::string answer;
    };
    std::optional<Candidate> desktop, cli;

    if (store) {
        cache.store_path = store->path;
        cache.store_stamp = store->stamp;
        auto read = read_devin_store(store->path);
        if (read && read->position) {
            cache.position_by_session[store->session] = *read->position;
            const auto message = classify_devin_message(read->kind, read->payload, read->title);
            const std::uint64_t age = age_ms(scan.now, store->stamp.modified_ms);
            if (message.kind == Kind::working && age <= kWorkingCarryMs)
                desktop = Candidate{message.text, store->stamp.modified_ms, false, {}};
            else if (message.kind == Kind::reply && age <= kReplyingCarryMs)
                desktop = Candidate{labelled_detail(DetailLabel::replying, message.text), store->stamp.modified_ms,
                                    true, message.text};
        }
    }
    if (cli_stamp) {
        cache.cli_stamp = *cli_stamp;
        remember_cli_sessions(*cli_db, cache);
        if (age_ms(scan.now, cli_stamp->modified_ms) <= kWorkingCarryMs) {
            if (auto session = read_devin_cli_session(*cli_db)) {
                const auto message =
                    classify_devin_chat_message(session->chat_message, session->title, session->pending_tool_calls);
                if (message.kind == Kind::working) cli = Candidate{message.text, cli_stamp->modified_ms, false, {}};
            }
        }
    }
    if (const auto& winner = desktop ? desktop : cli)
        cache.spell.start(winner->detail, winner->since, winner->replying, winner->answer);
    if (cache.spell.working) set_working(status, cache.spell.working_detail, cache.spell.working_since_ms);
    return status;
}

// What a changed source suggests; the first that holds, in this order, is applied.
struct Candidates {
    std::optional<std::string> attention;        // waiting for confirmation: its detail
    std::optional<std::string> cli_answer;       // an answer of the command line
    std::optional<std::string> desktop_working;  // details
    std::optional<std::string> cli_working;
    std::optional<std::string> replying;        // an answer still being written
    std::optional<std::string> desktop_answer;  // an answer of the desktop app
};

void read_changed_cli(const ScanContext& scan, DevinCache& cache, const fs::path& db, const FileStamp& stamp,
                      Candidates& found) {
    cache.cli_stamp = stamp;
    auto session = read_devin_cli_session(db);
    if (!session) return;
    auto known = cache.main_chain_by_session.find(session->id);
    const bool seen = known != cache.main_chain_by_session.end();
    const bool advanced = seen && session->main_chain_id > known->second;
    cache.main_chain_by_session[session->id] = session->main_chain_id;

    const std::uint64_t age = age_ms(scan.now, stamp.modified_ms);
    const auto message =
        classify_devin_chat_message(session->chat_message, session->title, session->pending_tool_calls);
    if (message.kind == Kind::working && age <= kWorkingCarryMs) found.cli_working = message.text;
    if (message.kind == Kind::reply && session->main_chain_id > 0 &&
        (advanced || (!seen && (cache.spell.working || age <= kReplyingCarryMs))))
        found.cli_answer = message.text;
}

void read_changed_store(const ScanContext& scan, DevinCache& cache, const DesktopStore& store, Candidates& found) {
    cache.store_path = store.path;
    cache.store_stamp = store.stamp;
    auto read = read_devin_store(store.path);
    if (!read || !read->position) return;
    auto known = cache.position_by_session.find(store.session);
    const bool seen = known != cache.position_by_session.end();
    const std::int64_t stored = seen ? known->second : 0;
    cache.position_by_session[store.session] = *read->position;

    const std::uint64_t age = age_ms(scan.now, store.stamp.modified_ms);
    const auto message = classify_devin_message(read->kind, read->payload, read->title);
    switch (message.kind) {
        case Kind::working:
            if (age <= kWorkingCarryMs) found.desktop_working = message.text;
            break;
        case Kind::needs_confirmation: found.attention = message.text; break;
        case Kind::step_done:
            // A step of an older message read again is no sign of new work.
            if (age <= kReplyingCarryMs && !(seen && stored > *read->position))
                found.desktop_working = labelled_detail(DetailLabel::executing, message.text);
            break;
        case Kind::reply:
            if (found.cli_answer) break;
            if (age <= kReplyingCarryMs) found.replying = message.text;
            else if ((seen && *read->position > stored) || cache.spell.working) found.desktop_answer = message.text;
            break;
        case Kind::none: break;
    }
}

}  // namespace

AiToolStatus read_devin_status(const ScanContext& scan, DevinCache& cache) {
    const auto dirs = devin_desktop_dirs();
    const auto cli_db = devin_cli_db();
    AiToolStatus status = new_ai_tool_status(kDevin);
    status.installed = devin_installed(scan.home, dirs, cli_db);

    const auto store = newest_desktop_store(dirs);
    const auto cli_stamp = cli_db ? database_stamp(*cli_db) : std::nullopt;
    if (!scan.primed) return first_scan(scan, cache, store, cli_db, cli_stamp, std::move(status));

    const bool desktop_changed =
        store && (!cache.store_path || *cache.store_path != store->path || cache.store_stamp != store->stamp);
    const bool cli_changed = cli_stamp && *cli_stamp != cache.cli_stamp;

    if (!desktop_changed && !cli_changed) {
        // A spell that is over: an answer that was being written has now been written.
        if (auto answer = cache.spell.lapse(scan.now))
            cache.spell.pending_attention =
                PendingAttention{labelled_detail(DetailLabel::finished, *answer), scan.now, false};
        return cache.spell.status(scan, std::move(status));
    }

    Candidates found;
    if (cli_changed) read_changed_cli(scan, cache, *cli_db, *cli_stamp, found);
    if (desktop_changed) read_changed_store(scan, cache, *store, found);

    const bool desktop_newer =
        found.desktop_working && store && cli_stamp && store->stamp.modified_ms > cli_stamp->modified_ms;
    if (found.attention) {
        cache.spell.raise(*found.attention, scan.now, true);
    } else if (found.cli_answer && !desktop_newer) {
        cache.spell.raise(labelled_detail(DetailLabel::finished, *found.cli_answer), scan.now, false);
    } else if (const auto& working = found.desktop_working ? found.desktop_working : found.cli_working) {
        cache.spell.start(*working, scan.now, false);
    } else if (found.replying) {
        cache.spell.start(labelled_detail(DetailLabel::replying, *found.replying), scan.now, true, *found.replying);
    } else if (found.desktop_answer) {
        cache.spell.raise(labelled_detail(DetailLabel::finished, *found.desktop_answer), scan.now, false);
    }
    return cache.spell.status(scan, std::move(status));
}

void acknowledge_devin_status(DevinCache& cache) { cache.spell.pending_attention.reset(); }

}  // namespace mizzlet::ai_monitor
