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

TEST(Text, LossyDecodingReplacesEachIllFormedSequenceOnce) {
    struct Case {
        std::string bytes;
        std::u32string chars;  // as next_char_lossy reads them
    } cases[] = {
        {"", U""},
        {"a\xc3\xa9\xe7\x8c\xab\xf0\x9f\x90\xb1", U"aé猫🐱"},
        {"a\xff"
         "b",
         U"a\uFFFDb"},
        {"\xe6\x97", U"\uFFFD"},  // a cut three-byte character is one
        {"\xe6\x97"
         "x",
         U"\uFFFDx"},
        {"\xf0\x9f\x90", U"\uFFFD"},                        // a cut four-byte one too
        {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},            // a surrogate is no start at all
        {"\xc0\xaf", U"\uFFFD\uFFFD"},                      // nor is an overlong form
        {"\xf4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {"\x80\xbf", U"\uFFFD\uFFFD"},                      // lone continuation bytes
        {"\xef\xbf\xbd", U"\uFFFD"},                        // a real U+FFFD stays one
        {std::string("\0", 1), std::u32string(1, U'\0')},
    };
    for (const auto& c : cases) {
        std::u32string read;
        for (std::size_t i = 0; i < c.bytes.size();) read += next_char_lossy(c.bytes, i);
        EXPECT_EQ(read, c.chars) << c.bytes;
        std::string expected;
        for (char32_t ch : c.chars) append_utf8(expected, ch);
        EXPECT_EQ(to_utf8_lossy(c.bytes), expected) << c.bytes;
        EXPECT_TRUE(is_valid_utf8(to_utf8_lossy(c.bytes))) << c.bytes;
    }
}

TEST(Text, AppendUtf8WritesEachLengthAndRefusesNonCharacters) {
    struct Case {
        char32_t c;
        std::string bytes;
    } cases[] = {
        {U'A', "A"},
        {0x7F, "\x7f"},
        {0x80, "\xc2\x80"},
        {0x7FF, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"},
        {0xFFFF, "\xef\xbf\xbf"},
        {0x10000, "\xf0\x90\x80\x80"},
        {0x10FFFF, "\xf4\x8f\xbf\xbf"},
        {0xD800, "\xef\xbf\xbd"},
        {0xDFFF, "\xef\xbf\xbd"},
        {0x110000, "\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        std::string out = "x";
        append_utf8(out, c.c);
        EXPECT_EQ(out, "x" + c.bytes) << std::hex << static_cast<unsigned>(c.c);
    }
}

TEST(Text, QuotedExcerptsAreCutOnACharacterBoundary) {
    const std::string cat = "\xe7\x8c\xab";  // three bytes
    std::string cats;
    for (int i = 0; i < 30; ++i) cats += cat;  // 90 bytes
    struct Case {
        std::string text;
        std::size_t max;
        std::string excerpt;
    } cases[] = {
        {"", 64, ""},
        {"short", 64, "short"},
        {std::string(64, 'k'), 64, std::string(64, 'k')},
        {std::string(65, 'k'), 64, std::string(64, 'k') + "…"},
        {std::string(100000, 'k'), 64, std::string(64, 'k') + "…"},
        {cats, 64, cats.substr(0, 63) + "…"},  // 21 whole characters, not 64 bytes
        {"ab" + cats, 64, "ab" + cats.substr(0, 60) + "…"},
        {"a" + cat + "b", 2, "a…"},
        {"\xff\xff\xff", 2, "\xff\xff…"},  // ill-formed bytes count one each
    };
    for (const auto& c : cases) EXPECT_EQ(quote_excerpt(c.text, c.max), c.excerpt) << c.text.size();
    EXPECT_EQ(quote_excerpt(std::string(65, 'k')).size(), kQuoteMaxBytes + 3);
}

TEST(Text, LineAndColumnOfAnOffset) {
    struct Case {
        std::string_view text;
        std::size_t offset;
        std::size_t line, column;
    } cases[] = {
        {"", 0, 1, 1},
        {"abc", 0, 1, 1},
        {"abc", 2, 1, 3},
        {"ab\ncd", 3, 2, 1},
        {"ab\ncd", 4, 2, 2},
        {"ab\n\n\nx", 5, 4, 1},
        {"a\r\nb", 3, 2, 1},  // a carriage return is just a byte
        {"\xe7\x8c\xab"
         "x",
         3, 1, 4},             // columns count bytes
        {"ab\ncd", 99, 2, 3},  // past the end: the end
    };
    for (const auto& c : cases) {
        auto [line, column] = line_column(c.text, c.offset);
        EXPECT_EQ(line, c.line) << c.text << " @" << c.offset;
        EXPECT_EQ(column, c.column) << c.text << " @" << c.offset;
    }
}
