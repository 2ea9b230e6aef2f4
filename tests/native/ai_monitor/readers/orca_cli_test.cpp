#include "ai_monitor/readers/orca_cli.hpp"

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "ai_monitor/fake_orca.hpp"
#include "platform/open_with.hpp"
#include "support/temp_dir.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_monitor;
using ai_monitor_test::write_script;
using test_support::ScopedEnv;

namespace {

struct RunCase {
    const char* name;
    std::string script;  // body of a /bin/sh script
    std::vector<std::string> args;
    std::optional<std::string> expected;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class OrcaCliTest : public ::testing::TestWithParam<RunCase> {
protected:
    test_support::TempDir dir;
};

TEST_P(OrcaCliTest, RunsTheToolAndTakesOnlyACleanAnswer) {
    const auto& c = GetParam();
    const auto tool = write_script(dir / "orca", c.script);
    EXPECT_EQ(run_orca_cli(tool, c.args), c.expected);
}

const std::string kTwoMiB = std::to_string(kOrcaCliMaxOutput);
const std::string kThreeMiB = std::to_string(3 << 20);

INSTANTIATE_TEST_SUITE_P(
    Cases, OrcaCliTest,
    ::testing::Values(
        RunCase{"json_exit_0",
                R"(printf '{"ok":true,"result":{"worktrees":[]}}')",
                {},
                R"({"ok":true,"result":{"worktrees":[]}})"},
        RunCase{"arguments_one_by_one",
                R"(for a in "$@"; do printf '[%s]' "$a"; done)",
                {"bot", "a b", "$(touch x)", "", "--json"},
                "[bot][a b][$(touch x)][][--json]"},
        RunCase{"stdin_is_empty", R"(if read line; then echo "got $line"; else echo eof; fi)", {}, "eof\n"},
        RunCase{"stderr_discarded", "echo noise >&2; echo out", {}, "out\n"},
        RunCase{"exit_1_after_json", R"(printf '{"ok":true}'; exit 1)", {}, std::nullopt},
        RunCase{"killed_by_signal", R"(printf '{}'; kill -9 $$)", {}, std::nullopt},
        RunCase{"invalid_utf8", R"(printf '{"t":"\377\376"}')", {}, std::nullopt},
        RunCase{"utf8_text_kept", R"(printf '{"t":"豆包"}')", {}, R"({"t":"豆包"})"},
        // Far more than a pipe holds: the output is read while the tool runs.
        RunCase{"big_answer_whole",
                "/usr/bin/head -c 1572864 /dev/zero | /usr/bin/tr '\\0' a",
                {},
                std::string(1572864, 'a')},
        RunCase{"exactly_the_cap",
                ("/usr/bin/head -c " + kTwoMiB + " /dev/zero | /usr/bin/tr '\\0' a"),
                {},
                std::string(kOrcaCliMaxOutput, 'a')},
        RunCase{"three_mib", ("/usr/bin/head -c " + kThreeMiB + " /dev/zero | /usr/bin/tr '\\0' a"), {}, std::nullopt},
        // A tool that shrugs off the broken pipe and still exits 0 gave a cut answer: none.
        RunCase{"three_mib_then_exit_0",
                ("trap '' PIPE; /usr/bin/head -c " + kThreeMiB + " /dev/zero | /usr/bin/tr '\\0' a; exit 0"),
                {},
                std::nullopt},
        // Exits at once, but a child it left holds the pipe open past the output wait.
        RunCase{"pipe_held_after_exit", "/bin/sleep 2 & printf '{}'", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OrcaCli, ToolThatCannotStartGivesNothing) {
    test_support::TempDir dir;
    EXPECT_EQ(run_orca_cli(dir / "missing", {}), std::nullopt);
    ai_monitor_test::write_file(dir / "plain", "#!/bin/sh\necho hi\n");  // not executable
    EXPECT_EQ(run_orca_cli(dir / "plain", {}), std::nullopt);
    EXPECT_EQ(run_orca_cli(dir.path(), {}), std::nullopt);
}

TEST(OrcaCli, CommandFileIsStartedLikeAnyProgram) {
    test_support::TempDir dir;
    const auto tool = write_script(dir / "orca.cmd", R"(printf '%s,' "$@")");
    const std::vector<std::string> args{"worktree", "ps"};
    EXPECT_EQ(run_orca_cli(tool, args), "worktree,ps,");
}

TEST(OrcaCli, SessionVariablesDoNotReachTheTool) {
    test_support::TempDir dir;
    ScopedEnv a{"ORCA_AGENT_SESSION_ID", "s1"};
    ScopedEnv b{"ORCA_TERMINAL_HANDLE", "t1"};
    ScopedEnv c{"ORCA_STRUCTURED_SESSION", "1"};
    ScopedEnv d{"ORCA_AGENT_SESSION_SPAWN_TOKEN", "tok"};
    ScopedEnv kept{"MIZZLET_TEST_KEPT", "kept"};
    // Set for the web processes alone, as the allocator's and the display's variables are.
    ScopedEnv web_only{"MIZZLET_TEST_WEB_ONLY", nullptr};
    platform::set_for_web_processes_only("MIZZLET_TEST_WEB_ONLY", "1");
    ASSERT_STREQ(std::getenv("MIZZLET_TEST_WEB_ONLY"), "1");
    const auto tool =
        write_script(dir / "orca", R"(printf '%s|%s|%s|%s|%s|%s' "${ORCA_AGENT_SESSION_ID-unset}" )"
                                   R"("${ORCA_TERMINAL_HANDLE-unset}" "${ORCA_STRUCTURED_SESSION-unset}" )"
                                   R"("${ORCA_AGENT_SESSION_SPAWN_TOKEN-unset}" "${MIZZLET_TEST_KEPT-unset}" )"
                                   R"("${MIZZLET_TEST_WEB_ONLY-unset}")");
    EXPECT_EQ(run_orca_cli(tool, {}), "unset|unset|unset|unset|kept|unset");
}

TEST(OrcaCli, IgnoredBrokenPipeIsNotPassedOn) {
    // The program ignores SIGPIPE for its sockets; the tool must still die of a reader that left.
    test_support::TempDir dir;
    auto old = std::signal(SIGPIPE, SIG_IGN);
    const auto tool = write_script(dir / "orca", "/usr/bin/head -c 3145728 /dev/zero | /usr/bin/tr '\\0' a");
    EXPECT_EQ(run_orca_cli(tool, {}), std::nullopt);
    std::signal(SIGPIPE, old);
}

// The deadline on a driven clock: every pause moves it by the poll interval, none waits.
TEST(OrcaCli, SlowToolIsKilledAtTheDeadlineOfItsClock) {
    test_support::TempDir dir;
    const auto tool = write_script(dir / "orca", "exec /bin/sleep 30");
    std::int64_t now = 1'000;
    std::vector<std::chrono::milliseconds> pauses;
    OrcaCliClock clock{[&] { return now; },
                       [&](std::chrono::milliseconds d) {
                           pauses.push_back(d);
                           now += d.count();
                       }};
    EXPECT_EQ(run_orca_cli(tool, {}, clock), std::nullopt);
    ASSERT_EQ(pauses.size(), 100u);  // 2,500 ms in steps of 25 ms
    EXPECT_EQ(pauses.front(), std::chrono::milliseconds(25));
    EXPECT_EQ(now, 3'500);
}

bool process_gone(pid_t pid) {
    if (::kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

// The real clock once: a hanging tool and what it started are gone about 2.5 s later.
TEST(OrcaCli, HangingToolAndItsChildrenAreKilledAfterTheDeadline) {
    test_support::TempDir dir;
    const auto pid_file = dir / "child.pid";
    const auto tool = write_script(dir / "orca", "/bin/sleep 30 & echo $! > '" + pid_file.string() + "'; wait");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run_orca_cli(tool, {}), std::nullopt);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(2400));
    EXPECT_LT(took, std::chrono::milliseconds(4500));

    std::ifstream in(pid_file);
    pid_t child = 0;
    ASSERT_TRUE(in >> child);
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {  // its end is reported asynchronously
        gone = process_gone(child);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}

}  // namespace
