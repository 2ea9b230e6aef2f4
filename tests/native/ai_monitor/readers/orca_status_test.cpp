#include "ai_monitor/readers/orca_status.hpp"

#include <gtest/gtest.h>

#include "ai_monitor/fake_orca.hpp"
#include "ai_monitor/reader_driver.hpp"
#include "ai_monitor/support.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_monitor;
using ai_monitor_test::kBase;
using ai_monitor_test::set_mtime_ms;
using ai_monitor_test::write_file_at;
using nlohmann::json;
using test_support::ScopedEnv;

namespace {

json agent(const std::string& id, const std::string& state, json fields = json::object()) {
    fields["orcaSessionId"] = id;
    fields["state"] = state;
    return fields;
}

std::string worktrees(const json& agents, const std::string& label = "api", json extra = json::object()) {
    extra["worktreeId"] = "w-" + label;
    extra["displayName"] = label;
    extra["agents"] = agents;
    return json{{"ok", true}, {"result", {{"worktrees", json::array({extra})}}}}.dump();
}

std::string bot_items(const json& items) { return json{{"ok", true}, {"result", {{"items", items}}}}.dump(); }

class OrcaStatusTest : public ::testing::Test {
protected:
    ai_monitor_test::ReaderHome env;
    ScopedEnv path{"PATH", (env.root / "bin").c_str()};
    ai_monitor_test::FakeOrca orca{env.root / "fake"};
    ScopedEnv cli{"ORCA_CLI_COMMAND", orca.tool().c_str()};
    ai_monitor_test::ReaderDriver<OrcaCache, read_orca_status> driver{env.home()};

    std::filesystem::path data() const { return env.config_home() / "orca"; }

    // Orca writes into its folder at `ms`.
    void touch(std::uint64_t ms) {
        write_file_at(data() / ("state-" + std::to_string(ms)), "x", ms);
        set_mtime_ms(data(), ms);
    }

    AiToolStatus scan(std::uint64_t now) { return driver.scan(now); }
    std::size_t runs() const { return orca.runs().size(); }
};

void expect_orca_status(const AiToolStatus& status, const char* state, const std::string& detail, std::uint64_t at) {
    EXPECT_EQ(status.state, state);
    EXPECT_EQ(status.detail, detail);
    EXPECT_EQ(status.updated_at, at);
    EXPECT_TRUE(status.installed);
}

TEST_F(OrcaStatusTest, InstalledTestAndNothingAskedWithoutToolOrFolder) {
    {
        ScopedEnv no_cli{"ORCA_CLI_COMMAND", nullptr};
        auto status = scan(kBase);
        EXPECT_EQ(status.state, "idle");
        EXPECT_FALSE(status.installed);
        touch(kBase);
        status = scan(kBase + 1'000);
        EXPECT_EQ(status.state, "idle");
        EXPECT_TRUE(status.installed);
    }
    std::filesystem::remove_all(data());
    // The tool alone: installed, but with no folder to show activity it is not asked.
    auto status = scan(kBase + 2'000);
    EXPECT_TRUE(status.installed);
    EXPECT_EQ(runs(), 0u);
}

// GNOME's screen reader is also "orca": its command on PATH and its settings, written just now,
// are never taken for the AI tool's, wherever the settings lie.
TEST_F(OrcaStatusTest, TheScreenReaderIsNeverStarted) {
    ai_monitor_test::FakeOrca screen_reader{env.root / "bin"};
    screen_reader.answer_worktrees(worktrees(json::array({agent("a", "running")})));
    const std::filesystem::path settings[] = {
        env.data_home() / "orca" / "user-settings.conf",
        data() / "user-settings.conf",
        env.home() / ".orca" / "orca-customizations.py",
    };
    std::uint64_t now = kBase;
    {
        ScopedEnv no_cli{"ORCA_CLI_COMMAND", nullptr};
        for (const auto& file : settings) {
            write_file_at(file, "{}", now);
            for (int i = 0; i < 3; ++i, now += 20'000) {
                const auto status = scan(now);
                EXPECT_EQ(status.state, "idle") << file;
                EXPECT_FALSE(status.installed) << file;
            }
        }
        EXPECT_EQ(screen_reader.runs().size(), 0u);
    }
    // The tool's own command is still asked, its own folder written just now beside the screen
    // reader's; the screen reader's command is not.
    orca.answer_worktrees(worktrees(json::array({agent("a", "running", {{"taskTitle", "Fix tests"}})})));
    std::filesystem::remove(data() / "user-settings.conf");
    touch(now);
    expect_orca_status(scan(now), "working", "api · Fix tests", now);
    EXPECT_EQ(runs(), 1u);
    EXPECT_EQ(screen_reader.runs().size(), 0u);
}

TEST_F(OrcaStatusTest, FoldersUntouchedForTenMinutesAreNotAsked) {
    orca.answer_worktrees(worktrees(json::array({agent("a", "running", {{"taskTitle", "Fix tests"}})})));
    touch(kBase - 11 * 60'000);
    EXPECT_EQ(scan(kBase).state, "idle");
    EXPECT_EQ(scan(kBase + 20'000).state, "idle");
    EXPECT_EQ(runs(), 0u);

    touch(kBase + 21'000);
    expect_orca_status(scan(kBase + 22'000), "working", "api · Fix tests", kBase + 22'000);
    EXPECT_EQ(orca.runs(), (std::vector<std::string>{"worktree ps --since 30m --limit 20 --json"}));
}

TEST_F(OrcaStatusTest, WorkingDetailNamesTheWorktreeAndTask) {
    touch(kBase);
    orca.answer_worktrees(worktrees(json::array({agent("a", "running", {{"taskTitle", "Fix tests"}})})));
    expect_orca_status(scan(kBase), "working", "api · Fix tests", kBase);
    orca.answer_worktrees(worktrees(json::array(
        {agent("a", "running", {{"taskTitle", "Fix tests"}}), agent("b", "running", {{"taskTitle", "Docs"}})})));
    touch(kBase + 3'000);
    expect_orca_status(scan(kBase + 3'000), "working", "运行中 (2) · api", kBase + 3'000);
}

TEST(OrcaWorkingDetail, Forms) {
    struct Case {
        OrcaEntry first;
        std::size_t count;
        std::string detail;
    };
    const std::string long_label(60, 'l');
    const Case cases[] = {
        {{"a", "api", "Fix tests", 0}, 1, "api · Fix tests"},
        {{"a", "api", "", 0}, 1, "运行中 · api"},
        {{"a", " api ", "api ", 0}, 1, "运行中 · api"},
        {{"a", "", "Chat", 0}, 1, "运行中 · Chat"},
        {{"a", "", " ", 0}, 1, "运行中…"},
        {{"a", "api", "x", 0}, 2, "运行中 (2) · api"},
        {{"a", "", "x", 0}, 3, "运行中 (3) · x"},
        {{"a", "", "", 0}, 2, "运行中 (2)"},
        {{"a", long_label, "", 0}, 1, "运行中 · " + std::string(41, 'l') + "…"},
    };
    for (const auto& c : cases) EXPECT_EQ(build_working_detail(c.first, c.count), c.detail) << c.first.label;
}

// The first answer is the baseline: what waits then is taken as seen.
TEST_F(OrcaStatusTest, WaitingAtStartIsBaselineLaterWaitingRaisesAttentionFor90s) {
    const json first = agent("a", "waiting_for_input", {{"question", "Q1"}, {"updatedAt", kBase - 1'000}});
    touch(kBase - 1'000);
    orca.answer_worktrees(worktrees(json::array({first})));
    expect_orca_status(scan(kBase), "idle", "", 0);

    orca.answer_worktrees(worktrees(
        json::array({first, agent("b", "waiting_for_input", {{"question", "Q2"}, {"updatedAt", kBase + 2'000}})})));
    touch(kBase + 2'000);
    expect_orca_status(scan(kBase + 3'000), "attention", "待确认 (2) · Q2", kBase + 3'000);
    expect_orca_status(scan(kBase + 50'000), "attention", "待确认 (2) · Q2", kBase + 3'000);
    expect_orca_status(scan(kBase + 93'000), "attention", "待确认 (2) · Q2", kBase + 3'000);
    // Shown long enough: what waits now counts as seen.
    expect_orca_status(scan(kBase + 93'001), "idle", "", 0);
    expect_orca_status(scan(kBase + 100'000), "idle", "", 0);

    orca.answer_worktrees(worktrees(json::array(
        {first, agent("b", "waiting", {{"question", "Q2"}, {"updatedAt", kBase + 2'000}}),
         agent("c", "needs-approval", {{"waitReason", "Delete the branch?"}, {"updatedAt", kBase + 101'000}})})));
    touch(kBase + 101'000);
    expect_orca_status(scan(kBase + 103'000), "attention", "待确认 (3) · Delete the branch?", kBase + 103'000);
}

TEST_F(OrcaStatusTest, AgentThatStoppedWorkingIsFinishedFor35s) {
    touch(kBase);
    orca.answer_worktrees(worktrees(json::array({agent("a", "running", {{"taskTitle", "Fix"}})})));
    expect_orca_status(scan(kBase), "working", "api · Fix", kBase);

    orca.answer_worktrees(worktrees(json::array({agent("a", "done", {{"taskTitle", "Fix"}})})));
    touch(kBase + 3'000);
    expect_orca_status(scan(kBase + 3'000), "attention", "已完成 · api", kBase + 3'000);
    expect_orca_status(scan(kBase + 38'000), "attention", "已完成 · api", kBase + 3'000);
    expect_orca_status(scan(kBase + 38'001), "idle", "", 0);
}

TEST_F(OrcaStatusTest, NewerUnreadReplyRaisesAttentionUnlessTheAgentJustFinished) {
    auto quiet = [](const std::string& id, std::uint64_t at) {
        return agent(id, "idle",
                     {{"activity", {{"unread", true}}}, {"lastAssistantMessage", "Reply"}, {"updatedAt", at}});
    };
    touch(kBase);
    orca.answer_worktrees(worktrees(json::array({quiet("a", kBase - 500)})));
    expect_orca_status(scan(kBase), "idle", "", 0);

    // Same reply again: nothing new.
    touch(kBase + 3'000);
    expect_orca_status(scan(kBase + 3'000), "idle", "", 0);

    orca.answer_worktrees(worktrees(json::array({quiet("a", kBase + 4'000)})));
    touch(kBase + 6'000);
    expect_orca_status(scan(kBase + 6'000), "attention", "有新回复 · api", kBase + 6'000);

    // An agent that was working and now shows a reply is reported as finished.
    orca.answer_worktrees(worktrees(json::array({agent("b", "running", {{"taskTitle", "Port"}})}), "web"));
    touch(kBase + 60'000);
    expect_orca_status(scan(kBase + 60'000), "working", "web · Port", kBase + 60'000);
    orca.answer_worktrees(worktrees(json::array({quiet("b", kBase + 61'000)}), "web"));
    touch(kBase + 63'000);
    expect_orca_status(scan(kBase + 63'000), "attention", "已完成 · web", kBase + 63'000);
}

TEST_F(OrcaStatusTest, DismissedWaitingStaysQuietUntilSomethingNewWaits) {
    touch(kBase);
    orca.answer_worktrees(worktrees(json::array()));
    expect_orca_status(scan(kBase), "idle", "", 0);

    const json a = agent("a", "waiting", {{"question", "Q1"}, {"updatedAt", kBase + 1'000}});
    orca.answer_worktrees(worktrees(json::array({a})));
    touch(kBase + 3'000);
    expect_orca_status(scan(kBase + 3'000), "attention", "待确认 · Q1", kBase + 3'000);

    acknowledge_orca_status(driver.cache);
    driver.dismissed_at = kBase + 4'000;
    touch(kBase + 7'000);
    expect_orca_status(scan(kBase + 7'000), "idle", "", 0);
    touch(kBase + 20'000);
    expect_orca_status(scan(kBase + 20'000), "idle", "", 0);

    orca.answer_worktrees(
        worktrees(json::array({a, agent("b", "waiting", {{"question", "Q2"}, {"updatedAt", kBase + 21'000}})})));
    touch(kBase + 23'000);
    expect_orca_status(scan(kBase + 23'000), "attention", "待确认 (2) · Q2", kBase + 23'000);
}

TEST_F(OrcaStatusTest, OnlyTheFirstThreeBotsAreAskedAndOptionLikeNamesNever) {
    json trees = json::array();
    for (const char* bot : {"-rm", "b2", "b3", "b4", "b5"}) {
        trees.push_back({{"worktreeId", std::string("w-") + bot}, {"bot", bot}});
        orca.answer_bot(
            bot, bot_items(json::array({{{"status", "needs-you"}, {"uid", std::string("u-") + bot}, {"title", "T"}}})));
    }
    orca.answer_worktrees(json{{"worktrees", trees}}.dump());
    touch(kBase);
    scan(kBase);
    EXPECT_EQ(orca.runs(), (std::vector<std::string>{
                               "worktree ps --since 30m --limit 20 --json",
                               "bot item list --bot b2 --status needs-you --limit 5 --json",
                               "bot item list --bot b3 --status needs-you --limit 5 --json",
                           }));
}

TEST_F(OrcaStatusTest, BotItemsAskedAgainAfter12sOr5sWithAChangeAndCountedOnce) {
    orca.answer_worktrees(
        json{{"worktrees", {{{"worktreeId", "w1"}, {"bot", "one"}}, {{"worktreeId", "w2"}, {"bot", "two"}}}}}.dump());
    orca.answer_bot("one", bot_items(json::array()));
    orca.answer_bot("two", bot_items(json::array()));
    touch(kBase);
    expect_orca_status(scan(kBase), "idle", "", 0);
    EXPECT_EQ(runs(), 3u);

    // Both bots report the same item: one thing waits.
    const json item =
        json::array({{{"status", "needs-you"}, {"uid", "U1"}, {"title", "Deploy"}, {"updatedAt", kBase + 1}}});
    orca.answer_bot("one", bot_items(item));
    orca.answer_bot("two", bot_items(item));
    touch(kBase + 3'000);
    expect_orca_status(scan(kBase + 3'000), "idle", "", 0);  // the worktrees were asked; the bots not yet
    EXPECT_EQ(runs(), 4u);
    touch(kBase + 6'000);
    expect_orca_status(scan(kBase + 6'000), "attention", "待确认 · Deploy", kBase + 6'000);
    EXPECT_EQ(runs(), 7u);

    // A failing bot question keeps what the bots said before.
    orca.answer_bot("one", "{\"ok\":false}");
    orca.answer_bot("two", "not json");
    touch(kBase + 20'000);
    expect_orca_status(scan(kBase + 20'000), "attention", "待确认 · Deploy", kBase + 6'000);
}

TEST_F(OrcaStatusTest, UnusableAnswerFallsBackToTheCacheAndAsksLessOften) {
    touch(kBase);
    orca.answer_worktrees(worktrees(json::array({agent("a", "running", {{"taskTitle", "Fix"}})})));
    expect_orca_status(scan(kBase), "working", "api · Fix", kBase);

    orca.answer_worktrees(R"({"ok":false,"result":{"worktrees":[]}})");
    touch(kBase + 3'000);
    expect_orca_status(scan(kBase + 3'000), "working", "api · Fix", kBase);
    EXPECT_EQ(runs(), 2u);
    // Unanswered and unchanged: 15 s until the next question.
    scan(kBase + 17'000);
    EXPECT_EQ(runs(), 2u);
    scan(kBase + 18'000);
    EXPECT_EQ(runs(), 3u);
    // The work is carried from the cache for 90 s after the last answer that showed it.
    expect_orca_status(scan(kBase + 90'000), "working", "api · Fix", kBase);
    expect_orca_status(scan(kBase + 90'001), "idle", "", 0);
}

TEST_F(OrcaStatusTest, AcknowledgingTakesTheWaitingSignatureAsSeen) {
    OrcaCache cache;
    cache.waiting_signature = "wait:a";
    cache.acknowledged_signature = "";
    cache.pending_attention = PendingAttention{"待确认 · Q", kBase, true};
    acknowledge_orca_status(cache);
    EXPECT_FALSE(cache.pending_attention);
    EXPECT_EQ(cache.acknowledged_signature, "wait:a");

    cache.waiting_signature.clear();
    acknowledge_orca_status(cache);
    EXPECT_EQ(cache.acknowledged_signature, "wait:a");
}

TEST_F(OrcaStatusTest, DataStampReadsListingsAndTheSessionsFolderButFollowsNoLink) {
    namespace fs = std::filesystem;
    write_file_at(data() / "a.json", "abc", kBase - 5'000);
    write_file_at(data() / "agy-sessions" / "s1", "12345", kBase - 1'000);
    write_file_at(data() / "deep" / "ignored", "x", kBase + 9'000);  // below a plain folder: not listed
    set_mtime_ms(data() / "agy-sessions", kBase - 4'000);
    set_mtime_ms(data() / "deep", kBase - 4'000);
    set_mtime_ms(data(), kBase - 4'000);
    auto stamp = orca_data_stamp({data()});
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->modified_ms, kBase - 1'000);

    // A link in place of the sessions folder leads elsewhere: only the link itself counts.
    write_file_at(env.root / "elsewhere" / "s2", "x", kBase + 50'000);
    fs::remove_all(data() / "agy-sessions");
    fs::create_directory_symlink(env.root / "elsewhere", data() / "agy-sessions");
    struct timespec old[2] = {{static_cast<time_t>((kBase - 4'000) / 1000), 0},
                              {static_cast<time_t>((kBase - 4'000) / 1000), 0}};
    ::utimensat(AT_FDCWD, (data() / "agy-sessions").c_str(), old, AT_SYMLINK_NOFOLLOW);
    set_mtime_ms(data(), kBase - 4'000);
    stamp = orca_data_stamp({data()});
    ASSERT_TRUE(stamp);
    EXPECT_LT(stamp->modified_ms, kBase);

    EXPECT_FALSE(orca_data_stamp({env.root / "missing"}));
    EXPECT_FALSE(orca_data_stamp({data() / "a.json"}));  // not a folder
}

}  // namespace
