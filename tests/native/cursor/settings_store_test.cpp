// The registry store: keys opened never created, the three value types in our JSON file,
// refusals as the system words them, injected faults, and the watch that wakes for writes of
// this process and for a write of the file by anyone else.
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "common/files.hpp"
#include "platform/cursor_settings_store.hpp"
#include "support/temp_dir.hpp"

using namespace mizzlet;
using platform::RegAccess;
using platform::RegistryStore;
using platform::RegValue;

namespace {

constexpr auto kBound = std::chrono::seconds(5);  // a regression fails instead of hanging

struct Store {
    test_support::TempDir dir;
    std::filesystem::path file = dir / "data/registry-hkcu.json";
    RegistryStore store{file};
};

}  // namespace

TEST(RegistryStore, FreshProfileHasTheCursorKeysAndNothingIsCreatedByOpening) {
    Store s;
    for (const char* key : {platform::kCursorsKey, platform::kCursorSchemesKey, platform::kAccessibilityKey})
        EXPECT_TRUE(s.store.open(key, RegAccess::Read)) << key;
    auto missing = s.store.open("Control Panel\\Mouse", RegAccess::Write);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "The system cannot find the file specified.");
    EXPECT_FALSE(std::filesystem::exists(s.file));
    RegistryStore nowhere{{}};
    auto no_place = nowhere.open(platform::kCursorsKey, RegAccess::Read);
    ASSERT_FALSE(no_place);
    EXPECT_EQ(no_place.error(), "unknown path");
}

TEST(RegistryStore, ValuesKeepTheirTypesInTheFile) {
    Store s;
    auto key = s.store.open(platform::kCursorsKey, RegAccess::Write);
    ASSERT_TRUE(key);
    ASSERT_TRUE(s.store.set(*key, "", RegValue::sz("Mizzlet 水豚")));
    ASSERT_TRUE(s.store.set(*key, "Arrow", RegValue::expand_sz("/home/u/a.ani")));
    ASSERT_TRUE(s.store.set(*key, "CursorBaseSize", RegValue::dword_value(4294967295u)));
    RegistryStore again{s.file};
    auto values = again.values(platform::kCursorsKey);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values.at(""), RegValue::sz("Mizzlet 水豚"));
    EXPECT_EQ(values.at("Arrow"), RegValue::expand_sz("/home/u/a.ani"));
    EXPECT_EQ(values.at("CursorBaseSize"), RegValue::dword_value(4294967295u));
    auto text = common::read_file(s.file);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find(R"("Arrow": {
      "data": "/home/u/a.ani",
      "type": "REG_EXPAND_SZ"
    })"), std::string::npos) << *text;
    ASSERT_TRUE(s.store.remove(*key, "Arrow"));
    EXPECT_FALSE(s.store.remove(*key, "Arrow"));
    EXPECT_FALSE(s.store.query(*key, "Arrow"));
}

TEST(RegistryStore, RefusalsAndInjectedFaults) {
    Store s;
    auto read_only = s.store.open(platform::kCursorsKey, RegAccess::Read);
    ASSERT_TRUE(read_only);
    auto refused = s.store.set(*read_only, "Arrow", RegValue::sz("x"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Access is denied.");

    platform::RegistryFaults faults;
    faults.open = [](std::string_view key, RegAccess access) -> std::optional<std::string> {
        if (key == platform::kAccessibilityKey && access == RegAccess::Write) return "Access is denied.";
        return std::nullopt;
    };
    faults.write = [](std::string_view, std::string_view name) -> std::optional<std::string> {
        if (name == "Hand") return "The disk is full.";
        return std::nullopt;
    };
    RegistryStore faulty{s.file, faults};
    EXPECT_TRUE(faulty.open(platform::kAccessibilityKey, RegAccess::Read));
    EXPECT_EQ(faulty.open(platform::kAccessibilityKey, RegAccess::Write).error(), "Access is denied.");
    auto key = faulty.open(platform::kCursorsKey, RegAccess::Write);
    EXPECT_TRUE(faulty.set(*key, "Arrow", RegValue::sz("a")));
    EXPECT_EQ(faulty.set(*key, "Hand", RegValue::sz("h")).error(), "The disk is full.");
    EXPECT_FALSE(faulty.query(*key, "Hand"));
}

TEST(RegistryStore, DamagedFileReadsAsAFreshProfileAndIsReplacedByTheNextWrite) {
    for (const char* damage : {"", "{", "[1,2]", R"({"Control Panel\\Cursors": 5})", "\x01\x02 not json"}) {
        Store s;
        std::filesystem::create_directories(s.file.parent_path());
        ASSERT_TRUE(common::write_file_replacing(s.file, damage));
        auto key = s.store.open(platform::kCursorsKey, RegAccess::Write);
        ASSERT_TRUE(key) << damage;
        EXPECT_TRUE(s.store.values(platform::kCursorsKey).empty()) << damage;
        ASSERT_TRUE(s.store.set(*key, "Arrow", RegValue::sz("a")));
        EXPECT_EQ(RegistryStore(s.file).values(platform::kCursorsKey).size(), 1u) << damage;
    }
}

TEST(RegistryStore, KeysCanBeDroppedAndAddedToShapeAProfile) {
    Store s;
    ASSERT_TRUE(s.store.delete_key(platform::kAccessibilityKey));
    EXPECT_FALSE(s.store.open(platform::kAccessibilityKey, RegAccess::Read));
    ASSERT_TRUE(s.store.create_key(platform::kAccessibilityKey));
    EXPECT_TRUE(s.store.open(platform::kAccessibilityKey, RegAccess::Read));
}

TEST(RegistryStore, WatchWakesForChangesOfItsKeyOnly) {
    Store s;
    auto key = s.store.open(platform::kCursorsKey, RegAccess::Write);
    auto access = s.store.open(platform::kAccessibilityKey, RegAccess::Write);
    auto watch = s.store.watch(*key);
    ASSERT_TRUE(watch);
    EXPECT_EQ((*watch)->wait(std::chrono::milliseconds(0)), false);
    // Another key's change is no change of this one.
    ASSERT_TRUE(s.store.set(*access, "CursorSize", RegValue::dword_value(3)));
    EXPECT_EQ((*watch)->wait(std::chrono::milliseconds(0)), false);
    // A change made between two waits is seen by the next one.
    ASSERT_TRUE(s.store.set(*key, "Arrow", RegValue::sz("a")));
    EXPECT_EQ((*watch)->wait(kBound), true);
    EXPECT_EQ((*watch)->wait(std::chrono::milliseconds(0)), false);
    // The same value written again is no change.
    ASSERT_TRUE(s.store.set(*key, "Arrow", RegValue::sz("a")));
    EXPECT_EQ((*watch)->wait(std::chrono::milliseconds(0)), false);
}

TEST(RegistryStore, WaitingWatchWakesForThisProcessAndForAnOutsideWriteOfTheFile) {
    Store s;
    auto key = s.store.open(platform::kCursorsKey, RegAccess::Write);
    ASSERT_TRUE(s.store.set(*key, "Arrow", RegValue::sz("a")));
    auto watch = s.store.watch(*key);
    ASSERT_TRUE(watch);

    auto waiting = std::async(std::launch::async, [&] { return (*watch)->wait(kBound); });
    ASSERT_TRUE(s.store.set(*key, "Arrow", RegValue::sz("b")));
    EXPECT_EQ(waiting.get(), true);

    // Someone else replaces the file: inotify on its folder.
    waiting = std::async(std::launch::async, [&] { return (*watch)->wait(kBound); });
    auto text = common::read_file(s.file);
    ASSERT_TRUE(text);
    const auto at = text->find("\"b\"");
    ASSERT_NE(at, std::string::npos);
    ASSERT_TRUE(common::write_file_replacing(s.file, text->replace(at, 3, "\"C:\\\\Windows\\\\Cursors\\\\aero_arrow.cur\"")));
    EXPECT_EQ(waiting.get(), true);
    EXPECT_EQ(s.store.values(platform::kCursorsKey).at("Arrow").text, "C:\\Windows\\Cursors\\aero_arrow.cur");
}
