#include "common/text.hpp"

#include <gtest/gtest.h>

using namespace mizzlet::common;

TEST(Text, Utf8Validity) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {std::string("nul\0inside", 10), true},
        {"\xe4\xbd\xa0\xe5\xa5\xbd", true},
        {"\xf0\x9f\x90\xb1", true},
        {"\xc3", false},              // truncated
        {"\xc0\xaf", false},          // overlong
        {"\xed\xa0\x80", false},      // surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xff", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_unicode(" \t\r\n x y \n"), "x y");
    // NO-BREAK SPACE, IDEOGRAPHIC SPACE, NEXT LINE, LINE SEPARATOR around the text.
    EXPECT_EQ(trim_unicode("\xc2\xa0\xe3\x80\x80\xc2\x85text\xe2\x80\xa8"), "text");
    // ZERO WIDTH SPACE is not white space.
    EXPECT_EQ(trim_unicode("\xe2\x80\x8bx"), "\xe2\x80\x8bx");
    EXPECT_EQ(trim_unicode(" \xe3\x80\x80 "), "");
}

TEST(Text, CaseMappingIsUnicode) {
    EXPECT_EQ(to_lower_utf8("ÄBC Éé"), "äbc éé");
    EXPECT_EQ(to_upper_utf8("straße"), "STRASSE");
    EXPECT_EQ(to_lower_utf8("\xff"), "\xff");
    EXPECT_EQ(utf8_length("猫ab"), 3u);
}
