// Other tools' SQLite databases, built by the test: a writer connection with bound values.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <variant>

#include <gtest/gtest.h>

namespace mizzlet::ai_monitor_test {

using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string>;

class SqliteFixture {
public:
    explicit SqliteFixture(const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
        exec("PRAGMA synchronous=OFF");  // a fixture need not survive a power cut
    }
    ~SqliteFixture() { sqlite3_close(db_); }
    SqliteFixture(const SqliteFixture&) = delete;
    SqliteFixture& operator=(const SqliteFixture&) = delete;

    void exec(const char* sql) {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
        sqlite3_free(error);
    }

    void run(const char* sql, std::initializer_list<SqlValue> values) {
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
        int index = 1;
        for (const auto& value : values) {
            if (auto* number = std::get_if<std::int64_t>(&value)) sqlite3_bind_int64(stmt, index, *number);
            else if (auto* text = std::get_if<std::string>(&value))
                sqlite3_bind_text(stmt, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
            else sqlite3_bind_null(stmt, index);
            ++index;
        }
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(db_);
        sqlite3_finalize(stmt);
    }

private:
    sqlite3* db_ = nullptr;
};

}  // namespace mizzlet::ai_monitor_test
