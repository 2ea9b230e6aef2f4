#include "platform/known_folders.hpp"
#include "platform/gpu.hpp"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "common/files.hpp"
#include "common/paths.hpp"
#include "support/temp_dir.hpp"

using namespace mizzlet;
using mizzlet::test_support::ScopedEnv;
using mizzlet::test_support::TempDir;

TEST(KnownFolders, HomeIsHomeNeverTheUserProfile) {
    ScopedEnv home("HOME", "/home/h");
    {
        ScopedEnv profile("USERPROFILE", "/users/p");
        EXPECT_EQ(common::home_dir(), "/home/h");
    }
    ScopedEnv profile("USERPROFILE", "/users/p");
    ScopedEnv no_home("HOME", "");
    EXPECT_FALSE(common::home_dir());
    EXPECT_FALSE(platform::config_home_dir());
}

TEST(KnownFolders, AppDataFoldersAreTheXdgConfigAndDataHomes) {
    ScopedEnv home("HOME", "/home/h");
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv appdata("APPDATA", nullptr);
    ScopedEnv local("LOCALAPPDATA", nullptr);
    EXPECT_EQ(platform::config_home_dir(), "/home/h/.config");
    EXPECT_EQ(platform::data_home_dir(), "/home/h/.local/share");
    ScopedEnv xdg_config("XDG_CONFIG_HOME", "/xdg/config");
    ScopedEnv xdg_data("XDG_DATA_HOME", "relative/is/ignored");
    EXPECT_EQ(platform::config_home_dir(), "/xdg/config");
    EXPECT_EQ(platform::data_home_dir(), "/home/h/.local/share");
}

// Whatever USERPROFILE, APPDATA or LOCALAPPDATA say, every place of ours and every known folder
// stays where the home and the XDG variables put it.
TEST(KnownFolders, TheWindowsVariablesChangeNothing) {
    TempDir dir;
    const std::string home = (dir.path() / "home").string(), profile = (dir.path() / "profile").string();
    struct Case {
        const char* name;
        const char* config;
        const char* data;
    };
    const Case cases[] = {{"XDG unset", nullptr, nullptr}, {"XDG set", "/xdg/config", "/xdg/data"}};
    auto places = [] {
        std::vector<std::optional<std::filesystem::path>> all = {
            common::home_dir(),        common::instance_dir(),  platform::config_home_dir(),
            platform::data_home_dir(), platform::desktop_dir(), platform::downloads_dir(),
        };
        if (auto bridge = common::bridge_dir()) all.push_back(*bridge);
        if (auto base = common::base_folders()) {
            for (const auto& file :
                 {common::quota_store_file(*base), common::kelo_widget_prefs_file(*base),
                  common::old_kelo_widget_prefs_file(*base), common::autostart_dir(*base), common::app_data_dir(*base),
                  common::app_cache_dir(*base), common::cursor_themes_dir(*base), common::old_cursor_themes_dir(*base)})
                all.push_back(file);
            for (const auto& file : common::status_override_files(*base)) all.push_back(file);
        }
        return all;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv home_env("HOME", home.c_str());
        ScopedEnv config("XDG_CONFIG_HOME", c.config);
        ScopedEnv data("XDG_DATA_HOME", c.data);
        ScopedEnv cache("XDG_CACHE_HOME", nullptr);
        ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
        ScopedEnv no_profile("USERPROFILE", nullptr), no_appdata("APPDATA", nullptr), no_local("LOCALAPPDATA", nullptr);
        const auto plain = places();
        // With a config home of its own, the status file is also looked for below ~/.config.
        ASSERT_EQ(plain.size(), c.config ? 19u : 17u);
        EXPECT_EQ(plain[0], home);
        ScopedEnv user_profile("USERPROFILE", profile.c_str());
        ScopedEnv appdata("APPDATA", (profile + "/AppData/Roaming").c_str());
        ScopedEnv local("LOCALAPPDATA", (profile + "/AppData/Local").c_str());
        EXPECT_EQ(places(), plain);
    }
}

TEST(KnownFolders, DesktopAndDownloadsFromUserDirs) {
    TempDir dir;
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
    EXPECT_TRUE(platform::gl_renders_in_software(dri.path()));        // no node at all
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
