#include "ai_monitor/tool_status.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "common/json.hpp"

using namespace mizzlet::ai_monitor;

TEST(ToolStatus, FreshTableIsTenIdleToolsWithoutThroughput) {
    auto list = build_ai_tool_table();
    ASSERT_EQ(list.size(), 10u);
    std::string text = statuses_to_json(list);
    EXPECT_TRUE(text.starts_with(
        R"([{"id":"orca","name":"Orca","state":"idle","detail":"","updated_at":0,"installed":false},)"))
        << text;
    EXPECT_EQ(text.find("throughput"), std::string::npos);
    EXPECT_EQ(text.find(' '), text.find("Claude Code") + 6) << "no white space between tokens";
    // Names outside ASCII are written as they are.
    EXPECT_NE(text.find(R"("id":"doubao_work","name":"豆包工作")"), std::string::npos);
    EXPECT_NE(text.find(R"("name":"豆包")"), std::string::npos);
}

TEST(ToolStatus, ThroughputIsWrittenLastAndNonFiniteSpeedIsNull) {
    struct Case {
        double tps;
        const char* written;
    };
    const Case cases[] = {
        {12.5, "12.5"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const auto& c : cases) {
        AiToolStatus s = new_ai_tool_status("codex", "Codex");
        s.state = "working";
        s.detail = "修 \"bug\"";
        s.updated_at = 1704067200000;
        s.installed = true;
        s.throughput = AiToolThroughput{c.tps, 300, 2, 1704067199000, true};
        std::string expected =
            std::string(R"([{"id":"codex","name":"Codex","state":"working","detail":"修 \"bug\"",)") +
            R"("updated_at":1704067200000,"installed":true,"throughput":{"output_tps":)" + c.written +
            R"(,"recent_output":300,"recent_turns":2,"last_turn_ms":1704067199000,"supported":true}}])";
        EXPECT_EQ(statuses_to_json(std::vector{s}), expected);
    }
}

TEST(ToolStatus, EqualityAndVisibleEquality) {
    auto a = build_ai_tool_table();
    auto b = a;
    EXPECT_EQ(a, b);
    b[3].updated_at = 5;
    EXPECT_NE(a, b);
    EXPECT_TRUE(visibly_equal(a[3], b[3]));
    b[3].throughput = AiToolThroughput{1.0, 1, 1, 1, true};
    EXPECT_TRUE(visibly_equal(a[3], b[3]));
    b[3].detail = "x";
    EXPECT_FALSE(visibly_equal(a[3], b[3]));

    // A NaN speed never equals itself, so such a record is never "unchanged".
    auto c = a[0];
    c.throughput = AiToolThroughput{std::nan(""), 0, 0, 0, true};
    EXPECT_NE(c, c);
}

TEST(ToolStatus, ValueConversionRefusesTextThatIsNotUtf8) {
    auto s = new_ai_tool_status("claude", "Claude Code");
    auto value = status_to_json_value(s);
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)["id"], "claude");
    EXPECT_FALSE(value->contains("throughput"));

    s.detail = "bad \xff byte";
    EXPECT_FALSE(status_to_json_value(s));
    // The text form and the event value repair it instead.
    auto array = statuses_to_json_array(std::vector{s});
    EXPECT_EQ(array[0]["detail"], "bad \xEF\xBF\xBD byte");
}
