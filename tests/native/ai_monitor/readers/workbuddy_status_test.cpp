#include "ai_monitor/readers/workbuddy_status.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "ai_monitor/reader_driver.hpp"
#include "ai_monitor/sqlite_fixture.hpp"
#include "ai_monitor/support.hpp"
#include "common/files.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_monitor;
using ai_monitor_test::kBase;
using ai_monitor_test::set_mtime_ms;
using ai_monitor_test::SqliteFixture;
using ai_monitor_test::SqlValue;

namespace {


struct Row {
    std::string id;
    SqlValue title;
    SqlValue custom_title;
    SqlValue status;
    SqlValue unread;
    std::int64_t updated_at = 0;
    SqlValue deleted_at = nullptr;
};

class WorkBuddyTest : public ::testing::Test {
protected:
    ai_monitor_test::ReaderHome env;
    ai_monitor_test::ReaderDriver<WorkBuddyCache, read_workbuddy_status> driver{env.home()};

    std::filesystem::path folder() const { return env.home() / ".workbuddy"; }
    std::filesystem::path db_path() const { return folder() / "workbuddy.db"; }

    std::unique_ptr<SqliteFixture> open_db(const char* journal = "DELETE") {
        auto db = std::make_unique<SqliteFixture>(db_path());
        db->exec((std::string("PRAGMA journal_mode=") + journal).c_str());
        db->exec(
            "CREATE TABLE IF NOT EXISTS sessions (id TEXT PRIMARY KEY, title TEXT, custom_title TEXT, "
            "status TEXT, unread INTEGER, updated_at INTEGER, deleted_at INTEGER)");
        return db;
    }

    // Replaces the sessions and gives the database the modification time `ms`.
    void write_sessions(std::initializer_list<Row> rows, std::uint64_t ms) {
        auto db = open_db();
        put(*db, rows);
        db.reset();
        set_mtime_ms(db_path(), ms);
    }

    static void put(SqliteFixture& db, std::initializer_list<Row> rows) {
        db.exec("DELETE FROM sessions");
        for (const auto& row : rows)
            db.run("INSERT INTO sessions VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {row.id, row.title, row.custom_title, row.status, row.unread, row.updated_at, row.deleted_at});
    }

    // The scan as the framework runs it: the previous state is what the last scan reported.
    AiToolStatus scan(std::uint64_t now) {
        auto status = driver.scan(now);
        driver.previous["workbuddy"] = status.state;
        return status;
    }
};

void expect_workbuddy_status(const AiToolStatus& status, const char* state, const std::string& detail,
                             std::uint64_t at) {
    EXPECT_EQ(status.id, "workbuddy");
    EXPECT_EQ(status.state, state);
    EXPECT_EQ(status.detail, detail);
    EXPECT_EQ(status.updated_at, at);
}

Row session(std::string id, SqlValue title, SqlValue status, std::int64_t updated_at, SqlValue unread = nullptr) {
    return Row{std::move(id), std::move(title), nullptr, std::move(status), std::move(unread), updated_at};
}

TEST_F(WorkBuddyTest, InstalledWhenItsFolderExists) {
    auto status = scan(kBase);
    EXPECT_EQ(status.state, "idle");
    EXPECT_FALSE(status.installed);
    std::filesystem::create_directories(folder());
    status = scan(kBase + 1);
    EXPECT_EQ(status.state, "idle");
    EXPECT_TRUE(status.installed);
    EXPECT_FALSE(driver.cache.stamp);  // no database: nothing remembered
}

TEST_F(WorkBuddyTest, WaitingSessionIsShownFor90sUnlessDismissed) {
    write_sessions({session("s1", "Fix build", "waiting_for_approval", 10)}, kBase - 1'000);
    expect_workbuddy_status(scan(kBase), "attention", "待确认 · Fix build", kBase);
    EXPECT_TRUE(driver.cache.stamp);
    expect_workbuddy_status(scan(kBase + 90'000), "attention", "待确认 · Fix build", kBase);
    expect_workbuddy_status(scan(kBase + 90'001), "idle", "", 0);
    EXPECT_FALSE(driver.cache.pending_attention);
}

TEST_F(WorkBuddyTest, DismissedWaitingStaysIdleUntilTheDatabaseChanges) {
    write_sessions({session("s1", "Fix build", "Awaiting Input", 10)}, kBase - 1'000);
    expect_workbuddy_status(scan(kBase), "attention", "待确认 · Fix build", kBase);
    acknowledge_workbuddy_status(driver.cache);
    driver.dismissed_at = kBase + 1'000;
    expect_workbuddy_status(scan(kBase + 3'000), "idle", "", 0);
    expect_workbuddy_status(scan(kBase + 6'000), "idle", "", 0);
    set_mtime_ms(db_path(), kBase + 7'000);
    expect_workbuddy_status(scan(kBase + 8'000), "attention", "待确认 · Fix build", kBase + 8'000);
}

TEST_F(WorkBuddyTest, RowsDecideTheStatus) {
    struct Case {
        const char* name;
        std::vector<Row> rows;
        const char* state;
        std::string detail;
    };
    const std::string huge(1 << 20, 'x');
    const Case cases[] = {
        {"newer_running_beats_older_waiting",
         {session("a", "Newer", "running", 20), session("b", "Older", "awaiting_input", 10)},
         "working",
         "处理中 · Newer"},
        {"newest_waiting_wins",
         {session("a", "First", "interrupted", 30), session("b", "Second", "needs approval", 20)},
         "attention",
         "待确认 · First"},
        {"custom_title_first", {Row{"a", "Plain", "Custom", "WAITING", nullptr, 5}}, "attention", "待确认 · Custom"},
        {"empty_custom_title_falls_back",
         {Row{"a", "Plain", "", "waiting", nullptr, 5}},
         "attention",
         "待确认 · Plain"},
        {"empty_title_waiting", {session("a", "", "waiting", 5)}, "attention", "待确认"},
        {"null_title_working", {session("a", nullptr, "streaming", 5)}, "working", "处理中…"},
        {"markup_title",
         {session("a", "## **Fix** <b>the</b> `build`", "in_progress", 5)},
         "working",
         "处理中 · Fix the build"},
        {"huge_title_bounded", {session("a", huge, "working", 5)}, "working", "处理中 · " + std::string(43, 'x') + "…"},
        {"deleted_rows_left_out", {Row{"a", "Gone", nullptr, "waiting", nullptr, 50, std::int64_t{1}}}, "idle", ""},
        {"unreadable_rows_skipped",
         {Row{"", "x", nullptr, nullptr, nullptr, 50}, session("b", "Next", "waiting", 10)},
         "attention",
         "待确认 · Next"},
        {"done_on_first_scan_is_nothing", {session("a", "Done", "completed", 5, std::int64_t{4})}, "idle", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkBuddyCache cache;
        {
            auto db = open_db();
            db->exec("DELETE FROM sessions");
            for (const auto& row : c.rows)
                db->run("INSERT INTO sessions VALUES (?, ?, ?, ?, ?, ?, ?)",
                        {row.id.empty() ? SqlValue(nullptr) : SqlValue(row.id), row.title, row.custom_title, row.status,
                         row.unread, row.updated_at, row.deleted_at});
        }
        std::set<std::string> disabled;
        std::map<std::string, std::string> previous;
        const auto home = env.home();
        ScanContext context{home, kBase, 0, false, disabled, previous};
        auto status = read_workbuddy_status(context, cache);
        EXPECT_EQ(status.state, c.state);
        EXPECT_EQ(status.detail, c.detail);
    }
}

TEST_F(WorkBuddyTest, OnlyTheEightNewestSessionsAreRead) {
    auto db = open_db();
    for (int i = 0; i < 20; ++i)
        db->run("INSERT INTO sessions VALUES (?, ?, NULL, ?, 0, ?, NULL)",
                {"s" + std::to_string(i), "T" + std::to_string(i), std::string(i == 11 ? "waiting" : "done"),
                 std::int64_t{100 - i}});
    db.reset();
    expect_workbuddy_status(scan(kBase), "idle", "", 0);
}

TEST_F(WorkBuddyTest, FinishedSessionIsShownFor35s) {
    write_sessions({session("s1", "Port", "running", 10)}, kBase - 1'000);
    expect_workbuddy_status(scan(kBase), "working", "处理中 · Port", kBase);
    write_sessions({session("s1", "Port", "completed", 20)}, kBase + 2'000);
    expect_workbuddy_status(scan(kBase + 3'000), "attention", "已完成 · Port", kBase + 3'000);
    expect_workbuddy_status(scan(kBase + 38'000), "attention", "已完成 · Port", kBase + 3'000);
    expect_workbuddy_status(scan(kBase + 38'001), "idle", "", 0);
}

TEST_F(WorkBuddyTest, RisingUnreadCountIsAFinishedSessionAfterTheFirstScan) {
    write_sessions({session("s1", "Docs", "done", 10, std::int64_t{2})}, kBase - 1'000);
    expect_workbuddy_status(scan(kBase), "idle", "", 0);
    write_sessions({session("s1", "Docs", "done", 20, std::int64_t{3})}, kBase + 2'000);
    expect_workbuddy_status(scan(kBase + 3'000), "attention", "已完成 · Docs", kBase + 3'000);
    // The same count again is nothing new.
    write_sessions({session("s1", "Docs", "done", 30, std::int64_t{3})}, kBase + 50'000);
    expect_workbuddy_status(scan(kBase + 51'000), "idle", "", 0);
    write_sessions({session("s1", "", "done", 40, std::int64_t{5})}, kBase + 60'000);
    expect_workbuddy_status(scan(kBase + 61'000), "attention", "已完成", kBase + 61'000);
}

TEST_F(WorkBuddyTest, UnchangedDatabaseCarriesWorkFor90s) {
    write_sessions({session("s1", "Port", "running", 10)}, kBase - 1'000);
    expect_workbuddy_status(scan(kBase), "working", "处理中 · Port", kBase);
    expect_workbuddy_status(scan(kBase + 90'000), "working", "处理中 · Port", kBase);
    expect_workbuddy_status(scan(kBase + 90'001), "idle", "", 0);
    EXPECT_TRUE(driver.cache.working_sessions.empty());
    expect_workbuddy_status(scan(kBase + 95'000), "idle", "", 0);
}

// Files that are not a readable database: the status comes from the cache, nothing is stored,
// and the next scan after a repair reads again.
TEST_F(WorkBuddyTest, DamagedDatabasesAreRetriedOnceRepaired) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> damage;
    };
    const Case cases[] = {
        {"garbage", [](const auto& p) { ai_monitor_test::write_file(p, std::string(5000, '\x7f')); }},
        {"empty", [](const auto& p) { ai_monitor_test::write_file(p, ""); }},
        {"truncated",
         [](const auto& p) {
             std::string bytes = common::read_file(p).value_or("");
             ai_monitor_test::write_file(p, bytes.substr(0, 1500));
         }},
        {"no_sessions_table",
         [](const auto& p) {
             std::filesystem::remove(p);
             SqliteFixture db(p);
             db.exec("CREATE TABLE other (x)");
         }},
        {"folder_in_place",
         [](const auto& p) {
             std::filesystem::remove(p);
             std::filesystem::create_directories(p);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder());
        driver = {env.home()};
        write_sessions({session("s1", "Port", "running", 10)}, kBase - 1'000);
        expect_workbuddy_status(scan(kBase), "working", "处理中 · Port", kBase);
        const auto stamp = driver.cache.stamp;

        c.damage(db_path());
        set_mtime_ms(db_path(), kBase + 1'000);
        expect_workbuddy_status(scan(kBase + 2'000), "working", "处理中 · Port", kBase);
        EXPECT_EQ(driver.cache.stamp, stamp);

        std::filesystem::remove_all(db_path());
        write_sessions({session("s1", "Port", "waiting", 20)}, kBase + 1'000);
        expect_workbuddy_status(scan(kBase + 3'000), "attention", "待确认 · Port", kBase + 3'000);
    }
}

// Another connection holds the lock past our 80 ms wait: the scan gives up on it, keeps the old
// stamp, and reads the same files once the writer is done.
TEST_F(WorkBuddyTest, DatabaseLockedByAWriterIsReadAfterItsCommit) {
    write_sessions({session("s1", "Port", "running", 10)}, kBase - 1'000);
    expect_workbuddy_status(scan(kBase), "working", "处理中 · Port", kBase);

    auto writer = open_db();
    writer->exec("BEGIN EXCLUSIVE");
    put(*writer, {session("s1", "Port", "waiting", 20)});
    set_mtime_ms(db_path(), kBase + 1'000);
    expect_workbuddy_status(scan(kBase + 2'000), "working", "处理中 · Port", kBase);

    writer->exec("COMMIT");
    writer.reset();
    set_mtime_ms(db_path(), kBase + 1'000);  // the very stamp the locked scan saw
    expect_workbuddy_status(scan(kBase + 3'000), "attention", "待确认 · Port", kBase + 3'000);
}

TEST_F(WorkBuddyTest, WriteAheadLogIsReadAndWatched) {
    auto writer = open_db("WAL");
    writer->exec("PRAGMA wal_autocheckpoint=0");
    put(*writer, {session("s1", "Port", "running", 10)});
    ASSERT_TRUE(std::filesystem::exists(db_path().string() + "-wal"));
    expect_workbuddy_status(scan(kBase), "working", "处理中 · Port", kBase);

    // Only the log grows: the change is still seen.
    const auto db_stamp = file_stamp(db_path());
    put(*writer, {session("s1", "Port", "needs_input", 20)});
    EXPECT_EQ(file_stamp(db_path()), db_stamp);
    expect_workbuddy_status(scan(kBase + 3'000), "attention", "待确认 · Port", kBase + 3'000);
}

TEST_F(WorkBuddyTest, WriteAheadLogHeldExclusivelyFallsBackToTheCache) {
    auto writer = open_db("WAL");
    put(*writer, {session("s1", "Port", "running", 10)});
    writer.reset();
    expect_workbuddy_status(scan(kBase), "working", "处理中 · Port", kBase);

    // Exclusive from its first access: no shared memory, the database file locked throughout.
    writer = std::make_unique<SqliteFixture>(db_path());
    writer->exec("PRAGMA locking_mode=EXCLUSIVE");
    writer->exec("BEGIN EXCLUSIVE");
    put(*writer, {session("s1", "Port", "waiting", 20)});
    set_mtime_ms(db_path(), kBase + 1'000);
    expect_workbuddy_status(scan(kBase + 2'000), "working", "处理中 · Port", kBase);
    writer->exec("COMMIT");
    writer.reset();
    // The checkpoint on close can land in the same clock tick as the first write, at the same
    // size: the file is given a time of its own, as a later write would have.
    set_mtime_ms(db_path(), kBase + 2'500);
    expect_workbuddy_status(scan(kBase + 3'000), "attention", "待确认 · Port", kBase + 3'000);
}

}  // namespace
