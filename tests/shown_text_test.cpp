// Names as the closing box and standard error show them: one item a line, no two names alike.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "export/export_report.h"
#include "export/shown_text.h"

namespace {

// The names are std::string rather than plain character pointers because one of them holds a zero
// byte.
struct ShownCase {
    const char* what;
    std::string name;
    std::string shown;
};

TEST(ShownText, EscapesWhatWouldBreakTheLineOrHideTheName) {
    // Line end, return and tab get their short escapes; other control characters, each byte of
    // malformed UTF-8 and valid characters that break or reorder a line become \x with two hex
    // digits per byte. The name with a zero byte needs its length of 23 given, as the literal
    // would otherwise end after "nul".
    const ShownCase cases[] = {
        {"a plain name", "images/logo.bmp", "images/logo.bmp"},
        {"names in other scripts", "\uc11c\uc6b8/\u65e5\u672c \u00e9t\u00e9.html",
         "\uc11c\uc6b8/\u65e5\u672c \u00e9t\u00e9.html"},
        {"a line end", "two\nlines.html", "two\\nlines.html"},
        {"a carriage return and a tab", "a\rb\tc.txt", "a\\rb\\tc.txt"},
        {"other control characters", std::string("nul\0bell\a esc\x1b del\x7f.txt", 23),
         "nul\\x00bell\\x07 esc\\x1b del\\x7f.txt"},
        {"a byte that is no UTF-8", "bad\xffname.txt", "bad\\xffname.txt"},
        {"a sequence cut short", "cut\xe2\x82.txt", "cut\\xe2\\x82.txt"},
        {"an overlong slash", "over\xc0\xaflong.txt", "over\\xc0\\xaflong.txt"},
        {"a surrogate", "sur\xed\xa0\x80.txt", "sur\\xed\\xa0\\x80.txt"},
        {"a C1 control (NEL)", "next\xc2\x85line.txt", "next\\xc2\\x85line.txt"},
        {"the line separator", "line\xe2\x80\xa8sep.txt", "line\\xe2\\x80\\xa8sep.txt"},
        {"a right-to-left override", "abc\xe2\x80\xaetxt.exe", "abc\\xe2\\x80\\xaetxt.exe"},
        {"a backslash of the name", "back\\slash.txt", "back\\\\slash.txt"},
        {"a name that holds \\n itself", "two\\nlines.html", "two\\\\nlines.html"},
        {"the last byte valid at U+10FFFF", "max\xf4\x8f\xbf\xbf", "max\xf4\x8f\xbf\xbf"},
        {"beyond U+10FFFF", "big\xf4\x90\x80\x80", "big\\xf4\\x90\\x80\\x80"},
    };
    for (const ShownCase& c : cases) EXPECT_EQ(ShownText(c.name, "/"), c.shown) << c.what;
}

// With the backslash as separator it is not doubled, so paths stay readable, but control
// characters are still escaped.
TEST(ShownText, ABackslashThatSeparatesFoldersStaysAsItIs) {
    EXPECT_EQ(ShownText("C:\\Users\\ana\\Desktop\\Shop", "\\"), "C:\\Users\\ana\\Desktop\\Shop");
    EXPECT_EQ(ShownText("a\nb", "\\"), "a\\nb");
}

// However names differ in their bytes, they are shown differently, and each on one line.
TEST(ShownText, NamesThatDifferAreShownDifferently) {
    // Each raw character stands beside a name that spells out its escape. A line end gives \n,
    // while a backslash followed by n gives \\n; without the doubling both would look the same.
    // The bytes c3 bf are valid UTF-8 and so differ from the lone ff.
    const std::vector<std::string> names = {"a\nb",      "a\\nb",   "a\\\nb", "a\\\\nb", "a\xff",     "a\\xff",
                                            "a\xc3\xbf", "a\\\xff", "a\x01",  "a\\x01",  "a\xc2\x85", "a\\xc2\\x85"};
    std::set<std::string> shown;
    for (const std::string& name : names) {
        const std::string text = ShownText(name, "/");
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        // insert reports false in second when the same text is already in the set, which means
        // that an earlier name was shown alike.
        EXPECT_TRUE(shown.insert(text).second) << text << " shown for two names";
    }
}

// The line end inside the first name must not add a line, or the box would seem to list three
// items under a count of 2.
TEST(ExportReport, EachItemOfTheMessageKeepsToItsLine) {
    ExportReport report;
    report.Record("two\nlines.html", "cannot read: Permission denied");
    report.Record("images/bad\xff.bmp", "cannot read: Permission denied");
    EXPECT_EQ(report.MessageText("/"),
              "The export is incomplete: 2 items could not be exported.\n\n"
              "two\\nlines.html: cannot read: Permission denied\n"
              "images/bad\\xff.bmp: cannot read: Permission denied");
}

}  // namespace
