// The account readers' memory of a growing log: a first reading looks at the log's last bytes
// only, and each later one reads on from where the one before stopped.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "account_fixture.hpp"
#include "ai_quota/accounts/log_follower.hpp"
#include "temp_home.hpp"

using namespace mizzlet;
using namespace mizzlet::quota_test;
using test_support::QuotaHome;

namespace {

using Lines = std::vector<std::string>;

void take_line(Lines& lines, std::string_view line) { lines.emplace_back(line); }

// Lines of 100 bytes, the last a newline: "<name>" padded with dots.
std::string lines_of(std::initializer_list<const char*> names) {
    std::string text;
    for (const char* name : names) text += std::string(name) + std::string(99 - std::string(name).size(), '.') + "\n";
    return text;
}

Lines names(const Lines& lines) {
    Lines out;
    for (const auto& line : lines) out.push_back(line.substr(0, line.find('.')));
    return out;
}

// Settled once two lines are found.
bool two_lines(const Lines& lines) { return lines.size() >= 2; }

// Lines of 200 bytes alike but for "<name>": 70 dashes before it, dots and a newline after.
std::string alike_lines(std::initializer_list<const char*> names) {
    std::string text;
    for (const char* name : names)
        text += std::string(70, '-') + name + std::string(129 - std::string(name).size(), '.') + "\n";
    return text;
}

Lines alike_names(const Lines& lines) {
    Lines out;
    for (const auto& line : lines) out.push_back(line.substr(70, line.find('.') - 70));
    return out;
}

// What take_then_rewrite writes over `rewritten_log` once it has taken a line, if anything.
fs::path rewritten_log;
std::string rewrite_with;

void take_then_rewrite(Lines& lines, std::string_view line) {
    take_line(lines, line);
    if (!rewrite_with.empty()) write_file(rewritten_log, std::exchange(rewrite_with, {}));
}

}  // namespace

TEST(QuotaLogFollower, AFirstReadingLooksAtTheLastBytesOnlyAndLaterOnesReadOn) {
    QuotaHome home;
    const fs::path log = home.path() / "log.jsonl";
    ai_quota::LogFollower<Lines> follower(4, take_line, two_lines, 150, 250);

    // 150 bytes before the end cut line d: e alone is not enough, so the reading looks at the
    // last 250 bytes instead, which cut line c: a, b and c are left out.
    write_file(log, lines_of({"a", "b", "c", "d", "e"}));
    EXPECT_EQ(names(follower.get(log)), (Lines{"d", "e"}));
    // Where the last 150 bytes tell enough, they are all a first reading looks at.
    ai_quota::LogFollower<Lines> settled(
        4, take_line, [](const Lines&) { return true; }, 150, 250);
    EXPECT_EQ(names(settled.get(log)), (Lines{"e"}));
    // Grown by less than the window: read on, what was found kept (a reading afresh would
    // find f and g only).
    append_file(log, lines_of({"f", "g"}));
    EXPECT_EQ(names(follower.get(log)), (Lines{"d", "e", "f", "g"}));
    EXPECT_EQ(names(follower.get(log)), (Lines{"d", "e", "f", "g"}));
    // Grown by more than the window: its last bytes, what was found before kept.
    append_file(log, lines_of({"h", "i", "j", "k"}));
    EXPECT_EQ(names(follower.get(log)), (Lines{"d", "e", "f", "g", "j", "k"}));
    // Gone: nothing; written again: read afresh.
    fs::remove(log);
    EXPECT_EQ(follower.get(log), Lines{});
    write_file(log, lines_of({"m"}));
    EXPECT_EQ(names(follower.get(log)), (Lines{"m"}));
}

// Readings of one log from several threads while it grows: each sees the log's lines in order,
// each once, and the last one all of them.
TEST(QuotaLogFollower, ReadingsFromSeveralThreadsShareOneLog) {
    QuotaHome home;
    const fs::path log = home.path() / "log.jsonl";
    ai_quota::LogFollower<Lines> follower(4, take_line, two_lines);
    write_file(log, "");
    auto in_order = [](const Lines& lines) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i] != std::to_string(i)) return false;
        return true;
    };
    std::atomic<bool> writing = true;
    std::atomic<int> out_of_order = 0;
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            while (writing)
                if (!in_order(follower.get(log))) ++out_of_order;
        });
    for (int i = 0; i < 2000; ++i) append_file(log, std::to_string(i) + "\n");
    writing = false;
    for (auto& reader : readers) reader.join();
    const Lines all = follower.get(log);
    EXPECT_EQ(all.size(), 2000u);
    EXPECT_TRUE(in_order(all));
    EXPECT_EQ(out_of_order, 0);
}

// A log written anew in place, longer, while it was read or between two readings: its lines begin
// and end as those read before did, and where the reading stopped a line of the new log ends too.
// What was read of the old log is gone with it: each reading after gives the new log's lines.
TEST(QuotaLogFollower, ALogWrittenAnewIsReadAfresh) {
    const std::string written = alike_lines({"w", "x", "y", "z"});
    for (const bool under_reading : {true, false}) {
        const char* name = under_reading ? "while it was read" : "between two readings";
        QuotaHome home;
        rewritten_log = home.path() / "log.jsonl";
        ai_quota::LogFollower<Lines> follower(4, take_then_rewrite, two_lines, 1 << 20, 1 << 20);
        write_file(rewritten_log, alike_lines({"a", "b"}));
        rewrite_with = under_reading ? written : std::string();
        if (under_reading) {
            EXPECT_EQ(alike_names(follower.get(rewritten_log)), (Lines{"w", "x", "y", "z"})) << name;
        } else {
            EXPECT_EQ(alike_names(follower.get(rewritten_log)), (Lines{"a", "b"})) << name;
            write_file(rewritten_log, written);
        }
        EXPECT_EQ(alike_names(follower.get(rewritten_log)), (Lines{"w", "x", "y", "z"})) << name;
    }
}
