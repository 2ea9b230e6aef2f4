#include "ai_monitor/usage/log_helpers.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "ai_monitor/readers/file_probe.hpp"
#include "ai_monitor/support.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_monitor;
using ai_monitor_test::write_file;
using ai_monitor_test::write_file_at;
namespace fs = std::filesystem;

TEST(LogHelpers, ParseIso8601) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> expected;
    };
    const Case cases[] = {
        {"2024-01-01T00:00:00Z", 1704067200000},
        {"2024-01-01 08:00:00+08:00", 1704067200000},
        {"2024-01-01T08:00:00+0800", 1704067200000},
        {"  2024-01-01T00:00:00Z\n", 1704067200000},
        {"2024-01-01T00:00:00.123456Z", 1704067200123},
        {"2024-01-01T00:00:00", 1704067200000},
        {"2024-01-01T00:00:00.", 1704067200000},
        {"2024-01-01T00:00:00.5+01:00", 1704063600500},
        {"2024-01-01T00:00:00+5", 1704067200000},
        {"2024-01-01T00:00:00+08", 1704038400000},
        {"2024-01-01T00:00:00-01:30", 1704072600000},
        {"2024-01-01T00:00:00abc", 1704067200000},
        {"2024-01-01T00x00y00Z", 1704067200000},
        {"2016-12-31T23:59:60Z", 1483228800000},
        {"2024-02-31T00:00:00Z", 1709337600000},  // rolls into 2024-03-02
        {"+024-01-01T00:00:00Z", std::nullopt},   // year 24 lies before 1970
        {"2024-01-01T00:00:00+08:", std::nullopt},
        {"2024-01-01T00:00:00+ab:00", std::nullopt},
        {"2024-01-01T00:00:00+0x00", std::nullopt},
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"2024-01-01T24:00:00Z", std::nullopt},
        {"2024-00-01T00:00:00Z", std::nullopt},
        {"1969-12-31T23:59:59Z", std::nullopt},
        {"2024-01-01", std::nullopt},
        {"2024/01/01T00:00:00Z", std::nullopt},
        {"2024-01-01X00:00:00Z", std::nullopt},
        {"2024-+1-01T00:00:00Z", 1704067200000},  // a sign is allowed in every field
        {"2024-1a-01T00:00:00Z", std::nullopt},
        {"2024-01-01T00:00:00+9999999999999999999:00", std::nullopt},  // beyond 64 bits
        {"2024-01-01T00:00:00-9223372036854775807:00", std::nullopt},  // too far to compute
        {"2024-01-01T00:00:00+0é", std::nullopt},                      // the cut falls inside a character
    };
    for (const auto& c : cases) EXPECT_EQ(parse_iso8601_ms(c.text), c.expected) << c.text;
}

TEST(LogHelpers, RecentJsonlFiles) {
    test_support::TempDir dir;
    const std::uint64_t since = 1'700'000'000'000;
    write_file_at(dir / "a.jsonl", "{}", since);
    write_file_at(dir / "old.jsonl", "{}", since - 1);
    write_file_at(dir / "CAPS.JSONL", "{}", since + 5);
    write_file_at(dir / "note.txt", "", since + 5);
    write_file_at(dir / "s1" / "b.jsonl", "{}", since + 1);
    write_file_at(dir / "s1" / "s2" / "deep.jsonl", "{}", since + 1);
    fs::create_symlink(dir / "missing-target", dir / "dangling.jsonl");

    auto names = [](std::vector<fs::path> paths) {
        std::vector<std::string> out;
        for (auto& p : paths) out.push_back(p.filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(names(recent_jsonl_files(dir.path(), 2, since)), (std::vector<std::string>{"a.jsonl", "b.jsonl"}));
    EXPECT_EQ(names(recent_jsonl_files(dir.path(), 3, since)),
              (std::vector<std::string>{"a.jsonl", "b.jsonl", "deep.jsonl"}));
    // A time that cannot be read counts as 0.
    EXPECT_EQ(names(recent_jsonl_files(dir.path(), 1, 0)),
              (std::vector<std::string>{"a.jsonl", "dangling.jsonl", "old.jsonl"}));
    EXPECT_TRUE(recent_jsonl_files(dir.path(), 0, 0).empty());
    EXPECT_TRUE(recent_jsonl_files(dir / "a.jsonl", 3, 0).empty());
    EXPECT_TRUE(recent_jsonl_files(dir / "nowhere", 3, 0).empty());
}

TEST(LogHelpers, NewestJsonlFile) {
    test_support::TempDir dir;
    write_file_at(dir / "top.jsonl", "1", 1000);
    write_file_at(dir / "a" / "b" / "x.jsonl", "12345", 2000);
    write_file_at(dir / "a" / "b" / "c" / "x.jsonl", "1", 9000);
    test_support::TempDir outside;
    write_file_at(outside / "far.jsonl", "1", 8000);
    fs::create_directory_symlink(outside.path(), dir / "link");
    fs::create_symlink(outside / "far.jsonl", dir / "a" / "linked.jsonl");

    auto found = newest_jsonl_file(dir.path(), 2);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, dir / "a" / "b" / "x.jsonl");
    EXPECT_EQ(found->modified_ms, 2000u);
    EXPECT_EQ(found->size, 5u);

    auto deeper = newest_jsonl_file(dir.path(), 3);
    ASSERT_TRUE(deeper);
    EXPECT_EQ(deeper->path, dir / "a" / "b" / "c" / "x.jsonl");

    EXPECT_EQ(newest_jsonl_file(dir.path(), 0)->path, dir / "top.jsonl");
    EXPECT_FALSE(newest_jsonl_file(dir / "nowhere", 3));
}

TEST(LogHelpers, ReadFileTail) {
    test_support::TempDir dir;
    write_file(dir / "log", "first line\nsecond 豆\n");
    EXPECT_EQ(read_file_tail(dir / "log", 1000), "first line\nsecond 豆\n");
    EXPECT_EQ(read_file_tail(dir / "log", 3), "\xEF\xBF\xBD\xEF\xBF\xBD\n");  // the cut character is replaced
    EXPECT_EQ(read_file_tail(dir / "log", 0), "");
    EXPECT_FALSE(read_file_tail(dir / "missing", 10));
}

TEST(LogHelpers, LogLinesSkipOnlyTheBadLine) {
    test_support::TempDir dir;
    std::string big(300, 'x');
    write_file(dir / "log.jsonl", "one\r\ntwo \xff bad\n" + big + "\nthree");
    std::vector<std::pair<std::size_t, std::string>> seen;
    bool opened = for_each_log_line(
        dir / "log.jsonl",
        [&](std::size_t index, std::string_view line) {
            seen.emplace_back(index, std::string(line));
            return true;
        },
        200);
    EXPECT_TRUE(opened);
    // Line 1 is not UTF-8 and line 2 is past the bound: both skipped, the rest still read.
    EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::string>>{{0, "one"}, {3, "three"}}));

    std::size_t calls = 0;
    for_each_log_line(dir / "log.jsonl", [&](std::size_t, std::string_view) { return ++calls < 1; });
    EXPECT_EQ(calls, 1u);
    EXPECT_FALSE(for_each_log_line(dir / "missing", [](std::size_t, std::string_view) { return true; }));
}

TEST(LogHelpers, AHugeLogIsReadFromItsLastPartOnly) {
    test_support::TempDir dir;
    const auto log = dir / "rollout.jsonl";
    // Four gigabytes, sparse: old lines at the start, a gap, then the day's lines at the end.
    write_file(log, "old one\nold two\n");
    std::filesystem::resize_file(log, std::uint64_t(4) << 30);
    {
        std::FILE* f = std::fopen(log.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fputs("\nfirst whole line\ntoday one\ntoday two", f);
        std::fclose(f);
    }
    std::vector<std::string> seen;
    EXPECT_TRUE(for_each_raw_log_line(log, [&](std::size_t, std::string_view line) {
        seen.emplace_back(line);
        return true;
    }));
    // The line the seek lands in is passed over (here the gap's zeros, a line of their own).
    EXPECT_EQ(seen, (std::vector<std::string>{"first whole line", "today one", "today two"}));
}

// A log read in steps, each going on from where the one before stopped: the lines seen in all
// are the log's lines once each, whatever happens to the log between the steps.
TEST(LogHelpers, ALogIsReadOnFromWhereTheLastReadingStopped) {
    test_support::TempDir dir;
    const auto log = dir / "rollout.jsonl";
    struct Step {
        const char* name;
        std::string write;  // appended, or the whole log when `anew`
        bool anew;
        std::uint64_t budget;
        std::vector<std::string> lines;  // read in this step, an unfinished last one marked "~"
        bool short_of_end;
        bool holds_after;  // whether the next step may go on from here
    };
    const std::string long_line = std::string(300'000, 'x') + "\n";  // longer than a read buffer
    const Step steps[] = {
        {"a first reading within the budget", "one\ntwo\n", true, 100, {"one", "two"}, false, true},
        {"an unfinished last line is read but not gone past", "thr", false, 100, {"thr~"}, false, true},
        {"it is read again once it ends; the budget stops at a line's end",
         "ee\nfour\nfive\n",
         false,
         4,
         {"three"},
         true,
         true},
        {"the rest after the budget ran out", "", false, 100, {"four", "five"}, false, true},
        {"a line too long to keep is passed over, across readings", long_line + "six\n", false, 30, {}, true, true},
        {"its end", "", false, 100, {}, true, true},
        {"the line after it", "", false, 100, {"six"}, false, true},
        {"a log written anew, longer than before, is not read on",
         "ONE\nTWO\n" + long_line + "SIX\nseven\n",
         true,
         100,
         {},
         false,
         false},
    };
    LogPosition at;
    for (const auto& step : steps) {
        if (step.anew) {
            write_file(log, step.write);
        } else {
            std::FILE* f = std::fopen(log.c_str(), "ab");
            ASSERT_NE(f, nullptr);
            std::fputs(step.write.c_str(), f);
            std::fclose(f);
        }
        EXPECT_EQ(log_position_holds(log, at), step.holds_after || at.offset == 0) << step.name;
        if (!step.holds_after) continue;
        std::vector<std::string> seen;
        bool short_of_end = false;
        EXPECT_TRUE(read_log_lines_from(
            log, at, step.budget,
            [&](std::size_t, std::string_view line, bool whole) {
                seen.push_back(std::string(line) + (whole ? "" : "~"));
            },
            short_of_end, 16));
        EXPECT_EQ(seen, step.lines) << step.name;
        EXPECT_EQ(short_of_end, step.short_of_end) << step.name;
    }
    EXPECT_EQ(at.next_index, 7u);  // one, two, three, four, five, the long line, six
}

TEST(LogHelpers, TokenCountsTakeOnlyNonNegativeIntegers) {
    auto usage = nlohmann::json::parse(R"({"a": 12, "b": -3, "c": 1.5, "d": "7", "e": null})");
    EXPECT_EQ(token_count(usage, "a"), 12u);
    for (const char* key : {"b", "c", "d", "e", "missing"}) EXPECT_EQ(token_count(usage, key), 0u) << key;
    EXPECT_EQ(token_count(nlohmann::json::array(), "a"), 0u);
    EXPECT_EQ(saturating_add(std::numeric_limits<std::uint64_t>::max() - 1, 5),
              std::numeric_limits<std::uint64_t>::max());
}

TEST(FileProbe, StampsOfSeveralFiles) {
    test_support::TempDir dir;
    write_file_at(dir / "a", "abc", 5000);
    write_file_at(dir / "b", "hello", 7000);
    std::vector<fs::path> none{dir / "x", dir / "y"};
    EXPECT_FALSE(files_stamp(none));
    EXPECT_FALSE(any_path_exists(none));
    EXPECT_FALSE(any_path_exists({}));
    std::vector<fs::path> two{dir / "a", dir / "x", dir / "b"};
    auto stamp = files_stamp(two);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(*stamp, (FileStamp{7000, 8}));
    EXPECT_TRUE(any_path_exists(two));
    write_file_at(dir / "pre1970", "", 0);
    ::utimensat(AT_FDCWD, (dir / "pre1970").c_str(),
                std::array<timespec, 2>{timespec{-100, 0}, timespec{-100, 0}}.data(), 0);
    EXPECT_EQ(file_stamp(dir / "pre1970")->modified_ms, 0u);
}
