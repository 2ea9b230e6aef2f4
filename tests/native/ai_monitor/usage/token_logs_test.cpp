// The token readers over logs written by the test: what counts as a turn, what is counted
// once, what is left out; and that the parsed-file cache gives what a full re-read gives.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <functional>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ai_monitor/reader_driver.hpp"
#include "ai_monitor/readers/brain_transcripts.hpp"
#include "ai_monitor/readers/claude_logs.hpp"
#include "ai_monitor/readers/codex_logs.hpp"
#include "ai_monitor/support.hpp"
#include "ai_monitor/usage/daily_usage.hpp"
#include "ai_monitor/token_log_lines.hpp"
#include "support/bytes_read.hpp"
#include "support/refused_threads.hpp"
#include "support/wait.hpp"

using namespace mizzlet::ai_monitor;
using namespace mizzlet::ai_monitor_test;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t T = kBase;  // 2023-11-14T22:13:20Z

struct Totals {
    std::uint64_t input = 0, cache = 0, output = 0, total = 0, turns = 0;
    bool operator==(const Totals&) const = default;
};

Totals totals(const ToolUsageReading& r) {
    return {r.usage.input_tokens, r.usage.cache_tokens, r.usage.output_tokens, r.usage.total_tokens, r.usage.turns};
}

std::vector<TokenTurn> sorted(std::vector<TokenTurn> turns) {
    std::sort(turns.begin(), turns.end(), [](const TokenTurn& a, const TokenTurn& b) {
        return std::tie(a.end_ms, a.total_tokens, a.output_tokens, a.duration_ms) <
               std::tie(b.end_ms, b.total_tokens, b.output_tokens, b.duration_ms);
    });
    return turns;
}

void PrintTo(const Totals& t, std::ostream* os) {
    *os << "{in " << t.input << ", cache " << t.cache << ", out " << t.output << ", total " << t.total << ", turns "
        << t.turns << "}";
}

struct LogFile {
    std::string name;  // below the tool's log folder
    std::string text;
    std::uint64_t mtime;
    std::uint64_t gap;  // bytes of zeros after the text (a hole: no disk used) ...
    std::string after;  // ... and the text that follows them
    LogFile(std::string name, std::string text, std::uint64_t mtime = T + 3'600'000, std::uint64_t gap = 0,
            std::string after = {})
        : name(std::move(name)), text(std::move(text)), mtime(mtime), gap(gap), after(std::move(after)) {}
};

void write_logs(const fs::path& dir, const std::vector<LogFile>& files) {
    for (const auto& f : files) {
        const fs::path path = dir / f.name;
        write_file(path, f.text);
        if (f.gap != 0 || !f.after.empty()) {
            fs::resize_file(path, f.text.size() + f.gap);
            std::ofstream(path, std::ios::binary | std::ios::app) << f.after;
        }
        set_mtime_ms(path, f.mtime);
    }
}

// More tool output than any one reading of a log used to take in.
constexpr std::uint64_t kLongOutput = (std::uint64_t(64) << 20) + 4'096;

}  // namespace

namespace mizzlet::ai_monitor {
void PrintTo(const TokenTurn& t, std::ostream* os) {
    *os << "{end " << t.end_ms << ", total " << t.total_tokens << ", out " << t.output_tokens << ", dur "
        << t.duration_ms << "}";
}
}  // namespace mizzlet::ai_monitor

TEST(ClaudeUsage, CountsOneTurnPerRequest) {
    struct Case {
        const char* name;
        std::vector<LogFile> files;
        std::uint64_t since;
        Totals expected;
        std::vector<TokenTurn> turns;  // sorted
    };
    const std::string a = "p/a.jsonl", b = "p/sub/b.jsonl";
    const Case cases[] = {
        {"streamed chunks of one request: the largest wins, duration spans them",
         {{a, claude_line(T, "req_1", "msg_1", 10, 100, 10, 20) +
                  claude_line(T + 2'000, "req_1", "msg_1", 10, 50, 0, 30) +
                  claude_line(T + 1'000, "req_1", "msg_1", 10, 60, 10, 30)}},
         0,
         {10, 110, 20, 140, 1},
         {{T + 2'000, 140, 20, 2'000}}},
        {"chunks 200 ms apart: the largest thinking time is the duration",
         {{a, claude_line(T, "req_1", {}, 1, 0, 0, 5, 1'500) + claude_line(T + 200, "req_1", {}, 1, 0, 0, 9, 3'000)}},
         0,
         {1, 0, 9, 10, 1},
         {{T + 200, 10, 9, 3'000}}},
        {"no request id: the message id joins the lines",
         {{a, claude_line(T, {}, "msg_1", 5, 0, 0, 5) + claude_line(T + 100, {}, "msg_1", 5, 0, 0, 7)}},
         0,
         {5, 0, 7, 12, 1},
         {{T + 100, 12, 7, 0}}},
        {"neither id: every line is a turn of its own",
         {{a, claude_line(T, {}, {}, 5, 0, 0, 5) + claude_line(T, {}, {}, 5, 0, 0, 5)}},
         0,
         {10, 0, 10, 20, 2},
         {{T, 10, 5, 0}, {T, 10, 5, 0}}},
        {"an empty request id is an id: it joins lines without a message id",
         {{a, claude_line(T, "", {}, 5, 0, 0, 5) + claude_line(T + 600, "", {}, 5, 0, 0, 1)}},
         0,
         {5, 0, 5, 10, 1},
         {{T + 600, 10, 5, 600}}},
        {"lines of one message count once, with or without the request id, in any transcript",
         {{a, claude_line(T, "req_1", "msg_1", 10, 100, 0, 20) + claude_line(T + 1'000, {}, "msg_1", 10, 100, 0, 5) +
                  claude_line(T + 2'000, "req_1", "msg_1", 10, 100, 0, 30)},
          {b, claude_line(T + 3'000, {}, "msg_1", 10, 100, 0, 30)}},
         0,
         {10, 100, 30, 140, 1},
         {{T + 3'000, 140, 30, 3'000}}},
        {"the message id wins over the request id: one message under two request ids counts once",
         {{a, claude_line(T, "req_1", "msg_1", 5, 0, 0, 5) + claude_line(T, "req_2", "msg_1", 5, 0, 0, 5)}},
         0,
         {5, 0, 5, 10, 1},
         {{T, 10, 5, 0}}},
        {"two messages under one request id count apart",
         {{a, claude_line(T, "req_1", "msg_1", 5, 0, 0, 5) + claude_line(T, "req_1", "msg_2", 5, 0, 0, 5)}},
         0,
         {10, 0, 10, 20, 2},
         {{T, 10, 5, 0}, {T, 10, 5, 0}}},
        {"equal totals: the later line's parts count",
         {{a, claude_line(T, "req_1", {}, 10, 0, 0, 5) + claude_line(T, "req_1", {}, 5, 0, 0, 10)}},
         0,
         {5, 0, 10, 15, 1},
         {{T, 15, 10, 0}}},
        {"a zero-total line is no turn",
         {{a, claude_line(T, "req_1", {}, 0, 0, 0, 0) + claude_line(T, {}, {}, 0, 0, 0, 0)}},
         0,
         {},
         {}},
        {"lines before since are left out, also from a request that goes on after",
         {{a, claude_line(T - 5'000, "req_1", {}, 1, 0, 0, 100) + claude_line(T + 1'000, "req_1", {}, 1, 0, 0, 2) +
                  claude_line(T - 1, "req_2", {}, 1, 0, 0, 1)}},
         T,
         {1, 0, 2, 3, 1},
         {{T + 1'000, 3, 2, 0}}},
        {"a line without a time counts only from since 0",
         {{a, claude_line({}, "req_1", {}, 1, 0, 0, 1)}},
         0,
         {1, 0, 1, 2, 1},
         {{0, 2, 1, 0}}},
        {"a line without a time is left out after since 0", {{a, claude_line({}, "req_1", {}, 1, 0, 0, 1)}}, 1, {}, {}},
        {"a request copied into another transcript counts once",
         {{a, claude_line(T, "req_1", "msg_1", 1, 2, 3, 4)}, {b, claude_line(T + 700, "req_1", "msg_1", 1, 2, 3, 4)}},
         0,
         {1, 5, 4, 10, 1},
         {{T + 700, 10, 4, 700}}},
        {"a transcript last modified before since is not read at all",
         {{a, claude_line(T + 5'000, "req_1", {}, 1, 0, 0, 1), T - 600'000}},
         T,
         {},
         {}},
        {"other line types and usage that is no object are passed over",
         {{a, claude_line(T, "r1", {}, 5, 0, 0, 0, {}, "user") +
                  R"({"type":"assistant","timestamp":"2023-11-14T22:13:20Z","message":{"usage":7}})"
                  "\n" +
                  R"({"type":"assistant","timestamp":"2023-11-14T22:13:20Z","message":{"id":"m"}})"
                  "\n" +
                  R"({"type":"assistant","timestamp":"2023-11-14T22:13:20Z","usage":{"input_tokens":5},"message":{}})"
                  "\n"}},
         0,
         {},
         {}},
        {"token numbers must be non-negative integers",
         {{a,
           R"({"type":"assistant","requestId":"r","message":{"usage":{"input_tokens":-5,"cache_read_input_tokens":2.5,"cache_creation_input_tokens":"7","output_tokens":3}}})"
           "\n"}},
         0,
         {0, 0, 3, 3, 1},
         {{0, 3, 3, 0}}},
        {"a damaged line costs only itself",
         {{a, claude_line(T, "req_1", {}, 1, 0, 0, 1) + "{\"type\":\"assistant\",\"usage\" \xff\n" +
                  claude_line(T, "req_2", {}, 1, 0, 0, 1)}},
         0,
         {2, 0, 2, 4, 2},
         {{T, 2, 1, 0}, {T, 2, 1, 0}}},
        {"a sub-agent's request inside a progress line counts, at the request's own time",
         {{a,
           claude_progress(T, "req_9", 1, 2, 3, 4) +
               R"({"type":"progress","data":{"type":"agent_progress","message":{"type":"user","message":{"usage":{"input_tokens":5}}}}})"
               "\n"}},
         0,
         {1, 5, 4, 10, 1},
         {{T, 10, 4, 0}}},
        {"a sub-agent's request in its own transcript and in the main one's progress counts once",
         {{a, claude_progress(T, "req_9", 1, 2, 3, 4)}, {b, claude_line(T, "req_9", {}, 1, 2, 3, 4)}},
         0,
         {1, 5, 4, 10, 1},
         {{T, 10, 4, 0}}},
        {"a request before more than 64 MiB of tool output counts",
         {{a, claude_line(T, "req_1", {}, 1'000, 0, 0, 0), T + 3'600'000, kLongOutput,
           "\n" + claude_line(T + 60'000, "req_2", {}, 10'000, 0, 0, 0)}},
         0,
         {11'000, 0, 0, 11'000, 2},
         {{T, 1'000, 0, 0}, {T + 60'000, 10'000, 0, 0}}},
        {"the quoted words are searched, so a key written with escapes is not seen",
         {{a, R"({"type":"assistant","requestId":"r","message":{"\u0075sage":{"input_tokens":5}}})"
              "\n"}},
         0,
         {},
         {}},
    };
    for (const auto& c : cases) {
        ReaderHome home;
        write_logs(home.home() / ".claude" / "projects", c.files);
        ClaudeLogCache cache(&parse_claude_usage_file, 1 << 20);
        const auto reading = read_claude_usage(home.home(), c.since, cache);
        EXPECT_EQ(totals(reading), c.expected) << c.name;
        EXPECT_EQ(sorted(reading.turns), c.turns) << c.name;
        EXPECT_EQ(reading.usage.id, "claude");
        EXPECT_EQ(reading.usage.name, "Claude Code");
    }
}

TEST(ClaudeUsage, TranscriptsDeeperThanFourLevelsAreNotSearched) {
    ReaderHome home;
    const fs::path projects = home.home() / ".claude" / "projects";
    write_file_at(projects / "1/2/3/x.jsonl", claude_line(T, "a", {}, 1, 0, 0, 0), T);
    write_file_at(projects / "1/2/3/4/y.jsonl", claude_line(T, "b", {}, 1, 0, 0, 0), T);
    write_file_at(projects / "1/2/3/Z.JSONL", claude_line(T, "c", {}, 1, 0, 0, 0), T);
    ClaudeLogCache cache(&parse_claude_usage_file, 1 << 20);
    EXPECT_EQ(read_claude_usage(home.home(), 0, cache).usage.turns, 1u);
}

TEST(CodexUsage, CountsResponseRecordsElseTokenCountEvents) {
    struct Case {
        const char* name;
        std::vector<LogFile> files;
        std::uint64_t since;
        Totals expected;
        std::vector<TokenTurn> turns;
    };
    const std::string a = "2023/11/14/rollout-a.jsonl", b = "2023/11/14/rollout-b.jsonl";
    const Case cases[] = {
        {"cached input is taken out of the input",
         {{a, codex_event(T, {1'000, 800, 50, 1'050})}},
         0,
         {200, 800, 50, 1'050, 1},
         {{T, 1'050, 50, 0}}},
        {"a missing total is input plus output",
         {{a, codex_event(T, {1'000, 800, 50, {}})}},
         0,
         {200, 800, 50, 1'050, 1},
         {{T, 1'050, 50, 0}}},
        {"a reported total larger than input plus output stands",
         {{a, codex_event(T, {10, 0, 5, 99})}},
         0,
         {10, 0, 5, 99, 1},
         {{T, 99, 5, 0}}},
        {"more cached than input: no uncached input",
         {{a, codex_event(T, {100, 300, 5, {}})}},
         0,
         {0, 300, 5, 105, 1},
         {{T, 105, 5, 0}}},
        {"records of one response and events: one turn from the larger record, events not counted",
         {{a, codex_event(T, {9'000, 0, 9, {}}) + codex_record(T + 1'000, "resp_1", {100, 50, 10, {}}) +
                  codex_event(T + 1'500, {9'000, 0, 9, {}}) + codex_record(T + 3'000, "resp_1", {200, 50, 20, {}}) +
                  codex_event(T + 4'000, {9'000, 0, 9, {}})}},
         0,
         {150, 50, 20, 220, 1},
         {{T + 3'000, 220, 20, 2'000}}},
        {"only events: one turn each",
         {{a,
           codex_event(T, {10, 0, 1, {}}) + codex_event(T + 5, {20, 0, 2, {}}) + codex_event(T + 9, {30, 0, 3, {}})}},
         0,
         {60, 0, 6, 66, 3},
         {{T, 11, 1, 0}, {T + 5, 22, 2, 0}, {T + 9, 33, 3, 0}}},
        {"a response id repeated in two rollouts counts once",
         {{a, codex_record(T, "resp_1", {10, 0, 1, {}})}, {b, codex_record(T + 5, "resp_1", {10, 0, 1, {}})}},
         0,
         {10, 0, 1, 11, 1},
         {{T + 5, 11, 1, 5}}},
        {"records without a response id are turns of their own; an empty id is an id",
         {{a, codex_record(T, {}, {10, 0, 1, {}}) + codex_record(T, {}, {10, 0, 1, {}}) +
                  codex_record(T, "", {10, 0, 1, {}}) + codex_record(T, "", {10, 0, 1, {}})}},
         0,
         {30, 0, 3, 33, 3},
         {{T, 11, 1, 0}, {T, 11, 1, 0}, {T, 11, 1, 0}}},
        {"records before since leave the rollout to its events",
         {{a, codex_record(T - 10, "resp_1", {10, 0, 1, {}}) + codex_event(T + 10, {20, 0, 2, {}})}},
         T,
         {20, 0, 2, 22, 1},
         {{T + 10, 22, 2, 0}}},
        {"events without info or usage, and other kinds, are no turns",
         {{a,
           R"({"timestamp":"2023-11-14T22:13:20Z","type":"event_msg","payload":{"type":"token_count","info":null}})"
           "\n"
           R"({"timestamp":"2023-11-14T22:13:20Z","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":5}}}})"
           "\n"
           R"({"timestamp":"2023-11-14T22:13:20Z","type":"event_msg","payload":{"type":"agent_message","info":{"last_token_usage":{"input_tokens":5}}}})"
           "\n"
           R"({"timestamp":"2023-11-14T22:13:20Z","type":"response_item","payload":{"type":"token_count","usage":{"input_tokens":5}}})"
           "\n"
           R"({"timestamp":"2023-11-14T22:13:20Z","type":"token_usage_record","payload":{"response_id":"r"}})"
           "\n"
           R"({"timestamp":"2023-11-14T22:13:20Z","type":"token_usage_record","payload":{"usage":[1]}})"
           "\n"}},
         0,
         {},
         {}},
        {"a rollout modified before since is not read", {{a, codex_event(T + 10, {20, 0, 2, {}}), T - 1}}, T, {}, {}},
    };
    for (const auto& c : cases) {
        ReaderHome home;
        write_logs(home.home() / ".codex" / "sessions", c.files);
        CodexLogCache cache(&parse_codex_usage_file, 1 << 20);
        const auto reading = read_codex_usage(home.home(), c.since, cache);
        EXPECT_EQ(totals(reading), c.expected) << c.name;
        EXPECT_EQ(sorted(reading.turns), c.turns) << c.name;
        EXPECT_EQ(reading.usage.id, "codex");
    }
}

// What Codex repeats counts once: the same running total, whichever rollout holds it and
// whenever it was written again. Two requests of 1,200 and 3,000 tokens make 4,200.
TEST(CodexUsage, RepeatedRunningTotalsCountOnce) {
    const CodexUsage first{1'000, 0, 200, {}}, second{2'500, 1'000, 500, {}}, third{500, 0, 100, {}};
    const CodexUsage after_first = first, after_second{3'500, 1'000, 700, {}}, after_third{4'000, 1'000, 800, {}};
    const std::string session = codex_count(T, first, after_first) + codex_count(T + 60'000, second, after_second);
    const std::string a = "sessions/2023/11/14/rollout-a.jsonl", b = "sessions/2023/11/14/rollout-b.jsonl";
    // Sessions with ids, as Codex names its rollouts; `older` was last written two days before.
    const std::string p = "0199a000-0000-7000-8000-00000000000a", f = "0199a000-0000-7000-8000-00000000000f";
    const std::uint64_t two_days = 2 * 86'400'000, older = T - two_days;
    const std::string parent_name = "sessions/2023/11/12/rollout-2023-11-12T22-13-20-" + p + ".jsonl";
    const std::string fork_name = "sessions/2023/11/14/rollout-2023-11-14T23-13-20-" + f + ".jsonl";
    const std::string parent =
        codex_meta(older, p) + codex_count(older, {10'000, 0, 0, {}}, CodexUsage{10'000, 0, 0, {}});
    // Replays the parent's event at spawn, then works on from its total.
    const std::string fork = codex_meta(T + 3'600'000, f, p) +
                             codex_count(T + 3'600'000, {10'000, 0, 0, {}}, CodexUsage{10'000, 0, 0, {}}) +
                             codex_count(T + 3'660'000, {1'000, 0, 0, {}}, CodexUsage{11'000, 0, 0, {}});
    // A fork's rollout as Codex makes it: its own first line, then at once the parent's lines
    // again (the parent's first line and its events, with the fork's time), then its own work.
    auto id = [](int n) { return fmt::format("0199a000-0000-7000-8000-{:012}", n); };
    auto rollout_name = [](std::uint64_t at, const std::string& session) {
        return "sessions/" + iso_ms(at).substr(0, 10) + "/rollout-" + iso_ms(at).substr(0, 19) + "-" + session +
               ".jsonl";
    };
    // Running totals: the old session's 10,000, then each fork's own.
    std::vector<std::uint64_t> history = {10'000};
    auto copy = [&](std::uint64_t at, const std::string& parent) {
        std::string text = codex_meta(at, parent);
        std::uint64_t before = 0;
        for (std::uint64_t running : history) {
            text += codex_count(at, {running - before, 0, 0, {}}, CodexUsage{running, 0, 0, {}});
            before = running;
        }
        return text;
    };
    auto own = [&](std::uint64_t at, std::uint64_t tokens) {
        history.push_back(history.back() + tokens);
        return codex_count(at, {tokens, 0, 0, {}}, CodexUsage{history.back(), 0, 0, {}});
    };
    // Seventeen forks, each of the one before, the first of a session of two days before; only
    // the last was made today.
    std::vector<LogFile> chain = {
        {rollout_name(older, id(0)), codex_meta(older, id(0)) + codex_event(older, {10'000, 0, 0, {}}), older}};
    for (int n = 1; n <= 17; ++n) {
        const std::uint64_t at = n < 17 ? older + n * 60'000 : T + 3'600'000;
        std::string text = codex_meta(at, id(n), id(n - 1)) + copy(at, id(n - 1));
        text += own(at + 30'000, 1'000 + n);
        chain.push_back({rollout_name(at, id(n)), text, at + 30'000});
    }
    history = {10'000};
    const std::uint64_t fork_at = T + 3'600'000;
    const std::string copied = copy(fork_at, p);
    const std::string old_parent = codex_meta(older, p) + codex_event(older, {10'000, 0, 0, {}});
    struct Case {
        const char* name;
        std::vector<LogFile> files;
        std::uint64_t since;
        std::uint64_t total;
        std::uint64_t turns;
    };
    const Case cases[] = {
        {"a rollout with two events", {{a, session}}, 0, 4'200, 2},
        {"the same rollout copied into a second file", {{a, session}, {b, session}}, 0, 4'200, 2},
        {"the last event written again, same time",
         {{a, session + codex_count(T + 60'000, second, after_second)}},
         0,
         4'200,
         2},
        {"the last event written again 1 ms later",
         {{a, session + codex_count(T + 60'001, second, after_second)}},
         0,
         4'200,
         2},
        {"a fork replays the parent's events with new times, then works on",
         {{a, session},
          {b, codex_count(T + 90'000, first, after_first) + codex_count(T + 90'000, second, after_second) +
                  codex_count(T + 95'000, third, after_third)}},
         0,
         4'800,
         3},
        {"a resumed session goes on from the earlier running total",
         {{a, session}, {b, codex_count(T + 95'000, third, after_third)}},
         0,
         4'800,
         3},
        {"a session resumed in its own rollout writes its history again, then works on",
         {{a, session + codex_count(T + 90'000, first, after_first) + codex_count(T + 90'000, second, after_second) +
                  codex_count(T + 95'000, third, after_third)}},
         0,
         4'800,
         3},
        {"a running total that drops still counts what follows",
         {{a, session + codex_count(T + 95'000, third, third)}},
         0,
         4'800,
         3},
        {"a replay today of events before since counts none of them",
         {{a, session},
          {b, codex_count(T + 90'000, first, after_first) + codex_count(T + 90'000, second, after_second)}},
         T + 70'000,
         0,
         0},
        {"events without a running total count one by one",
         {{a, codex_count(T, third, {}) + codex_count(T, third, {})}, {b, codex_count(T, third, {})}},
         0,
         1'800,
         3},
        {"a fork made today of a session last written two days before counts its own work only",
         {{parent_name, parent, older}, {fork_name, fork}},
         T,
         1'000,
         1},
        {"the same fork of an archived session",
         {{"archived_sessions/rollout-2023-11-12T22-13-20-" + p + ".jsonl", parent, older}, {fork_name, fork}},
         T,
         1'000,
         1},
        {"the same fork whose parent is gone: what it replayed at spawn is the parent's",
         {{fork_name, fork}},
         T,
         1'000,
         1},
        {"two sessions that start with the same request are two sessions",
         {{"sessions/2023/11/14/rollout-2023-11-14T22-13-20-" + p + ".jsonl",
           codex_meta(T, p) + codex_event(T, {10'000, 0, 0, {}}) +
               codex_count(T + 60'000, {1'000, 0, 0, {}}, CodexUsage{11'000, 0, 0, {}})},
          {fork_name, codex_meta(T, f) + codex_event(T, {10'000, 0, 0, {}}) +
                          codex_count(T + 60'000, {2'000, 0, 0, {}}, CodexUsage{12'000, 0, 0, {}})}},
         T,
         23'000,
         4},
        {"a request before more than 64 MiB of tool output counts",
         {{a, codex_event(T, {1'000, 0, 0, {}}), T + 3'600'000, kLongOutput,
           "\n" + codex_count(T + 60'000, {10'000, 0, 0, {}}, CodexUsage{11'000, 0, 0, {}})}},
         T,
         11'000,
         2},
        {"a chain of seventeen forks from an old session, the last made today, counts the last one's own work", chain,
         T, 1'017, 1},
        {"a fork whose parent is gone and whose own first request ended 1.5 s after it began",
         {{fork_name, codex_meta(fork_at, f, p) + copied +
                          codex_count(fork_at + 1'500, {1'000, 0, 0, {}}, CodexUsage{11'000, 0, 0, {}}) +
                          codex_count(fork_at + 60'000, {100, 0, 0, {}}, CodexUsage{11'100, 0, 0, {}})}},
         T,
         1'100,
         2},
        {"two forks of one old session whose first own requests are the same",
         {{parent_name, old_parent, older},
          {rollout_name(fork_at, id(1)),
           codex_meta(fork_at, id(1), p) + copied +
               codex_count(fork_at + 60'000, {1'000, 0, 0, {}}, CodexUsage{11'000, 0, 0, {}})},
          {rollout_name(fork_at, id(2)),
           codex_meta(fork_at, id(2), p) + copied +
               codex_count(fork_at + 60'000, {1'000, 0, 0, {}}, CodexUsage{11'000, 0, 0, {}})}},
         T,
         2'000,
         2},
        {"a parent that went on after the fork with the fork's first request: both count",
         {{parent_name, old_parent + codex_count(fork_at + 3'600'000, {1'000, 0, 0, {}}, CodexUsage{11'000, 0, 0, {}}),
           fork_at + 3'600'000},
          {fork_name, codex_meta(fork_at, f, p) + copied +
                          codex_count(fork_at + 60'000, {1'000, 0, 0, {}}, CodexUsage{11'000, 0, 0, {}})}},
         T,
         2'000,
         2},
        {"a fork whose copy holds the parent's events written again only once",
         {{parent_name,
           old_parent + codex_event(older + 1'000, {10'000, 0, 0, {}}) +
               codex_count(older + 2'000, {2'000, 0, 0, {}}, CodexUsage{12'000, 0, 0, {}}),
           older + 2'000},
          {fork_name, codex_meta(fork_at, f, p) + copied +
                          codex_count(fork_at, {2'000, 0, 0, {}}, CodexUsage{12'000, 0, 0, {}}) +
                          codex_count(fork_at + 60'000, {1'000, 0, 0, {}}, CodexUsage{13'000, 0, 0, {}})}},
         T,
         1'000,
         1},
        {"a fork whose parent is gone writes the copy's last total again as its first turn begins",
         {{fork_name, codex_meta(fork_at, f, p) + copied +
                          codex_count(fork_at + 30'000, {10'000, 0, 0, {}}, CodexUsage{10'000, 0, 0, {}}) +
                          codex_count(fork_at + 60'000, {1'000, 0, 0, {}}, CodexUsage{11'000, 0, 0, {}})}},
         T,
         1'000,
         1},
        {"a rollout used today and then archived",
         {{"archived_sessions/" + fork_name.substr(20), codex_meta(T, f) + codex_event(T, {1'000, 0, 0, {}})}},
         T,
         1'000,
         1},
    };
    for (const auto& c : cases) {
        ReaderHome home;
        write_logs(home.home() / ".codex", c.files);
        CodexLogCache cache(&parse_codex_usage_file, 1 << 20);
        const auto reading = read_codex_usage(home.home(), c.since, cache);
        EXPECT_EQ(reading.usage.total_tokens, c.total) << c.name;
        EXPECT_EQ(reading.usage.turns, c.turns) << c.name;
    }
}

// A line dated after now (a clock set wrong) counts in no window, by any reader, until now
// reaches it; a few minutes ahead are a clock's ordinary error.
TEST(TokenLogs, LinesDatedAfterNowCountInNoWindow) {
    ReaderHome home;
    const std::uint64_t now = T + 3'600'000, day = 86'400'000;
    write_file_at(home.home() / ".claude/projects/p/a.jsonl",
                  claude_line(now, "r1", {}, 1, 0, 0, 0) + claude_line(now + kClockSkewMs, "r2", {}, 10, 0, 0, 0) +
                      claude_line(now + day, "r3", {}, 100, 0, 0, 0),
                  now);
    write_file_at(home.home() / ".codex/sessions/2023/11/14/r.jsonl",
                  codex_event(now, {1, 0, 0, {}}) +
                      codex_count(now + kClockSkewMs, {10, 0, 0, {}}, CodexUsage{11, 0, 0, {}}) +
                      codex_count(now + day, {100, 0, 0, {}}, CodexUsage{111, 0, 0, {}}),
                  now);
    write_file_at(
        home.home() / ".gemini/antigravity/brain/c/.system_generated/logs/transcript.jsonl",
        planner_line(now, 1, 0, 0) + planner_line(now + kClockSkewMs, 10, 0, 0) + planner_line(now + day, 100, 0, 0),
        now);
    ClaudeLogCache claude(&parse_claude_usage_file, 1 << 20);
    CodexLogCache codex(&parse_codex_usage_file, 1 << 20);
    TranscriptLogCache transcripts(&parse_transcript_usage_file, 1 << 20);
    // Asked twice at each moment, so the second answer of each may come from the cache.
    for (const auto& [at, expected] : {std::pair{now, 11u}, std::pair{now, 11u}, std::pair{now + day, 111u},
                                       std::pair{now + day, 111u}, std::pair{now, 11u}}) {
        const UsageWindow window{T, at};
        EXPECT_EQ(read_claude_usage(home.home(), window, claude).usage.input_tokens, expected) << at;
        EXPECT_EQ(read_codex_usage(home.home(), window, codex).usage.input_tokens, expected) << at;
        EXPECT_EQ(read_antigravity_usage(home.home(), window, nullptr, transcripts).usage.input_tokens, expected) << at;
    }
}

class Transcripts : public ::testing::Test {
protected:
    ReaderHome home;
    TranscriptLogCache cache{&parse_transcript_usage_file, 1 << 20};

    fs::path orca_brain(const std::string& session) const {
        return home.home() / ".orca" / "agy-sessions" / session / "brain";
    }
    fs::path antigravity_brain(const char* folder = "antigravity") const {
        return home.home() / ".gemini" / folder / "brain";
    }
    static void write_transcript(const fs::path& brain, const std::string& conversation, const std::string& text,
                                 std::uint64_t mtime) {
        write_file_at(brain / conversation / ".system_generated" / "logs" / "transcript.jsonl", text, mtime);
    }
};

TEST_F(Transcripts, PlannerResponsesAreTheTurns) {
    write_transcript(antigravity_brain(), "c1",
                     planner_line(T, 10, 20, 30) + planner_line(T + 1, 0, 0, 0) +
                         planner_line(T + 2, 1, 1, 1, "USER_INPUT") + planner_line({}, 1, 0, 0) +
                         planner_line(T - 1, 100, 0, 0),
                     T + 10);
    auto reading = read_antigravity_usage(home.home(), T, nullptr, cache);
    EXPECT_EQ(totals(reading), (Totals{10, 20, 30, 60, 1}));
    EXPECT_EQ(reading.turns, (std::vector<TokenTurn>{{T, 60, 30, 0}}));
    EXPECT_EQ(reading.usage.id, "antigravity");
    // From since 0 the line without a time counts too, and so does the older one.
    EXPECT_EQ(totals(read_antigravity_usage(home.home(), 0, nullptr, cache)), (Totals{111, 20, 30, 161, 3}));
}

TEST_F(Transcripts, AConversationOrcaRanCountsForOrcaOnly) {
    // Orca's copy is too old to be read, yet the name keeps Antigravity off it.
    write_transcript(orca_brain("s1"), "shared", planner_line(T, 1, 0, 0), T - 1);
    write_transcript(antigravity_brain(), "shared", planner_line(T, 5, 0, 0), T + 10);
    write_transcript(antigravity_brain(), "own", planner_line(T, 7, 0, 0), T + 10);
    const auto orca = read_orca_usage(home.home(), T, cache);
    EXPECT_EQ(orca.usage.id, "orca");
    EXPECT_EQ(orca.usage.turns, 0u);
    EXPECT_EQ(orca.conversations, (std::set<std::string>{"shared"}));
    EXPECT_EQ(read_antigravity_usage(home.home(), T, &orca.conversations, cache).usage.input_tokens, 7u);
    EXPECT_EQ(read_antigravity_usage(home.home(), T, nullptr, cache).usage.input_tokens, 12u);
    EXPECT_EQ(orca_conversation_ids(home.home()), (std::set<std::string>{"shared"}));
}

TEST_F(Transcripts, OneTranscriptPerConversationNameTheNewestRead) {
    write_transcript(antigravity_brain("antigravity"), "c", planner_line(T, 1, 0, 0), T + 10);
    write_transcript(antigravity_brain("antigravity-cli"), "c", planner_line(T, 2, 0, 0), T + 20);
    EXPECT_EQ(read_antigravity_usage(home.home(), 0, nullptr, cache).usage.input_tokens, 2u);
    // Equal times: the larger file.
    write_transcript(antigravity_brain("antigravity"), "c", planner_line(T, 1, 0, 0) + planner_line(T, 3, 0, 0),
                     T + 20);
    EXPECT_EQ(read_antigravity_usage(home.home(), 0, nullptr, cache).usage.input_tokens, 4u);
}

TEST_F(Transcripts, ATranscriptModifiedBeforeSinceIsNotRead) {
    write_transcript(antigravity_brain(), "c", planner_line(T + 60'000, 1, 0, 0), T - 1);
    EXPECT_EQ(read_antigravity_usage(home.home(), T, nullptr, cache).usage.turns, 0u);
}

TEST_F(Transcripts, OrcaSessionFoldersAreThoseOfItsDataFolders) {
    // The XDG config home points into the temporary root: its sessions count for the user's own
    // home only.
    write_transcript(home.config_home() / "orca" / "agy-sessions" / "s9" / "brain", "c1", planner_line(T, 1, 0, 0), T);
    write_transcript(orca_brain("s2"), "c3", planner_line(T, 4, 0, 0), T);
    write_file_at(home.home() / ".orca/agy-sessions/s3/brain", "a file, not a folder", T);
    // The screen reader's settings folder in the data home holds no Orca sessions.
    write_transcript(home.data_home() / "orca" / "agy-sessions" / "s5" / "brain", "c5", planner_line(T, 16, 0, 0), T);
    EXPECT_EQ(read_orca_usage(home.home(), 0, cache).usage.input_tokens, 5u);
    EXPECT_EQ(orca_session_roots(home.home()),
              (std::vector<fs::path>{home.config_home() / "orca" / "agy-sessions" / "s9" / "brain", orca_brain("s2")}));

    {
        mizzlet::test_support::ScopedEnv other_home("HOME", (home.root / "elsewhere").c_str());
        EXPECT_EQ(read_orca_usage(home.home(), 0, cache).usage.input_tokens, 4u);
    }
    // An empty XDG_CONFIG_HOME counts as unset: the config home is <home>/.config.
    mizzlet::test_support::ScopedEnv xdg("XDG_CONFIG_HOME", "");
    write_transcript(home.home() / ".config/orca/agy-sessions/s4/brain", "c4", planner_line(T, 8, 0, 0), T);
    EXPECT_EQ(orca_session_roots(home.home()).size(), 2u);
    EXPECT_EQ(read_orca_usage(home.home(), 0, cache).usage.input_tokens, 12u);
    // A folder that holds the screen reader's settings is not Orca's.
    write_file(home.home() / ".config/orca/user-settings.conf", "{}");
    EXPECT_EQ(read_orca_usage(home.home(), 0, cache).usage.input_tokens, 4u);
}

// A transcript is read on from where the last reading stopped: one unchanged is not read again,
// one appended to only for what was added, a last line not yet ended again once it ends; one
// rewritten (a byte before the stop changed), shorter or put in another's place is read afresh.
// Every reading equals one from nothing.
TEST_F(Transcripts, AGrowingTranscriptIsReadOnFromWhereTheLastReadingStopped) {
    const fs::path path = antigravity_brain() / "c" / ".system_generated" / "logs" / "transcript.jsonl";
    // A line without tokens, larger than anything a reading on reads.
    const std::string padding =
        R"({"type":"USER_INPUT","content":")" + std::string(std::size_t(1) << 20, 'x') + "\"}\n";
    const std::string eight = planner_line(T, 8, 0, 0);
    auto append = [&](const std::string& text) { std::ofstream(path, std::ios::binary | std::ios::app) << text; };
    struct Step {
        const char* name;
        std::function<void()> change;
        std::uint64_t input;
        bool afresh;  // read whole, else at most what was added
    } steps[] = {
        {"first reading", [&] { write_file(path, padding + planner_line(T, 1, 0, 0)); }, 1, true},
        {"unchanged", [] {}, 1, false},
        {"appended", [&] { append(planner_line(T, 2, 0, 0)); }, 3, false},
        {"a line half written", [&] { append(planner_line(T, 4, 0, 0).substr(0, 20)); }, 3, false},
        {"the line ended", [&] { append(planner_line(T, 4, 0, 0).substr(20)); }, 7, false},
        {"a whole last line but its end of line", [&] { append(eight.substr(0, eight.size() - 1)); }, 15, false},
        {"its end of line", [&] { append("\n"); }, 15, false},
        {"rewritten in place and longer, its last line changed",
         [&] {
             write_file(path, padding + planner_line(T, 1, 0, 0) + planner_line(T, 2, 0, 0) + planner_line(T, 4, 0, 0) +
                                  planner_line(T, 9, 0, 0) + planner_line(T, 16, 0, 0));
         },
         32, true},
        {"shorter", [&] { write_file(path, padding + planner_line(T, 32, 0, 0)); }, 32, true},
        {"another file in its place",
         [&] {
             const fs::path other = path.parent_path() / "other.jsonl";
             write_file(other, padding + planner_line(T, 32, 0, 0) + planner_line(T, 64, 0, 0));
             fs::rename(other, path);
         },
         96, true},
    };
    for (const Step& step : steps) {
        step.change();
        const std::uint64_t before = mizzlet::test_support::bytes_read_so_far();
        const ToolUsageReading cached = read_antigravity_usage(home.home(), 0, nullptr, cache);
        const std::uint64_t read = mizzlet::test_support::bytes_read_so_far() - before;
        TranscriptLogCache fresh_cache(&parse_transcript_usage_file, 1 << 20);
        const ToolUsageReading fresh = read_antigravity_usage(home.home(), 0, nullptr, fresh_cache);
        EXPECT_EQ(cached.usage.input_tokens, step.input) << step.name;
        EXPECT_EQ(totals(cached), totals(fresh)) << step.name;
        if (step.afresh) EXPECT_GE(read, padding.size()) << step.name;
        else EXPECT_LT(read, padding.size()) << step.name;
    }
}

// The cache keeps each file's parsed lines by its identity and each reading by the files it
// came from: after every kind of change, a cached reading equals a fresh one.
TEST(TokenLogCache, EveryReadingEqualsAFullReRead) {
    ReaderHome home;
    const fs::path claude = home.home() / ".claude" / "projects" / "p";
    const fs::path codex = home.home() / ".codex" / "sessions" / "2023" / "11" / "14";
    const fs::path brain = home.home() / ".gemini" / "antigravity" / "brain";
    auto transcript = [&](const char* c) { return brain / c / ".system_generated" / "logs" / "transcript.jsonl"; };

    ClaudeLogCache claude_cache(&parse_claude_usage_file, 1 << 20);
    CodexLogCache codex_cache(&parse_codex_usage_file, 1 << 20);
    TranscriptLogCache transcript_cache(&parse_transcript_usage_file, 1 << 20);

    auto check = [&](const char* step, std::uint64_t since) {
        ClaudeLogCache fresh_claude(&parse_claude_usage_file, 1 << 20);
        CodexLogCache fresh_codex(&parse_codex_usage_file, 1 << 20);
        TranscriptLogCache fresh_transcripts(&parse_transcript_usage_file, 1 << 20);
        // Each reader: the totals alone (as the day's figures are read), then with the turns
        // listed, both from the cache, against a reading from nothing.
        UsageWindow totals_only(since);
        totals_only.list_turns = false;
        auto same = [&](auto&& read) {
            const ToolUsageReading counted = read(totals_only, false);
            const ToolUsageReading cached = read(UsageWindow(since), false);
            const ToolUsageReading fresh = read(UsageWindow(since), true);
            EXPECT_EQ(totals(counted), totals(fresh)) << step;
            EXPECT_TRUE(counted.turns.empty()) << step;
            EXPECT_EQ(totals(cached), totals(fresh)) << step;
            EXPECT_EQ(sorted(cached.turns), sorted(fresh.turns)) << step;
            EXPECT_EQ(fresh.turns.size(), fresh.usage.turns) << step;
        };
        same([&](const UsageWindow& w, bool anew) {
            return read_claude_usage(home.home(), w, anew ? fresh_claude : claude_cache);
        });
        same([&](const UsageWindow& w, bool anew) {
            return read_codex_usage(home.home(), w, anew ? fresh_codex : codex_cache);
        });
        same([&](const UsageWindow& w, bool anew) {
            return read_antigravity_usage(home.home(), w, nullptr, anew ? fresh_transcripts : transcript_cache);
        });
    };
    auto append = [](const fs::path& path, const std::string& text, std::uint64_t mtime) {
        std::ofstream(path, std::ios::app) << text;
        set_mtime_ms(path, mtime);
    };

    write_file_at(claude / "a.jsonl", claude_line(T, "r1", {}, 1, 0, 0, 1), T + 10);
    write_file_at(claude / "b.jsonl", claude_line(T, "r1", {}, 1, 0, 0, 5), T + 10);
    write_file_at(codex / "x.jsonl", codex_event(T, {10, 0, 1, {}}), T + 10);
    write_file_at(transcript("c"), planner_line(T, 1, 2, 3), T + 10);
    check("first reading", T);
    check("the same again", T);
    check("another moment", T + 1);

    append(claude / "a.jsonl", claude_line(T + 50, "r1", {}, 9, 0, 0, 9), T + 20);
    append(codex / "x.jsonl", codex_record(T + 50, "resp", {5, 0, 5, {}}), T + 20);
    append(transcript("c"), planner_line(T + 50, 4, 0, 0), T + 20);
    check("lines appended", T);

    // A rollout resumed in itself writes its history again; here it was read while the first
    // line of that was unfinished. What was read of it before must not make the rest new.
    const std::string resumed_a = codex_event(T + 50, {10, 0, 1, {}}),
                      resumed_b = codex_count(T + 60, {5, 0, 5, {}}, CodexUsage{15, 0, 6, {}});
    std::string unfinished = codex_event(T + 70, {10, 0, 1, {}});
    unfinished.pop_back();
    write_file_at(codex / "y.jsonl", resumed_a + resumed_b + unfinished, T + 20);
    check("a rollout with an unfinished last line", T);
    append(codex / "y.jsonl",
           "\n" + codex_count(T + 70, {5, 0, 5, {}}, CodexUsage{15, 0, 6, {}}) +
               codex_count(T + 80, {1, 0, 1, {}}, CodexUsage{16, 0, 7, {}}),
           T + 22);
    check("the rollout resumed in itself", T);

    // Rewritten in place with the same size and the old modification time set back: only the
    // change time tells, when the clock has moved on since the first writing.
    auto changed_ns = [](const fs::path& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return std::int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    };
    const auto before = changed_ns(claude / "b.jsonl");
    write_file_at(claude / "b.jsonl", claude_line(T, "r2", {}, 1, 0, 0, 5), T + 10);
    write_file_at(transcript("c"), planner_line(T, 9, 9, 9) + planner_line(T + 50, 4, 0, 0), T + 20);
    if (changed_ns(claude / "b.jsonl") != before) check("same size, same time", T);
    set_mtime_ms(claude / "b.jsonl", T + 11);  // the steps below must not hang on the clock
    set_mtime_ms(transcript("c"), T + 21);

    fs::remove(claude / "a.jsonl");
    write_file_at(claude / "c.jsonl", claude_line(T + 70, "r1", {}, 1, 0, 0, 50), T + 30);
    fs::remove(codex / "x.jsonl");
    check("one file gone, another new", T);

    set_mtime_ms(claude / "c.jsonl", T - 5);
    check("a file now too old", T);

    // A file that cannot be read counts as empty and is read again once it can be.
    fs::permissions(claude / "b.jsonl", fs::perms::none);
    if (::access((claude / "b.jsonl").c_str(), R_OK) != 0) check("unreadable", T);
    fs::permissions(claude / "b.jsonl", fs::perms::owner_read | fs::perms::owner_write);
    check("readable again", T);
}

namespace {

// Holds a parse after each slice it hands over until the test lets it go on.
struct ParseGate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    int reached = 0;
    void pass() {
        std::unique_lock lock(mutex);
        ++reached;
        opened.wait(lock, [&] { return open; });
    }
    void set_open(bool value) {
        std::lock_guard lock(mutex);
        open = value;
        opened.notify_all();
    }
    void reset(bool value) {
        std::lock_guard lock(mutex);
        reached = 0;
        open = value;
        opened.notify_all();
    }
    bool has_reached(int count) {
        std::lock_guard lock(mutex);
        return reached >= count;
    }
};
ParseGate gate;

}  // namespace

// A reading that cannot wait for a log still being parsed answers with what has been read of it
// so far and says so, never with less as whole; the parse goes on, and the readings after it are
// whole. A grown log is read on from what was read, which the readings meanwhile give. Each
// slice here is one line.
TEST(TokenLogCache, AReadingThatCannotWaitGivesWhatIsReadAndSaysSo) {
    ReaderHome home;
    const fs::path rollout = home.home() / ".codex" / "sessions" / "2023" / "11" / "14" / "r.jsonl";
    write_file_at(rollout,
                  codex_event(T, {1'000, 0, 0, {}}) + codex_count(T + 1, {100, 0, 0, {}}, CodexUsage{1'100, 0, 0, {}}) +
                      codex_count(T + 2, {10, 0, 0, {}}, CodexUsage{1'110, 0, 0, {}}),
                  T + 10);
    CodexLogCache cache(
        [](const fs::path& path, const CodexUsageFile* previous, const CodexLogCache::Progress& progress) {
            return parse_codex_usage_file(path, previous, 1, [&](const CodexUsageFile& so_far) {
                progress(so_far);
                gate.pass();
            });
        },
        1 << 20);
    auto read = [&](bool wait) {
        UsageWindow window(T);
        if (!wait) window.wait_until = std::chrono::steady_clock::time_point{};
        const auto reading = read_codex_usage(home.home(), window, cache);
        return std::pair{reading.usage.total_tokens, reading.usage.reading};
    };
    const auto first = read(false);
    EXPECT_TRUE(first.second);
    EXPECT_LE(first.first, 1'000u);
    ASSERT_TRUE(mizzlet::test_support::wait_for([] { return gate.has_reached(1); }));
    EXPECT_EQ(read(false), std::pair(std::uint64_t{1'000}, true));
    gate.set_open(true);
    EXPECT_EQ(read(true), std::pair(std::uint64_t{1'110}, false));
    EXPECT_EQ(read(false), std::pair(std::uint64_t{1'110}, false));

    gate.set_open(false);
    std::ofstream(rollout, std::ios::app) << codex_count(T + 3, {1, 0, 0, {}}, CodexUsage{1'111, 0, 0, {}})
                                          << codex_count(T + 4, {2, 0, 0, {}}, CodexUsage{1'113, 0, 0, {}});
    set_mtime_ms(rollout, T + 20);
    const auto grown = read(false);
    EXPECT_TRUE(grown.second);
    EXPECT_GE(grown.first, 1'110u);
    ASSERT_TRUE(mizzlet::test_support::wait_for([] { return gate.has_reached(3); }));
    EXPECT_EQ(read(false), std::pair(std::uint64_t{1'111}, true));
    gate.set_open(true);
    EXPECT_EQ(read(true), std::pair(std::uint64_t{1'113}, false));

    DailyAiUsage short_day;
    short_day.partial = true;
    short_day.reading = true;
    EXPECT_EQ(daily_usage_json(short_day).value("partial", false), true);
    EXPECT_EQ(daily_usage_json(short_day).value("reading", false), true);
    EXPECT_FALSE(daily_usage_json(DailyAiUsage{}).contains("partial"));
    EXPECT_FALSE(daily_usage_json(DailyAiUsage{}).contains("reading"));
}

namespace {

// The parses a cache runs, as the test sees them: the k-th to begin waits after each slice it
// hands over while k is above `free_through` and no permit is left; how many ran at once, and
// how many bytes they read together.
struct ParseWatch {
    std::mutex mutex;
    std::condition_variable moved;
    int free_through = 0;
    int permits = 0;
    int began = 0, running = 0, most = 0, arrived = 0;
    std::uint64_t bytes = 0;

    void reset(int free) {
        std::lock_guard lock(mutex);
        free_through = free;
        permits = began = running = most = arrived = 0;
        bytes = 0;
    }
    int begin() {
        std::lock_guard lock(mutex);
        most = std::max(most, ++running);
        return ++began;
    }
    void pass(int k) {
        std::unique_lock lock(mutex);
        ++arrived;
        moved.wait(lock, [&] { return k <= free_through || permits > 0; });
        if (k > free_through) --permits;
    }
    void end(std::uint64_t read) {
        std::lock_guard lock(mutex);
        --running;
        bytes += read;
    }
    void let(int free, int more_permits = 0) {
        std::lock_guard lock(mutex);
        free_through = free;
        permits += more_permits;
        moved.notify_all();
    }
    template <typename Test>
    bool holds(const Test& test) {
        std::lock_guard lock(mutex);
        return test(*this);
    }
};
ParseWatch watch;

// Codex's parse, one line a slice, watched.
CodexUsageFile watched_parse(const fs::path& path, const CodexUsageFile* previous,
                             const CodexLogCache::Progress& progress) {
    const int k = watch.begin();
    const std::uint64_t from =
        previous != nullptr && log_position_holds(path, previous->read_to) ? previous->read_to.offset : 0;
    CodexUsageFile file = parse_codex_usage_file(path, previous, 1, [&](const CodexUsageFile& so_far) {
        progress(so_far);
        watch.pass(k);
    });
    watch.end(file.read_to.offset - from);
    return file;
}

struct Figure {
    std::uint64_t total = 0;
    bool reading = false;
    bool operator==(const Figure&) const = default;
};

void PrintTo(const Figure& f, std::ostream* os) { *os << "{total " << f.total << (f.reading ? ", reading}" : "}"); }

// Today's Codex tokens, read whole or (`wait` false) with what has been read by now.
Figure codex_figure(const fs::path& home, std::uint64_t since, CodexLogCache& cache, bool wait) {
    UsageWindow window(since);
    if (!wait) window.wait_until = std::chrono::steady_clock::time_point{};
    const auto reading = read_codex_usage(home, window, cache);
    return {reading.usage.total_tokens, reading.usage.reading};
}

}  // namespace

// However often it is asked for while an agent writes it, a log is parsed once at a time, each
// parse going on from where the one before got to: no byte is parsed twice, and no parse shares
// what it writes (the index of its request keys among it) with another one running.
TEST(TokenLogCache, OneParseOfALogAtATimeEachGoingOnFromTheLast) {
    watch.reset(1);
    ReaderHome home;
    const fs::path rollout = home.home() / ".codex/sessions/2023/11/14/r.jsonl";
    auto append = [&](const std::string& text) { std::ofstream(rollout, std::ios::app) << text; };
    write_file_at(rollout, codex_record(T, "r0", {100, 0, 0, {}}), T + 10);
    CodexLogCache cache(&watched_parse, 1 << 20);
    EXPECT_EQ(codex_figure(home.home(), T, cache, true), (Figure{100, false}));

    // Lines without a request key first, so the next parse is held before it names one, and
    // is still passing over them when it goes on.
    std::string more;
    for (int i = 1; i <= 200; ++i) more += codex_event(T + i, {1, 0, 0, {}});
    for (int i = 1; i <= 20; ++i) more += codex_record(T + 300 + i, "r" + std::to_string(i), {100, 0, 0, {}});
    append(more);
    EXPECT_EQ(codex_figure(home.home(), T, cache, false), (Figure{100, true}));
    ASSERT_TRUE(mizzlet::test_support::wait_for([] { return watch.holds([](auto& w) { return w.arrived >= 1; }); }));
    append(codex_record(T + 400, "r-last", {100, 0, 0, {}}));
    const Figure meanwhile = codex_figure(home.home(), T, cache, false);
    EXPECT_TRUE(meanwhile.reading);
    EXPECT_LE(meanwhile.total, 2'200u);

    watch.let(std::numeric_limits<int>::max());
    const auto loaded = cache.parsed(std::vector{rollout});
    ASSERT_TRUE(mizzlet::test_support::wait_for([] { return watch.holds([](auto& w) { return w.running == 0; }); }));
    EXPECT_TRUE(watch.holds([&](auto& w) { return w.most == 1 && w.began == 2 && w.bytes == fs::file_size(rollout); }))
        << "parses " << watch.began << ", at once " << watch.most << ", bytes " << watch.bytes << " of "
        << fs::file_size(rollout);
    const CodexUsageFile& file = *loaded.files.at(0);
    for (const auto& line : file.lines) {
        if (line.key != kCodexEvent) {
            ASSERT_LT(line.key, file.keys.size());
        }
    }

    // Grown once more: read on from where the last parse got to, and exact.
    append(codex_record(T + 500, "r-after", {100, 0, 0, {}}));
    EXPECT_EQ(codex_figure(home.home(), T, cache, true), (Figure{2'300, false}));
    CodexLogCache fresh(&parse_codex_usage_file, 1 << 20);
    EXPECT_EQ(codex_figure(home.home(), T, fresh, true), (Figure{2'300, false}));
    EXPECT_TRUE(watch.holds([&](auto& w) { return w.began == 3 && w.bytes == fs::file_size(rollout); }));
}

// A fork made today of a session last written days ago, whose long history is still being read:
// each figure read meanwhile is at most what the logs hold and at least the one before, and the
// last is exact. Its copy of the history is told from the parent's rollout, which is read a line
// at a time here.
TEST(TokenLogCache, AForkWhoseParentIsBeingReadNeverCountsMoreThanItsOwn) {
    watch.reset(1);
    ReaderHome home;
    const std::string parent_id = "0199a000-0000-7000-8000-00000000000a",
                      fork_id = "0199a000-0000-7000-8000-00000000000f";
    const std::uint64_t older = T - 2 * 86'400'000, forked = T + 3'600'000;
    std::string parent = codex_meta(older, parent_id),
                fork = codex_meta(forked, fork_id, parent_id) + codex_meta(forked, parent_id);
    std::uint64_t running = 0;
    for (int i = 1; i <= 6; ++i) {
        running += 10'000;
        parent += codex_count(older + i, {10'000, 0, 0, {}}, CodexUsage{running, 0, 0, {}});
        fork += codex_count(forked, {10'000, 0, 0, {}}, CodexUsage{running, 0, 0, {}});
    }
    fork += codex_count(forked + 60'000, {500, 0, 0, {}}, CodexUsage{running + 500, 0, 0, {}});
    const fs::path sessions = home.home() / ".codex/sessions";
    const fs::path fork_path = sessions / ("2023/11/14/rollout-2023-11-14T23-13-20-" + fork_id + ".jsonl");
    write_file_at(sessions / ("2023/11/12/rollout-2023-11-12T22-13-20-" + parent_id + ".jsonl"), parent, older + 6);
    write_file_at(fork_path, fork, forked + 60'000);
    CodexLogCache cache(&watched_parse, 1 << 20);

    // The fork's rollout is parsed first (the first parse runs free; its 9 lines are 8 slices
    // handed over); its parent's after, held after each of its first 6 lines.
    std::vector<Figure> figures = {codex_figure(home.home(), T, cache, false)};
    cache.parsed(std::vector{fork_path});
    for (int line = 1; line <= 6; ++line) {
        figures.push_back(codex_figure(home.home(), T, cache, false));
        ASSERT_TRUE(mizzlet::test_support::wait_for(
            [&] { return watch.holds([&](auto& w) { return w.arrived >= 8 + line; }); }));
        watch.let(1, 1);
    }
    figures.push_back(codex_figure(home.home(), T, cache, true));
    EXPECT_EQ(figures.back(), (Figure{500, false}));
    for (std::size_t i = 0; i + 1 < figures.size(); ++i) {
        EXPECT_TRUE(figures[i].reading) << i;
        EXPECT_LE(figures[i].total, 500u) << i;
        EXPECT_LE(figures[i].total, figures[i + 1].total) << i;
    }
}

namespace {

// A log cut and written anew in place under the parse reading it: a tool's parse, one line a
// slice, which writes `cut_to` over the log once it has read two slices, and `then` (if any) once
// a parse begun after that has ended, as a tool that writes the new content after cutting the
// file does; a parse is held after each slice it reads after the cut until the gate opens.
struct RewriteUnderParse {
    fs::path path;
    std::string cut_to, then;
    ParseGate gate;
    std::atomic<int> slices{0};
    std::atomic<int> ended{0};  // parses
};
RewriteUnderParse rewrite;
std::atomic<std::int64_t> settle_clock{0};

template <typename File, File (*Parse)(const fs::path&, const File*, std::uint64_t, const ParseProgress<File>&)>
File rewritten_parse(const fs::path& path, const File* previous, const ParseProgress<File>& progress) {
    const bool after_cut = rewrite.slices >= 2;
    File file = Parse(path, previous, 1, [&](const File& so_far) {
        progress(so_far);
        const int slice = ++rewrite.slices;
        if (slice == 2) write_file(rewrite.path, rewrite.cut_to);
        else if (slice > 2) rewrite.gate.pass();
    });
    if (after_cut && !rewrite.then.empty()) write_file(rewrite.path, std::exchange(rewrite.then, {}));
    ++rewrite.ended;
    return file;
}

}  // namespace

// A log cut and written anew while it is first read: what was read of it before is no longer
// the log's, so that parse is no answer, and what the log holds just after is perhaps not all
// that is being written. The figure is the log's as it now is, marked as being read until the
// rewriting has had time to settle. Here the lines read before the cut are yesterday's: taken as
// the whole log, they made today 0, and settled.
TEST(TokenLogCache, ALogCutAndWrittenAnewUnderItsParseIsReadAsItNowIs) {
    const std::uint64_t yesterday = T - 86'400'000;
    const std::string written = claude_line(T, "n1", "m1", 600, 0, 0, 0) + claude_line(T + 1, "n2", "m2", 100, 0, 0, 0);
    struct Case {
        const char* name;
        std::string cut_to, then;
        bool held;  // the parses after the cut are held, and readings that cannot wait look meanwhile
    };
    const Case cases[] = {
        {"written anew at once, read by one reading that waits", written, {}, false},
        {"cut to nothing, and written after the next parse read it so", {}, written, false},
        {"written anew at once, read meanwhile by readings that cannot wait", written, {}, true},
    };
    for (const auto& c : cases) {
        ReaderHome home;
        rewrite.path = home.home() / ".claude" / "projects" / "p" / "a.jsonl";
        rewrite.cut_to = c.cut_to;
        rewrite.then = c.then;
        rewrite.slices = 0;
        rewrite.ended = 0;
        rewrite.gate.reset(!c.held);
        write_file_at(rewrite.path,
                      claude_line(yesterday, "req_written_before_1", "msg_written_before_1", 1'000, 0, 0, 0) +
                          claude_line(yesterday + 1, "req_written_before_2", "msg_written_before_2", 1'000, 0, 0, 0) +
                          claude_line(T, "req_written_before_3", "msg_written_before_3", 1'000, 0, 0, 0),
                      T + 10);
        ASSERT_LT(written.size(), fs::file_size(rewrite.path));
        ClaudeLogCache cache(&rewritten_parse<ClaudeUsageFile, parse_claude_usage_file>, 1 << 20,
                             [] { return settle_clock.load(); });
        auto figure = [&](bool wait) {
            UsageWindow window(T);
            if (!wait) window.wait_until = std::chrono::steady_clock::time_point{};
            const auto reading = read_claude_usage(home.home(), window, cache);
            return Figure{reading.usage.total_tokens, reading.usage.reading};
        };
        if (c.held) {
            EXPECT_TRUE(figure(false).reading) << c.name;
            ASSERT_TRUE(mizzlet::test_support::wait_for([] { return rewrite.ended >= 1; })) << c.name;
            const Figure meanwhile = figure(false);
            EXPECT_TRUE(meanwhile.reading) << c.name;
            EXPECT_LE(meanwhile.total, 700u) << c.name;
            ASSERT_TRUE(mizzlet::test_support::wait_for([] { return rewrite.gate.has_reached(1); })) << c.name;
            EXPECT_EQ(figure(false), (Figure{600, true})) << c.name << ": the new log's first line read";
            rewrite.gate.set_open(true);
        }
        const Figure after_cut = figure(true);
        EXPECT_TRUE(after_cut.reading) << c.name << ": " << after_cut.total;
        EXPECT_LE(after_cut.total, 700u) << c.name;
        settle_clock += kRewrittenLogSettleMs;
        EXPECT_EQ(figure(true), (Figure{700, false})) << c.name;
        EXPECT_EQ(figure(false), (Figure{700, false})) << c.name;
    }
}

namespace {

// A tool whose log is written anew below: where the log lies, a line of a request of 1,000
// tokens at T (its lines alike but for the one-digit id well inside them: each begins and ends
// as every other does), and readings of its logs through a fresh cache of their own, parsed one
// line a slice by rewritten_parse or at once.
using Readings = std::function<Figure(bool wait)>;
struct RewrittenTool {
    const char* name;
    fs::path log;
    std::string (*line)(int id);
    Readings (*readings)(const fs::path& home, bool rewritten_parse);
};

template <typename Cache, ToolUsageReading (*Read)(const fs::path&, const UsageWindow&, Cache&)>
Readings readings_through(const fs::path& home, typename Cache::Parse parse) {
    auto cache = std::make_shared<Cache>(parse, 1 << 20, [] { return settle_clock.load(); });
    return [cache, home](bool wait) {
        UsageWindow window(T);
        if (!wait) window.wait_until = std::chrono::steady_clock::time_point{};
        const auto reading = Read(home, window, *cache);
        return Figure{reading.usage.total_tokens, reading.usage.reading};
    };
}

const RewrittenTool kRewrittenTools[] = {
    {"Claude Code", ".claude/projects/p/a.jsonl",
     [](int id) { return claude_line(T, "req_" + std::to_string(id), "msg_" + std::to_string(id), 1'000, 0, 0, 0); },
     [](const fs::path& home, bool rewritten) {
         return readings_through<ClaudeLogCache, read_claude_usage>(
             home, rewritten ? &rewritten_parse<ClaudeUsageFile, parse_claude_usage_file>
                             : static_cast<ClaudeLogCache::Parse>(&parse_claude_usage_file));
     }},
    {"Codex", ".codex/sessions/2023/11/14/r.jsonl",
     [](int id) {
         return codex_record(T, "r" + std::to_string(id), {1'000, 0, 0, {}});
     },
     [](const fs::path& home, bool rewritten) {
         return readings_through<CodexLogCache, read_codex_usage>(
             home, rewritten ? &rewritten_parse<CodexUsageFile, parse_codex_usage_file>
                             : static_cast<CodexLogCache::Parse>(&parse_codex_usage_file));
     }},
};

}  // namespace

// A log written anew in place, no shorter than what was read of the one it replaces, under its
// parse or between two readings: its lines begin and end as those read before did, and where
// what was read stopped a line of the new log ends too. Yet the figure settles on the new log's: requests 4 and 5,
// never what was read of the old one (requests 1 to 3) with the new one's lines after it.
TEST(TokenLogCache, ALogWrittenAnewAtAnyLengthIsReadAsItNowIs) {
    struct Case {
        const char* name;
        std::vector<int> written;  // the new log's lines, by request
        bool under_parse;          // written once two lines of the old log were read, else after its reading
    };
    const Case cases[] = {
        {"longer, under its first parse", {4, 4, 4, 5, 5}, true},
        {"as long, under its first parse", {4, 4, 5}, true},
        {"longer, between two readings", {4, 4, 4, 5, 5}, false},
    };
    for (const auto& tool : kRewrittenTools) {
        for (const auto& c : cases) {
            const std::string name = std::string(tool.name) + ", " + c.name;
            ReaderHome home;
            std::string old_log, new_log;
            for (int id : {1, 2, 3}) old_log += tool.line(id);
            for (int id : c.written) new_log += tool.line(id);
            rewrite.path = home.home() / tool.log;
            rewrite.cut_to = c.under_parse ? new_log : std::string();
            rewrite.then.clear();
            rewrite.slices = 0;
            rewrite.ended = 0;
            rewrite.gate.reset(true);
            write_file_at(rewrite.path, old_log, T + 10);
            const Readings figure = tool.readings(home.home(), c.under_parse);
            if (c.under_parse) {
                EXPECT_TRUE(figure(true).reading) << name << ": written anew a moment ago";
            } else {
                EXPECT_EQ(figure(true), (Figure{3'000, false})) << name;
                write_file(rewrite.path, new_log);
            }
            settle_clock += kRewrittenLogSettleMs;
            EXPECT_EQ(figure(true), (Figure{2'000, false})) << name;
            EXPECT_EQ(figure(false), (Figure{2'000, false})) << name;
        }
    }
}

// A grown log is read on from what was read, which the longer reading shares rather than
// copies: lines, request keys and their index alike.
TEST(TokenLogCache, AGrownLogIsReadOnSharingWhatWasRead) {
    ReaderHome home;
    const fs::path transcript = home.home() / ".claude" / "projects" / "p" / "a.jsonl";
    const std::size_t count = ChunkedList<ClaudeUsageLine>::kChunk + 10;
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += claude_line(T, "r" + std::to_string(i), {}, 1, 0, 0, 1);
    write_file_at(transcript, text, T + 10);
    const ClaudeUsageFile first = parse_claude_usage_file(transcript);
    std::ofstream(transcript, std::ios::app) << claude_line(T, "r-new", {}, 1, 0, 0, 1);
    const ClaudeUsageFile grown = parse_claude_usage_file(transcript, &first);
    ASSERT_EQ(grown.lines.size(), count + 1);
    EXPECT_EQ(&grown.lines[0], &first.lines[0]);
    EXPECT_EQ(&grown.keys[0], &first.keys[0]);
    EXPECT_EQ(grown.key_index, first.key_index);
    EXPECT_EQ(grown.keys[grown.lines[count].key], "r-new");
    EXPECT_EQ(first.lines.size(), count);
}

TEST(TokenLogCache, StaysWithinItsBoundKeepingWhatTheLastReadingUsed) {
    ReaderHome home;
    const fs::path claude = home.home() / ".claude" / "projects" / "p";
    std::string big;
    for (int i = 0; i < 200; ++i) big += claude_line(T, "r" + std::to_string(i), {}, 1, 0, 0, 1);
    for (int f = 0; f < 8; ++f) write_file_at(claude / (std::to_string(f) + ".jsonl"), big, T + 10);
    ClaudeLogCache cache(&parse_claude_usage_file, 64 << 10);
    const auto first = read_claude_usage(home.home(), T, cache);
    EXPECT_EQ(first.usage.turns, 200u);  // the same requests in every file
    const std::size_t held = cache.memory_bytes();
    EXPECT_GT(held, 0u);
    for (int f = 0; f < 8; ++f) fs::remove(claude / (std::to_string(f) + ".jsonl"));
    write_file_at(claude / "new.jsonl", claude_line(T, "x", {}, 1, 0, 0, 1), T + 10);
    EXPECT_EQ(read_claude_usage(home.home(), T, cache).usage.turns, 1u);
    EXPECT_LE(cache.memory_bytes(), std::size_t(64) << 10);
}

// A reading that cannot wait parses on a thread of its own; where none can be made, it parses on
// its own thread instead, and no log is left marked as being parsed by a parse never begun.
TEST(TokenLogCache, AParseWithoutAThreadIsRunByTheReading) {
    ReaderHome home;
    write_file_at(home.home() / ".codex/sessions/2023/11/14/r.jsonl", codex_record(T, "r0", {100, 0, 0, {}}), T + 10);
    CodexLogCache cache(&parse_codex_usage_file, 1 << 20);
    auto figure = [&] {
        UsageWindow window(T);
        window.wait_until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const auto reading = read_codex_usage(home.home(), window, cache);
        return Figure{reading.usage.total_tokens, reading.usage.reading};
    };
    mizzlet::test_support::refuse_threads(1);
    EXPECT_EQ(figure(), (Figure{100, false}));
    EXPECT_EQ(mizzlet::test_support::threads_still_refused(), 0);
    cache.clear();
    EXPECT_EQ(figure(), (Figure{100, false}));
}

namespace {

fs::path exit_home;  // for the exit handler below, which captures nothing

// Today's tokens of the three tools whose logs the readers keep parsed, through the shared caches.
std::uint64_t shared_cache_tokens() {
    const UsageWindow window(T);
    return read_codex_usage(exit_home, window).usage.total_tokens +
           read_claude_usage(exit_home, window).usage.total_tokens +
           read_orca_usage(exit_home, window).usage.total_tokens;
}

}  // namespace

// A reading still under way as the process ends through std::exit (a quota overview or the
// usage widget's, on a thread of its own) must not find the shared caches destroyed by the exit
// handlers. The reading here comes after them all: its exit handler is the first registered.
// Freed memory is overwritten in the child (glibc's perturb), so a destroyed cache shows.
TEST(TokenLogCacheDeathTest, AReadingAfterTheExitHandlersFindsTheSharedCachesWhole) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    mizzlet::test_support::ScopedEnv perturb("GLIBC_TUNABLES", "glibc.malloc.perturb=165");
    ReaderHome home;
    write_file_at(home.home() / ".codex/sessions/2023/11/14/r.jsonl", codex_record(T, "r0", {100, 0, 0, {}}), T + 10);
    write_file_at(home.home() / ".claude/projects/p/a.jsonl", claude_line(T, "q0", {}, 20, 0, 0, 3), T + 10);
    exit_home = home.home();
    auto exit_while_reading = [] {
        std::atexit([] {
            const std::uint64_t tokens = shared_cache_tokens();
            std::fprintf(stderr, "after the exit handlers: %llu tokens\n", static_cast<unsigned long long>(tokens));
            std::_Exit(0);
        });
        std::fprintf(stderr, "before: %llu tokens\n", static_cast<unsigned long long>(shared_cache_tokens()));
        std::exit(0);
    };
    EXPECT_EXIT(exit_while_reading(), ::testing::ExitedWithCode(0),
                "before: 123 tokens\nafter the exit handlers: 123 tokens\n");
}

TEST(TokenLogCache, SpreadWorkRunsEveryItemOnceBeforeReturning) {
    for (std::uint64_t bytes : {std::uint64_t(0), std::uint64_t(1) << 30}) {
        std::vector<std::atomic<int>> runs(1'000);
        run_spread(runs.size(), bytes, [&](std::size_t i) { runs[i].fetch_add(1); });
        for (const auto& r : runs) ASSERT_EQ(r.load(), 1);
    }
}
