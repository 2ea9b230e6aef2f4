#include "ai_monitor/scan.hpp"

#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "ai_monitor/focus.hpp"
#include "ai_monitor/support.hpp"
#include "support/fake_app.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_monitor;
using ai_monitor_test::write_file_at;
using test_support::ScopedEnv;

namespace {

constexpr std::uint64_t kNow = 1'700'000'000'000;

// A reader that reports what the test sets and remembers what it was given.
struct FakeReader final : ToolReader {
    AiToolStatus result;
    bool throws = false;
    int reads = 0;
    int acknowledged = 0;
    std::vector<bool> primed;
    std::vector<std::uint64_t> dismissed;
    std::vector<std::map<std::string, std::string>> previous;

    AiToolStatus read(const ScanContext& scan) override {
        ++reads;
        primed.push_back(scan.primed);
        dismissed.push_back(scan.dismissed_at);
        previous.push_back(scan.previous_states);
        if (throws) throw std::runtime_error("broken log");
        return result;
    }
    void acknowledge() override { ++acknowledged; }
};

// A reader written the way every tool's reader is: a cache and two functions.
struct CountingCache {
    int scans = 0;
    bool pending = false;
};
AiToolStatus read_counting(const ScanContext& scan, CountingCache& cache) {
    ++cache.scans;
    AiToolStatus status = new_ai_tool_status("workbuddy", "WorkBuddy");
    if (scan.primed && scan.now > scan.dismissed_at) cache.pending = true;
    status.state = cache.pending ? "attention" : "idle";
    return status;
}
void acknowledge_counting(CountingCache& cache) { cache.pending = false; }

// A temporary home and known folders, so nothing of this machine is seen.
class ScanTest : public ::testing::Test {
protected:
    test_support::TempDir root;
    ScopedEnv home_env{"HOME", (root / "home").c_str()};
    ScopedEnv config{"XDG_CONFIG_HOME", (root / "xdg-config").c_str()};
    ScopedEnv data{"XDG_DATA_HOME", (root / "xdg-data").c_str()};
    ScopedEnv path{"PATH", (root / "bin").c_str()};
    ScopedEnv orca{"ORCA_CLI_COMMAND", nullptr};
    ScopedEnv dsh{"DSH_HOME", nullptr};
    std::shared_ptr<AiMonitorState> state = make_ai_monitor_state();

    std::filesystem::path home() const { return root / "home"; }
    // The status override file, in our folder of the config home.
    std::filesystem::path override_file() const { return root / "xdg-config/mizzlet/ai-status.json"; }

    FakeReader& plug(std::string_view id) {
        const auto tools = ai_tool_table();
        for (std::size_t i = 0; i < tools.size(); ++i) {
            if (tools[i].id != id) continue;
            auto reader = std::make_unique<FakeReader>();
            auto& ref = *reader;
            ref.result = new_ai_tool_status(tools[i].id, tools[i].name);
            state->cache.readers[i] = std::move(reader);
            return ref;
        }
        throw std::runtime_error("no such tool");
    }
    void disable(std::initializer_list<const char*> ids) {
        state->disabled.clear();
        for (const char* id : ids) state->disabled.insert(id);
    }
};

}  // namespace

TEST_F(ScanTest, WithoutAHomeEveryScanIsTheIdleTable) {
    test_support::NoHome no_home;
    std::filesystem::create_directories(root / "home/.claude");
    auto& reader = plug("claude");
    reader.result.state = "working";
    EXPECT_EQ(scan_agents(*state, kNow), build_ai_tool_table());
    EXPECT_EQ(reader.reads, 0);
}

TEST_F(ScanTest, ToolsWithoutAReaderAreIdleWithTheirInstalledTest) {
    std::filesystem::create_directories(home() / ".claude");
    std::filesystem::create_directories(home() / ".gemini/antigravity");
    std::filesystem::create_directories(root / "xdg-data/DoubaoWork");
    auto list = scan_agents(*state, kNow);
    ASSERT_EQ(list.size(), 10u);
    std::vector<std::string> installed;
    for (const auto& s : list) {
        EXPECT_EQ(s.state, "idle");
        if (s.installed) installed.push_back(s.id);
    }
    EXPECT_EQ(installed, (std::vector<std::string>{"antigravity", "claude", "doubao_work"}));
}

TEST_F(ScanTest, ReadersRunInTableOrderWithTheirContext) {
    auto& claude = plug("claude");
    claude.result.state = "working";
    claude.result.detail = "写测试";
    claude.result.installed = true;
    claude.result.id = "wrong";  // the frame keeps ids and names right
    state->cache.dismissals["claude"] = kNow - 5;

    auto first = scan_agents(*state, kNow);
    EXPECT_EQ(first[3].id, "claude");
    EXPECT_EQ(first[3].name, "Claude Code");
    EXPECT_EQ(first[3].state, "working");
    EXPECT_EQ(first[3].detail, "写测试");

    scan_agents(*state, kNow + 1);
    ASSERT_EQ(claude.reads, 2);
    EXPECT_EQ(claude.primed, (std::vector<bool>{false, true}));
    EXPECT_EQ(claude.dismissed, (std::vector<std::uint64_t>{kNow - 5, kNow - 5}));
    EXPECT_TRUE(claude.previous[0].empty());
    EXPECT_EQ(claude.previous[1].at("claude"), "working");
    EXPECT_EQ(claude.previous[1].at("orca"), "idle");
}

TEST_F(ScanTest, ReaderPatternKeepsItsCacheBetweenScans) {
    state->cache.readers[2] = make_reader<CountingCache, read_counting, acknowledge_counting>();
    EXPECT_EQ(scan_agents(*state, kNow)[2].state, "idle");  // first scan: baseline only
    EXPECT_EQ(scan_agents(*state, kNow + 1)[2].state, "attention");
    test_support::FakeApp app;
    acknowledge_ai_tool(app, *state, "workbuddy", kNow + 5);
    EXPECT_EQ(scan_agents(*state, kNow + 2)[2].state, "idle");
    auto* reader = dynamic_cast<CachedToolReader<CountingCache, read_counting, acknowledge_counting>*>(
        state->cache.readers[2].get());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->cache().scans, 3);
}

TEST_F(ScanTest, FailingReaderCostsOnlyItsOwnDetails) {
    std::filesystem::create_directories(home() / ".codex");
    auto& codex = plug("codex");
    codex.throws = true;
    auto& claude = plug("claude");
    claude.result.state = "working";
    auto list = scan_agents(*state, kNow);
    EXPECT_EQ(list[4].state, "idle");
    EXPECT_TRUE(list[4].installed);
    EXPECT_EQ(list[3].state, "working");
}

TEST_F(ScanTest, DisabledToolsAreProbedAndOverridesForThemForcedIdle) {
    std::filesystem::create_directories(home() / ".claude");
    auto& claude = plug("claude");
    claude.result.state = "working";
    disable({"claude", "agent-x", "codex"});
    write_file_at(
        override_file(),
        R"([{"id":"agent-x","state":"working","detail":"build"},{"id":"codex","state":"attention","detail":"?"}])",
        kNow - 1'000);

    auto list = scan_agents(*state, kNow);
    EXPECT_EQ(claude.reads, 0);
    EXPECT_EQ(list[3].state, "idle");
    EXPECT_TRUE(list[3].installed);
    ASSERT_EQ(list.size(), 11u);
    for (std::size_t i : {std::size_t{4}, std::size_t{10}}) {
        EXPECT_EQ(list[i].state, "idle") << list[i].id;
        EXPECT_EQ(list[i].detail, "") << list[i].id;
        EXPECT_TRUE(list[i].installed) << list[i].id;
        EXPECT_EQ(list[i].updated_at, kNow - 1'000) << list[i].id;
    }
    EXPECT_EQ(state->cache.previous_states.at("agent-x"), "idle");
}

TEST_F(ScanTest, AcknowledgingIdlesAttentionAndTellsTheReader) {
    test_support::FakeApp app;
    std::vector<std::string> removed;
    int bridge_calls = 0;
    set_monitor_sinks(*state, MonitorSinks{[&](nlohmann::json) { ++bridge_calls; },
                                           [&](std::string_view id) {
                                               removed.emplace_back(id);
                                               return true;
                                           },
                                           nullptr});
    auto& claude = plug("claude");
    {
        std::lock_guard lock(state->statuses_mutex);
        state->statuses[3].state = "attention";
        state->statuses[3].detail = "等待确认";
        state->statuses[3].updated_at = 7;
        state->statuses[4].state = "working";
    }

    acknowledge_ai_tool(app, *state, "claude", kNow);
    auto list = current_statuses(*state);
    EXPECT_EQ(list[3].state, "idle");
    EXPECT_EQ(list[3].detail, "");
    EXPECT_EQ(list[3].updated_at, 7u);
    EXPECT_EQ(claude.acknowledged, 1);
    EXPECT_EQ(state->cache.dismissals.at("claude"), kNow);
    EXPECT_EQ(removed, (std::vector<std::string>{"claude"}));
    EXPECT_EQ(bridge_calls, 1);
    ASSERT_EQ(app.emitted().size(), 1u);
    EXPECT_EQ(app.emitted()[0].payload[3]["state"], "idle");

    // A working tool stays as it is; the moment is still recorded.
    acknowledge_ai_tool(app, *state, "codex", kNow + 1);
    EXPECT_EQ(current_statuses(*state)[4].state, "working");
    EXPECT_EQ(state->cache.dismissals.at("codex"), kNow + 1);

    // The dismissal keeps the override file's same attention from coming back.
    write_file_at(override_file(), R"([{"id":"claude","state":"attention"}])", kNow - 1'000);
    EXPECT_EQ(scan_agents(*state, kNow + 2)[3].state, "idle");
}

// A scan holds the cache while it reads other tools' files, which can take seconds: the main
// thread's acknowledgement never waits for it, and the running scan publishes it.
TEST_F(ScanTest, AcknowledgingDuringAScanNeverWaitsAndTheScanAppliesIt) {
    test_support::FakeApp app;
    std::filesystem::create_directories(home() / ".claude");
    auto& claude = plug("claude");
    claude.result.state = "attention";

    // An acknowledgement from another thread while the scan is inside the reader.
    struct AckingReader final : ToolReader {
        FakeReader& inner;
        std::function<void()> during;
        explicit AckingReader(FakeReader& r) : inner(r) {}
        AiToolStatus read(const ScanContext& scan) override {
            if (during) during();
            return inner.read(scan);
        }
        void acknowledge() override { inner.acknowledge(); }
    };
    auto wrapped = std::make_unique<AckingReader>(claude);
    auto* acking = wrapped.get();
    std::unique_ptr<ToolReader> original = std::move(state->cache.readers[3]);  // keeps the fake alive
    state->cache.readers[3] = std::move(wrapped);
    acking->during = [&] {
        std::thread main_thread([&] { acknowledge_ai_tool(app, *state, "claude", kNow + 5); });
        main_thread.join();  // returns while this scan still holds the cache
        EXPECT_EQ(claude.acknowledged, 0);
        EXPECT_EQ(current_statuses(*state)[3].state, "idle");
    };

    auto list = scan_agents(*state, kNow + 6);
    EXPECT_EQ(list[3].state, "idle");  // not the attention read before the acknowledgement
    EXPECT_EQ(claude.acknowledged, 1);
    EXPECT_EQ(state->cache.dismissals.at("claude"), kNow + 5);

    // The next scan hands the reader the recorded moment.
    acking->during = nullptr;
    (void)scan_agents(*state, kNow + 7);
    EXPECT_EQ(claude.dismissed.back(), kNow + 5);
}
