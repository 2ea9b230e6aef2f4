#include "ai_monitor/status_override.hpp"

#include <gtest/gtest.h>

#include "ai_monitor/support.hpp"
#include "support/blocking.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_monitor;
using ai_monitor_test::write_file_at;

namespace {

constexpr std::uint64_t M = 1'700'000'000'000;  // the file's modification time

class OverrideFile : public ::testing::Test {
protected:
    test_support::TempDir home;
    OverrideCache cache;
    std::map<std::string, std::uint64_t> dismissals;

    std::filesystem::path primary() const { return home / ".config/mizzlet/ai-status.json"; }

    // The reader's own statuses, then the file merged in at `now`.
    StatusList scan(std::uint64_t now) {
        StatusList list = build_ai_tool_table();
        list[3].detail = "reader detail";  // claude
        apply_status_overrides(list, home.path(), now, cache, dismissals);
        return list;
    }
    static const AiToolStatus* find(const StatusList& list, std::string_view id) {
        for (const auto& s : list)
            if (s.id == id) return &s;
        return nullptr;
    }
};

}  // namespace

TEST_F(OverrideFile, AttentionExpiresWithoutTheFileChanging) {
    write_file_at(primary(), R"([{"id":"codex","state":"attention","detail":"需要确认"}])", M);
    auto list = scan(M + 10'000);
    EXPECT_EQ(find(list, "codex")->state, "attention");
    EXPECT_EQ(find(list, "codex")->detail, "需要确认");
    EXPECT_EQ(find(list, "codex")->updated_at, M);
    EXPECT_TRUE(find(list, "codex")->installed);

    EXPECT_EQ(find(scan(M + 35'000), "codex")->state, "attention");
    EXPECT_EQ(find(scan(M + 40'000), "codex")->state, "idle");
}

TEST_F(OverrideFile, DismissedAttentionIsIgnored) {
    write_file_at(primary(), R"([{"id":"codex","state":"attention"}])", M);
    dismissals["codex"] = M - 1;
    EXPECT_EQ(find(scan(M + 1'000), "codex")->state, "attention");
    dismissals["codex"] = M;
    EXPECT_EQ(find(scan(M + 1'000), "codex")->state, "idle");
}

TEST_F(OverrideFile, WorkingExpiresAfterNinetySecondsOtherStatesNever) {
    write_file_at(primary(), R"([{"id":"trae","state":"working"},{"id":"devin","state":"busy"}])", M);
    auto fresh = scan(M + 90'000);
    EXPECT_EQ(find(fresh, "trae")->state, "working");
    EXPECT_EQ(find(fresh, "devin")->state, "busy");
    auto late = scan(M + 90'001);
    EXPECT_EQ(find(late, "trae")->state, "idle");
    EXPECT_EQ(find(late, "devin")->state, "busy");
}

TEST_F(OverrideFile, NewIdsAreAddedOnlyWhenWorkingOrAttention) {
    write_file_at(primary(),
                  R"([
        {"id":"quiet","state":"idle"},
        {"id":"agent-x","state":"working","name":null,"detail":"<b>Fix</b> the **build**"},
        ["agent-y", "Agent Y", "attention"],
        {"id":"agent-x","state":"attention","detail":"second","updated_at":)" +
                      std::to_string(M + 500) + "}]",
                  M);
    auto list = scan(M + 1'000);
    ASSERT_EQ(list.size(), 12u);
    EXPECT_EQ(find(list, "quiet"), nullptr);
    const auto* x = find(list, "agent-x");
    EXPECT_EQ(x->name, "agent-x");
    // The second entry updates what the first appended.
    EXPECT_EQ(x->state, "attention");
    EXPECT_EQ(x->detail, "second");
    EXPECT_EQ(x->updated_at, M + 500);
    EXPECT_TRUE(x->installed);
    EXPECT_EQ(list[10].id, "agent-x");
    EXPECT_EQ(list[11].name, "Agent Y");
}

TEST_F(OverrideFile, OverrideKeepsNameAndTheReadersDetailWhenItsOwnIsEmpty) {
    std::string long_detail(100, 'a');
    write_file_at(primary(),
                  R"([{"id":"claude","state":"idle","name":"Other"},{"id":"codex","state":"done","detail":")" +
                      long_detail + R"("}])",
                  M);
    auto list = scan(M + 1'000);
    EXPECT_EQ(list[3].state, "idle");
    EXPECT_EQ(list[3].name, "Claude Code");
    EXPECT_EQ(list[3].detail, "reader detail");
    EXPECT_TRUE(list[3].installed);
    EXPECT_EQ(list[4].state, "done");
    EXPECT_EQ(list[4].detail, std::string(55, 'a') + "…");
}

TEST_F(OverrideFile, InvalidVersionLeavesTheLastValidEntriesApplying) {
    write_file_at(primary(), R"([{"id":"codex","state":"working"}])", M);
    EXPECT_EQ(find(scan(M + 1'000), "codex")->state, "working");
    write_file_at(primary(), R"({"id":"codex","state":"attention"})", M + 2'000);
    auto list = scan(M + 3'000);
    EXPECT_EQ(find(list, "codex")->state, "working");
    // Entry times without "updated_at" follow the file now on disk.
    EXPECT_EQ(find(list, "codex")->updated_at, M + 2'000);
}

TEST_F(OverrideFile, ReportFromTheFutureCountsAsWrittenWhenRead) {
    write_file_at(primary(),
                  R"([{"id":"codex","state":"attention","updated_at":)" + std::to_string(M + 3'600'000) + "}]", M);
    auto first = scan(M + 1'000);
    EXPECT_EQ(find(first, "codex")->state, "attention");
    EXPECT_EQ(find(first, "codex")->updated_at, M + 1'000);
    // It can be dismissed, and it expires like any other report.
    dismissals["codex"] = M + 2'000;
    EXPECT_EQ(find(scan(M + 3'000), "codex")->state, "idle");
    dismissals.clear();
    EXPECT_EQ(find(scan(M + 36'000), "codex")->state, "attention");
    EXPECT_EQ(find(scan(M + 36'001), "codex")->state, "idle");
}

TEST_F(OverrideFile, SecondLocationAndMissingFile) {
    EXPECT_EQ(scan(M).size(), 10u);
    EXPECT_TRUE(cache.entries.empty());
    write_file_at(home / ".config/tovrin/ai-status.json", R"([{"id":"orca","state":"working"}])", M);
    EXPECT_EQ(find(scan(M + 1'000), "orca")->state, "working");
    write_file_at(primary(), R"([{"id":"devin","state":"working"}])", M);
    auto list = scan(M + 1'000);
    EXPECT_EQ(find(list, "devin")->state, "working");
    EXPECT_EQ(find(list, "orca")->state, "idle");
    // Without a file nothing is merged, though the entries stay cached.
    std::filesystem::remove(primary());
    std::filesystem::remove(home / ".config/tovrin/ai-status.json");
    EXPECT_EQ(find(scan(M + 1'000), "devin")->state, "idle");
    EXPECT_EQ(cache.entries.size(), 1u);
}

TEST_F(OverrideFile, APipeInPlaceOfTheFileDoesNotHoldTheScan) {
    test_support::make_fifo(primary());  // nobody writes to it: a plain open waits for good
    auto list =
        test_support::finishes_in_time([&] { return scan(M); }, [&] { test_support::visit_fifo_as_writer(primary()); });
    ASSERT_TRUE(list.has_value()) << "the scan waited for a writer";
    EXPECT_EQ(find(*list, "claude")->detail, "reader detail");
    EXPECT_TRUE(cache.entries.empty());
}

TEST(OverrideParse, WholeFileIsRefusedForOneBadEntry) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {R"([])", true},
        {R"([{"id":"a","state":"working","extra":[1,2]}])", true},
        {R"([["a",null,"working"],["a","A","working","d",5]])", true},
        {R"([{"id":"a","state":"working","name":null,"detail":"x","updated_at":0}])", true},
        {R"({"id":"a","state":"working"})", false},
        {R"([{"id":"a","id":"b","state":"working"}])", false},
        {R"([{"state":"working"}])", false},
        {R"([{"id":"a"}])", false},
        {R"([{"id":1,"state":"working"}])", false},
        {R"([{"id":"a","state":"working","detail":null}])", false},
        {R"([{"id":"a","state":"working","updated_at":-1}])", false},
        {R"([{"id":"a","state":"working","updated_at":1.5}])", false},
        {R"([["a",null]])", false},
        {R"([["a",null,"working","d",5,6]])", false},
        {R"([["a",null,"working",null]])", false},
        {R"(["a"])", false},
        {"[{\"id\":\"a\xff\",\"state\":\"working\"}]", false},
        {R"([{"id":"a","state":"working"})", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_override_file(c.text).has_value(), c.valid) << c.text;
}
