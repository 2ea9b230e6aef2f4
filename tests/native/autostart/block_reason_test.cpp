// Where start at login may not be switched on: the path rules as one table, and the running
// program's path with its canonical form.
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
        {"/opt/Mizzlet/mizzlet", "/tmp", "none"},
        {"  /opt/Mizzlet/mizzlet  ", "/tmp", "none"},
        // A folder called temp or tmp anywhere above the file, in any case; never the file itself.
        {"/home/ann/Temp/mizzlet", "/tmp", "temp_directory"},
        {"/home/ann/TMP/build/mizzlet", "/tmp", "temp_directory"},
        {"/home/ann/apps/temp", "/tmp", "none"},
        {"/home/ann/tempest/mizzlet", "/tmp", "none"},
        {"tmp", "", "temp_directory"},
        // Under the temporary folder even when no piece is called temp.
        {"/scratch/build/mizzlet", "/scratch", "temp_directory"},
        {"/scratch/build/mizzlet", "/scratch///", "temp_directory"},
        {"/SCRATCH/mizzlet", "/scratch", "temp_directory"},
        {"/scratch", "/scratch", "temp_directory"},
        {"/scratchy/mizzlet", "/scratch", "none"},
        {"/opt/mizzlet", "/", "none"},  // a root temporary folder compares as nothing
        {"/opt/mizzlet", "", "none"},
        {"\\\\?\\C:\\Users\\ann\\AppData\\Local\\T\\app.exe", "C:\\Users\\ann\\AppData\\Local\\T", "temp_directory"},
        {"C:/Users/ann/AppData/Local/T/app.exe", "\\\\?\\C:\\Users\\ann\\AppData\\Local\\T\\", "temp_directory"},
        // Disk images and quarantine copies; the quarantine rule comes first.
        {"/Applications/AppTranslocation/ab12/d/Mizzlet", "/tmp", "app_translocation"},
        {"/Volumes/x/APPTRANSLOCATION/Mizzlet", "/tmp", "app_translocation"},
        {"/Volumes/Mizzlet/mizzlet", "/tmp", "dmg_volume"},
        {"\\VOLUMES\\Mizzlet\\mizzlet", "/tmp", "dmg_volume"},
        {"/volumes", "/tmp", "dmg_volume"},
        {"/private/Volumes/Mizzlet/mizzlet", "/tmp", "dmg_volume"},
        {"/volumesx/mizzlet", "/tmp", "none"},
        // Bytes that are not UTF-8 are read with replacement characters, not refused.
        {"/opt/\xff\xfe/mizzlet", "/tmp", "none"},
        {"/opt/\xff/tmp/mizzlet", "/tmp", "temp_directory"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(code_of(path_block_reason(c.path, c.temp)), c.expected)
            << "path '" << c.path << "' temp '" << c.temp << "'";
}

TEST(BlockReason, ReasonsCarryBothTexts) {
    for (const auto* reason : {&autostart::kDmgVolume, &autostart::kAppTranslocation, &autostart::kTempDirectory,
                               &autostart::kInvalidPath}) {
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
    test_support::TempDir dir;
    const auto target = dir / "mizzlet";
    std::ofstream(target) << "#!/bin/sh\n";
    const auto link = std::filesystem::current_path() / ("mizzlet-autostart-link-" + std::to_string(::getpid()));
    if (path_block_reason(link.native(), "/nowhere"))
        GTEST_SKIP() << "the build folder is itself a temporary folder: no place for a link outside one";
    std::filesystem::remove(link);
    std::filesystem::create_symlink(target, link);
    ASSERT_EQ(code_of(path_block_reason(link.native(), "/nowhere")), "none");
    EXPECT_EQ(code_of(autostart::autostart_block_reason(link, "/nowhere")), "temp_directory");
    std::filesystem::remove(link);

    EXPECT_EQ(code_of(autostart::autostart_block_reason(std::nullopt, "/tmp")), "invalid_path");
    EXPECT_EQ(code_of(autostart::autostart_block_reason(std::filesystem::path("/opt/Mizzlet/mizzlet"), "/tmp")),
              "none");
}
