// Read-only access to other tools' SQLite databases. A tool may hold its database locked
// while it writes; the short busy time-out keeps a scan from waiting on it. Nothing is ever
// created beside a database of theirs: SQLite would leave "-wal" and "-shm" files next to a
// WAL-mode database it opened read-only, so such a database is read as it stands (immutable)
// when no write-ahead log lies beside it, through the tool's own "-wal" and "-shm" when both are
// there, and from a private copy of the two files when the log lies there alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace mizzlet::common {

// The wait for a lock the owning tool holds, unless a reader asks for another.
inline constexpr std::chrono::milliseconds kDefaultBusyTimeout{80};

class SqliteDb {
public:
    // sqlite3_open_v2 with `flags`, the busy time-out, and one read of the schema.
    static std::expected<SqliteDb, std::string> open(const std::string& name, int flags,
                                                     std::chrono::milliseconds busy);

    sqlite3* get() const { return db_.get(); }

private:
    friend std::expected<SqliteDb, std::string> open_sqlite_readonly(const std::filesystem::path&,
                                                                     std::chrono::milliseconds);
    struct RemoveDir {
        void operator()(std::filesystem::path* dir) const;
    };
    struct Close {
        void operator()(sqlite3* db) const;
    };
    std::unique_ptr<std::filesystem::path, RemoveDir> private_copy_;  // goes after the database closes
    std::unique_ptr<sqlite3, Close> db_;
};

// The largest database copied privately (with its log) to be read; a larger one is an error.
inline constexpr std::uintmax_t kMaxPrivateCopyBytes = 256u << 20;

// Opens read-only, without connection mutex, with the busy time-out, and reads the schema
// once: SQLite opens lazily, and a database we cannot read must fail here, not in the reader.
// The database and its "-journal", "-wal" and "-shm" companions must be regular files or absent:
// SQLite opens them without O_NONBLOCK, and a named pipe would hold the reader for good. A
// relative path is taken from the working folder; when that is gone, the path is refused.
std::expected<SqliteDb, std::string> open_sqlite_readonly(const std::filesystem::path& path,
                                                          std::chrono::milliseconds busy = kDefaultBusyTimeout);

// As open_sqlite_readonly; when that fails and no "-wal" file lies beside the database, opens it
// once more as an immutable file (no locks taken, none honoured). With a "-wal" file the first
// error stands: an immutable read would miss the changes kept in it.
std::expected<SqliteDb, std::string> open_sqlite_snapshot(const std::filesystem::path& path,
                                                          std::chrono::milliseconds busy = kDefaultBusyTimeout);

// "file://" + `path` (absolute) with every byte outside A-Z a-z 0-9 - . _ ~ / percent-encoded
// (so "\", "?", "#" and "%" in a name stay part of it), + "?mode=ro&immutable=1".
std::string sqlite_immutable_uri(const std::filesystem::path& path);

// One prepared statement; texts bound as parameters, never pasted into the SQL.
class SqliteQuery {
public:
    static std::expected<SqliteQuery, std::string> prepare(const SqliteDb& db, std::string_view sql);

    SqliteQuery& bind(int index, std::string_view text);
    SqliteQuery& bind(int index, std::int64_t value);

    // True while there is a row; false at the end or on an error (see error()).
    bool step();
    const std::string& error() const { return error_; }

    bool is_null(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::optional<std::string> text(int column) const;  // the column's bytes; none for NULL

private:
    struct Finalize {
        void operator()(sqlite3_stmt* stmt) const;
    };
    std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
    sqlite3* db_ = nullptr;
    std::string error_;
};

}  // namespace mizzlet::common
