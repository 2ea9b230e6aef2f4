// Reading other tools' JSON: repeated keys, members dropped unread, narrow records.
#include <gtest/gtest.h>

#include "ai_quota/tool_json.hpp"

using namespace mizzlet::ai_quota;
using nlohmann::json;

namespace {

struct Pair {
    std::optional<std::string> name;
    std::vector<std::uint32_t> counts;
};

}  // namespace

namespace mizzlet::ai_quota::narrow {
template <>
struct Schema<Pair> {
    static constexpr std::array fields{
        field<Optional<Text>, &Pair::name>("name", "display_name"),
        field<List<Whole<std::uint32_t>>, &Pair::counts>("counts"),
    };
};
}  // namespace mizzlet::ai_quota::narrow

TEST(QuotaToolJson, RepeatedKeysAndBadTextRefuseUnlessTheFileSaysOtherwise) {
    struct Case {
        const char* text;
        RepeatedKeys repeated;
        const char* expected;  // compact JSON, or nullptr for refused
    } cases[] = {
        {R"({"a":1,"a":2})", RepeatedKeys::Refuse, nullptr},
        {R"({"a":1,"a":2})", RepeatedKeys::LaterWinsAtTop, R"({"a":2})"},
        {R"({"a":{"b":1,"b":2}})", RepeatedKeys::LaterWinsAtTop, nullptr},
        {R"([{"b":1,"b":2}])", RepeatedKeys::LaterWinsAtTop, nullptr},
        {R"({"a":{"b":1,"b":2}})", RepeatedKeys::LaterWins, R"({"a":{"b":2}})"},
        {R"({"a":{"b":1},"c":{"b":2}})", RepeatedKeys::Refuse, R"({"a":{"b":1},"c":{"b":2}})"},
        {R"({"a":1} x)", RepeatedKeys::Refuse, nullptr},
        {"{\"a\":\"\xff\"}", RepeatedKeys::Refuse, nullptr},
        {"", RepeatedKeys::Refuse, nullptr},
        {" [1 , 2] ", RepeatedKeys::Refuse, "[1,2]"},
    };
    for (const auto& c : cases) {
        auto value = parse_tool_json(c.text, {c.repeated, {}});
        if (c.expected == nullptr) {
            EXPECT_FALSE(value.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_EQ(value->dump(), c.expected) << c.text;
    }
    std::string deep(600, '[');
    deep += std::string(600, ']');
    EXPECT_FALSE(parse_tool_json(deep).has_value());
}

TEST(QuotaToolJson, DroppedMembersNeverReachTheDocumentYetStillCount) {
    std::vector<std::pair<std::size_t, std::string>> asked;
    ToolJsonOptions options;
    options.keep = [&](std::size_t depth, std::string_view name) {
        asked.emplace_back(depth, std::string(name));
        return name != "secret";
    };
    auto value = parse_tool_json(
        R"({"secret":{"inner":"s3cr3t"},"tokens":{"secret":"x","id":"1"},"list":[{"secret":2}]})", options);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->dump(), R"({"list":[{}],"tokens":{"id":"1"}})");
    EXPECT_EQ(value->dump().find("s3cr3t"), std::string::npos);
    EXPECT_EQ(asked.front(), (std::pair<std::size_t, std::string>{1, "secret"}));
    EXPECT_NE(std::find(asked.begin(), asked.end(), std::pair<std::size_t, std::string>{2, "id"}), asked.end());
    EXPECT_NE(std::find(asked.begin(), asked.end(), std::pair<std::size_t, std::string>{3, "secret"}), asked.end());
    // A fault inside a dropped member still refuses the text.
    EXPECT_FALSE(parse_tool_json(R"({"secret":{"a":1,"a":2}})", options).has_value());
    EXPECT_FALSE(parse_tool_json(R"({"secret":[1,}})", options).has_value());
}

TEST(QuotaToolJson, NarrowRecords) {
    struct Case {
        const char* text;
        bool read;
        std::optional<std::string> name;
        std::vector<std::uint32_t> counts;
    } cases[] = {
        {R"({"name":"a","counts":[1,2],"other":{"deep":[null]}})", true, "a", {1, 2}},
        {R"({"display_name":"b"})", true, "b", {}},
        {R"({"name":"a","display_name":"b"})", false, {}, {}},
        {R"({"name":null})", true, std::nullopt, {}},
        {R"({"name":5})", false, {}, {}},
        {R"({"counts":null})", false, {}, {}},
        {R"({"counts":[-1]})", false, {}, {}},
        {R"({"counts":[1.5]})", false, {}, {}},
        {R"({"counts":[1e3]})", false, {}, {}},
        {R"({"counts":[4294967296]})", false, {}, {}},
        {R"({"counts":[4294967295]})", true, std::nullopt, {4294967295u}},
        {R"(["c",[3]])", true, "c", {3}},
        {R"(["c"])", true, "c", {}},
        {R"(["c",[3],1])", false, {}, {}},
        {R"("c")", false, {}, {}},
    };
    for (const auto& c : cases) {
        auto value = parse_tool_json(c.text);
        ASSERT_TRUE(value.has_value()) << c.text;
        auto record = narrow::read<Pair>(*value);
        ASSERT_EQ(record.has_value(), c.read) << c.text;
        if (!record) continue;
        EXPECT_EQ(record->name, c.name) << c.text;
        EXPECT_EQ(record->counts, c.counts) << c.text;
    }
}
