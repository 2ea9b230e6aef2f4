#include "common/files.hpp"

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "support/blocking.hpp"
#include "support/fsync_watch.hpp"
#include "support/temp_dir.hpp"

using namespace mizzlet::common;
using namespace std::chrono_literals;
using mizzlet::test_support::TempDir;
namespace support = mizzlet::test_support;

namespace {

std::size_t entries_in(const std::filesystem::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

}  // namespace

TEST(Files, ReplacingWriteSetsContentAndModeAndLeavesNoTemporary) {
    TempDir dir;
    auto target = dir / "token";
    ASSERT_TRUE(write_file_replacing(target, "old"));
    ::umask(0);  // the requested mode wins over any umask
    ASSERT_TRUE(write_file_replacing(target, "new", 0600));
    ::umask(022);
    EXPECT_EQ(read_file(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(entries_in(dir.path()), 1u);

    // Without a mode the file is the user's to shape: 0666 less the umask.
    for (const auto& [mask, expected] : {std::pair<mode_t, mode_t>{022, 0644}, {077, 0600}, {027, 0640}, {002, 0664}}) {
        const mode_t before = ::umask(mask);
        ASSERT_TRUE(write_file_replacing(target, "plain"));
        ::umask(before);
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, expected) << std::oct << mask;
    }
}

TEST(Files, ReplacingWriteSyncsTheFileBeforeTheRenameAndTheFolderAfter) {
    TempDir dir;
    const auto target = dir.path() / "quota-store.json";
    ASSERT_TRUE(write_file_replacing(target, "old"));
    // What was synced, and what the target held at that moment.
    std::vector<std::string> heard;
    {
        support::FsyncWatch watch([&](const std::filesystem::path& synced) {
            const std::string what = synced == dir.path()                                           ? "the folder"
                                     : synced.filename().string().starts_with(".quota-store.json.") ? "the temporary"
                                                                                                    : synced.string();
            heard.push_back(what + " while the target held " + read_file(target).value_or("nothing"));
        });
        ASSERT_TRUE(write_file_replacing(target, "new"));
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"the temporary while the target held old",
                                               "the folder while the target held new"}));
}

TEST(Files, FailedReplaceKeepsTheOldFileAndNoTemporary) {
    TempDir dir;
    auto target = dir / "store.json";
    std::filesystem::create_directory(target);  // rename of a file over a folder fails
    std::filesystem::create_directory(target / "inside");
    auto result = write_file_replacing(target, "data");
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().empty());
    EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
    EXPECT_EQ(entries_in(dir.path()), 1u);
    EXPECT_FALSE(write_file_replacing(dir / "missing-folder" / "x", "data"));
}

TEST(Files, ReadIsBoundedAndReportsMissingFiles) {
    TempDir dir;
    ASSERT_TRUE(write_file_replacing(dir / "big", std::string(1000, 'x')));
    EXPECT_EQ(read_file(dir / "big", 1000)->size(), 1000u);
    EXPECT_EQ(read_file(dir / "big", 999).error(), "file too large");
    EXPECT_EQ(read_file(dir / "absent").error(), "No such file or directory");
}

TEST(Files, LockExcludesOtherHoldersInTheSameProcess) {
    TempDir dir;
    auto lock_path = dir / "ai-quotas.lock";
    auto probe = [&] {
        int fd = ::open(lock_path.c_str(), O_RDWR);
        bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return free;
    };
    {
        auto lock = FileLock::acquire(lock_path);
        ASSERT_TRUE(lock);
        EXPECT_TRUE(std::filesystem::exists(lock_path));
        EXPECT_FALSE(probe());
        FileLock moved = std::move(*lock);  // moving keeps the hold
        EXPECT_FALSE(probe());
    }
    EXPECT_TRUE(probe());
    EXPECT_FALSE(FileLock::acquire(dir / "no" / "such" / "x.lock"));
}

TEST(Files, ReadRefusesWhatIsNotARegularFileWithoutWaiting) {
    TempDir dir;
    support::make_fifo(dir / "pipe");  // nobody writes to it: a plain open waits for good
    std::filesystem::create_directory(dir / "folder");
    for (const std::filesystem::path& path : {dir / "pipe", dir / "folder", std::filesystem::path("/dev/null")}) {
        auto read =
            support::finishes_in_time([&] { return read_file(path); }, [&] { support::visit_fifo_as_writer(path); });
        ASSERT_TRUE(read.has_value()) << path << ": the read waited";
        ASSERT_FALSE(read->has_value()) << path;
        EXPECT_EQ(read->error(), "not a regular file") << path;
    }
}

TEST(Files, LeftoversOfGoneWritersAreRemovedOthersKept) {
    TempDir dir;
    const std::string gone = std::to_string(support::gone_pid());
    const std::string live = std::to_string(::getpid());
    const std::string digits = "0123456789abcdef";
    const struct {
        std::string name;
        bool kept;
    } cases[] = {
        {".store.json." + gone + "." + digits + ".tmp", false},
        {".store.json." + gone + ".fedcba9876543210.tmp", false},
        {".store.json." + live + "." + digits + ".tmp", true},  // a thread of ours may be writing it
        {".store.json.1." + digits + ".tmp", true},             // a live process of someone
        {".other.json." + gone + "." + digits + ".tmp", true},  // another file's
        {".store.json." + gone + ".0123.tmp", true},            // not a name we make
        {".store.json." + gone + "." + digits + ".tmp.keep", true},
        {"store.json." + gone + "." + digits + ".tmp", true},
    };
    std::set<std::string> expected = {"store.json"};
    for (const auto& c : cases) {
        std::ofstream(dir / c.name) << "partial";
        if (c.kept) expected.insert(c.name);
    }
    ASSERT_TRUE(write_file_replacing(dir / "store.json", "{}"));
    EXPECT_EQ(names_in(dir.path()), expected);
    EXPECT_EQ(remove_stale_temporaries(dir / "store.json"), 0u);
}

TEST(Files, ATemporaryNameTellsTheFileItStandsFor) {
    const std::string made = temp_name_for("/some/where/index.theme");
    EXPECT_EQ(temp_target_of(made), "index.theme");
    const std::string digits = "0123456789abcdef";
    const struct {
        std::string name;
        std::optional<std::string> target;
    } cases[] = {
        {".mizzlet-a.b.42." + digits + ".tmp", "mizzlet-a.b"},
        {".x.42." + digits + ".tmp.keep", std::nullopt},
        {"x.42." + digits + ".tmp", std::nullopt},
        {".x.42.0123.tmp", std::nullopt},
        {".x.0." + digits + ".tmp", std::nullopt},
        {".42." + digits + ".tmp", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(temp_target_of(c.name), c.target) << c.name;
}

TEST(Files, LockWaitsAreBoundedWhoeverHoldsTheLock) {
    TempDir dir;
    const auto lock_path = dir / "ai-quotas.lock";
    {
        support::LockHeldElsewhere other(lock_path);
        ASSERT_TRUE(other.held());
        support::DrivenLockClock clock;
        auto lock = support::finishes_in_time([&] { return FileLock::acquire(lock_path, clock.wait(3000ms)); },
                                              [&] { other.let_go(); });
        ASSERT_TRUE(lock.has_value()) << "the acquire waited past its bound";
        ASSERT_FALSE(lock->has_value());
        EXPECT_EQ(lock->error(), "still locked by another holder after 3000 ms");
        EXPECT_EQ(clock.ms, 3000);
    }
    // Another holder in this very process, and a try that does not wait at all.
    auto mine = FileLock::acquire(lock_path, {.limit = 0ms});
    ASSERT_TRUE(mine);
    support::DrivenLockClock clock;
    auto again = FileLock::acquire(lock_path, clock.wait(250ms));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "still locked by another holder after 250 ms");
    EXPECT_EQ(clock.ms, 250);
    EXPECT_EQ(FileLock::acquire(lock_path, {.limit = 0ms}).error(), "still locked by another holder after 0 ms");
}

TEST(Files, ThreadsWaitingForALockTakeTurns) {
    TempDir dir;
    const auto lock_path = dir / "ai-quotas.lock";
    std::optional<FileLock> first(*FileLock::acquire(lock_path));
    std::atomic<bool> waiting{false}, asked_again{false};
    std::expected<FileLock, std::string> seconds_lock = std::unexpected(std::string("not asked"));
    std::thread second([&] {
        // A clock that never moves, and a pause that lasts until the first has asked again:
        // the lock is free meanwhile, and this waiter is not looking.
        LockWait wait{1000ms, [] { return std::int64_t(0); },
                      [&](std::chrono::milliseconds) {
                          waiting = true;
                          while (!asked_again) std::this_thread::yield();
                      }};
        seconds_lock = FileLock::acquire(lock_path, wait);
    });
    while (!waiting) std::this_thread::yield();
    // The holder lets go and asks again at once: the thread that waited comes first.
    first.reset();
    EXPECT_FALSE(FileLock::acquire(lock_path, {.limit = 0ms}));
    asked_again = true;
    second.join();
    EXPECT_TRUE(seconds_lock.has_value());
    seconds_lock = std::unexpected(std::string("let go"));
    EXPECT_TRUE(FileLock::acquire(lock_path, {.limit = 0ms}));
}
