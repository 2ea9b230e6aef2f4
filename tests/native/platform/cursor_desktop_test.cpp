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
    };
    for (const Case& c : cases) {
        const std::string after = platform::replace_xcursor_resources(c.before, c.values);
        EXPECT_EQ(after, c.after) << c.what;
        EXPECT_EQ(platform::read_xcursor_resources(after), c.values) << c.what;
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

TEST(DesktopCursor, OnlyNamesAndSizesXcursorTakesReachTheDesktop) {
    struct Case {
        DesktopCursorValues values;
        const char* error;  // empty: accepted
    } cases[] = {
        {{"Adwaita", 24}, ""},
        {{"mizzlet-capybara_64px", 8}, ""},
        {{"DMZ White", 512}, ""},
        {{"", std::nullopt}, ""},
        {{std::nullopt, std::nullopt}, ""},
        {{"Adwaita\nXcursor.size:\t8", 24}, R"(指针主题名无效: "Adwaita\nXcursor.size:\t8")"},
        {{"a\x7f", 24}, R"(指针主题名无效: "a\u007f")"},
        {{"../x", 24}, R"(指针主题名无效: "../x")"},
        {{"Adwaita", 7}, "指针大小 7 不在 8..512 之内"},
        {{"Adwaita", 513}, "指针大小 513 不在 8..512 之内"},
        {{"Adwaita", 1'000'000'000}, "指针大小 1000000000 不在 8..512 之内"},
        {{"Adwaita", -24}, "指针大小 -24 不在 8..512 之内"},
    };
    for (const Case& c : cases) {
        auto checked = platform::check_desktop_cursor_values(c.values);
        EXPECT_EQ(checked ? std::string() : checked.error(), c.error) << c.values.theme.value_or("-");
    }
}
