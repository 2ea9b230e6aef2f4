#include "ai_monitor/readers/orca_answers.hpp"

#include <gtest/gtest.h>

using namespace mizzlet::ai_monitor;
using nlohmann::json;

namespace {

WorktreeLists parse(const json& answer) {
    auto lists = parse_worktree_answer(answer.dump());
    EXPECT_TRUE(lists.has_value()) << answer.dump();
    return lists.value_or(WorktreeLists{});
}

json worktree(json fields) { return json{{"result", {{"worktrees", json::array({std::move(fields)})}}}}; }

TEST(OrcaWords, StateWordsTable) {
    struct Case {
        const char* word;
        bool waits;
        bool works;
    };
    const Case cases[] = {
        {"waiting", true, false},
        {"  BLOCKED ", true, false},
        {"awaiting_review", true, false},
        {"needs-approval", true, false},
        {"permission_denied", true, false},
        {"Question", true, false},
        {"running", false, true},
        {"rerun_pending", false, true},
        {"IN-PROGRESS", false, true},
        {"streaming", false, true},
        {"busy", false, true},
        {"worker_waiting", true, false},
        {"needs_review", false, false},
        {"done", false, false},
        {"", false, false},
        {"   ", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classify_state_word(c.word), c.waits) << c.word;
        EXPECT_EQ(is_working_word(c.word), c.works) << c.word;
    }
    for (const char* word : {"needs_you", "needs-you", " Needs You "}) EXPECT_TRUE(is_needs_you_status(word)) << word;
    for (const char* word : {"needs_input", "needs", "you", ""}) EXPECT_FALSE(is_needs_you_status(word)) << word;
}

TEST(OrcaWords, QuestionText) {
    EXPECT_EQ(question_text(json{{"question", "Apply **the** patch?"}}), "Apply the patch?");
    EXPECT_EQ(question_text(json{{"question", {{"prompt", 3}, {"question", "Merge now?"}, {"title", "t"}}}}),
              "Merge now?");
    EXPECT_EQ(question_text(json{{"question", {{"text", "  "}, {"title", "Pick one"}}}}), "Pick one");
    EXPECT_EQ(question_text(json{{"question", "   "}}), "");
    EXPECT_EQ(question_text(json{{"question", 7}}), "");
    EXPECT_EQ(question_text(json::array({"question"})), "");
    EXPECT_EQ(question_text(json{{"question", std::string(200, 'x')}}).size(), 39u + std::string("…").size());
}

TEST(OrcaAnswers, RejectedAnswers) {
    for (const char* text : {"", "not json", "{\"ok\":false,\"worktrees\":[]}", "[{\"worktrees\":[]}]", "{}",
                             "{\"worktrees\":{}}", "{\"result\":{\"worktrees\":7}}", "{\"worktrees\":[]} trailing"}) {
        EXPECT_FALSE(parse_worktree_answer(text)) << text;
        EXPECT_FALSE(parse_bot_item_answer(text)) << text;
    }
    EXPECT_TRUE(parse_worktree_answer(R"({"ok":true,"worktrees":[]})"));
    EXPECT_TRUE(parse_worktree_answer(R"({"ok":"false","result":{"worktrees":[]}})"));
    EXPECT_TRUE(parse_bot_item_answer(R"({"items":[]})"));
    // A deeply nested answer is read without recursion running away.
    EXPECT_FALSE(parse_worktree_answer(std::string(100'000, '[') + std::string(100'000, ']')));
}

TEST(OrcaAnswers, AgentsWorkWaitOrHaveUnreadReplies) {
    auto lists = parse(
        worktree({{"worktreeId", "w1"},
                  {"displayName", "api"},
                  {"lastActivityAt", 500},
                  {"agents",
                   {{{"orcaSessionId", "a1"}, {"state", "running"}, {"taskTitle", "Fix tests"}, {"updatedAt", 900}},
                    {{"paneKey", "a2"},
                     {"mainAgent", {{"state", "waiting_for_input"}}},
                     {"question", {{"text", "Apply?"}}},
                     {"taskTitle", "Refactor"}},
                    {{"address", "a3"}, {"agentWait", {{"verdict", "needs_approval"}}}, {"waitReason", "Run rm"}},
                    {{"orcaSessionId", "a4"},
                     {"activity", {{"unread", true}, {"sortAt", 1200}}},
                     {"lastAssistantMessage", "All <b>green</b>"}},
                    {{"orcaSessionId", "a5"}, {"activity", {{"unread", true}, {"listed", false}}}},
                    {{"orcaSessionId", "a6"}, {"state", "idle"}, {"displayName", "Quiet"}}}}}));
    EXPECT_EQ(lists.working, (std::vector<OrcaEntry>{{"a1", "api", "Fix tests", 900}}));
    EXPECT_EQ(lists.waiting, (std::vector<OrcaEntry>{{"a2", "api", "Apply?", 500}, {"a3", "api", "Run rm", 500}}));
    EXPECT_EQ(lists.unread, (std::vector<OrcaEntry>{{"a4", "api", "All green", 1200}}));
}

TEST(OrcaAnswers, UnreadWorktreeMakesEveryQuietAgentUnread) {
    auto lists = parse(worktree({{"displayName", "web"},
                                 {"unread", true},
                                 {"agents",
                                  {{{"orcaSessionId", "a5"},
                                    {"activity", {{"unread", true}, {"listed", false}}},
                                    {"conversationName", "Chat"}}}}}));
    EXPECT_EQ(lists.unread, (std::vector<OrcaEntry>{{"a5", "web", "Chat", 0}}));
}

TEST(OrcaAnswers, TerminalVerdictMakesAgentsWait) {
    auto lists = parse(worktree({{"worktreeId", "w"},
                                 {"terminalVerdict", "needs-input"},
                                 {"agents", {{{"orcaSessionId", "a"}, {"state", "running"}, {"taskTitle", "T"}}}}}));
    EXPECT_TRUE(lists.working.empty());
    EXPECT_EQ(lists.waiting, (std::vector<OrcaEntry>{{"a", "", "T", 0}}));
}

TEST(OrcaAnswers, IdsFallBackToPositions) {
    json trees = json::array();
    for (int i = 0; i < 3; ++i) trees.push_back({{"worktreeId", "w" + std::to_string(i)}});
    trees.push_back({{"worktreeId", 5},
                     {"bot", "  helper  "},
                     {"agents", {{{"orcaSessionId", "a0"}}, {{"orcaSessionId", 9}, {"state", "working"}}}}});
    auto lists = parse(json{{"worktrees", trees}});
    ASSERT_EQ(lists.working.size(), 1u);
    EXPECT_EQ(lists.working[0].id, "wt:3#ag1");
    EXPECT_EQ(lists.working[0].label, "helper");
    EXPECT_EQ(lists.bots, (std::vector<std::string>{"helper"}));
}

TEST(OrcaAnswers, WorktreeSpeaksForItselfWhenNoAgentDoes) {
    auto lists = parse(
        json{{"worktrees",
              {{{"worktreeId", "w1"},
                {"displayName", "api"},
                {"status", "running"},
                {"preview", "Compiling crate"},
                {"lastActivityAt", 10},
                {"agents", {{{"orcaSessionId", "a"}, {"state", "idle"}}}}},
               {{"worktreeId", "w2"}, {"repo", "site"}, {"sidebarStatus", "Needs-You"}},
               {{"worktreeId", "w3"}, {"displayName", "docs"}, {"unread", true}, {"preview", "Done."}},
               {{"worktreeId", "w4"}, {"unread", true}, {"agents", {{{"orcaSessionId", "b"}}}}, {"displayName", "   "}},
               {{"worktreeId", "w5"}, {"isArchived", true}, {"status", "running"}}}}});
    EXPECT_EQ(lists.working, (std::vector<OrcaEntry>{{"w1", "api", "Compiling crate", 10}}));
    EXPECT_EQ(lists.waiting, (std::vector<OrcaEntry>{{"w2", "site", "", 0}}));
    // w4's quiet agent is unread through its worktree; the worktree itself is not listed.
    EXPECT_EQ(lists.unread, (std::vector<OrcaEntry>{{"b", "", "", 0}, {"w3", "docs", "Done.", 0}}));
}

TEST(OrcaAnswers, TimesAreNonNegativeIntegersOnly) {
    for (json time : {json(1.5), json(-3), json("12"), json(nullptr)}) {
        auto lists = parse(worktree({{"status", "running"}, {"lastActivityAt", time}}));
        ASSERT_EQ(lists.working.size(), 1u);
        EXPECT_EQ(lists.working[0].time, 0u) << time.dump();
    }
}

TEST(OrcaAnswers, LinkedItemsThatNeedTheUser) {
    auto lists = parse(worktree({{"worktreeId", "w1"},
                                 {"displayName", "api"},
                                 {"lastActivityAt", 50},
                                 {"linkedItems",
                                  {{{"status", "needs-you"}, {"uid", "U1"}, {"title", "Review PR"}, {"updatedAt", 70}},
                                   {{"status", "needs_you"}, {"uid", ""}, {"question", "Ship it?"}},
                                   {{"status", "needs you"}, {"number", 12}, {"lastActivityAt", 60}},
                                   {{"status", "needs-you"}},
                                   {{"status", "done"}, {"uid", "U9"}}}}}));
    EXPECT_EQ(lists.linked, (std::vector<OrcaItem>{{"item:U1:Review PR", "Review PR", 70},
                                                   {"item:item:12:api", "api", 60},
                                                   {"item::Ship it?", "Ship it?", 50},
                                                   {"item:w1:item:3:api", "api", 50}}));
}

TEST(OrcaAnswers, ListsAreSortedNewestFirstThenByLabelAndId) {
    auto lists =
        parse(json{{"worktrees",
                    {{{"worktreeId", "z"}, {"displayName", "b"}, {"status", "running"}, {"lastActivityAt", 5}},
                     {{"worktreeId", "y"}, {"displayName", "a"}, {"status", "running"}, {"lastActivityAt", 5}},
                     {{"worktreeId", "x"}, {"displayName", "a"}, {"status", "running"}, {"lastActivityAt", 5}},
                     {{"worktreeId", "w"}, {"displayName", "c"}, {"status", "running"}, {"lastActivityAt", 9}}}}});
    std::vector<std::string> ids;
    for (const auto& entry : lists.working) ids.push_back(entry.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"w", "x", "y", "z"}));
}

TEST(OrcaAnswers, BotNamesOnceInOrderOfFirstAppearance) {
    auto lists = parse(json{{"worktrees", {{{"bot", "beta"}}, {{"bot", "alpha"}}, {{"bot", "beta"}}, {{"bot", ""}}}}});
    EXPECT_EQ(lists.bots, (std::vector<std::string>{"beta", "alpha"}));
}

TEST(OrcaAnswers, LabelIsASummaryOfTheFirstNonEmptyName) {
    auto lists =
        parse(worktree({{"displayName", " "}, {"bot", "**release-bot**"}, {"status", "running"}, {"repo", "ignored"}}));
    ASSERT_EQ(lists.working.size(), 1u);
    EXPECT_EQ(lists.working[0].label, "release-bot");
}

TEST(OrcaBotItems, ItemsThatNeedTheUser) {
    auto items = parse_bot_item_answer(json{
        {"ok", true},
        {"result",
         {{"botName", "Release bot"},
          {"items",
           {{{"status", "needs-you"}, {"uid", "u1"}, {"title", "Tag v2"}, {"createdAt", 5}},
            {{"status", "open"}, {"uid", "u2"}},
            {{"status", "needs_you"}, {"number", 4}, {"question", "Which branch?"}, {"updatedAt", 9}, {"createdAt", 1}},
            {{"status", "needs you"},
             {"lastActivityAt", 5}}}}}}}.dump());
    ASSERT_TRUE(items);
    EXPECT_EQ(*items, (std::vector<OrcaItem>{{"bot:num:4:Which branch?", "Which branch?", 9},
                                             {"bot:bot-item:3:Release bot", "Release bot", 5},
                                             {"bot:u1:Tag v2", "Tag v2", 5}}));
}

TEST(OrcaQuestions, ArgumentVectors) {
    EXPECT_EQ(orca_worktree_question(),
              (std::vector<std::string>{"worktree", "ps", "--since", "30m", "--limit", "20", "--json"}));
    EXPECT_EQ(orca_bot_item_question("my bot"),
              (std::vector<std::string>{"bot", "item", "list", "--bot", "my bot", "--status", "needs-you", "--limit",
                                        "5", "--json"}));
    EXPECT_FALSE(orca_bot_item_question("--help"));
    EXPECT_FALSE(orca_bot_item_question("-x"));
    EXPECT_FALSE(orca_bot_item_question(""));
}

}  // namespace
