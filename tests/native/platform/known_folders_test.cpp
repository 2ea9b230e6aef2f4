#include "platform/known_folders.hpp"
#include "platform/gpu.hpp"

#include <gtest/gtest.h>

#include "common/files.hpp"
#include "common/paths.hpp"
#include "support/temp_dir.hpp"

using namespace mizzlet;
using mizzlet::test_support::ScopedEnv;
using mizzlet::test_support::TempDir;

TEST(KnownFolders, HomeIsUserProfileElseHome) {
    ScopedEnv home("HOME", "/home/h");
    {
        ScopedEnv profile("USERPROFILE", "/users/p");
        EXPECT_EQ(common::home_dir(), "/users/p");
    }
    {
        ScopedEnv profile("USERPROFILE", "");
        EXPECT_EQ(common::home_dir(), "/home/h");
    }
    ScopedEnv no_profile("USERPROFILE", nullptr);
    ScopedEnv no_home("HOME", nullptr);
    EXPECT_FALSE(common::home_dir());
    EXPECT_FALSE(platform::roaming_app_data_dir());
}

TEST(KnownFolders, AppDataFoldersFollowTheirVariablesThenXdg) {
    ScopedEnv profile("USERPROFILE", nullptr);
    ScopedEnv home("HOME", "/home/h");
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    {
        ScopedEnv appdata("APPDATA", nullptr);
        ScopedEnv local("LOCALAPPDATA", nullptr);
        EXPECT_EQ(platform::roaming_app_data_dir(), "/home/h/.config");
        EXPECT_EQ(platform::local_app_data_dir(), "/home/h/.local/share");
        ScopedEnv xdg_config("XDG_CONFIG_HOME", "/xdg/config");
        ScopedEnv xdg_data("XDG_DATA_HOME", "relative/is/ignored");
        EXPECT_EQ(platform::roaming_app_data_dir(), "/xdg/config");
        EXPECT_EQ(platform::local_app_data_dir(), "/home/h/.local/share");
    }
    ScopedEnv appdata("APPDATA", "/win/roaming");
    ScopedEnv local("LOCALAPPDATA", "/win/local");
    EXPECT_EQ(platform::roaming_app_data_dir(), "/win/roaming");
    EXPECT_EQ(platform::local_app_data_dir(), "/win/local");
}

TEST(KnownFolders, DesktopAndDownloadsFromUserDirs) {
    TempDir dir;
    ScopedEnv profile("USERPROFILE", nullptr);
    ScopedEnv home("HOME", dir.path().c_str());
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(platform::desktop_dir(), dir.path() / "Desktop");
    EXPECT_EQ(platform::downloads_dir(), dir.path() / "Downloads");
    std::filesystem::create_directories(dir / ".config");
    ASSERT_TRUE(common::write_file_replacing(dir / ".config" / "user-dirs.dirs",
                                             "# comment\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\n"
                                             "XDG_DOWNLOAD_DIR=\"/data/dl\"\n"));
    EXPECT_EQ(platform::desktop_dir(), dir.path() / "桌面");
    EXPECT_EQ(platform::downloads_dir(), "/data/dl");
}

TEST(Gpu, SoftwareWithoutAnOpenableRenderNodeOrWhenAskedFor) {
    ScopedEnv unset("LIBGL_ALWAYS_SOFTWARE", nullptr);
    TempDir dri;
    EXPECT_TRUE(platform::gl_renders_in_software(dri.path()));       // no node at all
    EXPECT_TRUE(platform::gl_renders_in_software(dri.path() / "x"));  // no folder
    ASSERT_TRUE(common::write_file_replacing(dri.path() / "card0", ""));
    EXPECT_TRUE(platform::gl_renders_in_software(dri.path()));  // a card node alone draws nothing here
    ASSERT_TRUE(common::write_file_replacing(dri.path() / "renderD128", ""));
    EXPECT_FALSE(platform::gl_renders_in_software(dri.path()));
    ScopedEnv forced("LIBGL_ALWAYS_SOFTWARE", "1");
    EXPECT_TRUE(platform::gl_renders_in_software(dri.path()));
    ScopedEnv not_forced("LIBGL_ALWAYS_SOFTWARE", "0");
    EXPECT_FALSE(platform::gl_renders_in_software(dri.path()));
}
