#include "ai_monitor/readers/devin_status.hpp"

#include <gtest/gtest.h>

#include "ai_monitor/reader_driver.hpp"
#include "ai_monitor/sqlite_fixture.hpp"
#include "ai_monitor/support.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_monitor;
using ai_monitor_test::expect_status;
using ai_monitor_test::kBase;
using ai_monitor_test::set_mtime_ms;
using ai_monitor_test::SqliteFixture;
namespace fs = std::filesystem;

namespace {

constexpr const char* kAwaitingPermission = R"({"content":{"status":"awaiting_permission","title":"Run tests"}})";
constexpr const char* kPlanInProgress = R"({"content":{"entries":[{"status":"in_progress","content":"Build"}]}})";
constexpr const char* kAnswer = R"({"content":[{"text":"Hello"},{"text":"World"}]})";

// A home with Devin's two kinds of database, written as the test goes, and the reader driven
// over it with the test's clock.
struct DevinWorld {
    ai_monitor_test::ReaderHome env;
    ai_monitor_test::ReaderDriver<DevinCache, read_devin_status> devin{env.home()};

    fs::path config_messages() const { return env.config_home() / "Devin" / "User" / "acp-messages"; }
    fs::path data_messages() const { return env.data_home() / "Devin" / "User" / "acp-messages"; }
    fs::path cli_db() const { return env.data_home() / "devin" / "cli" / "sessions.db"; }

    DevinWorld() { fs::create_directories(config_messages()); }

    // One more message in a desktop store, which is then dated `mtime`.
    fs::path message(const std::string& session, std::int64_t position, const std::string& kind,
                     const std::string& payload, std::uint64_t mtime, const fs::path& dir = {}) {
        const fs::path path = (dir.empty() ? config_messages() : dir) / (session + ".db");
        {
            SqliteFixture db(path);
            db.exec(
                "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT);"
                "CREATE TABLE IF NOT EXISTS messages(position INTEGER, kind TEXT, payload TEXT);"
                "INSERT OR REPLACE INTO meta VALUES ('info', '{\"title\":\"Session\"}')");
            db.run("INSERT INTO messages VALUES (?, ?, ?)", {position, kind, payload});
        }
        set_mtime_ms(path, mtime);
        return path;
    }

    // The command line's newest session with the node at its main chain, then dated `mtime`.
    void cli(const std::string& id, std::int64_t main_chain, std::int64_t last_activity, const std::string& chat,
             int pending_calls, std::uint64_t mtime) {
        {
            SqliteFixture db(cli_db());
            db.exec(
                "CREATE TABLE IF NOT EXISTS sessions(id TEXT PRIMARY KEY, title TEXT, main_chain_id INTEGER,"
                " hidden INTEGER, last_activity_at INTEGER);"
                "CREATE TABLE IF NOT EXISTS message_nodes(session_id TEXT, node_id INTEGER, chat_message TEXT);"
                "CREATE TABLE IF NOT EXISTS tool_call_state(session_id TEXT, tool_call_update_json TEXT)");
            db.run("INSERT OR REPLACE INTO sessions VALUES (?, 'Deploy', ?, 0, ?)", {id, main_chain, last_activity});
            db.run("INSERT INTO message_nodes VALUES (?, ?, ?)", {id, main_chain, chat});
            for (int i = 0; i < pending_calls; ++i) db.run("INSERT INTO tool_call_state VALUES (?, NULL)", {id});
        }
        set_mtime_ms(cli_db(), mtime);
    }
};

}  // namespace

TEST(DevinStatus, FirstScanShowsOnlyWorkUnderWayNeverAnAttention) {
    struct Case {
        const char* name;
        std::function<void(DevinWorld&)> setup;
        const char* state;
        const char* detail;
        std::uint64_t updated_at;
    };
    const Case cases[] = {
        {"waiting for permission",
         [](DevinWorld& w) { w.message("s", 1, "tool_call", kAwaitingPermission, kBase - 1'000); }, "idle", "", 0},
        {"answer being written", [](DevinWorld& w) { w.message("s", 1, "agent_message", kAnswer, kBase - 3'000); },
         "working", "回复中 · HelloWorld", kBase - 3'000},
        {"answer written earlier", [](DevinWorld& w) { w.message("s", 1, "agent_message", kAnswer, kBase - 8'000); },
         "idle", "", 0},
        {"plan step under way", [](DevinWorld& w) { w.message("s", 1, "plan", kPlanInProgress, kBase - 80'000); },
         "working", "执行中 · Build", kBase - 80'000},
        {"plan step long untouched", [](DevinWorld& w) { w.message("s", 1, "plan", kPlanInProgress, kBase - 91'000); },
         "idle", "", 0},
        {"command line calling tools",
         [](DevinWorld& w) { w.cli("c", 2, 1, R"({"role":"assistant"})", 2, kBase - 2'000); }, "working",
         "执行中 · Deploy", kBase - 2'000},
        {"command line answered",
         [](DevinWorld& w) { w.cli("c", 2, 1, R"({"role":"assistant","content":"Done"})", 0, kBase - 1'000); }, "idle",
         "", 0},
        {"desktop wins over command line",
         [](DevinWorld& w) {
             w.cli("c", 2, 1, R"({"role":"tool"})", 0, kBase - 1'000);
             w.message("s", 1, "plan", kPlanInProgress, kBase - 5'000);
         },
         "working", "执行中 · Build", kBase - 5'000},
    };
    for (const auto& c : cases) {
        DevinWorld world;
        c.setup(world);
        auto first = world.devin.scan(kBase);
        expect_status(first, c.state, c.detail, c.updated_at, c.name);
        EXPECT_TRUE(first.installed) << c.name;
        EXPECT_NE(world.devin.scan(kBase + 2'500).state, "attention") << c.name;
    }
}

// What one store change, seen after a first quiet scan, reads as over time: each step is a scan
// at `at` ms after the change was seen, with the state, detail and time it must show.
TEST(DevinStatus, AChangeSeenLaterIsCarriedForItsWindowThenDropped) {
    struct Step {
        std::uint64_t at;
        const char* state;
        const char* detail;
        bool stamped;  // updated_at is the time of the step named by `since`, else 0
        std::uint64_t since;
    };
    struct Case {
        const char* name;
        const char* kind;
        const char* content;
        std::uint64_t store_age;  // how old the store says the message is when seen
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        // However old the store claims to be: a change seen now is news now.
        {"waiting for permission, 90 s",
         "tool_call",
         kAwaitingPermission,
         500'000,
         {{0, "attention", "待确认 · Run tests", true, 0},
          {90'000, "attention", "待确认 · Run tests", true, 0},
          {90'001, "idle", "", false, 0}}},
        {"replying, then finished once the store rests, 35 s",
         "agent_message",
         kAnswer,
         3'000,
         {{0, "working", "回复中 · HelloWorld", true, 0},
          {7'000, "working", "回复中 · HelloWorld", true, 0},
          {7'001, "attention", "已完成 · HelloWorld", true, 7'001},
          {7'001 + 35'000, "attention", "已完成 · HelloWorld", true, 7'001},
          {7'001 + 35'001, "idle", "", false, 0}}},
        {"work seen only in files, 90 s without change",
         "plan",
         kPlanInProgress,
         1'000,
         {{0, "working", "执行中 · Build", true, 0},
          {90'000, "working", "执行中 · Build", true, 0},
          {90'001, "idle", "", false, 0}}},
    };
    for (const auto& c : cases) {
        DevinWorld world;
        EXPECT_EQ(world.devin.scan(kBase).state, "idle") << c.name;
        const std::uint64_t t = kBase + 10'000;
        world.message("s", 1, c.kind, c.content, t - c.store_age);
        for (const Step& step : c.steps)
            expect_status(world.devin.scan(t + step.at), step.state, step.detail, step.stamped ? t + step.since : 0,
                          std::string(c.name) + " at +" + std::to_string(step.at) + " ms");
    }
}

TEST(DevinStatus, AcknowledgingDropsTheFinishedAttentionUntilSomethingChanges) {
    DevinWorld world;
    world.devin.scan(kBase);
    const std::uint64_t t = kBase + 10'000;
    world.message("s", 1, "agent_message", kAnswer, t - 1'000);
    world.devin.scan(t);
    ASSERT_EQ(world.devin.scan(t + 8'000).state, "attention");

    world.devin.dismissed_at = t + 9'000;
    acknowledge_devin_status(world.devin.cache);
    EXPECT_EQ(world.devin.scan(t + 10'000).state, "idle");
    EXPECT_EQ(world.devin.scan(t + 12'500).state, "idle");

    world.message("s", 2, "tool_call", kAwaitingPermission, t + 14'000);
    EXPECT_EQ(world.devin.scan(t + 15'000).state, "attention");
}

TEST(DevinStatus, AnAttentionNotLaterThanTheDismissalIsNeverShown) {
    DevinWorld world;
    world.devin.scan(kBase);
    world.message("s", 1, "tool_call", kAwaitingPermission, kBase + 1'000);
    world.devin.dismissed_at = kBase + 2'000;  // dismissed in the same moment the change is seen
    EXPECT_EQ(world.devin.scan(kBase + 2'000).state, "idle");
}

TEST(DevinStatus, CommandLineWorkCountsOnlyWhileTheDatabaseIsFresh) {
    struct Case {
        std::uint64_t age;
        const char* state;
    };
    for (const Case c : {Case{95'000, "idle"}, Case{2'000, "working"}}) {
        DevinWorld world;
        world.devin.scan(kBase);
        world.cli("c", 2, 5, R"({"role":"assistant"})", 2, kBase + 10'000 - c.age);
        auto status = world.devin.scan(kBase + 10'000);
        EXPECT_EQ(status.state, c.state) << c.age;
        if (status.state == "working") {
            EXPECT_EQ(status.detail, "执行中 · Deploy");
        }
    }
}

TEST(DevinStatus, CommandLineAnswersAreNewsOnlyForSessionsThatMoved) {
    constexpr const char* kDone = R"({"role":"assistant","content":"All green","tool_calls":[]})";
    struct Case {
        const char* name;
        bool known_at_start;  // among the sessions remembered at the first scan
        std::uint64_t age;
        const char* state;
    };
    const Case cases[] = {
        {"unseen session, answer long written", false, 8'000, "idle"},
        {"unseen session, answer just written", false, 3'000, "attention"},
        {"known session moved on, long ago", true, 60'000, "attention"},
    };
    for (const auto& c : cases) {
        DevinWorld world;
        if (c.known_at_start) world.cli("c", 1, 1, R"({"role":"user","content":"go"})", 0, kBase - 600'000);
        else world.cli("other", 1, 1, R"({"role":"user"})", 0, kBase - 600'000);
        world.devin.scan(kBase);
        const std::uint64_t t = kBase + 100'000;
        world.cli("c", 2, 9, kDone, 0, t - c.age);
        auto status = world.devin.scan(t);
        EXPECT_EQ(status.state, c.state) << c.name;
        if (status.state == "attention") {
            EXPECT_EQ(status.detail, "已完成 · All green") << c.name;
        }
    }
}

TEST(DevinStatus, FreshDesktopWorkOutranksAnOlderCommandLineAnswer) {
    struct Case {
        const char* name;
        std::int64_t store_offset;  // store time relative to the database's
        const char* state;
    };
    for (const Case c : {Case{"desktop newer", 500, "working"}, Case{"desktop older", -500, "attention"}}) {
        DevinWorld world;
        world.devin.scan(kBase);
        const std::uint64_t t = kBase + 50'000;
        world.cli("c", 2, 9, R"({"role":"assistant","content":"Done"})", 0, t - 2'000);
        world.message("s", 1, "plan", kPlanInProgress, t - 2'000 + c.store_offset);
        EXPECT_EQ(world.devin.scan(t).state, c.state) << c.name;
    }
}

TEST(DevinStatus, TheNewestStoreIsChosenAndTiesGoToTheRoamingFolder) {
    struct Case {
        const char* name;
        std::uint64_t local_time;
        const char* detail;
    };
    const Case cases[] = {
        {"same time", kBase - 1'000, "执行中 · Roaming step"},
        {"local newer", kBase - 999, "执行中 · Local step"},
    };
    for (const auto& c : cases) {
        DevinWorld world;
        world.message("r", 1, "plan", R"({"content":{"entries":[{"status":"in_progress","content":"Roaming step"}]}})",
                      kBase - 1'000);
        world.message("l", 1, "plan", R"({"content":{"entries":[{"status":"in_progress","content":"Local step"}]}})",
                      c.local_time, world.data_messages());
        EXPECT_EQ(world.devin.scan(kBase).detail, c.detail) << c.name;
    }
}

TEST(DevinStatus, LinksAndBrokenStoresAreNotRead) {
    {
        DevinWorld world;
        world.message("real", 1, "plan", kPlanInProgress, kBase - 5'000);
        // A link is not a store of Devin's, however new.
        const auto elsewhere =
            world.message("outside", 1, "agent_message", kAnswer, kBase - 100, world.env.root.path());
        fs::create_symlink(elsewhere, world.config_messages() / "link.db");
        expect_status(world.devin.scan(kBase), "working", "执行中 · Build", kBase - 5'000, "link skipped");
    }
    {
        DevinWorld world;
        world.message("real", 1, "plan", kPlanInProgress, kBase - 5'000);
        ai_monitor_test::write_file_at(world.config_messages() / "broken.db", std::string(3000, '\x01'), kBase - 100);
        fs::create_directories(world.config_messages() / "folder.db");
        auto status = world.devin.scan(kBase);
        EXPECT_EQ(status.state, "idle");
        EXPECT_TRUE(status.installed);
        EXPECT_EQ(world.devin.scan(kBase + 2'500).state, "idle");
    }
}

TEST(DevinStatus, WithoutAnyDevinFolderItIsIdleAndNotInstalled) {
    ai_monitor_test::ReaderHome env;
    ai_monitor_test::ReaderDriver<DevinCache, read_devin_status> devin{env.home()};
    auto status = devin.scan(kBase);
    EXPECT_EQ(status.state, "idle");
    EXPECT_FALSE(status.installed);
    EXPECT_EQ(devin.scan(kBase + 5'000).state, "idle");
}
