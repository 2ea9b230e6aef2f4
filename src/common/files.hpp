// Our own files: read within a bound, write by replacing move, exclusive lock files.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

#include "common/time.hpp"
#include "common/unique_fd.hpp"

namespace mizzlet::common {

// The system's description of an error number (strerror's): the text of our file errors.
std::string errno_text(int err);

// Opens a file for reading without ever waiting on it. A named pipe with no writer, a device or
// a socket in place of a file would hold a plain open or read for good; anything that is not a
// regular file is refused with "not a regular file". Every reader of files goes through here.
std::expected<UniqueFd, std::string> open_regular_file(const std::filesystem::path& path);

// Which file a stat record describes: its device and inode. A file removed and made again at
// the same path, or one moved over it, is another one.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    auto operator<=>(const FileId&) const = default;
};
FileId file_id(const struct stat& st);

// Reads a whole regular file. Fails with the system's description when it cannot be opened or
// read, with "not a regular file" (see open_regular_file), and with "file too large" when it
// holds more than max_bytes.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path,
                                                  std::size_t max_bytes = std::size_t(64) << 20);

// Writes bytes to a temporary file beside the target, flushes it to disk and renames it over
// the target, then flushes the folder, so a reader (or the next start after a power cut) sees
// the old file or the new one, never a torn or empty one. The temporary
// file is removed when anything fails. Without `mode` the new file follows the user's umask
// (0666 less it); a given `mode` (0600 for private files) applies whatever the umask.
// Temporary files that killed writers left beside the target are removed first (see below).
std::expected<void, std::string> write_file_replacing(const std::filesystem::path& path, std::string_view bytes,
                                                      std::optional<mode_t> mode = std::nullopt);

// Flushes a folder's entries to disk, so a rename into it outlasts a power cut. Failures are
// not reported: the rename itself is done, and some file systems cannot sync a folder.
void sync_folder(const std::filesystem::path& folder);

// The temporary file names of write_file_replacing carry the writer's process id:
// ".<name>.<pid>.<16 hex digits>.tmp". A new such name of `path` (the folder not included).
std::string temp_name_for(const std::filesystem::path& path);
// The file name such a temporary name stands for ("<name>"); none for any other name.
std::optional<std::string> temp_target_of(std::string_view name);

// Removes the temporary files of `path` whose writer is gone; a live writer's file (this
// process's included) is never touched. Returns how many it removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& path);

// How long a lock is waited for, and the clock and pause the waiting uses (tests drive both).
struct LockWait {
    std::chrono::milliseconds limit{5000};                      // a save of a large store takes tens of ms
    ClockMs now = {};                                           // monotonic ms; empty: the steady clock
    std::function<void(std::chrono::milliseconds)> pause = {};  // empty: sleeps, or waits for a turn
};

// One try for an exclusive flock on an open file, never waiting: true when it is held now,
// false while another open file description holds it.
std::expected<bool, std::string> try_lock_exclusive(int fd);

// An exclusive flock on a lock file, held while the object lives. flock locks belong to the
// open file description, so two holders in one process exclude each other too.
class FileLock {
public:
    // Creates the file when missing and tries for the lock until wait.limit has passed; never
    // blocks in the kernel, so a holder that never lets go costs a bounded wait and the error
    // "still locked by another holder after N ms". A limit of 0 tries once. Threads of this
    // process take turns in the order they asked.
    static std::expected<FileLock, std::string> acquire(const std::filesystem::path& path, const LockWait& wait = {});

    FileLock(FileLock&& other) noexcept = default;
    FileLock& operator=(FileLock&& other) noexcept;
    ~FileLock() { release(); }

    struct Queue;  // this process's threads waiting for one lock file, in turn order

private:
    FileLock(UniqueFd fd, std::shared_ptr<Queue> queue, std::uint64_t turn)
        : fd_(std::move(fd)), queue_(std::move(queue)), turn_(turn) {}
    void release();

    UniqueFd fd_;  // closing the last descriptor releases the flock
    std::shared_ptr<Queue> queue_;
    std::uint64_t turn_ = 0;
};

}  // namespace mizzlet::common
