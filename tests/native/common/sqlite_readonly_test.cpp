#include "common/sqlite_readonly.hpp"

#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <vector>
#include <string_view>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

using namespace mizzlet;
using namespace mizzlet::common;
namespace fs = std::filesystem;

namespace {

void write_bytes(const fs::path& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The other tool: a connection that writes and stays open for the whole test.
class Writer {
public:
    Writer(const fs::path& path, const char* setup) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
        exec(setup);
    }
    ~Writer() { sqlite3_close(db_); }
    void exec(const char* sql) {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
    }

private:
    sqlite3* db_ = nullptr;
};

std::int64_t count_rows(const SqliteDb& db) {
    auto query = SqliteQuery::prepare(db, "SELECT count(*) FROM t WHERE v >= ?");
    EXPECT_TRUE(query) << query.error();
    query->bind(1, std::int64_t{0});
    EXPECT_TRUE(query->step()) << query->error();
    return query->integer(0);
}

// The names in a folder, sorted.
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

constexpr const char* kCommitted = "CREATE TABLE t(v INTEGER); INSERT INTO t VALUES (1), (2);";

}  // namespace

TEST(SqliteReadonly, ReadsCommittedRowsWhileAWalWriterHoldsTheDatabase) {
    test_support::TempDir dir;
    auto path = dir / "chat.db";
    Writer writer(path, "PRAGMA journal_mode=WAL;");
    writer.exec(kCommitted);
    writer.exec("BEGIN IMMEDIATE; INSERT INTO t VALUES (3);");  // not yet committed
    ASSERT_TRUE(fs::exists(dir / "chat.db-wal"));
    const auto before = listing(dir.path());

    auto db = open_sqlite_readonly(path);
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ(count_rows(*db), 2);
    auto snapshot = open_sqlite_snapshot(path);
    ASSERT_TRUE(snapshot) << snapshot.error();
    EXPECT_EQ(count_rows(*snapshot), 2);

    // Read-only means read-only.
    char* error = nullptr;
    EXPECT_NE(sqlite3_exec(db->get(), "INSERT INTO t VALUES (9)", nullptr, nullptr, &error), SQLITE_OK);
    sqlite3_free(error);
    EXPECT_EQ(listing(dir.path()), before);
}

TEST(SqliteReadonly, ExclusivelyLockedDatabaseIsReadAsAnImmutableFile) {
    test_support::TempDir dir;
    fs::create_directories(dir / "a b%c");
    auto path = dir / "a b%c" / "state.vscdb";
    Writer writer(path, "PRAGMA journal_mode=DELETE;");
    writer.exec(kCommitted);
    writer.exec("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO t VALUES (3);");

    auto locked = open_sqlite_readonly(path);
    ASSERT_FALSE(locked);
    EXPECT_NE(locked.error().find("locked"), std::string::npos) << locked.error();

    auto snapshot = open_sqlite_snapshot(path);
    ASSERT_TRUE(snapshot) << snapshot.error();
    EXPECT_EQ(count_rows(*snapshot), 2);
}

TEST(SqliteReadonly, ALogWithoutItsIndexIsReadFromAPrivateCopy) {
    test_support::TempDir dir;
    auto path = dir / "im.db";
    Writer writer(path, "PRAGMA journal_mode=WAL; PRAGMA locking_mode=EXCLUSIVE;");
    writer.exec(kCommitted);  // kept in the log: an exclusive writer has no index file
    writer.exec("BEGIN EXCLUSIVE; INSERT INTO t VALUES (3);");
    ASSERT_TRUE(fs::exists(dir / "im.db-wal"));
    ASSERT_FALSE(fs::exists(dir / "im.db-shm"));
    const auto before = listing(dir.path());

    for (auto open : {&open_sqlite_readonly, &open_sqlite_snapshot}) {
        auto db = open(path, kDefaultBusyTimeout);
        ASSERT_TRUE(db) << db.error();
        EXPECT_EQ(count_rows(*db), 2);  // the committed rows of the log, not the open transaction
    }
    EXPECT_EQ(listing(dir.path()), before);
}

TEST(SqliteReadonly, NothingIsCreatedBesideAWalDatabase) {
    test_support::TempDir dir;
    auto path = dir / "workbuddy.db";
    {
        Writer closed(path, "PRAGMA journal_mode=WAL;");
        closed.exec(kCommitted);
    }
    // Closed cleanly: the tool's log and index went with it.
    const auto quiet = listing(dir.path());
    ASSERT_EQ(quiet, std::vector<std::string>{"workbuddy.db"});
    for (auto open : {&open_sqlite_readonly, &open_sqlite_snapshot}) {
        auto db = open(path, kDefaultBusyTimeout);
        ASSERT_TRUE(db) << db.error();
        EXPECT_EQ(count_rows(*db), 2);
    }
    EXPECT_EQ(listing(dir.path()), quiet);

    // With the tool running: its own log and index serve, nothing is added or left.
    Writer live(path, "PRAGMA journal_mode=WAL;");
    live.exec("INSERT INTO t VALUES (3);");
    const auto running = listing(dir.path());
    {
        auto db = open_sqlite_readonly(path);
        ASSERT_TRUE(db) << db.error();
        EXPECT_EQ(count_rows(*db), 3);
    }
    EXPECT_EQ(listing(dir.path()), running);
}

TEST(SqliteReadonly, ASpecialFileBesideTheDatabaseIsRefusedBeforeSqliteOpensIt) {
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        test_support::TempDir dir;
        auto path = dir / "state.vscdb";
        { Writer(path, kCommitted); }
        fs::path fifo = path;
        fifo += suffix;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        auto db = open_sqlite_readonly(path);
        ASSERT_FALSE(db) << suffix;
        EXPECT_EQ(db.error(), std::string(suffix) + ": not a regular file");
        EXPECT_FALSE(open_sqlite_snapshot(path)) << suffix;
    }
}

TEST(SqliteReadonly, MissingOrForeignFilesFail) {
    test_support::TempDir dir;
    EXPECT_FALSE(open_sqlite_readonly(dir / "missing.db"));
    EXPECT_FALSE(open_sqlite_snapshot(dir / "missing.db"));
    EXPECT_FALSE(fs::exists(dir / "missing.db"));  // never created
    write_bytes(dir / "notes.db", std::string(4096, 'x'));
    EXPECT_FALSE(open_sqlite_snapshot(dir / "notes.db"));
}

// A WAL database closed cleanly (no log beside it) is opened through its immutable URI: every
// character a folder name may hold on this system reaches SQLite as part of the name.
TEST(SqliteReadonly, AWalDatabaseOpensWhateverItsFolderIsCalled) {
    for (const char* folder : {"a\\b", "a?b", "a#b", "a%b", "a b", "\\", "%5C"}) {
        test_support::TempDir dir;
        fs::create_directories(dir / folder);
        const auto path = dir / folder / "state.db";
        {
            Writer closed(path, "PRAGMA journal_mode=WAL;");
            closed.exec(kCommitted);
        }
        ASSERT_EQ(listing(dir / folder), std::vector<std::string>{"state.db"}) << folder;
        for (auto open : {&open_sqlite_readonly, &open_sqlite_snapshot}) {
            auto db = open(path, kDefaultBusyTimeout);
            ASSERT_TRUE(db) << folder << ": " << db.error();
            EXPECT_EQ(count_rows(*db), 2) << folder;
        }
        EXPECT_EQ(listing(dir / folder), std::vector<std::string>{"state.db"}) << folder;
    }
}

TEST(SqliteReadonly, ImmutableUri) {
    struct Case {
        fs::path path;
        std::string uri;
    };
    const Case cases[] = {
        {"/home/u/a\\b/x.db", "file:///home/u/a%5Cb/x.db?mode=ro&immutable=1"},
        {"/home/u/a b%c/豆.db?x#y", "file:///home/u/a%20b%25c/%E8%B1%86.db%3Fx%23y?mode=ro&immutable=1"},
        {"/home/u/C:/x.db", "file:///home/u/C%3A/x.db?mode=ro&immutable=1"},
    };
    for (const auto& c : cases) EXPECT_EQ(sqlite_immutable_uri(c.path), c.uri) << c.path;
}

// A relative path is taken from the working folder; once that is gone the path names no file and
// is refused. It was read from "/" instead: here the path, from there, leads to a database.
TEST(SqliteReadonly, ARelativePathWithoutAWorkingFolderIsRefused) {
    test_support::TempDir dir;
    const auto path = dir / "state.db";
    {
        Writer closed(path, "PRAGMA journal_mode=WAL;");
        closed.exec(kCommitted);
    }
    const fs::path from_root = path.relative_path();  // the same file, named from "/"
    fs::create_directories(dir / "gone");
    test_support::ScopedWorkingFolder gone(dir / "gone");
    fs::remove(dir / "gone");
    for (auto open : {&open_sqlite_readonly, &open_sqlite_snapshot}) {
        auto db = open(from_root, kDefaultBusyTimeout);
        ASSERT_FALSE(db) << from_root;
        EXPECT_EQ(db.error(),
                  "cannot make \"" + from_root.string() +
                      "\" an absolute path: the working folder cannot be named (No such file or directory)");
    }
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"state.db"});
}
