// The desktop's cursor setting kept in our backup file and the root window's resource text,
// edited line by line.
#include <string>

#include <gtest/gtest.h>

#include "platform/cursor/cursor_desktop.hpp"

using namespace mizzlet;
using platform::DesktopCursorValues;

TEST(DesktopCursor, XcursorResourceLinesAreReplacedInPlace) {
    struct Case {
        const char* what;
        const char* before;
        DesktopCursorValues values;
        const char* after;
        platform::DesktopCursorKeys keys = {};
    } cases[] = {
        {"empty", "", {"mizzlet-a_64px", 64}, "Xcursor.theme:\tmizzlet-a_64px\nXcursor.size:\t64\n"},
        {"kept order",
         "*background:\tgrey\nXcursor.theme: DMZ-White\nXft.dpi:\t96\n",
         {"t", std::nullopt},
         "*background:\tgrey\nXcursor.theme:\tt\nXft.dpi:\t96\n"},
        {"unset values drop their lines and repeats",
         "Xcursor.size:\t24\nXcursor.theme:\ta\nXcursor.theme:\tb\nXft.dpi:\t96",
         {std::nullopt, std::nullopt},
         "Xft.dpi:\t96\n"},
        {"other resources of the same prefix stay",
         "Xcursor*theme:\tx\nXcursor.themes:\ty\n",
         {"t", 32},
         "Xcursor*theme:\tx\nXcursor.themes:\ty\nXcursor.theme:\tt\nXcursor.size:\t32\n"},
        // A value not picked keeps its lines as they stand, repeats and all.
        {"the size alone",
         "Xcursor.theme: Mine\nXcursor.size:\t48\nXcursor.theme:\tb\n",
         {"t", 24},
         "Xcursor.theme: Mine\nXcursor.size:\t24\nXcursor.theme:\tb\n",
         {false, true}},
        {"the theme alone, unset", "Xcursor.theme:\ta\nXcursor.size:\t48\n", {}, "Xcursor.size:\t48\n", {true, false}},
        {"nothing picked", "Xcursor.size:\t48", {"t", 24}, "Xcursor.size:\t48\n", platform::kNoCursorKeys},
    };
    for (const Case& c : cases) {
        const std::string after = platform::replace_xcursor_resources(c.before, c.values, c.keys);
        EXPECT_EQ(after, c.after) << c.what;
        if (c.keys == platform::DesktopCursorKeys{}) {
            EXPECT_EQ(platform::read_xcursor_resources(after), c.values) << c.what;
        }
    }
    EXPECT_EQ(platform::read_xcursor_resources("Xcursor.theme:   Adwaita  \nXcursor.size: big\n"),
              (DesktopCursorValues{"Adwaita", std::nullopt}));
}

TEST(DesktopCursor, BackupRecordRoundTripsAndRefusesDamage) {
    const platform::DesktopCursorSetting settings[] = {
        {},
        {DesktopCursorValues{"Breeze", 24}, std::nullopt},
        {DesktopCursorValues{}, DesktopCursorValues{"DMZ-White", std::nullopt}},
    };
    for (const auto& setting : settings) {
        auto back = platform::read_desktop_cursor_setting_json(platform::desktop_cursor_setting_json(setting));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, setting);
    }
    for (const char* damage :
         {"", "[]", R"({"gsettings": 1})", R"({"gsettings": {"theme": 5}})", R"({"xResources": {"size": "x"}})"})
        EXPECT_FALSE(platform::read_desktop_cursor_setting_json(damage)) << damage;
}

// The user's own values go back as they were; only what a part cannot hold is refused: a line
// break in an X resource value would add resource lines of its own.
TEST(DesktopCursor, EveryValueAPartCanHoldReachesTheDesktop) {
    struct Case {
        DesktopCursorValues values;
        const char* error;  // in the X resources; GSettings takes every value
    } cases[] = {
        {{"Adwaita", 24}, ""},
        {{"", std::nullopt}, ""},
        {{std::nullopt, std::nullopt}, ""},
        {{"My\tCursors", 7}, ""},
        {{"a\x7f", 513}, ""},
        {{"../x", 0}, ""},
        {{"Adwaita", 2147483647}, ""},
        {{"Adwaita", -24}, ""},
        {{"Adwaita\nXcursor.size:\t8", 24}, R"(指针主题名无效: "Adwaita\nXcursor.size:\t8")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values.theme.value_or("-"));
        auto in_x = platform::check_desktop_cursor_setting({std::nullopt, c.values});
        EXPECT_EQ(in_x ? std::string() : in_x.error(), c.error);
        EXPECT_TRUE(platform::check_desktop_cursor_setting({c.values, std::nullopt}));
    }
    // Our own theme's name and size are held to what a folder name and Xcursor take.
    EXPECT_TRUE(platform::cursor_theme_name_ok("mizzlet-capybara_64px"));
    for (const char* name : {"a/b", "a\tb", "a\x7f"}) EXPECT_FALSE(platform::cursor_theme_name_ok(name)) << name;
    for (const std::int64_t size : {8, 512}) EXPECT_TRUE(platform::cursor_size_ok(size)) << size;
    for (const std::int64_t size : {7, 513, -24}) EXPECT_FALSE(platform::cursor_size_ok(size)) << size;
}
