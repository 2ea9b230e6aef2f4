#include "common/sqlite_readonly.hpp"

#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fmt/format.h>

namespace mizzlet::common {

void SqliteDb::Close::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void SqliteDb::RemoveDir::operator()(std::filesystem::path* dir) const {
    std::error_code ec;
    std::filesystem::remove_all(*dir, ec);
    delete dir;
}
void SqliteQuery::Finalize::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

std::expected<SqliteDb, std::string> SqliteDb::open(const std::string& name, int flags,
                                                    std::chrono::milliseconds busy) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    SqliteDb db;
    db.db_.reset(raw);  // closed on every path, even when the open failed
    if (rc != SQLITE_OK)
        return std::unexpected(raw ? std::string(sqlite3_errmsg(raw)) : std::string(sqlite3_errstr(rc)));
    sqlite3_busy_timeout(raw, static_cast<int>(busy.count()));
    // Reading the schema takes the shared lock and checks the header.
    rc = sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return std::unexpected(std::string(sqlite3_errmsg(raw)));
    return db;
}

namespace {

namespace fs = std::filesystem;

constexpr int kReadOnly = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;

// SQLite opens by name and without O_NONBLOCK: a named pipe in place of a database would hold
// the scan for good. What is there but not a regular file is refused before SQLite sees it.
bool special_file(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

fs::path with_suffix(fs::path path, const char* suffix) {
    path += suffix;
    return path;
}

// Why SQLite must not open the database: it or one of its companions is there but is not a
// regular file.
std::optional<std::string> special_files(const fs::path& path) {
    if (special_file(path)) return std::string("not a regular file");
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        if (special_file(with_suffix(path, suffix))) return fmt::format("{}: not a regular file", suffix);
    return std::nullopt;
}

// The header's read and write format versions are 2 for a database in WAL mode.
bool header_says_wal(const fs::path& path) {
    unsigned char header[20] = {};
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const std::size_t n = std::fread(header, 1, sizeof(header), f);
    std::fclose(f);
    return n == sizeof(header) && header[18] == 2 && header[19] == 2;
}

// A relative path taken from the working folder. One that is gone has no name, and the path
// names no file: it is refused, never read from another folder.
std::expected<fs::path, std::string> absolute_path(const fs::path& path) {
    if (path.is_absolute()) return path;
    std::error_code ec;
    fs::path whole = fs::absolute(path, ec);
    if (ec)
        return std::unexpected(
            fmt::format("cannot make \"{}\" an absolute path: the working folder cannot be named ({})", path.string(),
                        ec.message()));
    return whole;
}

// The database and its log copied into a private folder; SQLite replays the log there.
std::expected<fs::path, std::string> private_copy(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec) + fs::file_size(with_suffix(path, "-wal"), ec);
    if (ec) return std::unexpected(ec.message());
    if (size > kMaxPrivateCopyBytes) return std::unexpected(std::string("database and log too large to copy"));
    std::string dir_template = (fs::temp_directory_path(ec) / "mizzlet-sqlite-XXXXXX").string();
    if (!::mkdtemp(dir_template.data())) return std::unexpected(std::string(std::strerror(errno)));
    const fs::path dir = dir_template;
    const fs::path copy = dir / "db";
    fs::copy_file(path, copy, ec);
    if (!ec) fs::copy_file(with_suffix(path, "-wal"), with_suffix(copy, "-wal"), ec);
    if (ec) {
        fs::remove_all(dir, ec);
        return std::unexpected(ec.message());
    }
    return dir;
}

}  // namespace

std::expected<SqliteDb, std::string> open_sqlite_readonly(const fs::path& given, std::chrono::milliseconds busy) {
    const auto whole = absolute_path(given);
    if (!whole) return std::unexpected(whole.error());
    const fs::path& path = *whole;
    if (auto refused = special_files(path)) return std::unexpected(*refused);
    if (!header_says_wal(path)) return SqliteDb::open(path.string(), kReadOnly, busy);
    std::error_code ec;
    const bool log = fs::exists(with_suffix(path, "-wal"), ec);
    const bool index = fs::exists(with_suffix(path, "-shm"), ec);
    // The tool's own log and index: read through them, as any reader of theirs would.
    if (log && index) return SqliteDb::open(path.string(), kReadOnly, busy);
    // No log: the database is all there is.
    if (!log) return SqliteDb::open(sqlite_immutable_uri(path), kReadOnly | SQLITE_OPEN_URI, busy);
    // A log without its index (a writer that crashed): read a private copy of both.
    auto dir = private_copy(path);
    if (!dir) return std::unexpected(dir.error());
    std::unique_ptr<fs::path, SqliteDb::RemoveDir> owned(new fs::path(*dir));
    auto db = SqliteDb::open((*dir / "db").string(), kReadOnly, busy);
    if (!db) return db;
    db->private_copy_ = std::move(owned);
    return db;
}

std::expected<SqliteDb, std::string> open_sqlite_snapshot(const fs::path& path, std::chrono::milliseconds busy) {
    auto whole = absolute_path(path);
    if (!whole) return std::unexpected(whole.error());
    auto db = open_sqlite_readonly(*whole, busy);
    if (db || special_files(*whole)) return db;
    std::error_code ec;
    if (fs::exists(with_suffix(*whole, "-wal"), ec)) return db;
    return SqliteDb::open(sqlite_immutable_uri(*whole), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                          busy);
}

std::string sqlite_immutable_uri(const std::filesystem::path& path) {
    // The path's own bytes, percent-encoded below: the name of the file as it is on disk. A
    // backslash, a "?" or a "#" is a character of a file name like any other.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (char c : path.native()) {
        auto b = static_cast<unsigned char>(c);
        bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                     b == '.' || b == '_' || b == '~' || b == '/';
        if (plain) {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[b >> 4];
            uri += kHex[b & 0x0F];
        }
    }
    return uri + "?mode=ro&immutable=1";
}

std::expected<SqliteQuery, std::string> SqliteQuery::prepare(const SqliteDb& db, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    SqliteQuery query;
    query.stmt_.reset(raw);
    query.db_ = db.get();
    if (rc != SQLITE_OK || raw == nullptr) return std::unexpected(std::string(sqlite3_errmsg(db.get())));
    return query;
}

SqliteQuery& SqliteQuery::bind(int index, std::string_view text) {
    sqlite3_bind_text(stmt_.get(), index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

SqliteQuery& SqliteQuery::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_.get(), index, value);
    return *this;
}

bool SqliteQuery::step() {
    int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) error_ = sqlite3_errmsg(db_);
    return false;
}

bool SqliteQuery::is_null(int column) const { return sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL; }
std::int64_t SqliteQuery::integer(int column) const { return sqlite3_column_int64(stmt_.get(), column); }
double SqliteQuery::real(int column) const { return sqlite3_column_double(stmt_.get(), column); }

std::optional<std::string> SqliteQuery::text(int column) const {
    if (is_null(column)) return std::nullopt;
    const auto* bytes = sqlite3_column_text(stmt_.get(), column);
    int size = sqlite3_column_bytes(stmt_.get(), column);
    if (bytes == nullptr) return std::string();
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

}  // namespace mizzlet::common
