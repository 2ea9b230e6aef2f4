#include "common/sqlite_readonly.hpp"

#include <sqlite3.h>

#include <fstream>
#include <string_view>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

using namespace mizzlet;
using namespace mizzlet::common;
namespace fs = std::filesystem;

namespace {

void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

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

constexpr const char* kCommitted = "CREATE TABLE t(v INTEGER); INSERT INTO t VALUES (1), (2);";

}  // namespace

TEST(SqliteReadonly, ReadsCommittedRowsWhileAWalWriterHoldsTheDatabase) {
    test_support::TempDir dir;
    auto path = dir / "chat.db";
    Writer writer(path, "PRAGMA journal_mode=WAL;");
    writer.exec(kCommitted);
    writer.exec("BEGIN IMMEDIATE; INSERT INTO t VALUES (3);");  // not yet committed
    ASSERT_TRUE(fs::exists(dir / "chat.db-wal"));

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

TEST(SqliteReadonly, NoImmutableRetryWhenAWalFileExists) {
    test_support::TempDir dir;
    auto path = dir / "im.db";
    Writer writer(path, "PRAGMA journal_mode=WAL;");
    writer.exec(kCommitted);
    writer.exec("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO t VALUES (3);");
    ASSERT_TRUE(fs::exists(dir / "im.db-wal"));

    auto first = open_sqlite_readonly(path);
    ASSERT_FALSE(first);
    auto snapshot = open_sqlite_snapshot(path);
    ASSERT_FALSE(snapshot);
    EXPECT_EQ(snapshot.error(), first.error());
}

TEST(SqliteReadonly, MissingOrForeignFilesFail) {
    test_support::TempDir dir;
    EXPECT_FALSE(open_sqlite_readonly(dir / "missing.db"));
    EXPECT_FALSE(open_sqlite_snapshot(dir / "missing.db"));
    EXPECT_FALSE(fs::exists(dir / "missing.db"));  // never created
    write_bytes(dir / "notes.db", std::string(4096, 'x'));
    EXPECT_FALSE(open_sqlite_snapshot(dir / "notes.db"));
}

TEST(SqliteReadonly, ImmutableUri) {
    EXPECT_EQ(sqlite_immutable_uri("C:\\Users\\A B\\x.db"), "file:///C:/Users/A%20B/x.db?mode=ro&immutable=1");
    EXPECT_EQ(sqlite_immutable_uri("/home/u/a b%c/豆.db?x#y"),
              "file:///home/u/a%20b%25c/%E8%B1%86.db%3Fx%23y?mode=ro&immutable=1");
}
