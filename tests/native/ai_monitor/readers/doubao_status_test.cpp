#include "ai_monitor/readers/doubao_status.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "ai_monitor/focus.hpp"
#include "ai_monitor/reader_driver.hpp"
#include "ai_monitor/scan.hpp"
#include "ai_monitor/support.hpp"
#include "support/fake_app.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_monitor;
using ai_monitor_test::expect_status;
using ai_monitor_test::kBase;
using ai_monitor_test::set_mtime_ms;
using ai_monitor_test::write_file_at;
namespace fs = std::filesystem;

namespace {

std::string badge_line(int total, int interactions) {
    return "[info] report {\"event\":\"app_icon_badge_total_changed\",\"params\":{\"total\":" + std::to_string(total) +
           ",\"interaction_count\":" + std::to_string(interactions) + "}}\n";
}

// One Doubao app's data folder, written as the test goes.
struct DoubaoWorld {
    ai_monitor_test::ReaderHome env;
    ai_monitor_test::ReaderDriver<DoubaoCache, read_doubao_app_status> doubao{env.home()};
    std::string frontend_text;
    std::string agent_text;

    fs::path data() const { return env.data_home() / "Doubao"; }
    fs::path frontend() const { return data() / "sdk_storage" / "log" / "saman_frontend_20240101.log"; }
    fs::path agent() const { return data() / "sdk_storage" / "log" / "agent_infra" / "agent_infra_1.log"; }
    fs::path chat_db() const { return data() / "sdk_storage" / "7712" / "im.db"; }

    DoubaoWorld() { fs::create_directories(data()); }

    void frontend_log(const std::string& lines, std::uint64_t mtime) {
        frontend_text += lines;
        write_file_at(frontend(), frontend_text, mtime);
    }
    void agent_log(const std::string& lines, std::uint64_t mtime) {
        agent_text += lines;
        write_file_at(agent(), agent_text, mtime);
    }
    void touch(const fs::path& path, std::uint64_t mtime) {
        std::string bytes = fs::exists(path) ? std::to_string(fs::file_size(path)) : "";
        write_file_at(path, bytes + "x", mtime);
    }
};

}  // namespace

TEST(DoubaoLogs, FrontendLinesGiveTheCountersAndTheTaskToast) {
    struct Case {
        const char* name;
        std::string tail;
        std::optional<std::uint64_t> badge;
        std::uint64_t interactions;
        bool task;
    };
    const Case cases[] = {
        {"plain badge line", badge_line(3, 1), 3, 1, false},
        {"escaped badge line",
         R"(log "{\"event\":\"app_icon_badge_total_changed\",\"total\":4,\"interaction_count\":2}")", 4, 2, false},
        {"unread total instead", R"({"event":"app_icon_badge_total_changed","doubao_unread_total":5})", 5, 0, false},
        {"numbers not right after their keys", R"({"event":"app_icon_badge_total_changed","total": 3})", 0, 0, false},
        {"number past 64 bits",
         R"({"event":"app_icon_badge_total_changed","total":99999999999999999999,"interaction_count":1})", 0, 1, false},
        {"later lines win", badge_line(3, 1) + badge_line(1, 0), 1, 0, false},
        {"no badge line", R"({"event":"page_view","total":8})", std::nullopt, 0, false},
        {"coding task visible", R"({"event":"gui_coding_status_toast_visibility_changed","task_id":"t-1"})",
         std::nullopt, 0, true},
        {"coding task toast without a task",
         std::string(R"({"event":"gui_coding_status_toast_visibility_changed","task_id":"t-1"})") + "\n" +
             R"({"event":"gui_coding_status_toast_visibility_changed","task_id":""})",
         std::nullopt, 0, false},
        {"escaped task toast", R"(x {\"event\":\"gui_coding_status_toast_visibility_changed\",\"task_id\":\"t\"})",
         std::nullopt, 0, true},
    };
    for (const auto& c : cases) {
        const auto signs = parse_doubao_frontend_log(c.tail);
        EXPECT_EQ(signs.badge_total, c.badge) << c.name;
        EXPECT_EQ(signs.interaction_count, c.interactions) << c.name;
        EXPECT_EQ(signs.task_visible, c.task) << c.name;
    }
}

TEST(DoubaoLogs, OnlyRealAgentWorkCounts) {
    const std::pair<std::string, bool> cases[] = {
        {"agent_infra invoke, method=local_runtime:is_supported, id=1\r\n", false},
        {"agent_infra invoke, method= local_runtime:env:ensure_prepared \n", false},
        {"agent_infra invoke, method=local_runtime:env:query_prepare\n"
         "agent_infra invoke, method=local_runtime:env:get_shell_type\n"
         "agent_infra invoke, method=local_runtime:env:set_shell_type\n",
         false},
        {"agent_infra invoke, method=, id=2\n", false},
        {"agent_infra invoke method=tool:run\n", false},
        {"agent_infra invoke, method=tool:run_command, id=3\r\n", true},
        {"noise\nagent_infra invoke, method=local_runtime:is_supported\nagent_infra invoke, method=fs:write", true},
    };
    for (const auto& [tail, expected] : cases) EXPECT_EQ(doubao_agent_invoked(tail), expected) << tail;
}

TEST(DoubaoStatus, FirstScanIsABaselineAndOnlyARisingBadgeIsNews) {
    DoubaoWorld world;
    world.frontend_log(badge_line(3, 0), kBase - 1'000);
    world.touch(world.chat_db(), kBase - 500);
    auto first = world.doubao.scan(kBase);
    expect_status(first, "idle", "", 0, "first scan");
    EXPECT_TRUE(first.installed);

    const std::uint64_t t = kBase + 10'000;
    world.frontend_log(badge_line(3, 0), t - 100);  // logged again, no higher
    expect_status(world.doubao.scan(t), "idle", "", 0, "same count");
    world.frontend_log(badge_line(4, 0), t + 1'000);
    expect_status(world.doubao.scan(t + 2'000), "attention", "有新回复", t + 2'000, "new reply");
    EXPECT_EQ(world.doubao.scan(t + 2'000 + 35'000).state, "attention");
    EXPECT_EQ(world.doubao.scan(t + 2'000 + 35'001).state, "idle");
}

TEST(DoubaoStatus, ChatWritesShowReplyingThenANewReply) {
    struct Case {
        const char* name;
        fs::path relative;
        bool counts;
    };
    const Case cases[] = {
        {"im database", "sdk_storage/7712/im.db", true},
        {"messages write-ahead log", "sdk_storage/7712/messages.db-wal", true},
        {"chat store of the browser", "Default/IndexedDB/https_chat_0.indexeddb.leveldb/000003.log", true},
        {"settings folder", "sdk_storage/settings/im.db", false},
        {"log folder", "sdk_storage/log/im.db", false},
        {"another store of the browser", "Default/IndexedDB/https_www_0.indexeddb.leveldb/000003.log", false},
    };
    for (const auto& c : cases) {
        DoubaoWorld world;
        const fs::path path = world.data() / c.relative;
        world.touch(path, kBase - 5'000);
        world.doubao.scan(kBase);
        const std::uint64_t t = kBase + 5'000;
        world.touch(path, t - 200);
        if (!c.counts) {
            expect_status(world.doubao.scan(t), "idle", "", 0, c.name);
            continue;
        }
        expect_status(world.doubao.scan(t), "working", "回复中…", t, c.name);
        expect_status(world.doubao.scan(t + 7'000), "working", "回复中…", t, c.name);
        expect_status(world.doubao.scan(t + 7'001), "attention", "有新回复", t + 7'001, c.name);
        EXPECT_EQ(world.doubao.scan(t + 7'001 + 35'000).state, "attention") << c.name;
        EXPECT_EQ(world.doubao.scan(t + 7'001 + 35'001).state, "idle") << c.name;
    }
}

TEST(DoubaoStatus, ARisingInteractionCountWaitsForTheUserUntilAcknowledged) {
    DoubaoWorld world;
    world.frontend_log(badge_line(1, 0), kBase - 1'000);
    world.doubao.scan(kBase);
    const std::uint64_t t = kBase + 10'000;
    world.frontend_log(badge_line(2, 1), t - 100);  // the badge rises too: waiting comes first
    expect_status(world.doubao.scan(t), "attention", "等待交互确认", t, "raised");
    expect_status(world.doubao.scan(t + 90'000), "attention", "等待交互确认", t, "at 90 s");
    EXPECT_EQ(world.doubao.scan(t + 90'001).state, "idle");

    world.frontend_log(badge_line(2, 2), t + 100'000);
    ASSERT_EQ(world.doubao.scan(t + 100'500).state, "attention");
    world.doubao.dismissed_at = t + 101'000;
    acknowledge_doubao_status(world.doubao.cache);
    EXPECT_EQ(world.doubao.scan(t + 102'000).state, "idle");
}

TEST(DoubaoStatus, CountersFallingToZeroDropThePendingAttention) {
    DoubaoWorld world;
    world.frontend_log(badge_line(1, 0), kBase - 1'000);
    world.doubao.scan(kBase);
    world.frontend_log(badge_line(2, 0), kBase + 1'000);
    ASSERT_EQ(world.doubao.scan(kBase + 2'000).state, "attention");
    world.frontend_log(badge_line(0, 0), kBase + 3'000);  // read in the app itself
    EXPECT_EQ(world.doubao.scan(kBase + 4'000).state, "idle");
}

TEST(DoubaoStatus, WorkSignsFromTheLogs) {
    struct Case {
        const char* name;
        std::function<void(DoubaoWorld&, std::uint64_t)> write;
        const char* state;
        const char* detail;
    };
    const Case cases[] = {
        {"agent housekeeping",
         [](DoubaoWorld& w, std::uint64_t t) {
             w.agent_log("agent_infra invoke, method=local_runtime:is_supported\n", t);
         },
         "idle", ""},
        {"agent at work",
         [](DoubaoWorld& w, std::uint64_t t) { w.agent_log("agent_infra invoke, method=tool:run_command\n", t); },
         "working", "Agent 执行中…"},
        {"coding task toast",
         [](DoubaoWorld& w, std::uint64_t t) {
             w.frontend_log(R"({"event":"gui_coding_status_toast_visibility_changed","task_id":"42"})"
                            "\n",
                            t);
         },
         "working", "任务执行中…"},
        {"task toast and chat writes: the task's detail stays",
         [](DoubaoWorld& w, std::uint64_t t) {
             w.frontend_log(R"({"event":"gui_coding_status_toast_visibility_changed","task_id":"42"})"
                            "\n",
                            t);
             w.touch(w.chat_db(), t);
         },
         "working", "任务执行中…"},
    };
    for (const auto& c : cases) {
        DoubaoWorld world;
        world.agent_log("start\n", kBase - 1'000);
        world.frontend_log("start\n", kBase - 1'000);
        world.doubao.scan(kBase);
        const std::uint64_t t = kBase + 5'000;
        c.write(world, t - 100);
        auto status = world.doubao.scan(t);
        EXPECT_EQ(status.state, c.state) << c.name;
        EXPECT_EQ(status.detail, c.detail) << c.name;
    }
}

TEST(DoubaoStatus, OnlyTheTailOfAHugeLogIsRead) {
    DoubaoWorld world;
    world.frontend_log(badge_line(1, 0), kBase - 1'000);
    world.doubao.scan(kBase);
    // A gigabyte of log (sparse: it costs no disk), the newest line at its end.
    fs::resize_file(world.frontend(), std::uintmax_t(1) << 30);
    {
        std::ofstream out(world.frontend(), std::ios::binary | std::ios::app);
        out << "\n" << badge_line(2, 0);
    }
    set_mtime_ms(world.frontend(), kBase + 1'000);
    expect_status(world.doubao.scan(kBase + 2'000), "attention", "有新回复", kBase + 2'000, "tail read");
}

TEST(DoubaoStatus, WithoutADataFolderItIsIdleAndKeepsItsCache) {
    ai_monitor_test::ReaderHome env;
    ai_monitor_test::ReaderDriver<DoubaoCache, read_doubao_app_status> doubao{env.home()};
    doubao.primed = true;
    doubao.cache.badge_total = 7;
    doubao.cache.counts_known = true;
    doubao.cache.pending_attention = PendingAttention{"有新回复", kBase - 1'000, false};
    auto status = doubao.scan(kBase);
    EXPECT_EQ(status.state, "idle");
    EXPECT_FALSE(status.installed);
    EXPECT_EQ(doubao.cache.badge_total, 7u);
    EXPECT_TRUE(doubao.cache.pending_attention);
}

TEST(DoubaoStatus, TheTwoAppsAreScannedAndAcknowledgedApart) {
    ai_monitor_test::ReaderHome env;
    test_support::ScopedEnv path("PATH", (env.root / "bin").c_str());
    test_support::ScopedEnv orca("ORCA_CLI_COMMAND", nullptr);
    const fs::path work = env.config_home() / "DoubaoWork";
    const fs::path chat = work / "sdk_storage" / "u1" / "messages.db";
    fs::create_directories(env.data_home() / "Doubao");
    write_file_at(chat, "a", kBase - 60'000);
    auto state = make_ai_monitor_state();
    test_support::FakeApp app;

    auto first = scan_agents(*state, kBase);
    ASSERT_EQ(first[8].id, "doubao");
    ASSERT_EQ(first[9].id, "doubao_work");
    EXPECT_TRUE(first[8].installed && first[9].installed);

    write_file_at(chat, "ab", kBase + 1'000);
    auto working = scan_agents(*state, kBase + 2'000);
    EXPECT_EQ(working[8].state, "idle");
    EXPECT_EQ(working[9].state, "working");
    EXPECT_EQ(working[9].name, "豆包工作");

    auto finished = scan_agents(*state, kBase + 9'500);
    ASSERT_EQ(finished[9].state, "attention");
    acknowledge_ai_tool(app, *state, "doubao_work", kBase + 10'000);
    EXPECT_EQ(scan_agents(*state, kBase + 12'500)[9].state, "idle");
}
