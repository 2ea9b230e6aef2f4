// Claude Code's account: the account file, the window's tokens, today's spend, where it lands.
#include <gtest/gtest.h>

#include "account_fixture.hpp"
#include "ai_quota/accounts/claude_accounts.hpp"
#include "support/tool_home_variable.hpp"
#include "temp_home.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_quota;
using namespace mizzlet::quota_test;
using nlohmann::json;
using test_support::QuotaHome;
using test_support::Variable;

namespace {

fs::path project_log(const QuotaHome& home, const std::string& name) {
    return home.path() / ".claude" / "projects" / "-home-dev-app" / name;
}

json assistant(std::uint64_t at, const char* request, std::uint64_t input, std::uint64_t cache_read,
               std::uint64_t output) {
    return {{"type", "assistant"},
            {"timestamp", iso(at)},
            {"requestId", request},
            {"message",
             {{"id", std::string("msg-") + request},
              {"role", "assistant"},
              {"usage",
               {{"input_tokens", input},
                {"cache_read_input_tokens", cache_read},
                {"cache_creation_input_tokens", 0},
                {"output_tokens", output}}}}}};
}

json cost_state(std::uint64_t started, double usd) {
    return {{"type", "cost-state"}, {"startTime", started}, {"totalCostUSD", usd}};
}

// `count` lines of tool output as Claude Code writes them, about 4 KB each, naming the entry point.
std::string output_lines(std::size_t count) {
    const json output = {
        {"type", "user"},
        {"entrypoint", "cli"},
        {"message", {{"content", json::array({{{"type", "tool_result"}, {"content", std::string(4000, 'x')}}})}}}};
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += output.dump() + "\n";
    return text;
}

const QuotaItem& only_item(const DiscoveredAccounts& found) {
    EXPECT_EQ(found.shown.size() + found.candidates.size(), 1u);
    return found.shown.empty() ? found.candidates.at(0) : found.shown.at(0);
}

}  // namespace

TEST(QuotaClaudeAccounts, TheAccountFileNamesTheAccount) {
    struct Case {
        const char* name;
        const char* file;
        const char* label;
        const char* plan;
        const char* account_id;
    } cases[] = {
        {"address and subscription",
         R"({"userID":"0123456789abcdefXYZ","oauthAccount":{"emailAddress":"dev@example.com","subscriptionType":"max"},"projects":{"/a":{"history":[1,2]}}})",
         "dev@example.com", "Max", "0123456789ab"},
        {"a present address that is not a text hides the display name",
         R"({"oauthAccount":{"emailAddress":null,"displayName":"X","organizationName":"Org"}})", "Org", "本地 CLI", ""},
        {"a missing address falls back to the display name",
         R"({"oauthAccount":{"displayName":"Dev Name","billingType":"stripe_subscription"}})", "Dev Name",
         "Stripe_subscription", ""},
        {"no account: the instance", R"({"userID":"fedcba9876543210"})", "本机实例 fedcba98", "本地 CLI",
         "fedcba987654"},
        {"nothing", R"({})", "Claude Code 本地", "本地 CLI", ""},
        {"not JSON", R"({"userID":)", "Claude Code 本地", "本地 CLI", ""},
    };
    for (const auto& c : cases) {
        QuotaHome home;
        write_file(home.path() / ".claude.json", c.file);
        auto found = discover_claude_code(input_for(home.path()));
        // Without logs the account is idle: a candidate.
        ASSERT_EQ(found.candidates.size(), 1u) << c.name;
        const QuotaItem& item = found.candidates[0];
        EXPECT_EQ(item.account_label, c.label) << c.name;
        EXPECT_EQ(item.plan, c.plan) << c.name;
        EXPECT_EQ(item.account_id, c.account_id) << c.name;
        EXPECT_EQ(item.id, "claude") << c.name;
        EXPECT_FALSE(item.is_active) << c.name;
        EXPECT_EQ(item.used_window_tokens, 0u) << c.name;
        EXPECT_EQ(item.window_label, "纯本地观测") << c.name;
        EXPECT_EQ(item.last_seen_ms, kNow) << c.name;
    }
    QuotaHome none;
    auto nothing = discover_claude_code(input_for(none.path()));
    EXPECT_TRUE(nothing.shown.empty() && nothing.candidates.empty());
}

TEST(QuotaClaudeAccounts, EntryPointGivesThePlanWithoutASubscription) {
    struct Case {
        std::vector<json> lines;
        const char* plan;
    } cases[] = {
        {{json{{"type", "user"}, {"entrypoint", ""}}, json{{"type", "user"}, {"entrypoint", "sdk-3p"}}},
         "3P / 第三方通道"},
        {{json{{"type", "user"}, {"entrypoint", "cli"}}, json{{"type", "user"}, {"entrypoint", "sdk-3p"}}}, "cli"},
        {{json{{"type", "user"}}}, "本地 CLI"},
    };
    for (const auto& c : cases) {
        QuotaHome home;
        std::string text;
        for (const auto& line : c.lines) text += line.dump() + "\n";
        write_file(project_log(home, "a.jsonl"), text, kNow - kHour);
        EXPECT_EQ(only_item(discover_claude_code(input_for(home.path()))).plan, c.plan);
    }
}

TEST(QuotaClaudeAccounts, WindowTokensCountEachRequestOnce) {
    QuotaHome home;
    const std::uint64_t now = kNow + 30 * kMinute;  // 12:30: the window opened at 07:30
    // The 10:00 request was streamed as three lines carrying the same usage as it grew: read
    // line by line that would be 100 + 150 + 200 on top of the others.
    write_file(
        project_log(home, "a.jsonl"),
        jsonl({assistant(kNow - 5 * kHour, "req-0700", 40, 0, 10), assistant(kNow - 4 * kHour, "req-0800", 50, 40, 10),
               assistant(kNow - 2 * kHour, "req-1000", 80, 0, 20), assistant(kNow - 2 * kHour, "req-1000", 80, 0, 70),
               assistant(kNow - 2 * kHour + 1000, "req-1000", 80, 0, 120)}),
        kNow);
    // A copy of a request in another log counts once as well.
    write_file(project_log(home, "b.jsonl"), jsonl({assistant(kNow - 4 * kHour, "req-0800", 50, 40, 10)}),
               kNow - kHour);
    auto found = discover_claude_code(input_for(home.path(), now));
    ASSERT_EQ(found.shown.size(), 1u);
    const QuotaItem& item = found.shown[0];
    EXPECT_EQ(item.used_window_tokens, 300u);
    EXPECT_EQ(item.reset_at_ms, kNow - 4 * kHour + 5 * kHour);  // 13:00
    EXPECT_EQ(item.window_label, "5h 滚动窗");
    EXPECT_TRUE(item.is_active);
    EXPECT_EQ(item.last_seen_ms, now);
}

TEST(QuotaClaudeAccounts, TodaysSpendIsTheLastCostOfEachLog) {
    QuotaHome home;
    const std::uint64_t since = kNow - 12 * kHour;
    write_file(project_log(home, "a.jsonl"), jsonl({cost_state(kNow - kHour, 0.5), cost_state(kNow - kHour, 1.25)}),
               kNow - kHour);
    write_file(project_log(home, "b.jsonl"), jsonl({cost_state(kNow - 2 * kHour, 0.75)}), kNow - 2 * kHour);
    // Written yesterday but started before: too old to be opened at all.
    write_file(project_log(home, "c.jsonl"), jsonl({cost_state(kNow - 3 * kDay, 9)}), kNow - 2 * kDay);
    // Started before today but written in the last 24 hours: opened, and its cost counts
    // only when written since the start of the day.
    write_file(project_log(home, "d.jsonl"), jsonl({cost_state(kNow - 20 * kHour, 4)}), kNow - 18 * kHour);
    EXPECT_DOUBLE_EQ(only_item(discover_claude_code(input_for(home.path(), kNow, since))).used_today_usd, 2.0);
}

TEST(QuotaClaudeAccounts, OnlyTheTwentyNewestLogsAreRead) {
    QuotaHome home;
    for (int i = 0; i < 25; ++i)
        write_file(project_log(home, fmt::format("log-{:02}.jsonl", i)),
                   jsonl({cost_state(kNow - kHour, i < 5 ? 100.0 : 1.0)}),
                   kNow - kHour - static_cast<std::uint64_t>(25 - i) * kMinute);
    EXPECT_DOUBLE_EQ(only_item(discover_claude_code(input_for(home.path()))).used_today_usd, 20.0);
}

TEST(QuotaClaudeAccounts, AFortnightOfSilenceMakesACandidate) {
    QuotaHome home;
    write_file(home.path() / ".claude.json",
               R"({"oauthAccount":{"emailAddress":"idle@example.com","subscriptionType":"pro"}})");
    write_file(project_log(home, "old.jsonl"), jsonl({assistant(kNow - 15 * kDay, "r", 10, 0, 10)}), kNow - 15 * kDay);
    auto found = discover_claude_code(input_for(home.path()));
    ASSERT_EQ(found.candidates.size(), 1u);
    EXPECT_FALSE(found.candidates[0].is_active);
    EXPECT_EQ(found.candidates[0].account_label, "idle@example.com");
    EXPECT_EQ(found.candidates[0].plan, "Pro");

    set_mtime(project_log(home, "old.jsonl"), kNow - 13 * kDay);
    found = discover_claude_code(input_for(home.path()));
    ASSERT_EQ(found.shown.size(), 1u);
    EXPECT_TRUE(found.shown[0].is_active);
}

// Claude Code's account file and logs are read where it keeps them: in CLAUDE_CONFIG_DIR when
// that is set, else ".claude.json" in the home folder and the logs in ~/.config/claude or
// ~/.claude.
TEST(QuotaClaudeAccounts, ReadWhereClaudeCodeKeepsItsFiles) {
    struct Case {
        const char* name;
        Variable variable;
        const char* named;         // the folder CLAUDE_CONFIG_DIR names, below the home folder
        const char* account_file;  // below the home folder
        const char* logs;          // the folder holding "projects", below the home folder
        bool found;
    } cases[] = {
        {"~/.claude", Variable::unset, "", ".claude.json", ".claude", true},
        {"~/.config/claude", Variable::unset, "", ".claude.json", ".config/claude", true},
        {"CLAUDE_CONFIG_DIR", Variable::absolute, "tools/claude", "tools/claude/.claude.json", "tools/claude", true},
        {"CLAUDE_CONFIG_DIR naming a missing folder", Variable::absolute, "tools/gone", ".claude.json", ".claude",
         false},
        {"a relative CLAUDE_CONFIG_DIR", Variable::relative, "tools/claude", "tools/claude/.claude.json",
         "tools/claude", false},
    };
    for (const auto& c : cases) {
        QuotaHome home;
        write_file(home.path() / c.account_file, R"({"oauthAccount":{"emailAddress":"dev@example.com"}})");
        write_file(home.path() / c.logs / "projects/-home-dev-app/a.jsonl",
                   jsonl({assistant(kNow - kHour, "req-1", 4'000, 3'000, 3'000)}), kNow - kHour);
        test_support::ScopedHomeVariable variable("CLAUDE_CONFIG_DIR", c.variable, home.path() / c.named);
        auto found = discover_claude_code(input_for(home.path()));
        if (!c.found) {
            EXPECT_TRUE(found.shown.empty() && found.candidates.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(found.shown.size(), 1u) << c.name;
        EXPECT_EQ(found.shown[0].account_label, "dev@example.com") << c.name;
        EXPECT_EQ(found.shown[0].used_window_tokens, 10'000u) << c.name;
    }
}

// Claude Code writes a transcript on while the board is asked every second or two: the reader
// goes on from where it stopped, so the whole program reads the log about once (the token parse
// once, this reader once), not once per refresh; what it found before counts on.
TEST(QuotaClaudeAccounts, AGrowingTranscriptIsReadAboutOnce) {
    QuotaHome home;
    const fs::path log = project_log(home, "growing.jsonl");
    write_file(log, output_lines(256) + jsonl({cost_state(kNow - kHour, 1)}));
    const std::uint64_t before = bytes_read_so_far();
    for (int step = 2; step <= 13; ++step) {
        append_file(log, output_lines(64) + jsonl({cost_state(kNow - kHour, step)}));
        const auto found = discover_claude_code(input_for(home.path()));
        const QuotaItem& item = only_item(found);
        EXPECT_DOUBLE_EQ(item.used_today_usd, step) << "after append " << step;
        EXPECT_EQ(item.plan, "cli");
    }
    const std::uint64_t read = bytes_read_so_far() - before;
    EXPECT_LT(read, 5 * fs::file_size(log) / 2) << read << " bytes read of a log of " << fs::file_size(log);
}

// Without a cost line near its end, a log is still read about once by the whole overview: what
// it says of the entry point and the spend comes from the same reading as its tokens, whether it
// is shorter than the look a first reading takes at its end or longer, with or without a cost
// line far from its end.
TEST(QuotaClaudeAccounts, AGrowingTranscriptWithoutRecentCostLinesIsReadAboutOnce) {
    struct Case {
        const char* name;
        std::size_t lines;  // of output before the appends, about 4 KB each
        double spent;       // by a cost line at the log's start; 0: none
    } cases[] = {
        {"no cost line, shorter than a first look", 256, 0},
        {"no cost line, longer than a first look", 1'600, 0},
        {"a cost line far from the end", 1'600, 3.5},
    };
    for (const Case& c : cases) {
        QuotaHome home;
        const fs::path log = project_log(home, "growing.jsonl");
        write_file(log, (c.spent > 0 ? jsonl({cost_state(kNow - kHour, c.spent)}) : "") + output_lines(c.lines));
        const std::uint64_t before = bytes_read_so_far();
        for (int step = 1; step <= 12; ++step) {
            append_file(log, output_lines(16));
            const auto found = discover_claude_code(input_for(home.path()));
            const QuotaItem& item = only_item(found);
            EXPECT_DOUBLE_EQ(item.used_today_usd, c.spent) << c.name << ", after append " << step;
            EXPECT_EQ(item.plan, "cli") << c.name;
        }
        const std::uint64_t read = bytes_read_so_far() - before;
        EXPECT_LT(read, 6 * fs::file_size(log) / 5)
            << c.name << ": " << read << " bytes read of a log of " << fs::file_size(log);
    }
}

// A log last written before the day began spends today only by conversations started today: its
// last cost line of those, however the lines came, one refresh after another.
TEST(QuotaClaudeAccounts, TheSpendOfALogReadOnAsItGrows) {
    QuotaHome home;
    const fs::path log = project_log(home, "resumed.jsonl");
    const std::uint64_t written = kNow - 13 * kHour;  // before since (12 hours), within a day
    struct Step {
        std::string text;
        double usd;
    };
    const std::string last = jsonl({cost_state(kNow - kHour / 2, 4)});
    const std::vector<Step> steps = {
        {jsonl({cost_state(kNow - 2 * kHour, 1)}), 1},
        {jsonl({cost_state(kNow - 20 * kHour, 5)}), 1},  // started before the day: not today's
        {jsonl({cost_state(kNow - kHour, 2)}), 2},
        {jsonl({cost_state(kNow - 30 * kHour, 7)}), 2},
        {jsonl({cost_state(kNow - 3 * kHour, 3)}), 3},
        {last.substr(0, 30), 3},  // still being written
        {last.substr(30), 4},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        append_file(log, steps[i].text, written);
        EXPECT_DOUBLE_EQ(only_item(discover_claude_code(input_for(home.path()))).used_today_usd, steps[i].usd)
            << "step " << i;
    }
}
