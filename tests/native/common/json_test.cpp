#include "common/json.hpp"

#include <clocale>
#include <cmath>
#include <span>

#include <gtest/gtest.h>

#include "support/scoped_locale.hpp"

using mizzlet::common::dump_compact;
using mizzlet::common::parse_json_strict;
using mizzlet::common::parse_json_strict_ordered;
using mizzlet::test_support::kCommaLocale;
using mizzlet::test_support::ScopedLocale;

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

// What a member was written as: a number beyond 64 bits keeps its digits, a nested object's
// members are not the top level's, and an escaped name is the name it stands for.
TEST(StrictJson, TopLevelMembersAsWritten) {
    mizzlet::common::JsonMemberTexts members;
    auto v =
        parse_json_strict(R"( { "id" : 99999999999999999999999 ,"\u0062":{"id":1.50},"c": [ 1, "x" ] } )", members);
    ASSERT_TRUE(v) << v.error().describe();
    EXPECT_EQ(members, (mizzlet::common::JsonMemberTexts{
                           {"id", "99999999999999999999999"}, {"b", R"({"id":1.50})"}, {"c", R"([ 1, "x" ])"}}));
    members.clear();
    ASSERT_TRUE(parse_json_strict("[1]", members));
    EXPECT_TRUE(members.empty());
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

namespace {

struct Written {
    const char* text;
    const char* written;  // as the compact writer gives it back
};

// Reads each text, into both kinds of value, and writes it back.
void expect_written(std::span<const Written> cases) {
    for (const auto& c : cases) {
        auto v = parse_json_strict(c.text);
        ASSERT_TRUE(v) << c.text << ": " << v.error().describe();
        EXPECT_EQ(dump_compact(*v), c.written) << c.text;
        auto ordered = parse_json_strict_ordered(c.text);
        ASSERT_TRUE(ordered) << c.text;
        EXPECT_EQ(dump_compact(*ordered), c.written) << c.text;
    }
}

}  // namespace

TEST(StrictJson, NumbersAtTheEdgesOfTheirTypes) {
    const Written cases[] = {
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"-9223372036854775809", "-9.223372036854776e+18"},  // beyond 64 bits: floating point
        {"18446744073709551616", "1.8446744073709552e+19"},
        {"-0", "0"},
        {"1e-400", "0.0"},  // too small for a double: zero, as strtod gives it
        {"-1e-400", "-0.0"},
        {"0.001e-321", "0.0"},
        {"4e-320", "4e-320"},    // subnormal, kept
        {"0.01e310", "1e+308"},  // large exponent, fitting value
        {"1000e-310", "1e-307"},
        {"0.0e99999", "0.0"},
        {"1e-99999999999999999999", "0.0"},
    };
    expect_written(cases);
    EXPECT_TRUE(std::signbit(parse_json_strict("-1e-400")->get<double>()));
    for (const char* huge : {"1e309", "-1e309", "1000e306", "0.0001e313", "1e99999999999999999999"}) {
        auto v = parse_json_strict(huge);
        ASSERT_FALSE(v) << huge;
        EXPECT_EQ(v.error().message, "number out of range") << huge;
    }
}

// Desktop mode runs in the user's locale once GTK starts; a comma locale must not change how
// a number reads or is written back.
TEST(StrictJson, NumbersReadAndWriteTheSameInACommaLocale) {
    ScopedLocale comma(kCommaLocale);
    if (!comma.active()) GTEST_SKIP() << kCommaLocale << " is not installed";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    const Written cases[] = {
        {"42.5", "42.5"},
        {"{\"pct\":[42.5,-0.125,1.5e3,2.5E-3,7]}", "{\"pct\":[42.5,-0.125,1500.0,0.0025,7]}"},
        {"123456789012345678901234567890", "1.2345678901234568e+29"},
    };
    expect_written(cases);
    EXPECT_EQ(parse_json_strict("42.5")->get<double>(), 42.5);
    EXPECT_EQ(parse_json_strict("1e999").error().message, "number out of range");
}

TEST(StrictJson, ALongDuplicateKeyIsQuotedInPart) {
    const std::string key(500, 'k');
    auto v = parse_json_strict("{\"" + key + "\":1,\"" + key + "\":2}");
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message, "duplicate key \"" + std::string(64, 'k') + "…\"");
    EXPECT_EQ(v.error().column, key.size() + 7);
}
