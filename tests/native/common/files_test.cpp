#include "common/files.hpp"

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

using namespace mizzlet::common;
using mizzlet::test_support::TempDir;

namespace {

std::size_t entries_in(const std::filesystem::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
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
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(entries_in(dir.path()), 1u);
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
