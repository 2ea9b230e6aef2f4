// Where start at login may not be switched on: the path rules as one table, the running
// program's path with its canonical form, and the autostart folder that takes the entry.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "autostart/block_reason.hpp"
#include "support/temp_dir.hpp"

using namespace mizzlet;
using autostart::path_block_reason;

namespace {

std::string code_of(const std::optional<autostart::BlockReason>& reason) {
    return reason ? std::string(reason->code) : "none";
}

}  // namespace

TEST(BlockReason, PathRules) {
    struct Case {
        std::string path;
        std::string temp;
        const char* expected;
    };
    const Case cases[] = {
        {"", "/tmp", "invalid_path"},
        {" \t ", "/tmp", "invalid_path"},
        {"mizzlet", "/tmp", "invalid_path"},  // not absolute: nothing to start at login
        {"./tmp/mizzlet", "", "invalid_path"},
        {"/opt/Mizzlet/mizzlet", "/tmp", "none"},
        {"  /opt/Mizzlet/mizzlet  ", "/tmp", "none"},
        {"/usr/bin/mizzlet", "/tmp", "none"},
        // The folders the system empties, whatever TMPDIR says: /tmp (an AppImage runs from
        // there), /var/tmp and /dev/shm.
        {"/tmp/.mount_MizzleAbc/usr/bin/mizzlet", "/tmp", "temp_directory"},
        {"/tmp/mizzlet", "/scratch", "temp_directory"},
        {"/var/tmp/build/mizzlet", "/scratch", "temp_directory"},
        {"/dev/shm/mizzlet", "/scratch", "temp_directory"},
        {"/tmpfiles/mizzlet", "/tmp", "none"},
        {"/var/tmpx/mizzlet", "/tmp", "none"},
        {"/dev/shmem/mizzlet", "/tmp", "none"},
        // A folder of the user's that happens to be called temp or tmp lasts like any other.
        {"/home/ann/tmp/mizzlet", "/tmp", "none"},
        {"/home/ann/Temp/mizzlet", "/tmp", "none"},
        {"/opt/tmp/mizzlet/mizzlet", "/tmp", "none"},
        // Under the temporary folder even when no piece is called temp; names compare exactly.
        {"/scratch/build/mizzlet", "/scratch", "temp_directory"},
        {"/scratch/build/mizzlet", "/scratch///", "temp_directory"},
        {"//scratch//mizzlet", "/scratch", "temp_directory"},
        {"/scratch", "/scratch", "temp_directory"},
        {"/SCRATCH/mizzlet", "/scratch", "none"},
        {"/scratchy/mizzlet", "/scratch", "none"},
        {"/opt/mizzlet", "/", "none"},  // a root temporary folder compares as nothing
        {"/opt/mizzlet", "", "none"},
        // Removable disks and opened disk images, where the desktop mounts them.
        {"/media/ann/USB/mizzlet", "/tmp", "removable_media"},
        {"/run/media/ann/Mizzlet 1.0/mizzlet", "/tmp", "removable_media"},
        {"/media", "/tmp", "removable_media"},
        {"/mediaserver/mizzlet", "/tmp", "none"},
        {"/run/mediator/mizzlet", "/tmp", "none"},
        {"/home/ann/media/mizzlet", "/tmp", "none"},
        // Bytes that are not UTF-8 are read with replacement characters, not refused.
        {"/opt/\xff\xfe/mizzlet", "/tmp", "none"},
        {"/tmp/\xff/mizzlet", "/scratch", "temp_directory"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(code_of(path_block_reason(c.path, c.temp)), c.expected)
            << "path '" << c.path << "' temp '" << c.temp << "'";
}

TEST(BlockReason, ReasonsCarryBothTexts) {
    for (const auto* reason : {&autostart::kRemovableMedia, &autostart::kAutostartUnwritable,
                               &autostart::kTempDirectory, &autostart::kInvalidPath}) {
        EXPECT_FALSE(reason->message.empty());
        EXPECT_FALSE(reason->message_en.empty());
    }
    EXPECT_EQ(autostart::kTempDirectory.message,
              "当前正从系统临时目录运行，请先将 Mizzlet 安装或移动到固定目录后再开启开机自启动");
    EXPECT_EQ(autostart::kInvalidPath.message_en,
              "Unable to determine the current Mizzlet executable path. Please reinstall and try again");
}

TEST(BlockReason, TemporaryFolderIsTmpdirElseTmp) {
    {
        test_support::ScopedEnv tmpdir("TMPDIR", "/var/scratch");
        EXPECT_EQ(autostart::system_temp_folder(), "/var/scratch");
    }
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        test_support::ScopedEnv tmpdir("TMPDIR", unset);
        EXPECT_EQ(autostart::system_temp_folder(), "/tmp");
    }
}

// The running program found through a link: the link's own path looks fine, the file it leads
// to lies in a temporary folder.
TEST(BlockReason, RunningProgramIsJudgedByItsCanonicalPathToo) {
    test_support::TempDir dir;  // in the temporary folder
    const std::string temp = std::filesystem::temp_directory_path().string();
    const auto target = dir / "mizzlet";
    std::ofstream(target) << "#!/bin/sh\n";
    const auto link = std::filesystem::current_path() / ("mizzlet-autostart-link-" + std::to_string(::getpid()));
    if (path_block_reason(link.native(), temp))
        GTEST_SKIP() << "the build folder is itself a temporary folder: no place for a link outside one";
    std::filesystem::remove(link);
    std::filesystem::create_symlink(target, link);
    ASSERT_EQ(code_of(path_block_reason(link.native(), temp)), "none");
    EXPECT_EQ(code_of(autostart::autostart_block_reason(link, temp, std::nullopt)), "temp_directory");
    std::filesystem::remove(link);

    EXPECT_EQ(code_of(autostart::autostart_block_reason(std::nullopt, "/tmp", std::nullopt)), "invalid_path");
    EXPECT_EQ(
        code_of(autostart::autostart_block_reason(std::filesystem::path("/opt/Mizzlet/mizzlet"), "/tmp", std::nullopt)),
        "none");
}

// The autostart folder: there and writable, or missing below a folder that can take it; a file
// in its place (or in place of a folder above it) cannot take the entry.
TEST(BlockReason, AutostartFolderMustTakeTheEntry) {
    test_support::TempDir dir;
    std::filesystem::create_directories(dir / "made/autostart");
    std::ofstream(dir / "file") << "x";
    const std::filesystem::path program("/opt/Mizzlet/mizzlet");
    struct Case {
        std::filesystem::path folder;
        const char* expected;
    };
    const Case cases[] = {
        {dir / "made/autostart", "none"},
        {dir / "fresh/.config/autostart", "none"},  // created when switching on
        {dir / "file", "autostart_unwritable"},
        {dir / "file/autostart", "autostart_unwritable"},
        {"relative/autostart", "autostart_unwritable"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(code_of(autostart::autostart_block_reason(program, "/tmp", c.folder)), c.expected) << c.folder;
    // A reason of the program's own path comes first.
    EXPECT_EQ(
        code_of(autostart::autostart_block_reason(std::filesystem::path("/media/x/mizzlet"), "/tmp", dir / "file")),
        "removable_media");
    // A folder without write permission; the superuser may write anywhere, so only others see it.
    if (::geteuid() != 0) {
        std::filesystem::create_directories(dir / "locked/autostart");
        std::filesystem::permissions(dir / "locked/autostart",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_EQ(code_of(autostart::autostart_block_reason(program, "/tmp", dir / "locked/autostart")),
                  "autostart_unwritable");
        std::filesystem::permissions(dir / "locked/autostart", std::filesystem::perms::owner_all);
    }
}
