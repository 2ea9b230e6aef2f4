#include "ai_monitor/readers/deepseek_status.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai_monitor/reader_driver.hpp"
#include "ai_monitor/support.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_monitor;
using ai_monitor_test::expect_status;
using ai_monitor_test::kBase;
using ai_monitor_test::write_file;
using ai_monitor_test::write_file_at;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

std::string state_file(const json& rows) { return json{{"record", {{"rows", rows}}}}.dump(); }

// A turn under way: open turn, optionally with tool calls pending.
json busy_rows(const std::string& prompt, bool pending_calls) {
    json rows = {{"title", {{"val", "Chat"}}},
                 {"turnOutline", {{"val", {{"turns", json::array({{{"prompt", prompt}}})}}}}},
                 {"turnBoundary", {{"seq", 1}, {"val", {{"lastTurn", 1}, {"openTurnStartSeq", 5}}}}}};
    if (pending_calls) rows["sessionStats"] = {{"val", {{"pendingCalls", {{"call-1", {{"tool", "bash"}}}}}}}};
    return rows;
}

// A turn that ended with a response.
json ended_rows(std::uint64_t last_turn, std::uint64_t seq, const std::string& response) {
    return {
        {"title", {{"val", "Chat"}}},
        {"turnOutline", {{"val", {{"turns", json::array({{{"prompt", "Build"}, {"response", response}}})}}}}},
        {"turnBoundary",
         {{"seq", seq},
          {"val", {{"lastTurn", last_turn}, {"openTurnStartSeq", nullptr}, {"lastStepBoundary", {{"kind", "end"}}}}}}}};
}

json waiting_rows() {
    return {{"title", {{"val", "Chat"}}},
            {"approvalState", {{"val", {{"waiting", true}}}}},
            {"sessionStats", {{"val", {{"openStep", 3}}}}},
            {"userQuestions", {{"val", {{"questions", {{"active", json::array({{{"prompt", "Deploy now?"}}})}}}}}}}};
}

// DeepSeek Harness's data folder below the home, written as the test goes.
struct DshWorld {
    ai_monitor_test::ReaderHome env;
    ai_monitor_test::ReaderDriver<DshCache, read_deepseek_harness_status> dsh{env.home()};

    fs::path root() const { return env.home() / ".dsh"; }
    fs::path states() const { return root() / "storages" / "session_projcache" / "sessions"; }
    fs::path logs() const { return root() / "sessions"; }

    DshWorld() {
        fs::create_directories(states());
        fs::create_directories(logs());
    }
    void state(const std::string& session, const json& rows, std::uint64_t mtime) {
        write_file_at(states() / (session + ".json"), state_file(rows), mtime);
    }
    void log(const std::string& session, std::uint64_t mtime) {
        write_file_at(logs() / session / "session.jsonl", "{}\n", mtime);
    }
};

}  // namespace

TEST(DshSessionStateFile, FieldsAreReadFromTheRecordRows) {
    struct Case {
        const char* name;
        json rows;
        DshSessionState expected;
    };
    const Case cases[] = {
        {"waiting approval beside an open step",
         waiting_rows(),
         {.question = "Deploy now?", .title = "Chat", .waiting = true}},
        {"busy with pending calls",
         busy_rows("Build", true),
         {.title = "Chat", .prompt = "Build", .last_turn = 1, .boundary_seq = 1, .pending_calls = true, .busy = true}},
        {"ended turn",
         ended_rows(4, 9, "**Done**"),
         {.title = "Chat", .prompt = "Build", .response = "Done", .last_turn = 4, .boundary_seq = 9, .ended = true}},
        {"question as text, empty pending list",
         {{"userQuestions", {{"val", {{"questions", {{"active", json::array({"Which branch?"})}}}}}}},
          {"approvalState", {{"val", {{"pending", json::array()}, {"requests", {{"r", 1}}}}}}}},
         {.question = "Which branch?", .waiting = true}},
        {"turn count from the session stats, negative boundary ignored",
         {{"turnBoundary", {{"seq", -2}, {"val", {{"lastTurn", -1}}}}}, {"sessionStats", {{"val", {{"turns", 6}}}}}},
         {.last_turn = 6}},
        {"open turn at sequence 0 is still open, empty call map is none",
         {{"turnBoundary", {{"val", {{"openTurnStartSeq", 0}}}}},
          {"sessionStats", {{"val", {{"pendingCalls", json::object()}}}}}},
         {.busy = true}},
        {"turn flagged open", {{"approvalState", {{"val", {{"turnOpen", true}}}}}}, {.busy = true}},
        {"outline's last turn not a record",
         {{"turnOutline", {{"val", {{"turns", json::array({json{{"prompt", "x"}}, 3})}}}}}},
         {}},
        {"everything of the wrong kind",
         {{"title", 5},
          {"turnBoundary", "x"},
          {"approvalState", {{"val", {{"waiting", "yes"}}}}},
          {"userQuestions", {{"val", {{"questions", {{"active", json::object()}}}}}}}},
         {}},
    };
    test_support::TempDir dir;
    for (const auto& c : cases) {
        write_file_at(dir / "s.json", state_file(c.rows), kBase);
        auto state = read_dsh_session_state(dir / "s.json");
        ASSERT_TRUE(state) << c.name;
        EXPECT_EQ(*state, c.expected) << c.name;
    }
}

TEST(DshSessionStateFile, UnreadableFilesGiveNoState) {
    test_support::TempDir dir;
    const std::pair<const char*, std::string> cases[] = {
        {"not JSON", "session"},
        {"truncated", state_file(busy_rows("Build", true)).substr(0, 40)},
        {"no record rows", R"({"record":{"cols":{}}})"},
        {"rows null", R"({"record":{"rows":null}})"},
        {"top level array", "[]"},
        {"past the size bound",
         R"({"record":{"rows":{"title":{"val":")" + std::string(kDshMaxStateBytes, 'a') + "\"}}}}"},
    };
    for (const auto& [name, text] : cases) {
        write_file_at(dir / "s.json", text, kBase);
        EXPECT_FALSE(read_dsh_session_state(dir / "s.json")) << name;
    }
    EXPECT_FALSE(read_dsh_session_state(dir / "missing.json"));
    fs::create_directories(dir / "folder.json");
    EXPECT_FALSE(read_dsh_session_state(dir / "folder.json"));
}

TEST(DshFiles, NewestStateFilesArePlainJsonFilesNewestFirst) {
    test_support::TempDir dir;
    write_file_at(dir / "a.json", "{}", kBase + 1);
    write_file_at(dir / "b.json", "{}", kBase + 3);
    write_file_at(dir / "c.JSON", "{}", kBase + 9);
    write_file_at(dir / "d.txt", "{}", kBase + 9);
    write_file_at(dir / "elsewhere.data", "{}", kBase + 9);
    fs::create_symlink(dir / "elsewhere.data", dir / "e.json");
    fs::create_directories(dir / "f.json");

    auto all = newest_json_files(dir.path(), 16);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].session_id, "b");
    EXPECT_EQ(all[0].stamp.modified_ms, kBase + 3);
    EXPECT_EQ(all[1].session_id, "a");
    ASSERT_EQ(newest_json_files(dir.path(), 1).size(), 1u);
    EXPECT_TRUE(newest_json_files(dir / "missing", 16).empty());
}

TEST(DshFiles, NewestSessionLogIsFoundThreeLevelsDownWithoutFollowingLinks) {
    test_support::TempDir dir;
    write_file_at(dir / "s1" / "session-1.jsonl", "", kBase + 1);
    write_file_at(dir / "s2" / "session.jsonl.zstd", "", kBase + 2);
    write_file_at(dir / "a" / "b" / "c" / "session.jsonl", "", kBase + 3);
    write_file_at(dir / "a" / "b" / "c" / "d" / "session.jsonl", "", kBase + 9);  // four levels down
    write_file_at(dir / "s3" / "notes.jsonl", "", kBase + 9);
    write_file_at(dir / "s4" / "session.json", "", kBase + 9);
    test_support::TempDir outside;
    write_file_at(outside / "session.jsonl", "", kBase + 9);
    fs::create_directory_symlink(outside.path(), dir / "linked");
    fs::create_symlink(outside / "session.jsonl", dir / "s1" / "session-link.jsonl");

    auto log = find_newest_session_log(dir.path());
    ASSERT_TRUE(log);
    EXPECT_EQ(log->path, dir / "a" / "b" / "c" / "session.jsonl");
    EXPECT_EQ(log->session_id, "c");
    EXPECT_FALSE(find_newest_session_log(dir / "missing"));
}

TEST(DshStatus, FirstScanShowsOnlyWorkUnderWayNeverAnAttention) {
    struct Case {
        const char* name;
        std::function<void(DshWorld&)> setup;
        const char* state;
        const char* detail;
        std::uint64_t updated_at;
    };
    const Case cases[] = {
        {"waiting for approval", [](DshWorld& w) { w.state("s", waiting_rows(), kBase - 1'000); }, "idle", "", 0},
        {"turn just ended", [](DshWorld& w) { w.state("s", ended_rows(3, 4, "Done"), kBase - 1'000); }, "idle", "", 0},
        {"busy with calls", [](DshWorld& w) { w.state("s", busy_rows("Build", true), kBase - 80'000); }, "working",
         "执行中 · Build", kBase - 80'000},
        {"busy but untouched for long", [](DshWorld& w) { w.state("s", busy_rows("Build", true), kBase - 91'000); },
         "idle", "", 0},
        {"log written after the state",
         [](DshWorld& w) {
             w.state("s", ended_rows(3, 4, "Done"), kBase - 5'000);
             w.log("s", kBase - 2'000);
         },
         "working", "运行中 · Build", kBase - 2'000},
        {"log written before the ended state",
         [](DshWorld& w) {
             w.log("s", kBase - 2'000);
             w.state("s", ended_rows(3, 4, "Done"), kBase - 1'000);
         },
         "idle", "", 0},
        {"log without a state file", [](DshWorld& w) { w.log("s", kBase - 2'000); }, "working", "运行中…",
         kBase - 2'000},
    };
    for (const auto& c : cases) {
        DshWorld world;
        c.setup(world);
        auto first = world.dsh.scan(kBase);
        expect_status(first, c.state, c.detail, c.updated_at, c.name);
        EXPECT_TRUE(first.installed) << c.name;
        EXPECT_NE(world.dsh.scan(kBase + 2'500).state, "attention") << c.name;
    }
}

TEST(DshStatus, ChangedStatesDecideBetweenWaitingWorkingAndFinished) {
    struct Case {
        const char* name;
        json rows;
        const char* state;
        const char* detail;
        std::uint64_t shown_for;  // how long the result stays without a further change
    };
    const Case cases[] = {
        {"waiting wins over an open step", waiting_rows(), "attention", "待确认 · Deploy now?", 90'000},
        {"busy with calls", busy_rows("Build", true), "working", "执行中 · Build", 90'000},
        {"busy without calls", busy_rows("Build", false), "working", "运行中 · Build", 90'000},
        {"next turn ended", ended_rows(4, 1, "Done"), "attention", "已完成 · Done", 35'000},
        {"same turn closed again", ended_rows(3, 8, "Done"), "attention", "已完成 · Done", 35'000},
        {"nothing new", ended_rows(3, 4, "Done"), "idle", "", 0},
    };
    for (const auto& c : cases) {
        DshWorld world;
        world.state("s", ended_rows(3, 4, "Earlier"), kBase - 100'000);
        world.dsh.scan(kBase);
        const std::uint64_t t = kBase + 20'000;
        world.state("s", c.rows, t - 60'000);  // however old: a change seen now counts now
        expect_status(world.dsh.scan(t), c.state, c.detail, c.shown_for ? t : 0, c.name);
        if (c.shown_for) {
            EXPECT_EQ(world.dsh.scan(t + c.shown_for).state, c.state) << c.name;
            EXPECT_EQ(world.dsh.scan(t + c.shown_for + 1).state, "idle") << c.name;
        }
    }
}

TEST(DshStatus, AFreshLogRepliesUnlessTheStateAlreadyEndedAfterIt) {
    struct Case {
        const char* name;
        std::uint64_t state_age;
        const char* state;
        const char* detail;
    };
    const Case cases[] = {
        {"state newer than the log: the turn is over", 1'000, "attention", "已完成 · Done"},
        {"state older than the log: still writing", 3'000, "working", "运行中 · Build"},
    };
    for (const auto& c : cases) {
        DshWorld world;
        world.state("s", ended_rows(3, 4, "Earlier"), kBase - 100'000);
        world.dsh.scan(kBase);
        const std::uint64_t t = kBase + 20'000;
        world.state("s", ended_rows(4, 1, "Done"), t - c.state_age);
        world.log("s", t - 2'000);
        auto status = world.dsh.scan(t);
        EXPECT_EQ(status.state, c.state) << c.name;
        EXPECT_EQ(status.detail, c.detail) << c.name;
    }
}

TEST(DshStatus, ReplyingEndsInAFinishedAttentionFromTheLogsSession) {
    DshWorld world;
    json answered = ended_rows(2, 3, "Answer");
    answered["turnBoundary"]["val"]["lastStepBoundary"]["kind"] = "step";  // not ended: the log is news
    world.state("s", answered, kBase - 50'000);
    world.state("other", ended_rows(7, 7, "Other"), kBase - 10'000);  // the newest state file
    world.dsh.scan(kBase);

    const std::uint64_t t = kBase + 20'000;
    world.log("s", t - 1'000);
    expect_status(world.dsh.scan(t), "working", "运行中 · Build", t, "replying");
    expect_status(world.dsh.scan(t + 7'000), "working", "运行中 · Build", t, "still replying");
    expect_status(world.dsh.scan(t + 7'001), "attention", "已完成 · Answer", t + 7'001, "finished");
    EXPECT_EQ(world.dsh.scan(t + 7'001 + 35'001).state, "idle");
}

TEST(DshStatus, TheLogsSessionNeverLeadsOutOfTheStateFolder) {
    DshWorld world;
    world.dsh.scan(kBase);
    write_file_at(world.env.root / "secret.json", state_file(busy_rows("Secret", true)), kBase);
    fs::create_symlink(world.env.root / "secret.json", world.states() / "s.json");
    const std::uint64_t t = kBase + 20'000;
    world.log("s", t - 1'000);
    expect_status(world.dsh.scan(t), "working", "运行中…", t, "the link is not read");
}

TEST(DshStatus, AcknowledgingDropsTheAttention) {
    DshWorld world;
    world.state("s", ended_rows(3, 4, "Earlier"), kBase - 100'000);
    world.dsh.scan(kBase);
    const std::uint64_t t = kBase + 20'000;
    world.state("s", waiting_rows(), t - 500);
    ASSERT_EQ(world.dsh.scan(t).state, "attention");
    world.dsh.dismissed_at = t + 1'000;
    acknowledge_deepseek_harness_status(world.dsh.cache);
    EXPECT_EQ(world.dsh.scan(t + 2'000).state, "idle");
    EXPECT_EQ(world.dsh.scan(t + 4'500).state, "idle");
}

TEST(DshStatus, BrokenStateFilesLeaveTheStatusAsItWas) {
    DshWorld world;
    world.dsh.scan(kBase);
    std::uint64_t t = kBase + 10'000;
    for (const std::string& text : {std::string("{\"record\":"), std::string(1'000, '{'), std::string("\xff\xfe")}) {
        write_file_at(world.states() / "s.json", text, t - 500);
        expect_status(world.dsh.scan(t), "idle", "", 0, text.substr(0, 10).c_str());
        t += 2'500;
    }
}

TEST(DshStatus, AnEmptyDshHomeMeansTheFolderInTheHome) {
    DshWorld world;
    test_support::ScopedEnv empty("DSH_HOME", "");
    world.state("s", busy_rows("Build", true), kBase - 1'000);
    auto status = world.dsh.scan(kBase);
    EXPECT_TRUE(status.installed);
    EXPECT_EQ(status.detail, "执行中 · Build");

    ai_monitor_test::ReaderHome bare;
    ai_monitor_test::ReaderDriver<DshCache, read_deepseek_harness_status> nothing{bare.home()};
    auto missing = nothing.scan(kBase);
    EXPECT_FALSE(missing.installed);
    EXPECT_EQ(missing.state, "idle");
}

// ~/.dsh is also the distributed shell dsh's configuration folder: holding its files, the folder
// is dsh's, and nothing in it is read for DeepSeek Harness.
TEST(DshStatus, TheDistributedShellsFolderIsNotRead) {
    for (const char* config : {"dsh.conf", "machines.list", "group/all"}) {
        DshWorld world;
        world.state("s", busy_rows("Build", true), kBase - 1'000);
        write_file(world.root() / config, "");
        auto status = world.dsh.scan(kBase);
        EXPECT_FALSE(status.installed) << config;
        EXPECT_EQ(status.state, "idle") << config;
        world.state("s", busy_rows("Build", true), kBase + 1'000);
        EXPECT_EQ(world.dsh.scan(kBase + 2'000).state, "idle") << config;
    }
}
