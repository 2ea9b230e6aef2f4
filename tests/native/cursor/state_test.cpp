// The remembered installation and its status, the pack folder pruning and the commands as the
// dispatcher runs them.
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "common/files.hpp"
#include "common/json.hpp"
#include "cursor/commands.hpp"
#include "cursor/guard.hpp"
#include "cursor/install.hpp"
#include "cursor/state.hpp"
#include "cursor/support.hpp"
#include "support/wait.hpp"
#include "support/without_file_override.hpp"

using namespace mizzlet;
namespace fs = std::filesystem;
using nlohmann::json;

TEST(CursorState, FileReadsAsTheDefaultOnAnyFault) {
    const std::string defaults =
        R"({"active":false,"packId":null,"packName":null,"sizeId":null,"sizePx":null,"appliedAt":null,"platform":"linux","supported":true})";
    struct Case {
        const char* text;
        std::string status;
    } cases[] = {
        {"", defaults},
        {"{}", defaults},
        {"not json", defaults},
        {R"({"active": "yes"})", defaults},
        {R"({"active": true, "sizePx": -1})", defaults},
        {R"({"active": true, "sizePx": 4294967296})", defaults},
        {R"({"active": true, "packId": 5})", defaults},
        {R"({"active": true, "active": false})", defaults},  // a repeated key
        {R"({"active": true})",
         R"({"active":true,"packId":null,"packName":null,"sizeId":null,"sizePx":null,"appliedAt":null,"platform":"linux","supported":true})"},
        {R"({"active": true, "packId": "usagi", "sizePx": 48, "sizeId": null, "appliedAt": 17, "activeDir": "usagi_48px", "x": [1]})",
         R"({"active":true,"packId":"usagi","packName":null,"sizeId":null,"sizePx":48,"appliedAt":17,"platform":"linux","supported":true})"},
    };
    for (const Case& c : cases) {
        auto status = cursor::cursor_status_from(cursor::read_cursor_state_json(c.text));
        EXPECT_EQ(common::dump_compact(cursor::cursor_status_to_json(status)), c.status) << c.text;
    }
}

TEST(CursorState, StatusCommandReadsTheFileAndCannotFail) {
    cursor_test::CursorHome h;
    auto entries = cursor::cursor_commands();
    auto entry =
        std::find_if(entries.begin(), entries.end(), [](auto& e) { return e.name == "get_cursor_theme_status"; });
    ASSERT_NE(entry, entries.end());
    shell::CommandCall call{"get_cursor_theme_status", json::object(), false, "cursor-studio",
                            shell::Reply([](bool, shell::ReplyValue) {})};
    auto reply = entry->body(h.app, call);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("active"), false);
    cursor::PersistedCursorState state{true, "capybara", "水豚", "md", 64, "capybara_64px", 1700000000};
    cursor::save_cursor_state(h.app, state);
    EXPECT_EQ(cursor::load_cursor_state(h.app), state);
    reply = entry->body(h.app, call);
    EXPECT_EQ(
        common::dump_compact(*reply),
        R"({"active":true,"packId":"capybara","packName":"水豚","sizeId":"md","sizePx":64,"appliedAt":1700000000,"platform":"linux","supported":true})");
    // No data folder: the default status all the same.
    test_support::FakeApp nowhere;
    EXPECT_FALSE(cursor::read_cursor_theme_status(nowhere).active);
    EXPECT_EQ(cursor::cursor_state_path(nowhere).error(), "unknown path");
}

TEST(CursorState, PruningDeletesOtherPackFoldersOnly) {
    test_support::TempDir dir;
    const fs::path packs = dir / "cursors";
    for (const char* name : {"capybara_64px", "usagi_48px", "capybara_48px"})
        fs::create_directories(packs / name / "sub");
    ASSERT_TRUE(common::write_file_replacing(packs / "note.txt", "x"));
    fs::create_directories(dir / "elsewhere");
    ASSERT_TRUE(common::write_file_replacing(dir / "elsewhere/keep.ani", "x"));
    fs::create_directory_symlink(dir / "elsewhere", packs / "link_1px");

    cursor::prune_cursor_packs(packs, packs / "capybara_64px");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(packs)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"capybara_64px", "link_1px", "note.txt"}));
    EXPECT_TRUE(fs::exists(dir / "elsewhere/keep.ani"));
    cursor::prune_cursor_packs(dir / "missing", std::nullopt);  // nothing to do, no failure
}

namespace {

// Runs one command through the table as the dispatcher does and waits (bounded) for its reply.
std::pair<bool, json> call(shell::App& app, const char* name, json args) {
    auto table = cursor::cursor_commands();
    std::sort(table.begin(), table.end(), [](auto& a, auto& b) { return a.name < b.name; });
    auto answered = std::make_shared<std::promise<std::pair<bool, json>>>();
    shell::CommandCall c{name, std::move(args), false, "cursor-studio",
                         shell::Reply([answered](bool ok, shell::ReplyValue value) {
                             answered->set_value({ok, json::parse(value.dump())});
                         })};
    auto reply = answered->get_future();
    EXPECT_TRUE(shell::dispatch_from(table, app, std::move(c)));
    if (reply.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {false, "no reply"};
    return reply.get();
}

}  // namespace

TEST(CursorCommands, ApplyAndRestoreAnswerTheStatusOrTheText) {
    cursor_test::CursorHome h;
    auto [ok, status] = call(h.app, "apply_cursor_pack", {{"payload", cursor_test::pack_json()}});
    ASSERT_TRUE(ok) << status;
    EXPECT_EQ(status["packId"], "capybara");
    EXPECT_EQ(status["platform"], "linux");

    auto [bad, text] = call(h.app, "apply_cursor_pack", {{"payload", {{"packName", "x"}}}});
    EXPECT_FALSE(bad);
    EXPECT_EQ(text, "invalid args `payload` for command `apply_cursor_pack`: missing field `packId`");
    auto [refused, why] = call(h.app, "apply_cursor_pack", {{"payload", cursor_test::pack_json("../x")}});
    EXPECT_FALSE(refused);
    EXPECT_EQ(why, "无效的指针包 ID: ../x");
    EXPECT_TRUE(cursor::read_cursor_theme_status(h.app).active);  // the refused pack changed nothing

    auto [restored, after] = call(h.app, "restore_system_cursors", json::object());
    ASSERT_TRUE(restored) << after;
    EXPECT_EQ(after["active"], false);
}

TEST(CursorCommands, TrayRestoreRunsAsAJobAndTellsThePages) {
    cursor_test::CursorHome h;
    ASSERT_TRUE(call(h.app, "apply_cursor_pack", {{"payload", cursor_test::pack_json()}}).first);
    auto watch = h.desktop->watch();
    ASSERT_TRUE(watch) << watch.error();
    cursor::restore_cursors_from_tray(h.app);
    // Bounded waits on the job's own changes of the desktop until its event is out.
    test_support::wait_for([&] { return h.app.emitted().size() >= 2; }, std::chrono::seconds(10),
                           [&] { (void)(*watch)->wait(std::chrono::milliseconds(100)); });
    ASSERT_EQ(h.app.emitted().size(), 2u);
    EXPECT_EQ(h.app.emitted().back().payload["active"], false);
    EXPECT_FALSE(cursor::load_cursor_state(h.app).active);
}

// What a job nobody waits for has to say (the guard letting the pack go, the tray's restore)
// stays in the status until the studio says it has shown it, so the user learns of it when the
// studio is closed too; nothing of the user's is written over for a way back that could not be
// read.
TEST(CursorCommands, ANoticeNobodyWaitedForStaysInTheStatusUntilSeen) {
    using platform::DesktopCursorValues;
    const platform::DesktopCursorSetting user{DesktopCursorValues{"Breeze", 24}, DesktopCursorValues{}};
    const DesktopCursorValues ours{"mizzlet-capybara_64px", 64};
    const DesktopCursorValues picked{"Adwaita", 64};  // a theme the user picked, our size beside it
    struct Case {
        const char* what;
        bool unreadable;  // else damaged
        bool tray;        // the tray's restore, else the guard after the user picked a theme
        bool active;      // after it
        platform::DesktopCursorSetting after;
        std::string (*notice)(const std::string& file);
    } cases[] = {
        {"the guard, a damaged way back",
         false,
         false,
         false,
         {DesktopCursorValues{"Adwaita", std::nullopt}, DesktopCursorValues{}},
         [](const std::string& file) { return "无法读取保存的指针设置 " + file + "，已改为桌面默认指针"; }},
        {"the tray, a damaged way back",
         false,
         true,
         false,
         {DesktopCursorValues{}, DesktopCursorValues{}},
         [](const std::string& file) { return "无法读取保存的指针设置 " + file + "，已改为桌面默认指针"; }},
        {"the guard, a way back that cannot be read",
         true,
         false,
         true,
         {picked, ours},
         [](const std::string& file) {
             return "无法读取保存的指针设置 " + file + ": Permission denied，桌面指针未改动";
         }},
        {"the tray, a way back that cannot be read",
         true,
         true,
         true,
         {ours, ours},
         [](const std::string& file) {
             return "无法读取保存的指针设置 " + file + ": Permission denied，桌面指针未改动";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cursor_test::CursorHome h;
        h.desktop->setting = user;
        // Not through the jobs' queue: its thread starts later, without the superuser's rights.
        auto payload = cursor::read_cursor_pack_payload(cursor_test::pack_json());
        ASSERT_TRUE(payload);
        ASSERT_TRUE(cursor::apply_cursor_pack_job(h.app, *h.services, *payload));
        const std::string file = h.store().file().string();
        std::string kept;
        if (c.unreadable) {
            kept = common::read_file(file).value_or("");
            fs::permissions(file, fs::perms::none);
        } else {
            ASSERT_TRUE(common::write_file_replacing(file, R"({"theme": {"na)"));
        }
        {
            test_support::WithoutFileOverride no_override;
            if (c.tray) {
                cursor::restore_cursors_from_tray(h.app);
                // The tray's job answers nobody: it has ended once its notice is kept.
                ASSERT_TRUE(test_support::wait_for([&] { return cursor::kept_cursor_notice(h.app).has_value(); }));
            } else {
                h.desktop->setting.gsettings = picked;
                EXPECT_EQ(cursor::recheck_cursor_pack(h.app, *h.services),
                          c.unreadable ? cursor::RecheckOutcome::WriteFailed : cursor::RecheckOutcome::Released);
            }
        }
        EXPECT_EQ(h.desktop->setting, c.after);
        EXPECT_EQ(cursor::load_cursor_state(h.app).active, c.active);
        if (c.unreadable) {
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
            EXPECT_EQ(common::read_file(file).value_or(""), kept);
        }
        // A studio open then hears it with the cursor event, whether the restore went or not.
        ASSERT_FALSE(h.app.emitted().empty());
        EXPECT_EQ(h.app.emitted().back().name, "cursor-theme-changed");
        EXPECT_EQ(h.app.emitted().back().payload["notice"], c.notice(file));
        EXPECT_EQ(h.app.emitted().back().payload["active"], c.active);
        auto [ok, status] = call(h.app, "get_cursor_theme_status", json::object());
        ASSERT_TRUE(ok);
        EXPECT_EQ(status["notice"], c.notice(file));
        EXPECT_EQ(status["active"], c.active);
        // Still there for a studio opened later, until it says it has shown it.
        EXPECT_EQ(call(h.app, "get_cursor_theme_status", json::object()).second["notice"], c.notice(file));
        ASSERT_TRUE(call(h.app, "cursor_notice_seen", {{"notice", c.notice(file)}}).first);
        EXPECT_FALSE(call(h.app, "get_cursor_theme_status", json::object()).second.contains("notice"));
    }
}

// Kept notices add up, a text once; the one shown goes and what came since stays.
TEST(CursorState, KeptNoticesAddUpAndGoOnceShown) {
    cursor_test::CursorHome h;
    EXPECT_FALSE(cursor::kept_cursor_notice(h.app));
    ASSERT_TRUE(cursor::keep_cursor_notice(h.app, "甲；乙"));
    ASSERT_TRUE(cursor::keep_cursor_notice(h.app, "丙"));
    ASSERT_TRUE(cursor::keep_cursor_notice(h.app, "丙"));
    EXPECT_EQ(cursor::kept_cursor_notice(h.app), "甲；乙；丙");
    ASSERT_TRUE(cursor::forget_cursor_notice(h.app, "乙；丙"));
    EXPECT_EQ(cursor::kept_cursor_notice(h.app), "甲");          // a text kept since is not shown yet
    ASSERT_TRUE(cursor::forget_cursor_notice(h.app, "甲；乙"));  // a text it no longer holds
    EXPECT_EQ(cursor::kept_cursor_notice(h.app), "甲");
    ASSERT_TRUE(cursor::forget_cursor_notice(h.app, "甲"));
    EXPECT_FALSE(cursor::kept_cursor_notice(h.app));
    EXPECT_FALSE(fs::exists(h.data() / cursor::kNoticeFileName));
    auto [refused, why] = call(h.app, "cursor_notice_seen", json::object());
    EXPECT_FALSE(refused);
    EXPECT_EQ(why,
              "invalid args `notice` for command `cursor_notice_seen`: command cursor_notice_seen missing required key "
              "notice");
}
