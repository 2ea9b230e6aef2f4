// The log-line JSON reader against nlohmann's parser, which the rest of the program uses: the
// same lines accepted, the same values found.
#include "ai_monitor/usage/json_line.hpp"

#include <cstdio>
#include <optional>
#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using mizzlet::ai_monitor::JsonLine;
using nlohmann::json;

namespace {

bool nlohmann_accepts(std::string_view text) {
    return !json::parse(text.begin(), text.end(), nullptr, false).is_discarded();
}

// A number exactly, sign of a zero included; "-" for none.
std::string number_text(std::optional<double> number) {
    if (!number) return "-";
    char text[40];
    std::snprintf(text, sizeof text, "%a", *number);
    return text;
}

// What a reader would take from the line, both ways, as one comparable text.
std::string reading(const JsonLine& line) {
    std::string out;
    const auto root = line.root();
    out += line.is_object(root) ? "object" : "other";
    for (const char* key : {"type", "k", "ü", "a\"b", "n"}) {
        auto text = line.text(root, key);
        out += text ? "|" + std::string(*text) : "|-";
        out += "|" + std::to_string(line.count(root, key));
        out += "|" + number_text(line.number(root, key));
    }
    const auto inner = line.find(root, "o");
    out += line.is_object(inner) ? "|inner" : "|-";
    auto deep = line.text(line.find(inner, "p"), "q");
    out += deep ? "|" + std::string(*deep) : "|-";
    out += "|" + std::to_string(line.count(inner, "n"));
    return out;
}

std::string reading(const json& value) {
    std::string out;
    out += value.is_object() ? "object" : "other";
    auto text_of = [](const json& object, const char* key) -> std::string {
        if (!object.is_object()) return "-";
        auto it = object.find(key);
        return it != object.end() && it->is_string() ? it->get<std::string>() : "-";
    };
    auto count_of = [](const json& object, const char* key) -> std::uint64_t {
        if (!object.is_object()) return 0;
        auto it = object.find(key);
        return it != object.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
    };
    auto number_of = [](const json& object, const char* key) -> std::optional<double> {
        if (!object.is_object()) return std::nullopt;
        auto it = object.find(key);
        return it != object.end() && it->is_number() ? std::optional(it->get<double>()) : std::nullopt;
    };
    for (const char* key : {"type", "k", "ü", "a\"b", "n"}) {
        std::string text = text_of(value, key);
        out += text == "-" ? "|-" : "|" + text;
        out += "|" + std::to_string(count_of(value, key));
        out += "|" + number_text(number_of(value, key));
    }
    const json none;
    const json& inner = value.is_object() && value.contains("o") ? value["o"] : none;
    out += inner.is_object() ? "|inner" : "|-";
    const json& p = inner.is_object() && inner.contains("p") ? inner["p"] : none;
    std::string deep = text_of(p, "q");
    out += deep == "-" ? "|-" : "|" + deep;
    out += "|" + std::to_string(count_of(inner, "n"));
    return out;
}

void expect_same(std::string_view text) {
    JsonLine line;
    const bool ours = line.parse(text);
    ASSERT_EQ(ours, nlohmann_accepts(text)) << "line: " << text;
    if (ours) {
        EXPECT_EQ(reading(line), reading(json::parse(text.begin(), text.end()))) << "line: " << text;
    }
}

}  // namespace

TEST(JsonLine, AcceptsAndReadsExactlyWhatNlohmannDoes) {
    const char* lines[] = {
        R"({"type":"assistant","n":5})",
        R"({"type":"cost-state","n":0.25,"k":-12,"a\"b":1e2,"ü":18446744073709551616})",
        R"({"n":-0.0,"k":1e-400,"type":-1e-400,"ü":4.9e-324})",
        R"(  {"type" : "assistant" , "n" : 5 }  )",
        "\t{\"k\":\"v\"}\r\n",
        R"({})",
        R"([])",
        R"("text")",
        R"(12)",
        R"(null)",
        R"(true)",
        R"({"n":18446744073709551615})",  // the largest count
        R"({"n":18446744073709551616})",  // past 64 bits: a double, no count
        R"({"n":-0})",
        R"({"n":-5})",
        R"({"n":1.0})",
        R"({"n":1e3})",
        R"({"n":1E+2})",
        R"({"n":1e400})",  // overflows a double: refused
        R"({"n":-1e400})",
        R"({"n":1e-400})",  // underflows: taken
        R"({"n":0.0000001e-330})",
        R"({"n":1e9223372036854775807})",  // exponents at a long's limits
        R"({"n":0.01e-9223372036854775808})",
        R"({"n":1e99999999999999999999})",
        R"({"n":123456789012345678901234567890})",
        R"({"n":01})",
        R"({"n":1.})",
        R"({"n":.5})",
        R"({"n":+1})",
        R"({"n":1e})",
        R"({"n":-})",
        R"({"n":0x10})",
        R"({"n":5,"n":7})",  // the last of a repeated key counts
        R"({"type":"a","type":1})",
        R"({"k":"a\"b\\c\/d\b\f\n\r\t"})",
        R"({"k":"\u00fc\u4e2d\ud83d\ude00"})",
        R"({"k":"\ud83d"})",  // a lone high surrogate
        R"({"k":"\ude00"})",  // a lone low surrogate
        R"({"k":"\ud83dx"})",
        R"({"k":"\ud83d\u0041"})",
        R"({"k":"\u12"})",
        R"({"k":"\x"})",
        "{\"k\":\"tab\there\"}",  // a raw control character
        "{\"k\":\"del\x7f\"}",
        "{\"k\":\"\xc3\xbc\"}",
        "{\"k\":\"\xc3\"}",              // a cut sequence
        "{\"k\":\"\xc0\xaf\"}",          // overlong
        "{\"k\":\"\xed\xa0\x80\"}",      // an encoded surrogate
        "{\"k\":\"\xf4\x90\x80\x80\"}",  // past U+10FFFF
        "{\"k\":\"\xff\"}",
        "{\"\xc3\xbc\":\"umlaut key\"}",
        R"({"\u00fc":"escaped key"})",
        R"({"a\"b":"quoted key"})",
        "\xEF\xBB\xBF{\"k\":\"after a byte order mark\"}",
        "\xEF\xBB{\"k\":1}",
        " \xEF\xBB\xBF{\"k\":1}",
        R"({"k":"v",})",
        R"({"k":"v"}x)",
        R"({"k":"v"}{"k":"w"})",
        R"({"k" "v"})",
        R"({k:"v"})",
        R"({"k":"v")",
        R"({"k":[1,2,)",
        R"({"k":[1,2,]})",
        R"({"k":[,]})",
        R"({"k":tru})",
        R"({"k":nul})",
        R"({"k":True})",
        R"({"o":{"p":{"q":"deep"},"n":3},"k":[{"type":"not indexed"}]})",
        R"({"o":{"p":[{"q":"in an array"}],"n":"3"}})",
        R"({"o":[1,{"p":{"q":"x"}}],"type":"t"})",
        R"({"o":{"p":{"q":"first"}},"o":{"n":9}})",
        R"([{"type":"top array"}])",
        "",
        "   ",
    };
    for (const char* text : lines) expect_same(text);
    expect_same(std::string_view("{\"k\":\"nul\0byte\"}", 16));
    expect_same(std::string_view("{\"k\":\0}", 7));
    // nlohmann ends its input at a NUL byte and takes what came before; a log line with
    // anything after its object is no JSON line to us.
    EXPECT_TRUE(nlohmann_accepts(std::string_view("{\"k\":1}\0junk", 12)));
    EXPECT_FALSE(JsonLine().parse(std::string_view("{\"k\":1}\0junk", 12)));
}

TEST(JsonLine, RandomDamageToRealisticLinesIsJudgedTheSameWay) {
    // Realistic lines, then cut, with a byte changed, dropped or doubled: every variant must be
    // accepted or refused as nlohmann does.
    const std::string seeds[] = {
        R"({"type":"assistant","timestamp":"2025-06-10T01:00:05.000Z","requestId":"req_1","message":{"id":"msg_1","content":[{"type":"text","text":"h\u00e9llo \"x\""}],"usage":{"input_tokens":10,"cache_read_input_tokens":200,"output_tokens":50}},"n":3,"o":{"n":4,"p":{"q":"v"}}})",
        R"({"timestamp":"2025-06-10T01:00:10.000Z","type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":1000,"cached_input_tokens":800,"output_tokens":50,"total_tokens":1050}}},"k":-1.5e-3})",
        "{\"type\":\"PLANNER_RESPONSE\",\"k\":\"\xe4\xb8\xad\xe6\x96\x87\",\"n\":[true,false,null,{}],\"o\":{}}",
    };
    std::mt19937 rng(17);
    const std::string alphabet = "{}[]\":,\\ -+.eE0123456789aftnu\x01\x7f\xc3\xbc\xe4\xff";
    for (const auto& seed : seeds) {
        expect_same(seed);
        for (int round = 0; round < 3000; ++round) {
            std::string text = seed;
            const int edits = 1 + static_cast<int>(rng() % 3);
            for (int e = 0; e < edits && !text.empty(); ++e) {
                const std::size_t at = rng() % text.size();
                switch (rng() % 4) {
                    case 0: text[at] = alphabet[rng() % alphabet.size()]; break;
                    case 1: text.erase(at, 1); break;
                    case 2: text.insert(at, 1, text[at]); break;
                    default: text.resize(at); break;
                }
            }
            expect_same(text);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(JsonLine, DeepNestingIsReadWithoutRecursion) {
    std::string deep = "{\"k\":" + std::string(200'000, '[') + std::string(200'000, ']') + "}";
    JsonLine line;
    EXPECT_TRUE(line.parse(deep));
    deep.pop_back();
    EXPECT_FALSE(line.parse(deep));
}
