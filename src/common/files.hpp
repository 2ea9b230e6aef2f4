// Our own files: read within a bound, write by replacing move, exclusive lock files.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace mizzlet::common {

// Reads a whole file. Fails with the system's description when it cannot be opened or read,
// and with "file too large" when it holds more than max_bytes.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path,
                                                  std::size_t max_bytes = std::size_t(64) << 20);

// Writes bytes to a temporary file beside the target, flushes it to disk and renames it over
// the target, so a reader sees the old file or the new one, never a torn one. The temporary
// file is removed when anything fails. `mode` applies to the new file.
std::expected<void, std::string> write_file_replacing(const std::filesystem::path& path,
                                                      std::string_view bytes, mode_t mode = 0644);

// An exclusive flock on a lock file, held while the object lives. flock locks belong to the
// open file description, so two holders in one process exclude each other too.
class FileLock {
public:
    // Creates the file when missing and waits until the lock is ours.
    static std::expected<FileLock, std::string> acquire(const std::filesystem::path& path);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace mizzlet::common
