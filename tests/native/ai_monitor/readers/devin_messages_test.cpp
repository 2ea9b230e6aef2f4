#include "ai_monitor/readers/devin_messages.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "ai_monitor/sqlite_fixture.hpp"
#include "ai_monitor/support.hpp"
#include "support/temp_dir.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_monitor;
using ai_monitor_test::SqliteFixture;
using Kind = DevinMessageClass::Kind;
namespace fs = std::filesystem;

namespace {

struct MessageCase {
    const char* name;
    std::string kind;
    std::string payload;
    std::string title;
    Kind expected;
    std::string text;
};

}  // namespace

TEST(DevinMessages, DesktopMessagesAreClassifiedByKindAndPayload) {
    const MessageCase cases[] = {
        {"plan step in progress", "plan",
         R"({"content":{"entries":[{"status":"completed","content":"Plan"},{"status":"in_progress","content":"Build"},{"status":"pending","content":"Ship"}]}})",
         "Session", Kind::working, "执行中 · Build"},
        {"plan step in progress without content", "plan", R"({"content":{"entries":[{"status":"in_progress"}]}})",
         "Session", Kind::working, "执行中 · Session"},
        {"plan with steps still pending", "plan",
         R"({"content":{"entries":[{"status":"completed"},{"status":"pending"}]}})", "Session", Kind::working,
         "运行中 · Session"},
        {"plan all completed", "plan", R"({"content":{"entries":[{"status":"completed"}]}})", "Session",
         Kind::step_done, "Session"},
        {"plan without entries", "plan", R"({"content":{"entries":"none"}})", "Session", Kind::step_done, "Session"},
        {"tool call waiting for permission, no titles", "tool_call",
         R"({"content":{"status":"Awaiting_Permission","title":""}})", "", Kind::needs_confirmation, "等你确认"},
        {"tool call asking, titled", "tool_call", R"({"content":{"status":"ask_user","title":"git push"}})", "",
         Kind::needs_confirmation, "待确认 · git push"},
        {"tool call failed", "tool_call", R"({"content":{"status":"failed","title":"npm test"}})", "Session",
         Kind::step_done, "npm test"},
        {"tool call status at the top", "tool_call", R"({"status":"RUNNING","content":{"title":"cargo build"}})",
         "Session", Kind::working, "执行中 · cargo build"},
        {"tool call without status or title", "tool_call", R"({"content":{"title":42}})", "Session", Kind::working,
         "执行中 · Session"},
        {"user message text", "user_message", R"({"content":"fix the  flaky\ntest"})", "S", Kind::working,
         "运行中 · fix the flaky test"},
        {"user message parts", "user_message", R"({"content":[{"content":{"text":"a"}},{"text":"b"},7,"c"]})", "S",
         Kind::working, "运行中 · ab"},
        {"user message without content", "user_message", R"({})", "", Kind::working, "运行中…"},
        {"agent thought", "agent_thought", R"({"content":[{"text":"weighing"}]})", "S", Kind::working,
         "思考中 · weighing"},
        {"agent message parts", "agent_message", R"({"content":[{"text":"Hello"},{"content":{"text":"World"}}]})", "S",
         Kind::reply, "HelloWorld"},
        {"agent message text", "agent_message", R"({"content":"**Done** see https://x.test"})", "S", Kind::reply,
         "Done see"},
        {"agent message empty", "agent_message", R"({"content":[]})", "<b>My</b> session", Kind::reply, "My session"},
        {"unknown kind", "heartbeat", R"({"content":"x"})", "S", Kind::none, ""},
        {"payload not JSON", "agent_message", "Hello", "S", Kind::none, ""},
        {"payload truncated", "plan", R"({"content":{"entries":[{"status":"in_pro)", "S", Kind::none, ""},
        {"payload nested past any sense", "plan", std::string(100'000, '['), "S", Kind::none, ""},
    };
    for (const auto& c : cases) {
        const auto result = classify_devin_message(c.kind, c.payload, c.title);
        EXPECT_EQ(result.kind, c.expected) << c.name;
        EXPECT_EQ(result.text, c.text) << c.name;
    }
}

TEST(DevinMessages, ChatMessagesOfTheCommandLineAreClassified) {
    struct Case {
        const char* name;
        std::optional<std::string> message;
        std::int64_t pending;
        Kind expected;
        std::string text;
    };
    const Case cases[] = {
        {"pending tool calls win", R"({"role":"assistant","content":"Done"})", 2, Kind::working, "执行中 · Deploy"},
        {"no message", std::nullopt, 0, Kind::none, ""},
        {"message not JSON", "{role", 0, Kind::none, ""},
        {"assistant answer, empty call list", R"({"role":"assistant","content":"Done","tool_calls":[]})", 0,
         Kind::reply, "Done"},
        {"assistant calling tools", R"({"role":"assistant","content":"Let me look","toolCalls":{"a":1}})", 0,
         Kind::working, "运行中 · Let me look"},
        {"tool result", R"({"role":"tool","content":[{"text":"exit 0"}]})", 0, Kind::working, "运行中 · exit 0"},
        {"user prompt without text", R"({"role":"user","content":null})", 0, Kind::working, "运行中 · Deploy"},
        {"assistant without text", R"({"role":"assistant"})", 0, Kind::reply, "Deploy"},
        {"system note", R"({"role":"system","content":"x"})", 0, Kind::none, ""},
    };
    for (const auto& c : cases) {
        const auto result = classify_devin_chat_message(c.message, "Deploy", c.pending);
        EXPECT_EQ(result.kind, c.expected) << c.name;
        EXPECT_EQ(result.text, c.text) << c.name;
    }
}

TEST(DevinMessages, ContentPartsAreGatheredOnlyUpToTheLimit) {
    const auto parts = nlohmann::json::parse(R"([{"text":"abcdef"},{"text":"XYZ"}])");
    EXPECT_EQ(join_content_text(parts, 5), "abcdef");
    EXPECT_EQ(join_content_text(parts, 7), "abcdefXYZ");
    EXPECT_EQ(join_content_text(nlohmann::json::object(), 100), "");
}

class DevinDatabases : public ::testing::Test {
protected:
    test_support::TempDir dir;
};

TEST_F(DevinDatabases, DesktopStoreGivesItsTitleAndNewestMessage) {
    const auto path = dir / "s1.db";
    {
        SqliteFixture db(path);
        db.exec(
            "CREATE TABLE meta(key TEXT, value TEXT); CREATE TABLE messages(position INTEGER, kind TEXT, payload "
            "TEXT)");
        db.run("INSERT INTO meta VALUES ('info', ?)", {std::string(R"({"title":"Refactor"})")});
        db.run("INSERT INTO messages VALUES (?, ?, ?)", {std::int64_t{2}, std::string("plan"), std::string("{}")});
        db.run("INSERT INTO messages VALUES (?, ?, ?)",
               {std::int64_t{7}, std::string("agent_message"), std::string("{}")});
        db.run("INSERT INTO messages VALUES (?, ?, ?)", {std::int64_t{5}, std::string("tool_call"), std::string("{}")});
    }
    auto store = read_devin_store(path);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->title, "Refactor");
    EXPECT_EQ(store->position, 7);
    EXPECT_EQ(store->kind, "agent_message");
}

TEST_F(DevinDatabases, DesktopStoreWithMissingPartsGivesWhatItCan) {
    struct Case {
        const char* name;
        const char* schema;
        const char* info;
        bool has_position;
        std::string title;
    };
    const Case cases[] = {
        {"no meta table", "CREATE TABLE messages(position INTEGER, kind TEXT, payload TEXT)", nullptr, true, ""},
        {"info not an object",
         "CREATE TABLE meta(key TEXT, value TEXT); CREATE TABLE messages(position, kind, payload)", R"(["Refactor"])",
         true, ""},
        {"no messages table", "CREATE TABLE meta(key TEXT, value TEXT)", R"({"title":"Refactor"})", false, "Refactor"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto path = dir / ("case" + std::to_string(n++) + ".db");
        {
            SqliteFixture db(path);
            db.exec(c.schema);
            if (c.info) db.run("INSERT INTO meta VALUES ('info', ?)", {std::string(c.info)});
            if (c.has_position) db.run("INSERT INTO messages VALUES (1, 'plan', '{}')", {});
        }
        auto store = read_devin_store(path);
        ASSERT_TRUE(store) << c.name;
        EXPECT_EQ(store->position.has_value(), c.has_position) << c.name;
        EXPECT_EQ(store->title, c.title) << c.name;
    }
}

TEST_F(DevinDatabases, BrokenStoresAreNoneAndHugePayloadsAreNotRead) {
    ai_monitor_test::write_file(dir / "garbage.db", std::string(4096, 'x'));
    EXPECT_FALSE(read_devin_store(dir / "garbage.db"));
    EXPECT_FALSE(read_devin_store(dir / "missing.db"));

    const auto path = dir / "big.db";
    {
        SqliteFixture db(path);
        db.exec("CREATE TABLE messages(position INTEGER, kind TEXT, payload TEXT)");
        const std::string huge = R"({"content":")" + std::string(kDevinMaxMessageBytes, 'a') + R"("})";
        db.run("INSERT INTO messages VALUES (1, 'agent_message', ?)", {huge});
        // Enough rows that cutting the file in half leaves a damaged database.
        db.exec("BEGIN");
        for (int i = 2; i < 200; ++i)
            db.run("INSERT INTO messages VALUES (?, 'plan', ?)", {std::int64_t{-i}, std::string(500, 'p')});
        db.exec("COMMIT");
    }
    auto store = read_devin_store(path);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->position, 1);
    EXPECT_EQ(store->payload, "");
    EXPECT_EQ(classify_devin_message(store->kind, store->payload, store->title).kind, Kind::none);

    // Cut short, as a copy interrupted half-way leaves it: no crash, whatever is still readable.
    fs::resize_file(path, fs::file_size(path) / 2);
    auto cut = read_devin_store(path);
    if (cut) {
        EXPECT_LE(cut->payload.size(), kDevinMaxMessageBytes);
    }
}

TEST_F(DevinDatabases, CommandLineSessionIsTheNewestVisibleOneWithItsMainChain) {
    const auto path = dir / "sessions.db";
    {
        SqliteFixture db(path);
        db.exec(
            "CREATE TABLE sessions(id TEXT, title TEXT, main_chain_id INTEGER, hidden INTEGER, last_activity_at "
            "INTEGER);"
            "CREATE TABLE message_nodes(session_id TEXT, node_id INTEGER, chat_message TEXT);"
            "CREATE TABLE tool_call_state(session_id TEXT, tool_call_update_json TEXT);"
            "INSERT INTO sessions VALUES ('old', 'Old', 1, 0, 10), ('secret', 'Hidden', 1, 1, 99),"
            " ('new', NULL, 4, 0, 50);"
            "INSERT INTO message_nodes VALUES ('new', 3, 'three'), ('new', 4, 'four'), ('old', 4, 'other');"
            "INSERT INTO tool_call_state VALUES ('new', NULL), ('new', '{}'), ('new', NULL), ('old', NULL);");
    }
    auto session = read_devin_cli_session(path);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->id, "new");
    EXPECT_EQ(session->title, "");
    EXPECT_EQ(session->main_chain_id, 4);
    EXPECT_EQ(session->chat_message, "four");
    EXPECT_EQ(session->pending_tool_calls, 2);
}

TEST_F(DevinDatabases, CommandLineDatabaseWithMissingTablesGivesWhatItCan) {
    const auto path = dir / "sessions.db";
    {
        SqliteFixture db(path);
        db.exec(
            "CREATE TABLE sessions(id TEXT, title TEXT, main_chain_id INTEGER, hidden INTEGER, last_activity_at "
            "INTEGER);"
            "INSERT INTO sessions VALUES ('a', 'Alpha', 3, 0, 1);");
    }
    auto session = read_devin_cli_session(path);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->title, "Alpha");
    EXPECT_FALSE(session->chat_message);
    EXPECT_EQ(session->pending_tool_calls, 0);

    const auto empty = dir / "empty.db";
    {
        SqliteFixture db(empty);
        db.exec(
            "CREATE TABLE sessions(id TEXT, title TEXT, main_chain_id INTEGER, hidden INTEGER, last_activity_at "
            "INTEGER);"
            "INSERT INTO sessions VALUES ('a', 'Alpha', 3, 1, 1);");
    }
    EXPECT_FALSE(read_devin_cli_session(empty));
    ai_monitor_test::write_file(dir / "text.db", "not a database at all, not even close to one");
    EXPECT_FALSE(read_devin_cli_session(dir / "text.db"));
}
