// The desktop's density as the X resources state it, and sizes scaled to it.
#include "services/window/desktop_scale.h"

#include <gtest/gtest.h>

namespace {

TEST(XftDpiFromResources, ReadsTheValueThatXrdbAndTheDesktopsSet) {
    // An expected 0 means that no usable density was found: the entry is missing, empty, not
    // wholly a number, zero or negative.
    const struct {
        const char* resources;
        int expected;
    } cases[] = {
        {"Xft.dpi:\t120\n", 120},
        {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144},
        {"Xft.dpi: 143.9", 144},  // GNOME writes a fraction at fractional scales
        {"Xft.dpi:\t96.0\n", 96},
        {"  Xft.dpi  :  192  \n", 192},
        {"Xft.dpi:\t120\nXft.dpi:\t168\n", 168},  // the last one wins
        {"", 0},
        {"Xft.antialias:\t1\n", 0},
        {"Xft.dpix:\t120\n", 0},  // another resource
        {"*dpi:\t120\n", 0},
        {"Xft.dpi:\t\n", 0},
        {"Xft.dpi:\tlarge\n", 0},
        {"Xft.dpi:\t120dpi\n", 0},
        {"Xft.dpi:\t0\n", 0},
        {"Xft.dpi:\t-96\n", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(XftDpiFromResources(c.resources), c.expected) << '"' << c.resources << '"';
}

TEST(ScaleToDpi, MultipliesBy96thsAndRoundsHalvesAwayFromZero) {
    const struct {
        // The exact product is size * dpi / 96: 434 at 120 gives 542.5 and so 543, 14 at 120 gives
        // 17.5 and so 18, and -3 at 120 gives -3.75 and so -4.
        int size, dpi, expected;
    } cases[] = {
        {434, 96, 434}, {285, 96, 285},  {434, 120, 543}, {230, 120, 288}, {100, 120, 125},
        {21, 120, 26},  {21, 144, 32},   {21, 192, 42},   {14, 120, 18},   {8, 120, 10},
        {23, 120, 29},  {434, 192, 868}, {1, 100, 1},     {-3, 120, -4},   {0, 144, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScaleToDpi(c.size, c.dpi), c.expected) << c.size << " pixels at " << c.dpi << " dpi";
    EXPECT_EQ(MulDiv(1, 1, 0), -1) << "no denominator";
    // Four times the largest 32-bit signed value needs more than 32 bits, so the result is -1, as
    // for a zero denominator.
    EXPECT_EQ(MulDiv(0x7FFFFFFF, 4, 1), -1) << "does not fit";
    // 16 * 120 / 72 is 26.67, which rounds up; truncation would give 26.
    EXPECT_EQ(MulDiv(16, 120, 72), 27);
}

}  // namespace
