// The Claude Code, Codex and Antigravity steps of the scan, driven scan by scan with a clock
// the test sets, over transcripts and a summaries database written by the test.
#include <gtest/gtest.h>

#include "ai_monitor/reader_driver.hpp"
#include "ai_monitor/readers/antigravity_status.hpp"
#include "ai_monitor/readers/claude_logs.hpp"
#include "ai_monitor/readers/codex_logs.hpp"
#include "ai_monitor/sqlite_fixture.hpp"
#include "ai_monitor/support.hpp"

using namespace mizzlet::ai_monitor;
using namespace mizzlet::ai_monitor_test;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t T = kBase;

struct Seen {
    std::string state;
    std::string detail;
    std::uint64_t updated_at = 0;
    bool operator==(const Seen&) const = default;
};
void PrintTo(const Seen& s, std::ostream* os) {
    *os << "{" << s.state << ", \"" << s.detail << "\", " << s.updated_at << "}";
}

Seen seen(const AiToolStatus& s) { return {s.state, s.detail, s.updated_at}; }
const Seen kIdle{"idle", "", 0};

std::string lines(std::initializer_list<json> items) {
    std::string text;
    for (const auto& item : items) text += item.dump() + "\n";
    return text;
}

// --- Claude Code transcript lines ---
json assistant(std::string text, json stop_reason = nullptr) {
    return {{"type", "assistant"},
            {"message",
             {{"role", "assistant"},
              {"content", json::array({{{"type", "text"}, {"text", text}}})},
              {"stop_reason", stop_reason}}}};
}
json user(std::string text) { return {{"type", "user"}, {"message", {{"role", "user"}, {"content", text}}}}; }
json last_prompt(std::string text) { return {{"type", "last-prompt"}, {"lastPrompt", text}}; }
json cost_state() { return {{"type", "cost-state"}, {"message", {{"stop_reason", "end_turn"}}}}; }

// --- Codex rollout lines ---
json event(std::string kind, json extra = json::object()) {
    json payload = {{"type", kind}};
    payload.update(extra);
    return {{"type", "event_msg"}, {"payload", payload}};
}
json agent_message(std::string text) {
    return {{"type", "response_item"},
            {"payload",
             {{"type", "message"},
              {"role", "assistant"},
              {"content", json::array({{{"type", "output_text"}, {"text", text}}})}}}};
}

}  // namespace

class ClaudeStatus : public ::testing::Test {
protected:
    ReaderHome home;
    ReaderDriver<ClaudeStatusCache, read_claude_status> driver{home.home()};
    fs::path transcript = home.home() / ".claude" / "projects" / "-home-dev-app" / "s1.jsonl";
};

TEST_F(ClaudeStatus, InstalledFromTheFolderAndIdleWithoutTranscripts) {
    EXPECT_FALSE(driver.scan(T).installed);
    fs::create_directories(home.home() / ".claude");
    auto status = driver.scan(T);
    EXPECT_TRUE(status.installed);
    EXPECT_EQ(seen(status), kIdle);
    EXPECT_EQ(status.id, "claude");
    EXPECT_EQ(status.name, "Claude Code");
}

TEST_F(ClaudeStatus, AToolCallRunsThenTheTurnEndsQuietly) {
    write_file_at(transcript,
                  lines({user("fix the build"), assistant("Let me **check** <b>the</b> build", "tool_use")}),
                  T - 2'000);
    EXPECT_EQ(seen(driver.scan(T)), (Seen{"working", "执行中 · Let me check the build", T - 2'000}));
    EXPECT_EQ(seen(driver.scan(T + 4'000)), (Seen{"working", "执行中 · Let me check the build", T - 2'000}));
    // Unchanged 7,001 ms after its last change: the turn ended without a further line.
    EXPECT_EQ(seen(driver.scan(T + 5'001)), (Seen{"attention", "已回复 · Let me check the build", T + 5'001}));
    EXPECT_EQ(seen(driver.scan(T + 40'001)), (Seen{"attention", "已回复 · Let me check the build", T + 5'001}));
    EXPECT_EQ(seen(driver.scan(T + 40'002)), kIdle);
}

TEST_F(ClaudeStatus, AChangedTranscriptDecidesByItsNewestDecisiveLine) {
    struct Case {
        const char* name;
        bool working_before;
        std::string text;
        Seen expected;
        std::uint64_t shown_until;  // the last scan time it is still shown
    };
    const std::uint64_t now = T + 100'000;
    const Case cases[] = {
        {"a user line without stop reason after a running turn: replied",
         true,
         lines({assistant("Done here", "end_turn"), user("thanks")}),
         {"attention", "已回复 · Done here", now},
         now + 35'000},
        {"a tool call 20 s old: waiting for the user, 90 s",
         true,
         lines({assistant("May I run rm?", "tool_use")}),
         {"attention", "待确认 · May I run rm?", now},
         now + 90'000},
        {"an end of turn ends it even when nothing ran before",
         false,
         lines({assistant("All green", "end_turn")}),
         {"attention", "已回复 · All green", now},
         now + 35'000},
        {"only prompts and cost lines: no decision, a running turn ends with the prompt",
         true,
         lines({last_prompt("Refactor the parser please"), cost_state(), cost_state()}),
         {"attention", "已回复 · Refactor the parser please", now},
         now + 35'000},
        {"only prompts and cost lines, nothing ran: nothing changes", false,
         lines({last_prompt("Refactor"), cost_state()}), kIdle, 0},
        {"an unknown stop reason decides nothing", false, lines({assistant("x", "max_tokens")}), kIdle, 0},
        {"the summary comes from the newest assistant text, the decision from the newest line",
         true,
         lines({assistant("older words"), assistant(""), json{{"type", "api-request"}}}),
         {"attention", "已回复 · older words", now},
         now + 35'000},
    };
    for (const auto& c : cases) {
        ReaderHome case_home;
        ReaderDriver<ClaudeStatusCache, read_claude_status> d{case_home.home()};
        const fs::path path = case_home.home() / ".claude" / "projects" / "p" / "s.jsonl";
        write_file_at(path, lines({user("go")}), now - 30'000);
        d.scan(now - 29'000);  // primes
        d.cache.working = c.working_before;
        write_file_at(path, c.text, now - 20'000);
        EXPECT_EQ(seen(d.scan(now)), c.expected) << c.name;
        if (c.shown_until == 0) continue;
        EXPECT_EQ(seen(d.scan(c.shown_until)), c.expected) << c.name;
        EXPECT_EQ(seen(d.scan(c.shown_until + 1)), kIdle) << c.name;
    }
}

TEST_F(ClaudeStatus, TheFirstScanRecordsAFinishedTurnAsTheBaseline) {
    write_file_at(transcript, lines({assistant("old answer", "end_turn")}), T - 60'000);
    EXPECT_EQ(seen(driver.scan(T)), kIdle);
    EXPECT_EQ(seen(driver.scan(T + 5'000)), kIdle);
}

TEST_F(ClaudeStatus, OnlyTheLastTwelveLinesAreLookedAt) {
    std::string text = lines({assistant("hidden", "tool_use")});
    for (int i = 0; i < 12; ++i) text += "not json\n";
    write_file_at(transcript, text, T - 1'000);
    EXPECT_EQ(seen(driver.scan(T)), kIdle);
    write_file_at(transcript, text.substr(0, text.size() - 9), T - 500);  // eleven junk lines left
    EXPECT_EQ(seen(driver.scan(T)), (Seen{"working", "执行中 · hidden", T - 500}));
}

TEST_F(ClaudeStatus, DismissingEndsTheAttentionUntilATurnEndsAgain) {
    write_file_at(transcript, lines({user("go")}), T - 1'000);
    driver.scan(T);
    write_file_at(transcript, lines({user("go"), assistant("finished", "end_turn")}), T + 1'000);
    EXPECT_EQ(driver.scan(T + 2'000).state, "attention");
    driver.dismissed_at = T + 3'000;
    acknowledge_claude_status(driver.cache);
    EXPECT_EQ(seen(driver.scan(T + 4'000)), kIdle);
    write_file_at(transcript, lines({user("more"), assistant("again", "end_turn")}), T + 5'000);
    EXPECT_EQ(seen(driver.scan(T + 6'000)), (Seen{"attention", "已回复 · again", T + 6'000}));
}

class CodexStatus : public ::testing::Test {
protected:
    ReaderHome home;
    ReaderDriver<CodexStatusCache, read_codex_status> driver{home.home()};
    fs::path rollout = home.home() / ".codex" / "sessions" / "2023" / "11" / "14" / "rollout-1.jsonl";
    fs::path state_file = home.home() / ".codex" / ".codex-global-state.json";

    void write_unread(int a, int b) {
        json state = {
            {"electron-thread-read-state-v1",
             {{"unreadByIdentity",
               {{"one", {{"threads", json::array()}, {"x", 1}}}, {"two", {{"t", json::array()}}}, {"n", 5}}}}}};
        for (int i = 0; i < a; ++i)
            state["electron-thread-read-state-v1"]["unreadByIdentity"]["one"]["threads"].push_back(i);
        for (int i = 0; i < b; ++i) state["electron-thread-read-state-v1"]["unreadByIdentity"]["two"]["t"].push_back(i);
        write_file(state_file, state.dump());
    }
};

TEST_F(CodexStatus, AToolCallRunsThenTheTurnCountsAsFinished) {
    write_file_at(rollout, lines({event("task_started"), agent_message("Looking into it"), event("function_call")}),
                  T - 1'000);
    EXPECT_EQ(seen(driver.scan(T)), (Seen{"working", "运行中 · Looking into it", T - 1'000}));
    EXPECT_EQ(seen(driver.scan(T + 6'000)), (Seen{"working", "运行中 · Looking into it", T - 1'000}));
    EXPECT_EQ(seen(driver.scan(T + 6'001)), (Seen{"attention", "已完成 · Looking into it", T + 6'001}));
    EXPECT_EQ(seen(driver.scan(T + 41'001)).state, "attention");
    EXPECT_EQ(seen(driver.scan(T + 41'002)), kIdle);
}

TEST_F(CodexStatus, ACompletedTaskShowsItsLastMessage) {
    write_file_at(rollout, lines({event("task_started")}), T - 60'000);
    driver.scan(T);
    write_file_at(rollout,
                  lines({event("task_started"), event("task_complete", {{"last_agent_message", "Tests pass now"}})}),
                  T - 30'000);
    EXPECT_EQ(seen(driver.scan(T + 1'000)), (Seen{"attention", "已完成 · Tests pass now", T + 1'000}));
    driver.dismissed_at = T + 2'000;
    acknowledge_codex_status(driver.cache);
    EXPECT_EQ(seen(driver.scan(T + 3'000)), kIdle);
}

TEST_F(CodexStatus, ANewUnreadReplyAfterTheFirstScan) {
    fs::create_directories(home.home() / ".codex");
    write_unread(1, 1);
    auto first = driver.scan(T);
    EXPECT_EQ(seen(first), kIdle);  // the first scan only records the count
    EXPECT_TRUE(first.installed);
    write_unread(2, 1);
    EXPECT_EQ(seen(driver.scan(T + 5'000)), (Seen{"attention", "有新回复", T + 5'000}));
    EXPECT_EQ(seen(driver.scan(T + 40'000)), (Seen{"attention", "有新回复", T + 5'000}));
    EXPECT_EQ(seen(driver.scan(T + 40'001)), kIdle);
    write_unread(1, 1);  // fewer: nothing new
    EXPECT_EQ(seen(driver.scan(T + 50'000)), kIdle);
    write_file(state_file, "{broken");
    EXPECT_EQ(seen(driver.scan(T + 55'000)), kIdle);
    write_unread(2, 2);  // counted against the last good count
    EXPECT_EQ(driver.scan(T + 60'000).state, "attention");
}

class AntigravityStatus : public ::testing::Test {
protected:
    ReaderHome home;
    ReaderDriver<AntigravityCache, read_antigravity_status> driver{home.home()};
    fs::path dir = home.home() / ".gemini" / "antigravity";
    fs::path db_path = dir / "conversation_summaries.db";
    std::unique_ptr<SqliteFixture> db;
    std::uint64_t db_time = T;

    void create_db() {
        db = std::make_unique<SqliteFixture>(db_path);
        db->exec(
            "CREATE TABLE conversation_summaries (conversation_id TEXT, title TEXT, preview TEXT, status TEXT, "
            "not_fully_idle INTEGER, last_modified_time INTEGER)");
    }
    // Replaces the rows; the database's time moves on, so the next scan queries it.
    void rows(std::initializer_list<std::initializer_list<SqlValue>> list) {
        if (!db) create_db();
        db->exec("DELETE FROM conversation_summaries");
        for (const auto& row : list) db->run("INSERT INTO conversation_summaries VALUES (?, ?, ?, ?, ?, ?)", row);
        set_mtime_ms(db_path, db_time += 1'000);
    }
    void transcript(const std::string& id, std::initializer_list<json> items) {
        write_file(dir / "brain" / id / ".system_generated" / "logs" / "transcript.jsonl", lines(items));
    }
    static json planner(std::string text) { return {{"type", "PLANNER_RESPONSE"}, {"response", text}}; }
    static json user_input(std::string text) { return {{"type", "USER_INPUT"}, {"content", text}}; }
};

TEST_F(AntigravityStatus, InstalledFromTheFolderIdleWithoutTheDatabase) {
    EXPECT_FALSE(driver.scan(T).installed);
    fs::create_directories(dir);
    auto status = driver.scan(T);
    EXPECT_TRUE(status.installed);
    EXPECT_EQ(seen(status), kIdle);
}

TEST_F(AntigravityStatus, WhatTheNewestRowsSay) {
    struct Case {
        const char* name;
        std::vector<std::vector<SqlValue>> rows;  // newest first by their own time
        Seen expected;
    };
    const Case cases[] = {
        {"awaiting approval: waiting, with the latest planner response",
         {{"c1", "Title", "Preview", "awaiting_approval", 0, 10}},
         {"attention", "待确认 · planner words", T}},
        {"waiting without transcript, preview or title",
         {{"c9", "", "", "WAITING", 0, 10}},
         {"attention", "等你确认", T}},
        {"two waiting: the newer supplies the detail",
         {{"c9", "", "old preview", "pending", 0, 5}, {"c8", "", "new preview", "pending", 0, 10}},
         {"attention", "待确认 · new preview", T}},
        {"idle but not fully idle: running",
         {{"c9", "the title", "", "idle", 1, 10}},
         {"working", "执行中 · the title", T}},
        {"task_running holds ASK: waiting wins",
         {{"c9", "", "p", "task_running", 0, 10}},
         {"attention", "待确认 · p", T}},
        {"newer running, older waiting: waiting wins",
         {{"c9", "", "runs", "RUNNING", 0, 10}, {"c8", "", "waits", "ask_user", 0, 5}},
         {"attention", "待确认 · waits", T}},
        {"a row without an id, title or status is skipped",
         {{nullptr, "t", "p", "RUNNING", 0, 10},
          {"c9", nullptr, "p", "RUNNING", 0, 9},
          {"c8", "t", "p", nullptr, 1, 8}},
         kIdle},
        {"a conversation id that leads out of brain reads no transcript",
         {{"../c1", "Title", "the preview", "RUNNING", 0, 10}},
         {"working", "执行中 · the preview", T}},
    };
    for (const auto& c : cases) {
        ReaderHome case_home;
        ReaderDriver<AntigravityCache, read_antigravity_status> d{case_home.home()};
        const fs::path case_dir = case_home.home() / ".gemini" / "antigravity";
        write_file(case_dir / "brain" / "c1" / ".system_generated" / "logs" / "transcript.jsonl",
                   lines({user_input("question"), planner("planner words")}));
        write_file(case_dir / "c1" / ".system_generated" / "logs" / "transcript.jsonl",
                   lines({planner("outside brain")}));
        SqliteFixture fixture(case_dir / "conversation_summaries.db");
        fixture.exec(
            "CREATE TABLE conversation_summaries (conversation_id TEXT, title TEXT, preview TEXT, status TEXT, "
            "not_fully_idle INTEGER, last_modified_time INTEGER)");
        for (const auto& row : c.rows) {
            ASSERT_EQ(row.size(), 6u);
            fixture.run("INSERT INTO conversation_summaries VALUES (?, ?, ?, ?, ?, ?)",
                        {row[0], row[1], row[2], row[3], row[4], row[5]});
        }
        EXPECT_EQ(seen(d.scan(T)), c.expected) << c.name;
    }
}

TEST_F(AntigravityStatus, WaitingShowsNinetySecondsAfterTheQueryAndDismissingEndsIt) {
    transcript("c1", {planner("May I delete the cache?")});
    rows({{"c1", "t", "p", "awaiting_approval", 0, 10}});
    EXPECT_EQ(seen(driver.scan(T)), (Seen{"attention", "待确认 · May I delete the cache?", T}));
    EXPECT_EQ(seen(driver.scan(T + 90'000)), (Seen{"attention", "待确认 · May I delete the cache?", T}));
    EXPECT_EQ(seen(driver.scan(T + 90'001)), kIdle);

    rows({{"c1", "t", "p", "awaiting_approval", 0, 11}});
    EXPECT_EQ(driver.scan(T + 100'000).state, "attention");
    driver.dismissed_at = T + 101'000;
    acknowledge_antigravity_status(driver.cache);
    EXPECT_EQ(seen(driver.scan(T + 102'000)), kIdle);
    EXPECT_EQ(seen(driver.scan(T + 103'000)), kIdle);
    rows({{"c1", "t", "p", "awaiting_approval", 0, 12}});
    EXPECT_EQ(driver.scan(T + 104'000).state, "attention");
}

TEST_F(AntigravityStatus, ARunningConversationThatStopsIsReportedFinishedOnce) {
    transcript("c1", {planner("Refactoring the loader"), user_input("a newer question")});
    rows({{"c1", "t", "p", "RUNNING", 1, 10}});
    EXPECT_EQ(seen(driver.scan(T)), (Seen{"working", "执行中 · Refactoring the loader", T}));
    driver.previous["antigravity"] = "working";
    // Unchanged database: the running observation is carried for 90 s.
    EXPECT_EQ(seen(driver.scan(T + 90'000)), (Seen{"working", "执行中 · Refactoring the loader", T}));
    rows({{"c1", "t", "p", "idle", 0, 11}});
    EXPECT_EQ(seen(driver.scan(T + 91'000)), (Seen{"attention", "已完成 · Refactoring the loader", T + 91'000}));
    driver.previous["antigravity"] = "attention";
    EXPECT_EQ(seen(driver.scan(T + 126'000)), (Seen{"attention", "已完成 · Refactoring the loader", T + 91'000}));
    EXPECT_EQ(seen(driver.scan(T + 126'001)), kIdle);
    rows({{"c1", "t", "p", "idle", 0, 12}});
    EXPECT_EQ(seen(driver.scan(T + 127'000)), kIdle);  // reported once
}

TEST_F(AntigravityStatus, ARunningObservationIsForgottenAfterNinetyQuietSeconds) {
    rows({{"c1", "title", "", "RUNNING", 0, 10}});
    EXPECT_EQ(driver.scan(T).state, "working");
    driver.previous["antigravity"] = "working";
    EXPECT_EQ(seen(driver.scan(T + 90'001)), kIdle);
    EXPECT_TRUE(driver.cache.working_conversations.empty());
}

TEST_F(AntigravityStatus, TheFirstScanReportsNoFinishedConversation) {
    rows({{"c1", "t", "p", "idle", 0, 10}});
    driver.cache.working_conversations["c1"] = "was running";
    EXPECT_EQ(seen(driver.scan(T)), kIdle);
}

TEST_F(AntigravityStatus, ConversationsOrcaRunsAreOrcasUnlessOrcaIsOff) {
    fs::create_directories(home.home() / ".orca" / "agy-sessions" / "s1" / "brain" / "c1");
    rows({{"c1", "title", "", "RUNNING", 0, 10}});
    EXPECT_EQ(seen(driver.scan(T)), kIdle);
    driver.disabled.insert("orca");
    rows({{"c1", "title", "", "RUNNING", 0, 11}});
    EXPECT_EQ(driver.scan(T + 1'000).state, "working");
}

TEST(AntigravityTranscript, TheNewestPlannerResponseWithTextElseTheNewestUserInput) {
    ReaderHome home;
    const fs::path dir = home.home() / ".gemini" / "antigravity";
    auto write = [&](const std::string& text) {
        write_file(dir / "brain" / "c" / ".system_generated" / "logs" / "transcript.jsonl", text);
    };
    write(lines({{{"type", "USER_INPUT"}, {"content", "first question"}},
                 {{"type", "PLANNER_RESPONSE"}, {"content", "answer in content"}},
                 {{"type", "USER_INPUT"}, {"content", "second question"}},
                 {{"type", "PLANNER_RESPONSE"}, {"response", "   "}, {"text", "from text"}}}) +
          "\r\n  \n");
    EXPECT_EQ(antigravity_transcript_text(dir, "c"), "from text");
    write(lines({{{"type", "USER_INPUT"}, {"content", "older"}},
                 {{"type", "USER_INPUT"}, {"content", "newest"}},
                 {{"type", "PLANNER_RESPONSE"}, {"response", ""}}}));
    EXPECT_EQ(antigravity_transcript_text(dir, "c"), "newest");
    EXPECT_EQ(antigravity_transcript_text(dir, "missing"), std::nullopt);
    EXPECT_EQ(antigravity_transcript_text(dir, ".."), std::nullopt);
    EXPECT_EQ(running_detail(std::nullopt), "执行中…");
    EXPECT_EQ(running_detail("  "), "执行中…");
    EXPECT_EQ(running_detail(std::string(50, 'x')), "执行中 · " + std::string(43, 'x') + "…");
}
