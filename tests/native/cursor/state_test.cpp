// The remembered installation and its status, the pack folder pruning and the commands as the
// dispatcher runs them.
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "common/files.hpp"
#include "common/json.hpp"
#include "cursor/commands.hpp"
#include "cursor/state.hpp"
#include "cursor/support.hpp"
#include "support/wait.hpp"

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
