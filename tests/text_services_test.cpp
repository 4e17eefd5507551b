/*
 * Checks the text helpers with literal inputs, mostly at their edges: counts and start positions
 * out of range, empty texts, embedded NULs and bytes outside ASCII.
 */
#include "services/files/text_services.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

TEST(TextServices, LeftAndRightCutAtEitherEnd) {
    struct Case {
        std::string s;
        std::int64_t n;
        std::string left, right;
    };
    // A count past the end yields the whole text, a negative one nothing. The s suffix keeps the
    // NUL, which counts as a character.
    const Case cases[] = {
        {"logo.bmp", 4, "logo", ".bmp"},   {"logo.bmp", 0, "", ""},
        {"logo.bmp", -1, "", ""},          {"bmp", 4, "bmp", "bmp"},
        {"", 3, "", ""},                   {"a\0b"s, 2, "a\0"s, "\0b"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LeftText(c.s, c.n), c.left) << "LeftText(\"" << c.s << "\", " << c.n << ")";
        EXPECT_EQ(RightText(c.s, c.n), c.right) << "RightText(\"" << c.s << "\", " << c.n << ")";
    }
}

TEST(TextServices, FindInTextIsOneBasedAndCaseSensitive) {
    struct Case {
        std::string s, sub;
        std::int64_t start;
        std::size_t expected;
    };
    // Results count from the whole text's beginning, not from start: ".bmp" sought from 3 in
    // "a.bmp.bmp" is at 6. Starts below 1 act as 1; 0 means not found, also for an empty sub.
    const Case cases[] = {
        {"a.bmp", ".bmp", 1, 2},    {"a.bmp.bmp", ".bmp", 3, 6}, {"a.bmp", ".bmp", 0, 2},
        {"a.bmp", ".bmp", -5, 2},   {"a.BMP", ".bmp", 1, 0},     {"", ".bmp", 1, 0},
        {"a.bmp", "", 1, 0},        {"a.bmp", "a", 6, 0},        {"a.bmp", "p", 5, 5},
        {"x\0.bmp"s, ".bmp", 1, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindInText(c.s, c.sub, c.start), c.expected)
            << "FindInText(\"" << c.s << "\", \"" << c.sub << "\", " << c.start << ")";
}

TEST(TextServices, NumberAndCharacterTexts) {
    EXPECT_EQ(NumberToText(42), " 42");
    // The blank is no sign position: it precedes the minus too.
    EXPECT_EQ(NumberToText(-7), " -7");
    EXPECT_EQ(NumberToText(0), " 0");
    EXPECT_EQ(CharToText(47), "/");
    EXPECT_EQ(CharToText(0), "\0"s);
    EXPECT_EQ(TextLength("a\0b"s), 3u);
}

TEST(TextServices, EndsWithIgnoringCaseComparesAsciiOnly) {
    EXPECT_TRUE(EndsWithIgnoringCase("readme.TXT", ".txt"));
    EXPECT_TRUE(EndsWithIgnoringCase("INDEX.HTML", ".html"));
    EXPECT_TRUE(EndsWithIgnoringCase(".txt", ".txt"));
    EXPECT_FALSE(EndsWithIgnoringCase("txt", ".txt"));
    EXPECT_FALSE(EndsWithIgnoringCase("page.htm", ".html"));
    // F8 and D8 differ by 0x20, just as ASCII letter pairs do, so folding by that bit alone would
    // wrongly match here.
    EXPECT_FALSE(EndsWithIgnoringCase("a.t\xF8t", ".t\xD8t"));  // no case outside ASCII
}
