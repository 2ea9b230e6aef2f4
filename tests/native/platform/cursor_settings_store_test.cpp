// The cursor settings store: our theme and the way back in one JSON file of ours, damage read
// as empty, and the one-time move of an earlier version's registry-hkcu.json (and its desktop
// backup) into it, the old files left as they were.
#include <string>

#include <gtest/gtest.h>

#include "common/files.hpp"
#include "platform/cursor/cursor_settings_store.hpp"
#include "support/temp_dir.hpp"
#include "support/without_file_override.hpp"

using namespace mizzlet;
using platform::CursorSettings;
using platform::CursorSettingsStore;
using platform::DesktopCursorValues;
namespace fs = std::filesystem;

namespace {

struct Store {
    test_support::TempDir dir;
    fs::path data = dir / "data";
    CursorSettingsStore store{data / "cursor-settings.json"};

    void put(const char* name, const std::string& text) {
        fs::create_directories(data);
        ASSERT_TRUE(common::write_file_replacing(data / name, text));
    }
};

const CursorSettings kApplied{
    platform::OurCursorTheme{"mizzlet-capybara_64px", 64},
    platform::DesktopCursorSetting{DesktopCursorValues{"Breeze", std::nullopt}, std::nullopt}};

}  // namespace

TEST(CursorSettingsStore, SavedSettingsComeBackFromOurOwnFile) {
    Store s;
    EXPECT_EQ(s.store.load(), CursorSettings{});
    EXPECT_FALSE(fs::exists(s.store.file()));  // nothing to move, nothing written
    ASSERT_TRUE(s.store.save(kApplied));
    EXPECT_EQ(CursorSettingsStore(s.store.file()).load(), kApplied);
    EXPECT_EQ(common::read_file(s.store.file()).value_or(""),
              "{\n  \"earlier\": {\n    \"gsettings\": {\n      \"size\": null,\n      \"theme\": \"Breeze\"\n    },\n"
              "    \"xResources\": null\n  },\n  \"theme\": {\n    \"name\": \"mizzlet-capybara_64px\",\n    \"size\": "
              "64\n  }\n}\n");
    EXPECT_EQ(fs::status(s.store.file()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    auto nowhere = CursorSettingsStore({}).save(kApplied);
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error(), "unknown path");
    // A folder where the file goes: the error names the file and the system's reason.
    fs::remove(s.store.file());
    fs::create_directories(s.store.file());
    auto refused = s.store.save(kApplied);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), s.store.file().string() + ": Is a directory");
}

TEST(CursorSettingsStore, DamagedFileReadsAsEmptyAndSaysSo) {
    for (const char* damage :
         {"", "{", "[1,2]", R"({"theme": 5})", R"({"theme": {"name": "x"}})", R"({"earlier": {"gsettings": 1}})"}) {
        Store s;
        s.put("cursor-settings.json", damage);
        EXPECT_EQ(s.store.load(), CursorSettings{}) << damage;
        auto read = s.store.read();
        ASSERT_TRUE(read) << damage;
        EXPECT_TRUE(read->damaged) << damage;
    }
    Store missing;
    auto read = missing.store.read();
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->damaged);
}

// A file that is there but cannot be read may hold the only way back: it is an error, never
// taken for a damaged one, and stays as it is.
TEST(CursorSettingsStore, AFileThatCannotBeReadIsAnErrorNotDamage) {
    const std::string intact = R"({"theme": {"name": "mizzlet-capybara_64px", "size": 64},)"
                               R"( "earlier": {"gsettings": {"theme": "Breeze", "size": 24}, "xResources": null}})";
    struct Case {
        const char* what;
        fs::path (*locked)(const Store&);  // what loses its permissions
    } cases[] = {
        {"the file", [](const Store& s) { return s.store.file(); }},
        {"its folder", [](const Store& s) { return s.data; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store s;
        s.put("cursor-settings.json", intact);
        const fs::path locked = c.locked(s);
        const fs::perms perms = fs::status(locked).permissions();
        fs::permissions(locked, fs::perms::none);
        {
            test_support::WithoutFileOverride no_override;
            auto read = s.store.read();
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), s.store.file().string() + ": Permission denied");
            EXPECT_EQ(s.store.load(), CursorSettings{});
        }
        fs::permissions(locked, perms);
        EXPECT_EQ(common::read_file(s.store.file()).value_or(""), intact);
        auto read = s.store.read();
        ASSERT_TRUE(read) << read.error();
        EXPECT_FALSE(read->damaged);
        EXPECT_EQ(read->settings.theme, (platform::OurCursorTheme{"mizzlet-capybara_64px", 64}));
    }
}

// The parts that kept their own value when our theme was written come back with it; a part the
// file does not know makes it damaged.
TEST(CursorSettingsStore, PartsThatDidNotShowTheThemeComeBack) {
    using platform::DesktopCursorPart;
    Store s;
    const CursorSettings both{
        platform::OurCursorTheme{"mizzlet-a", 48, {DesktopCursorPart::GSettings, DesktopCursorPart::XResources}},
        std::nullopt};
    ASSERT_TRUE(s.store.save(both));
    EXPECT_NE(common::read_file(s.store.file()).value_or("").find(R"("notShownOn": [
      "gsettings",
      "xResources"
    ])"),
              std::string::npos);
    EXPECT_EQ(s.store.load(), both);
    EXPECT_FALSE(both.theme->shown_on(DesktopCursorPart::GSettings));
    for (const char* bad : {R"(["dconf"])", R"("gsettings")", "[1]"}) {
        s.put("cursor-settings.json",
              std::string(R"({"theme": {"name": "mizzlet-a", "size": 48, "notShownOn": )") + bad + "}}");
        auto read = s.store.read();
        ASSERT_TRUE(read) << bad;
        EXPECT_TRUE(read->damaged) << bad;
    }
}

// The parts whose write of ours got no answer, and those a write was going out to when the file
// was saved, come back with the theme; an older version's record, which names neither, reads as
// every write answered. A part the file does not know makes it damaged.
TEST(CursorSettingsStore, PartsAWriteMayStillLandOnComeBack) {
    using platform::DesktopCursorPart;
    Store s;
    const CursorSettings waiting{
        platform::OurCursorTheme{"mizzlet-a", 48, {}, {DesktopCursorPart::XResources}, {DesktopCursorPart::GSettings}},
        std::nullopt};
    ASSERT_TRUE(s.store.save(waiting));
    EXPECT_EQ(s.store.load(), waiting);
    for (DesktopCursorPart part : {DesktopCursorPart::GSettings, DesktopCursorPart::XResources})
        EXPECT_FALSE(s.store.load().theme->answered_on(part));
    s.put("cursor-settings.json", R"({"theme": {"name": "mizzlet-a", "size": 48}, "earlier": null})");
    EXPECT_EQ(s.store.load().theme, (platform::OurCursorTheme{"mizzlet-a", 48}));
    EXPECT_TRUE(s.store.load().theme->answered_on(DesktopCursorPart::GSettings));
    for (const char* key : {"unansweredOn", "writingOn"}) {
        s.put("cursor-settings.json",
              std::string(R"({"theme": {"name": "mizzlet-a", "size": 48, ")") + key + R"(": ["dconf"]}})");
        auto read = s.store.read();
        ASSERT_TRUE(read) << key;
        EXPECT_TRUE(read->damaged) << key;
    }
}

TEST(CursorSettingsStore, EarlierVersionsFilesAreMovedInOnceAndNeverWritten) {
    Store s;
    const fs::path pack = s.data / "cursors/capybara_84px";
    fs::create_directories(pack);
    ASSERT_TRUE(common::write_file_replacing(pack / "normal.ani", "RIFF"));
    const std::string registry = R"({
  "Control Panel\\Cursors": {
    "": {"type": "REG_SZ", "data": "Mizzlet 水豚噜噜"},
    "Arrow": {"type": "REG_EXPAND_SZ", "data": ")" +
                                 (pack / "normal.ani").string() + R"("},
    "Hand": {"type": "REG_EXPAND_SZ", "data": ")" +
                                 (pack / "link.ani").string() + R"("},
    "CursorBaseSize": {"type": "REG_DWORD", "data": 84}
  },
  "Control Panel\\Cursors\\Schemes": {},
  "Software\\Microsoft\\Accessibility": {"CursorSize": {"type": "REG_DWORD", "data": 4}}
})";
    const std::string backup = R"({"gsettings": {"theme": "Breeze", "size": 24}, "xResources": null})";
    s.put("registry-hkcu.json", registry);
    s.put("desktop-cursor-backup.json", backup);

    const CursorSettings moved{platform::OurCursorTheme{"mizzlet-capybara_84px", 84},
                               platform::DesktopCursorSetting{DesktopCursorValues{"Breeze", 24}, std::nullopt}};
    EXPECT_EQ(s.store.load(), moved);
    EXPECT_TRUE(fs::exists(s.store.file()));
    // Read once: later changes of the old files are not ours to follow.
    s.put("registry-hkcu.json", "{}");
    s.put("desktop-cursor-backup.json", "{}");
    EXPECT_EQ(s.store.load(), moved);
    ASSERT_TRUE(s.store.save({}));
    EXPECT_EQ(s.store.load(), CursorSettings{});
    EXPECT_EQ(common::read_file(s.data / "registry-hkcu.json").value_or(""), "{}");
    EXPECT_EQ(common::read_file(s.data / "desktop-cursor-backup.json").value_or(""), "{}");
}

TEST(CursorSettingsStore, MovingInLeavesTheOldFilesAsTheyWere) {
    struct Case {
        const char* what;
        std::string registry;
        CursorSettings moved;
    } cases[] = {
        // Roles that name no file here: no theme of ours was shown.
        {"a profile copied from elsewhere",
         R"({"Control Panel\\Cursors": {"Arrow": {"type": "REG_EXPAND_SZ", "data": "%SystemRoot%\\cursors\\aero_arrow.cur"},)"
         R"( "CursorBaseSize": {"type": "REG_DWORD", "data": 32}}})",
         {}},
        {"a restored profile", R"({"Control Panel\\Cursors": {"Arrow": {"type": "REG_EXPAND_SZ", "data": ""}}})", {}},
        {"not a registry", "[1, 2", {}},
    };
    for (const Case& c : cases) {
        Store s;
        s.put("registry-hkcu.json", c.registry);
        const auto before = fs::last_write_time(s.data / "registry-hkcu.json");
        EXPECT_EQ(s.store.load(), c.moved) << c.what;
        EXPECT_TRUE(fs::exists(s.store.file())) << c.what;
        EXPECT_EQ(common::read_file(s.data / "registry-hkcu.json").value_or(""), c.registry) << c.what;
        EXPECT_EQ(fs::last_write_time(s.data / "registry-hkcu.json"), before) << c.what;
    }
}

// Our theme's name and size, and kept values the desktop could never have held, are checked as
// the file is read: a bad one is an error naming the file and the value (load() reads it as
// empty), and a move from the old files is not saved. The user's own values, however unusual,
// are kept as they were.
TEST(CursorSettingsStore, BadNamesAndSizesAreErrorsAndNothingIsSaved) {
    struct Case {
        const char* file;
        std::string text;
        std::string error;  // after the file's path and ": "
    } cases[] = {
        {"cursor-settings.json", R"({"theme": {"name": "mizzlet-a\nb", "size": 64}})",
         R"(指针主题名无效: "mizzlet-a\nb")"},
        {"cursor-settings.json", R"({"theme": {"name": "mizzlet-a", "size": 1000000000}})",
         "指针大小 1000000000 不在 8..512 之内"},
        {"cursor-settings.json", R"({"theme": {"name": "x", "size": -1}})", "指针大小 -1 不在 8..512 之内"},
        {"cursor-settings.json", R"({"earlier": {"xResources": {"theme": "a\nb", "size": null}}})",
         R"(指针主题名无效: "a\nb")"},
        {"cursor-settings.json", R"({"earlier": {"xResources": {"theme": null, "size": 10000000000}}})",
         "指针大小 10000000000 不在 -2147483648..2147483647 之内"},
        {"cursor-settings.json", R"({"earlier": {"gsettings": {"theme": "a", "size": 18446744073709551615}}})",
         "指针大小 18446744073709551615 不在 -2147483648..2147483647 之内"},
        {"cursor-settings.json", R"({"earlier": {"gsettings": {"theme": "a", "size": 2.5}}})",
         "指针大小 2.5 不在 -2147483648..2147483647 之内"},
        {"desktop-cursor-backup.json", R"({"xResources": {"theme": "Breeze\nXcursor.size: 8", "size": 24}})",
         R"(指针主题名无效: "Breeze\nXcursor.size: 8")"},
    };
    for (const Case& c : cases) {
        Store s;
        s.put(c.file, c.text);
        auto read = s.store.read();
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error(), s.store.file().string() + ": " + c.error);
        EXPECT_EQ(s.store.load(), CursorSettings{}) << c.text;
        EXPECT_EQ(fs::exists(s.store.file()), std::string(c.file) == "cursor-settings.json") << c.text;
        EXPECT_EQ(common::read_file(s.data / c.file).value_or(""), c.text);
    }
    Store users;
    users.put(
        "cursor-settings.json",
        R"({"earlier": {"gsettings": {"theme": "a/b\tc\u0001", "size": 0}, "xResources": {"theme": "x", "size": 2147483647}}})");
    EXPECT_EQ(users.store.load().earlier, (platform::DesktopCursorSetting{DesktopCursorValues{"a/b\tc\x01", 0},
                                                                          DesktopCursorValues{"x", 2147483647}}));
    // An old registry's base size beyond what Xcursor takes, moved in: refused the same way.
    Store s;
    const fs::path pack = s.data / "cursors/capybara_84px";
    fs::create_directories(pack);
    ASSERT_TRUE(common::write_file_replacing(pack / "normal.ani", "RIFF"));
    s.put("registry-hkcu.json", R"({"Control Panel\\Cursors": {"Arrow": {"data": ")" + (pack / "normal.ani").string() +
                                    R"("}, "CursorBaseSize": {"data": 1000000000}}})");
    auto read = s.store.read();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), s.store.file().string() + ": 指针大小 1000000000 不在 8..512 之内");
    EXPECT_FALSE(fs::exists(s.store.file()));
}
