#include "common/json.hpp"

#include <gtest/gtest.h>

using mizzlet::common::dump_compact;
using mizzlet::common::parse_json_strict;
using mizzlet::common::parse_json_strict_ordered;

TEST(StrictJson, ReadsValuesOfEveryKind) {
    auto v = parse_json_strict(R"( {"a":[1,-2,3.5,1e3,true,false,null],"b":"x\u00e9\ud83d\ude00\n","c":{}} )");
    ASSERT_TRUE(v) << v.error().describe();
    EXPECT_EQ((*v)["a"][0].get<int>(), 1);
    EXPECT_EQ((*v)["a"][1].get<int>(), -2);
    EXPECT_DOUBLE_EQ((*v)["a"][2].get<double>(), 3.5);
    EXPECT_DOUBLE_EQ((*v)["a"][3].get<double>(), 1000.0);
    EXPECT_EQ((*v)["b"].get<std::string>(), "x\xc3\xa9\xf0\x9f\x98\x80\n");
    EXPECT_TRUE((*v)["c"].is_object());
    // Integers too large for 64 bits are kept as floating-point numbers.
    EXPECT_TRUE(parse_json_strict("123456789012345678901234567890")->is_number_float());
    EXPECT_EQ(parse_json_strict("18446744073709551615")->get<std::uint64_t>(), 18446744073709551615ULL);
}

TEST(StrictJson, RefusesFaultsAndSaysWhere) {
    struct Case {
        const char* text;
        const char* message;
        std::size_t line, column;
    } cases[] = {
        {"{\"a\":1,\n \"a\":2}", "duplicate key \"a\"", 2, 2},
        {"{\"x\":{\"k\":1,\"k\":1}}", "duplicate key \"k\"", 1, 13},
        {"", "unexpected end of input", 1, 1},
        {"{", "unexpected end of input inside an object", 1, 2},
        {"[1,]", "unexpected character ']'", 1, 4},
        {"[1] x", "unexpected characters after the JSON value", 1, 5},
        {"01", "leading zero in a number", 1, 2},
        {"\"a\tb\"", "control character in a string", 1, 3},
        {"\"\\ud800\"", "lone surrogate in \\u escape", 1, 8},
        {"\"\xff\"", "invalid UTF-8 in a string", 1, 2},
        {"1e999", "number out of range", 1, 1},
        {"nul", "invalid literal", 1, 1},
        {"{1:2}", "expected a member name", 1, 2},
    };
    for (const auto& c : cases) {
        auto v = parse_json_strict(c.text);
        ASSERT_FALSE(v) << c.text;
        EXPECT_EQ(v.error().message, c.message) << c.text;
        EXPECT_EQ(v.error().line, c.line) << c.text;
        EXPECT_EQ(v.error().column, c.column) << c.text;
    }
    EXPECT_EQ(parse_json_strict("{\"a\":1,\"a\":2}").error().describe(), "duplicate key \"a\" at line 1 column 8");
}

TEST(StrictJson, DeepNestingIsRefusedNotACrash) {
    std::string deep(100000, '[');
    auto v = parse_json_strict(deep);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message, "nesting too deep");
    EXPECT_TRUE(parse_json_strict(std::string(500, '[') + std::string(500, ']')));
}

TEST(StrictJson, OrderedReadingKeepsMemberOrder) {
    auto v = parse_json_strict_ordered(R"({"z":1,"a":2,"m":3})");
    ASSERT_TRUE(v);
    EXPECT_EQ(dump_compact(*v), R"({"z":1,"a":2,"m":3})");
}

TEST(StrictJson, CompactWritingSortsKeysAndKeepsUtf8) {
    nlohmann::json v = {{"b", "\xe5\xa5\xbd\n"}, {"a", nlohmann::json::array({1, nullptr})}};
    EXPECT_EQ(dump_compact(v), "{\"a\":[1,null],\"b\":\"\xe5\xa5\xbd\\n\"}");
    // Invalid UTF-8 never throws out of the writer.
    EXPECT_NO_THROW(dump_compact(nlohmann::json(std::string("\xff"))));
}
