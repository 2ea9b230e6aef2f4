#include "update/install_location.hpp"

#include <set>

#include <gtest/gtest.h>

#include "fixture.hpp"

using namespace mizzlet;
using update::InstallLocation;

namespace {

// Folders this user may not write, for the cases that ask about writing (the tests run as root,
// who may write anywhere).
update::WritableFolder writable_except(std::set<std::string> locked) {
    return
        [locked = std::move(locked)](const std::filesystem::path& folder) { return !locked.contains(folder.string()); };
}

}  // namespace

TEST(InstallLocationTest, SystemPrefixesAndUnwritableFoldersAreUpdatedByHand) {
    struct Case {
        const char* executable;
        const char* module;
        std::set<std::string> locked;
        InstallLocation expected;
    };
    const std::vector<Case> cases = {
        // make install, and Debian's own packages.
        {"/usr/local/bin/mizzlet", "/usr/local/lib/mizzlet/libmizzlet-desktop.so", {}, InstallLocation::SystemPrefix},
        {"/usr/bin/mizzlet",
         "/usr/lib/x86_64-linux-gnu/mizzlet/libmizzlet-desktop.so",
         {},
         InstallLocation::SystemPrefix},
        {"/opt/mizzlet/mizzlet", "/opt/mizzlet/libmizzlet-desktop.so", {}, InstallLocation::SystemPrefix},
        {"/snap/mizzlet/12/bin/mizzlet",
         "/snap/mizzlet/12/bin/libmizzlet-desktop.so",
         {},
         InstallLocation::SystemPrefix},
        {"/nix/store/abc-mizzlet/bin/mizzlet",
         "/nix/store/abc-mizzlet/lib/mizzlet/libmizzlet-desktop.so",
         {},
         InstallLocation::SystemPrefix},
        // Spelled to look elsewhere, still under /usr.
        {"/home/ann/../../usr/local/bin/mizzlet",
         "/usr/local/lib/mizzlet/libmizzlet-desktop.so",
         {},
         InstallLocation::SystemPrefix},
        // A name that only begins like a system folder is not one.
        {"/usr2/bin/mizzlet", "/usr2/bin/libmizzlet-desktop.so", {}, InstallLocation::Replaceable},
        {"/optional/mizzlet", "/optional/libmizzlet-desktop.so", {}, InstallLocation::Replaceable},
        // The user's own places: a build tree, an unpacked archive, an installation in ~/.local.
        {"/home/ann/mizzlet/build/mizzlet",
         "/home/ann/mizzlet/build/libmizzlet-desktop.so",
         {},
         InstallLocation::Replaceable},
        {"/home/ann/.local/bin/mizzlet",
         "/home/ann/.local/lib/mizzlet/libmizzlet-desktop.so",
         {},
         InstallLocation::Replaceable},
        // Elsewhere, but a folder that cannot take the new file: the executable's or the module's.
        {"/srv/tools/mizzlet", "/srv/tools/libmizzlet-desktop.so", {"/srv/tools"}, InstallLocation::NotWritable},
        {"/home/ann/.local/bin/mizzlet",
         "/home/ann/.local/lib/mizzlet/libmizzlet-desktop.so",
         {"/home/ann/.local/lib/mizzlet"},
         InstallLocation::NotWritable},
    };
    for (const auto& c : cases) {
        const update::InstallTarget target{c.executable, {c.module}, 0};
        EXPECT_EQ(update::classify_install_location(target, writable_except(c.locked)), c.expected) << c.executable;
        EXPECT_EQ(update::manual_update_reason(target, writable_except(c.locked)).has_value(),
                  c.expected != InstallLocation::Replaceable)
            << c.executable;
    }
}

TEST(InstallLocationTest, TheReasonNamesTheFolder) {
    EXPECT_EQ(
        update::manual_update_reason({"/usr/local/bin/mizzlet", {}, 0}),
        "Mizzlet "
        "安装在系统目录（/usr/local/bin），由系统的软件包管理器或管理员维护，无法自动更新，请前往下载页获取新版本");
    EXPECT_EQ(update::manual_update_reason({"/srv/tools/mizzlet", {}, 0}, writable_except({"/srv/tools"})),
              "当前用户无法写入 Mizzlet 所在目录（/srv/tools），无法自动更新，请前往下载页获取新版本");
}

TEST(InstallLocationTest, AFolderOfOurOwnIsReplaceable) {
    test_support::TempDir dir;
    EXPECT_TRUE(update::folder_writable(dir.path()));
    EXPECT_EQ(update::classify_install_location({dir / "mizzlet", {dir / "libmizzlet-desktop.so"}, 0}),
              InstallLocation::Replaceable);
    EXPECT_FALSE(update::folder_writable(dir / "missing"));
}
