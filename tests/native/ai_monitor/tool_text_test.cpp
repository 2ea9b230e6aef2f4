#include "ai_monitor/tool_text.hpp"

#include <gtest/gtest.h>

using namespace mizzlet::ai_monitor;

TEST(ToolText, TruncateChars) {
    struct Case {
        const char* text;
        std::size_t limit;
        const char* expected;
    };
    const Case cases[] = {
        {"  abc  ", 3, "abc"},
        {"  abc  ", 2, "a…"},
        {"abc", 0, "…"},
        {"", 5, ""},
        {"\u3000豆包工作\n", 4, "豆包工作"},
        {"豆包工作", 3, "豆包…"},
    };
    for (const auto& c : cases) EXPECT_EQ(truncate_chars(c.text, c.limit), c.expected) << c.text << " / " << c.limit;
}

TEST(ToolText, SummarizeText) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    const Case cases[] = {
        {"<b>Fix</b> the **build** see https://example.com/x", 20, "Fix the build see"},
        {"## Title\n\n- item one\n- item two", 40, "Title item one item two"},
        {"`code` > quoted • bullet --flag file:///tmp/x http://a", 40, "code quoted bullet flag"},
        {"a<br>b", 10, "a b"},
        {"lone > sign", 20, "lone sign"},
        {"   ", 10, ""},
        {"one two three four five six", 10, "one two t…"},
        {"修复 构建\t失败", 20, "修复 构建 失败"},
    };
    for (const auto& c : cases) EXPECT_EQ(summarize_text(c.text, c.limit), c.expected) << c.text;
}

TEST(ToolText, SummaryOfALongTextHasExactlyTheLimit) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "word ";
    std::string summary = summarize_text(text, 30);
    EXPECT_TRUE(summary.ends_with("…"));
    EXPECT_EQ(decode_utf8_lossy(summary).size(), 30u);

    // A text that is one long tag yields nothing however long it is.
    std::string tag = "<div " + std::string(100000, 'x') + ">";
    EXPECT_EQ(summarize_text(tag + "after", 10), "after");
}

TEST(ToolText, LossyDecodingReplacesEachBadSequence) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"ok", "ok"},
        {"a\xff"
         "b",
         "a\uFFFD"
         "b"},
        {"\xe6\x97", "\uFFFD"},                  // a cut three-byte character
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate is not UTF-8
        {"\xc0\xaf", "\uFFFD\uFFFD"},            // over-long form
        {"豆", "豆"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_utf8_lossy(c.bytes), c.expected);
}
