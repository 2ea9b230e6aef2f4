// Daily totals over the four readers, the command that answers them, and a cross-check of the
// Claude Code and Codex totals against ccusage on the same logs.
#include "ai_monitor/usage/daily_usage.hpp"

#include <future>
#include <map>

#include <gtest/gtest.h>

#include "ai_monitor/commands.hpp"
#include "ai_monitor/reader_driver.hpp"
#include "ai_monitor/support.hpp"
#include "ai_monitor/token_log_lines.hpp"
#include "common/json.hpp"
#include "support/fake_app.hpp"
#include "support/process.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_monitor;
using namespace mizzlet::ai_monitor_test;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t T = kBase;

std::string dumped(const DailyAiUsage& usage) { return common::dump_compact(daily_usage_json(usage)); }

void brain_transcript(const fs::path& brain, const std::string& conversation, const std::string& text) {
    write_file_at(brain / conversation / ".system_generated" / "logs" / "transcript.jsonl", text, T + 10);
}

struct Answer {
    bool ok = false;
    json value;
    std::string text;  // as sent, members in their order
};

Answer call(json args) {
    static test_support::FakeApp app;
    static const auto table = ai_monitor_commands();
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answered = promise->get_future();
    shell::CommandCall c{"get_daily_ai_usage", std::move(args), false, "main",
                         shell::Reply([promise](bool ok, shell::ReplyValue value) {
                             promise->set_value({ok, json::parse(value.dump()), value.dump()});
                         })};
    EXPECT_TRUE(shell::dispatch_from(table, app, std::move(c)));
    return answered.get();
}

}  // namespace

TEST(DailyUsage, NoLogsGiveTheEmptyTotals) {
    ReaderHome home;
    EXPECT_EQ(dumped(collect_daily_usage(home.home(), 0)),
              R"({"total_tokens":0,"input_tokens":0,"cache_tokens":0,"output_tokens":0,"total_turns":0,"tools":[]})");
}

TEST(DailyUsage, ToolsByTotalTiesInTheFixedOrder) {
    ReaderHome home;
    write_file_at(home.home() / ".claude/projects/p/s.jsonl",
                  claude_line(T, "r1", {}, 1'000, 2'000, 500, 1'000) + claude_line(T, "r2", {}, 500, 0, 0, 0), T + 10);
    write_file_at(home.home() / ".codex/sessions/2023/11/14/r.jsonl", codex_event(T, {4'000, 3'000, 1'000, {}}),
                  T + 10);
    const std::string claude_json =
        R"({"id":"claude","name":"Claude Code","input_tokens":1500,"cache_tokens":2500,"output_tokens":1000,"total_tokens":5000,"turns":2})";
    const std::string codex_json =
        R"({"id":"codex","name":"Codex","input_tokens":1000,"cache_tokens":3000,"output_tokens":1000,"total_tokens":5000,"turns":1})";
    EXPECT_EQ(
        dumped(collect_daily_usage(home.home(), T)),
        R"({"total_tokens":10000,"input_tokens":2500,"cache_tokens":5500,"output_tokens":2000,"total_turns":3,"tools":[)" +
            claude_json + "," + codex_json + "]}");

    brain_transcript(home.home() / ".gemini/antigravity/brain", "c1", planner_line(T, 5'000, 0, 0));
    brain_transcript(home.home() / ".orca/agy-sessions/s/brain", "c2", planner_line(T, 6'000, 0, 0));
    // The same conversation in both places is Orca's.
    brain_transcript(home.home() / ".gemini/antigravity/brain", "c2", planner_line(T, 100, 0, 0));
    const auto usage = collect_daily_usage(home.home(), T);
    std::vector<std::string> order;
    for (const auto& tool : usage.tools) order.push_back(tool.id + ":" + std::to_string(tool.total_tokens));
    EXPECT_EQ(order, (std::vector<std::string>{"orca:6000", "antigravity:5000", "claude:5000", "codex:5000"}));
    EXPECT_EQ(usage.total_tokens, 21'000u);
    EXPECT_EQ(usage.total_turns, 5u);
}

TEST(DailyUsage, TheCommandAnswersTotalsForEveryValidMoment) {
    ReaderHome home;
    write_file_at(home.home() / ".claude/projects/p/s.jsonl", claude_line(T, "r1", {}, 1, 2, 3, 4), T + 10);
    auto answer = call({{"sinceMs", T}});
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, json::parse(dumped(collect_daily_usage(home.home(), T))));
    EXPECT_EQ(answer.value["total_tokens"], 10);
    EXPECT_TRUE(answer.text.starts_with(R"({"total_tokens":10,"input_tokens":1,)")) << answer.text;
    // A caller that cannot wait long gives the time it can: logs read by then answer the same.
    EXPECT_EQ(call({{"sinceMs", T}, {"waitMs", 2'000u}}).value, answer.value);

    struct Bad {
        json args;
        const char* error;
    } bad[] = {
        {json::object(),
         "invalid args `sinceMs` for command `get_daily_ai_usage`: command get_daily_ai_usage missing required key "
         "sinceMs"},
        {{{"sinceMs", -1}},
         "invalid args `sinceMs` for command `get_daily_ai_usage`: expected a non-negative integer, found the number "
         "-1"},
        {{{"sinceMs", 1.5}},
         "invalid args `sinceMs` for command `get_daily_ai_usage`: expected a non-negative integer, found the number "
         "1.5"},
        {{{"sinceMs", "0"}}, nullptr},
        {{{"sinceMs", 0u}, {"waitMs", -1}},
         "invalid args `waitMs` for command `get_daily_ai_usage`: expected a non-negative integer, found the number "
         "-1"},
    };
    for (const auto& b : bad) {
        auto refused = call(b.args);
        EXPECT_FALSE(refused.ok) << b.args;
        if (b.error) {
            EXPECT_EQ(refused.value, b.error);
        }
    }

    test_support::NoHome no_home;
    auto empty = call(json::parse(R"({"sinceMs":0})"));
    ASSERT_TRUE(empty.ok) << empty.value;
    EXPECT_EQ(empty.value, json::parse(dumped(DailyAiUsage{})));
}

// ccusage, the npm peer, reads the same Claude Code and Codex logs. On a plain day (unique
// request ids, no side-chain copies, no repeated token events) both must count the same, and
// so they must with a Codex rollout copied whole into a second file (as a resumed session's
// rollout carries the earlier one), which both count once.
TEST(DailyUsage, ClaudeAndCodexTotalsMatchCcusage) {
    ReaderHome home;
    // package.json pins its Linux program (the package that carries the command itself has
    // builds for other systems the registry here lacks). npm unpacks it without the execute
    // bit, which ccusage's own wrapper sets before it runs it: a copy of ours gets it instead.
    fs::path ccusage;
    if (const char* given = std::getenv("MIZZLET_CCUSAGE")) {
        ccusage = given;
    } else {
        const fs::path packaged = fs::path(MIZZLET_SOURCE_DIR) / "node_modules/@ccusage/ccusage-linux-x64/bin/ccusage";
        std::error_code ec;
        if (fs::is_regular_file(packaged, ec)) {
            ccusage = home.root / "ccusage";
            fs::copy_file(packaged, ccusage, ec);
            fs::permissions(ccusage, fs::perms::owner_all, ec);
        }
    }
    if (ccusage.empty() || !fs::exists(ccusage))
        GTEST_SKIP() << "ccusage 20.0.24 is not installed here (npm ci installs it on Linux x64); "
                        "MIZZLET_CCUSAGE may name another copy";

    // 2025-06-10 in Asia/Shanghai (UTC+8, no daylight saving) starts at 2025-06-09T16:00:00Z.
    const std::uint64_t day = 1'749'484'800'000, hour = 3'600'000;
    std::uint64_t request = 0;
    auto claude_session = [&](const std::string& project, const std::string& session, std::uint64_t start, int turns) {
        std::string text;
        for (int i = 0; i < turns; ++i) {
            const std::uint64_t at = start + static_cast<std::uint64_t>(i) * 95'000;
            ++request;
            text += json{{"parentUuid", nullptr},
                         {"isSidechain", false},
                         {"userType", "external"},
                         {"cwd", "/home/dev/" + project},
                         {"sessionId", session},
                         {"version", "1.0.98"},
                         {"type", "user"},
                         {"message", {{"role", "user"}, {"content", "step " + std::to_string(i)}}},
                         {"uuid", fmt::format("u-{}-{}", session, i)},
                         {"timestamp", iso_ms(at)}}
                        .dump() +
                    "\n";
            text += json{{"parentUuid", fmt::format("u-{}-{}", session, i)},
                         {"isSidechain", false},
                         {"userType", "external"},
                         {"cwd", "/home/dev/" + project},
                         {"sessionId", session},
                         {"version", "1.0.98"},
                         {"type", "assistant"},
                         {"requestId", fmt::format("req_011C{:020}", request)},
                         {"message",
                          {{"id", fmt::format("msg_01{:022}", request)},
                           {"type", "message"},
                           {"role", "assistant"},
                           {"model", "claude-sonnet-4-20250514"},
                           {"content", json::array({{{"type", "text"}, {"text", "done"}}})},
                           {"stop_reason", "end_turn"},
                           {"usage",
                            {{"input_tokens", 3 + request},
                             {"cache_creation_input_tokens", 1'000 + 37 * request},
                             {"cache_read_input_tokens", 20'000 + 911 * request},
                             {"output_tokens", 150 + 13 * request}}}}},
                         {"uuid", fmt::format("a-{}-{}", session, i)},
                         {"timestamp", iso_ms(at + 4'000)}}
                        .dump() +
                    "\n";
        }
        write_file(home.home() / ".claude" / "projects" / ("-home-dev-" + project) / (session + ".jsonl"), text);
    };
    claude_session("app", "0b9e-1", day - 300'000, 6);  // starts the day before, goes on into the day
    claude_session("app", "0b9e-2", day + 3 * hour, 9);
    claude_session("lib", "77aa-1", day + 20 * hour, 4);

    auto codex_session = [&](const std::string& name, std::uint64_t start, int turns, std::uint64_t seed) {
        std::string text =
            json{{"timestamp", iso_ms(start)},
                 {"type", "session_meta"},
                 {"payload",
                  {{"id", name}, {"timestamp", iso_ms(start)}, {"cwd", "/home/dev/app"}, {"cli_version", "0.46.0"}}}}
                .dump() +
            "\n";
        text += json{{"timestamp", iso_ms(start)},
                     {"type", "turn_context"},
                     {"payload", {{"cwd", "/home/dev/app"}, {"model", "gpt-5-codex"}}}}
                    .dump() +
                "\n";
        std::uint64_t in = 0, cached = 0, out = 0;
        for (int i = 0; i < turns; ++i) {
            const std::uint64_t at = start + static_cast<std::uint64_t>(i) * 61'000;
            const std::uint64_t li = 9'000 + seed + 517u * static_cast<std::uint64_t>(i),
                                lc = 6'000 + 301u * static_cast<std::uint64_t>(i),
                                lo = 200 + 7u * static_cast<std::uint64_t>(i);
            in += li, cached += lc, out += lo;
            json total = {{"input_tokens", in},
                          {"cached_input_tokens", cached},
                          {"output_tokens", out},
                          {"reasoning_output_tokens", 0},
                          {"total_tokens", in + out}};
            json last = {{"input_tokens", li},
                         {"cached_input_tokens", lc},
                         {"output_tokens", lo},
                         {"reasoning_output_tokens", 0},
                         {"total_tokens", li + lo}};
            text +=
                json{
                    {"timestamp", iso_ms(at)},
                    {"type", "event_msg"},
                    {"payload",
                     {{"type", "token_count"},
                      {"info",
                       {{"total_token_usage", total}, {"last_token_usage", last}, {"model_context_window", 272'000}}}}}}
                    .dump() +
                "\n";
        }
        const std::string date = iso_ms(start).substr(0, 10);
        const fs::path folder =
            home.home() / ".codex" / "sessions" / date.substr(0, 4) / date.substr(5, 2) / date.substr(8, 2);
        write_file(folder / ("rollout-" + name + ".jsonl"), text);
        return std::pair{folder, text};
    };
    const auto [folder, a1] = codex_session("a1", day + 1 * hour, 7, 0);
    codex_session("a2", day + 15 * hour, 3, 41);

    const auto once = collect_daily_usage(home.home(), day);
    write_file(folder / "rollout-a1-resumed.jsonl", a1);
    const auto ours = collect_daily_usage(home.home(), day);
    EXPECT_EQ(dumped(ours), dumped(once));
    auto result = test_support::run_process(
        {ccusage.string(), "daily", "--json", "--by-agent", "--offline", "--no-cost", "--timezone", "Asia/Shanghai",
         "--since", "20250610", "--until", "20250610"},
        "", false,
        {"HOME=" + home.home().string(), "CLAUDE_CONFIG_DIR=" + (home.home() / ".claude").string(),
         "CODEX_HOME=" + (home.home() / ".codex").string(), "XDG_CONFIG_HOME=" + (home.home() / ".config").string(),
         "NO_COLOR=1"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const json report = json::parse(result.out, nullptr, false);
    ASSERT_TRUE(report.is_object()) << result.out;
    const json* row = nullptr;
    for (const auto& r : report["daily"])
        if (r.value("period", "") == "2025-06-10") row = &r;
    ASSERT_NE(row, nullptr) << result.out;

    std::map<std::string, json> theirs;
    for (const auto& agent : (*row)["agents"]) theirs[agent["agent"].get<std::string>()] = agent;
    ASSERT_TRUE(theirs.contains("claude") && theirs.contains("codex")) << row->dump();
    ASSERT_EQ(ours.tools.size(), 2u);
    for (const auto& tool : ours.tools) {
        const json& their = theirs[tool.id];
        EXPECT_EQ(tool.input_tokens, their["inputTokens"].get<std::uint64_t>()) << tool.id;
        EXPECT_EQ(tool.cache_tokens,
                  their["cacheReadTokens"].get<std::uint64_t>() + their["cacheCreationTokens"].get<std::uint64_t>())
            << tool.id;
        EXPECT_EQ(tool.output_tokens, their["outputTokens"].get<std::uint64_t>()) << tool.id;
        EXPECT_EQ(tool.total_tokens, their["totalTokens"].get<std::uint64_t>()) << tool.id;
    }
    EXPECT_EQ(ours.total_tokens, (*row)["totalTokens"].get<std::uint64_t>());
}
