// Output speed over the newest run of turns, and the scan step that attaches it.
#include "ai_monitor/usage/throughput.hpp"

#include <gtest/gtest.h>

#include "ai_monitor/reader_driver.hpp"
#include "ai_monitor/scan.hpp"
#include "ai_monitor/support.hpp"
#include "ai_monitor/token_log_lines.hpp"

using namespace mizzlet::ai_monitor;
using namespace mizzlet::ai_monitor_test;

namespace {

constexpr std::uint64_t N = kBase + 10'000'000;  // the scan's now

TokenTurn turn(std::uint64_t end, std::uint64_t output, std::uint64_t duration = 0) {
    return TokenTurn{end, output + 100, output, duration};
}

std::vector<TokenTurn> stream(int count, std::uint64_t every, std::uint64_t output) {
    std::vector<TokenTurn> turns;
    for (int i = 0; i < count; ++i)
        turns.push_back(turn(N - static_cast<std::uint64_t>(count - 1 - i) * every, output));
    return turns;
}

}  // namespace

TEST(Throughput, TheNewestRunOfTurns) {
    struct Case {
        const char* name;
        std::vector<TokenTurn> turns;
        AiToolThroughput expected;
    };
    const AiToolThroughput none{0, 0, 0, 0, true};
    const Case cases[] = {
        {"one turn with a logged duration", {turn(N, 1'200, 30'000)}, {40.0, 1'200, 1, N, true}},
        {"one turn without a duration: 15 s", {turn(N, 1'200)}, {80.0, 1'200, 1, N, true}},
        {"a duration under 500 ms is not trusted", {turn(N, 1'200, 499)}, {80.0, 1'200, 1, N, true}},
        {"a long duration is clamped to 60 s", {turn(N, 1'200, 600'000)}, {20.0, 1'200, 1, N, true}},
        {"a short one to 2 s", {turn(N, 1'000, 500)}, {500.0, 1'000, 1, N, true}},
        {"three turns 10 s apart: the average gap stands for the first",
         {turn(N - 20'000, 300), turn(N - 10'000, 300), turn(N, 300)},
         {30.0, 900, 3, N, true}},
        {"order does not matter",
         {turn(N, 300), turn(N - 20'000, 300), turn(N - 10'000, 300)},
         {30.0, 900, 3, N, true}},
        {"two turns 100 ms apart: the gap counts as 1 s, the first turn as 5 s",
         {turn(N - 100, 300), turn(N, 300)},
         {100.0, 600, 2, N, true}},
        {"twelve turns in a steady stream: the newest ten",
         stream(12, 30'000, 100),
         {3.4, 1'000, 10, N, true}},  // 1000 / (25 s + 9 x 30 s)
        {"a gap of 180,001 ms splits the run",
         {turn(N - 190'001, 5'000), turn(N - 10'000, 300)},
         {20.0, 300, 1, N - 10'000, true}},
        {"a gap of 180,000 ms does not",
         {turn(N - 190'000, 300), turn(N - 10'000, 300)},
         {2.9, 600, 2, N - 10'000, true}},  // 600 / (25 s + 180 s)
        {"the newest turn ended 3 min 1 ms ago", {turn(N - 180'001, 300)}, none},
        {"the newest ended exactly 3 min ago", {turn(N - 180'000, 300)}, {20.0, 300, 1, N - 180'000, true}},
        {"61 s in the future is ignored, 59 s counts",
         {turn(N + 61'000, 900), turn(N + 59'000, 300)},
         {20.0, 300, 1, N + 59'000, true}},
        {"older than ten minutes is not looked at", {turn(N - 600'001, 300)}, none},
        {"no output in the run", {turn(N, 0)}, none},
        {"empty turns do not count", {TokenTurn{N, 0, 500, 0}}, none},
        {"no turns", {}, none},
        {"speeds round to one decimal, halves away from zero", {turn(N, 3, 60'000)}, {0.1, 3, 1, N, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(compute_throughput(c.turns, N), c.expected) << c.name;
}

TEST(Throughput, OnlyBusyToolsWithTokenLogsGetAFigure) {
    StatusList list;
    for (auto [id, state] : {std::pair{"claude", "working"},
                             {"codex", "attention"},
                             {"orca", "idle"},
                             {"devin", "working"},
                             {"antigravity", "working"},
                             {"custom", "attention"}}) {
        AiToolStatus s = new_ai_tool_status(id, id);
        s.state = state;
        s.throughput = AiToolThroughput{9, 9, 9, 9, true};  // a stale figure
        list.push_back(s);
    }
    std::vector<std::pair<std::string, std::uint64_t>> asked;
    add_throughput(list, N, [&](std::string_view id, std::uint64_t since) {
        asked.emplace_back(id, since);
        return id == "claude" ? std::vector<TokenTurn>{turn(N, 1'200, 30'000)} : std::vector<TokenTurn>{};
    });
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::uint64_t>>{
                         {"claude", N - 600'000}, {"codex", N - 600'000}, {"antigravity", N - 600'000}}));
    EXPECT_EQ(list[0].throughput, (AiToolThroughput{40.0, 1'200, 1, N, true}));
    EXPECT_EQ(list[1].throughput, (AiToolThroughput{0, 0, 0, 0, true}));
    EXPECT_FALSE(list[2].throughput);
    EXPECT_FALSE(list[3].throughput);
    EXPECT_EQ(list[4].throughput, (AiToolThroughput{0, 0, 0, 0, true}));
    EXPECT_FALSE(list[5].throughput);
    EXPECT_EQ(statuses_to_json(std::span(list).subspan(2, 1)).find("throughput"), std::string::npos);
}

TEST(Throughput, TheScanReadsItFromTheLogs) {
    ReaderHome home;
    mizzlet::test_support::ScopedEnv path("PATH", (home.root / "bin").c_str());  // no Orca command of this machine
    mizzlet::test_support::ScopedEnv orca("ORCA_CLI_COMMAND", nullptr);
    const auto transcript = home.home() / ".claude" / "projects" / "p" / "s.jsonl";
    write_file_at(
        transcript,
        claude_line(N - 20'000, "r1", {}, 10, 0, 0, 300) + claude_line(N - 10'000, "r2", {}, 10, 0, 0, 300) +
            claude_line(N - 2'000, "r3", {}, 10, 0, 0, 300) +
            R"({"type":"assistant","message":{"content":[{"type":"text","text":"running tests"}],"stop_reason":"tool_use"}})"
            "\n",
        N - 1'000);
    auto state = make_ai_monitor_state();
    auto list = scan_agents(*state, N);
    const auto& claude = list[3];
    ASSERT_EQ(claude.id, "claude");
    EXPECT_EQ(claude.state, "working");
    // 900 tokens over 9 s (first turn) + 10 s + 8 s.
    EXPECT_EQ(claude.throughput, (AiToolThroughput{33.3, 900, 3, N - 2'000, true}));
}
