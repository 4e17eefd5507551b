/*
 * Checks small text helpers on short strings, with counts below zero or past the end and NUL bytes
 * that count as characters.
 */
#include "services/files/text_services.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

TEST(TextServices, LeftTextKeepsTheFirstCharacters) {
    struct Case {
        std::string s;
        std::int64_t n;
        std::string left;
    };
    const Case cases[] = {
        {"logo.bmp", 4, "logo"}, {"logo.bmp", 0, ""}, {"logo.bmp", -1, ""},
        {"bmp", 4, "bmp"},       {"", 3, ""},         {"a\0b"s, 2, "a\0"s},
    };
    for (const auto& c : cases) EXPECT_EQ(LeftText(c.s, c.n), c.left) << "LeftText(\"" << c.s << "\", " << c.n << ")";
}

TEST(TextServices, CharacterTextsAndLengths) {
    EXPECT_EQ(CharToText(47), "/");
    EXPECT_EQ(CharToText(0), "\0"s);
    EXPECT_EQ(TextLength("a\0b"s), 3u);
}

TEST(TextServices, EndsWithIgnoringCaseComparesAsciiOnly) {
    EXPECT_TRUE(EndsWithIgnoringCase("readme.TXT", ".txt"));
    EXPECT_TRUE(EndsWithIgnoringCase("INDEX.HTML", ".html"));
    EXPECT_TRUE(EndsWithIgnoringCase(".txt", ".txt"));
    // Three characters cannot end with four, so the lengths must be compared before the bytes.
    EXPECT_FALSE(EndsWithIgnoringCase("txt", ".txt"));
    EXPECT_FALSE(EndsWithIgnoringCase("page.htm", ".html"));
    // 0xF8 and 0xD8 differ only in bit 0x20, as "a" and "A" do, so folding that bit in every byte
    // would wrongly match.
    EXPECT_FALSE(EndsWithIgnoringCase("a.t\xF8t", ".t\xD8t"));  // no case outside ASCII
}
