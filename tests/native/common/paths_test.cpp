// Where our files and folders are: the home folder, the XDG base folders as the variables set
// them (or not), and each file of ours below them.
#include "common/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

using namespace mizzlet;
using mizzlet::test_support::ScopedEnv;
namespace fs = std::filesystem;

namespace {

// nullptr: unset.
struct Env {
    const char* home;
    const char* config;
    const char* data;
    const char* cache;
    const char* runtime;
};

struct Scoped {
    explicit Scoped(const Env& env)
        : home("HOME", env.home),
          config("XDG_CONFIG_HOME", env.config),
          data("XDG_DATA_HOME", env.data),
          cache("XDG_CACHE_HOME", env.cache),
          runtime("XDG_RUNTIME_DIR", env.runtime) {}
    ScopedEnv home, config, data, cache, runtime;
};

}  // namespace

TEST(Paths, TheBaseFoldersFollowTheXdgVariablesWhenAbsoluteElseTheDefaultsBelowHome) {
    struct Case {
        const char* name;
        Env env;
        const char* config;  // nullptr: no base folders at all
        const char* data;
        const char* cache;
        const char* instance;  // nullptr: none
    };
    const Case cases[] = {
        {"unset",
         {"/home/u", nullptr, nullptr, nullptr, nullptr},
         "/home/u/.config",
         "/home/u/.local/share",
         "/home/u/.cache",
         "/home/u/.local/share/com.osmir.mizzlet"},
        {"set",
         {"/home/u", "/x/config", "/x/data", "/x/cache", "/run/user/7"},
         "/x/config",
         "/x/data",
         "/x/cache",
         "/run/user/7/com.osmir.mizzlet"},
        {"empty",
         {"/home/u", "", "", "", ""},
         "/home/u/.config",
         "/home/u/.local/share",
         "/home/u/.cache",
         "/home/u/.local/share/com.osmir.mizzlet"},
        {"relative",
         {"/home/u", "x/config", "./data", "cache", "run"},
         "/home/u/.config",
         "/home/u/.local/share",
         "/home/u/.cache",
         "/home/u/.local/share/com.osmir.mizzlet"},
        {"one of each",
         {"/home/u", "/x/config", "", "cache", "/run/user/7"},
         "/x/config",
         "/home/u/.local/share",
         "/home/u/.cache",
         "/run/user/7/com.osmir.mizzlet"},
        {"home with a trailing slash",
         {"/home/u/", "/x/config", nullptr, nullptr, nullptr},
         "/x/config",
         "/home/u/.local/share",
         "/home/u/.cache",
         "/home/u/.local/share/com.osmir.mizzlet"},
        {"empty home", {"", "/x/config", "/x/data", "/x/cache", nullptr}, nullptr, nullptr, nullptr, nullptr},
        {"empty home, a runtime folder",
         {"", "/x/config", "/x/data", "/x/cache", "/run/user/7"},
         nullptr,
         nullptr,
         nullptr,
         "/run/user/7/com.osmir.mizzlet"},
        {"relative home", {"home/u", nullptr, nullptr, nullptr, nullptr}, nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scoped env(c.env);
        auto base = common::base_folders();
        EXPECT_EQ(common::instance_dir(), c.instance ? std::optional<fs::path>(c.instance) : std::nullopt);
        if (!c.config) {
            EXPECT_FALSE(common::home_dir());
            EXPECT_FALSE(base);
            auto bridge = common::bridge_dir();
            ASSERT_FALSE(bridge);
            EXPECT_EQ(bridge.error(), "user profile unavailable");
            continue;
        }
        ASSERT_TRUE(base);
        EXPECT_EQ(base->home, c.env.home);
        EXPECT_EQ(base->config, c.config);
        EXPECT_EQ(base->data, c.data);
        EXPECT_EQ(base->cache, c.cache);
        EXPECT_EQ(common::bridge_dir(), fs::path(c.config) / "mizzlet/bridge");
    }
}

TEST(Paths, EveryFileOfOursIsNamedBelowItsBaseFolder) {
    const common::BaseFolders base{"/h", "/c", "/d", "/k"};
    const std::pair<fs::path, const char*> cases[] = {
        {common::config_dir(base), "/c/mizzlet"},
        {common::quota_store_file(base), "/c/mizzlet/ai-quotas.json"},
        {common::quota_lock_file(base), "/c/mizzlet/ai-quotas.lock"},
        {common::kelo_widget_prefs_file(base), "/c/mizzlet/kelo-widget.json"},
        {common::old_kelo_widget_prefs_file(base), "/h/.mizzlet/kelo-widget.json"},
        {common::bridge_folder(base), "/c/mizzlet/bridge"},
        {common::status_override_files(base).at(0), "/c/mizzlet/ai-status.json"},
        {common::status_override_files(base).at(1), "/c/tovrin/ai-status.json"},
        {common::autostart_dir(base), "/c/autostart"},
        {common::app_data_dir(base), "/d/com.osmir.mizzlet"},
        {common::app_cache_dir(base), "/k/com.osmir.mizzlet"},
        {common::cursor_themes_dir(base), "/d/icons"},
        {common::old_cursor_themes_dir(base), "/h/.icons"},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, fs::path(want));
    // Tools write the status file below ~/.config whatever the config home is: looked at after.
    EXPECT_EQ(common::status_override_files(base),
              (std::vector<fs::path>{"/c/mizzlet/ai-status.json", "/c/tovrin/ai-status.json",
                                     "/h/.config/mizzlet/ai-status.json", "/h/.config/tovrin/ai-status.json"}));
    EXPECT_EQ(common::status_override_files({"/h", "/h/.config", "/d", "/k"}).size(), 2u);
}

TEST(Paths, TheXdgVariablesCountForTheUsersOwnHomeOnly) {
    Scoped env({"/home/u", "/x/config", "/x/data", "/x/cache", nullptr});
    for (const char* own : {"/home/u", "/home/u/", "/home/./u"}) {
        EXPECT_TRUE(common::is_own_home(own)) << own;
        const auto base = common::base_folders(own);
        EXPECT_EQ(base.config, "/x/config") << own;
        EXPECT_EQ(base.data, "/x/data") << own;
        EXPECT_EQ(base.cache, "/x/cache") << own;
    }
    for (const char* other : {"/home/someone", "/home/u/x", "/home", ""})
        EXPECT_FALSE(common::is_own_home(other)) << other;
    const auto other = common::base_folders("/home/someone");
    EXPECT_EQ(other.home, "/home/someone");
    EXPECT_EQ(other.config, "/home/someone/.config");
    EXPECT_EQ(other.data, "/home/someone/.local/share");
    EXPECT_EQ(other.cache, "/home/someone/.cache");
}

TEST(Paths, WithoutHomeTheUserDatabaseNamesIt) {
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr) << "this user has no entry in the user database";
    Scoped env({nullptr, nullptr, nullptr, nullptr, nullptr});
    EXPECT_EQ(common::home_dir(), fs::path(entry->pw_dir));
    auto base = common::base_folders();
    ASSERT_TRUE(base);
    EXPECT_EQ(base->config, fs::path(entry->pw_dir) / ".config");
    EXPECT_EQ(common::bridge_dir(), fs::path(entry->pw_dir) / ".config/mizzlet/bridge");
}
