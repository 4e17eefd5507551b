// The standard frame's arithmetic: a window centred on its owner or on the work area, and kept
// inside the work area.
#include "services/window/window_frame.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CentreInside, CentresOnOneAreaAndKeepsTheWindowInsideTheOther) {
    const struct {
        const char* what;
        ScreenRect centreOn, keepInside;
        int width, height;
        ScreenPoint expected;
    } cases[] = {
        {"centred on the screen", {0, 0, 1280, 1024}, {0, 0, 1280, 1024}, 450, 324, {415, 350}},
        {"narrow area: left edge on its left", {0, 0, 400, 1024}, {0, 0, 400, 1024}, 450, 324, {0, 350}},
        {"short area: top edge on its top", {0, 0, 1280, 300}, {0, 0, 1280, 300}, 450, 324, {415, 0}},
        {"offset area", {100, 50, 1380, 1074}, {100, 50, 1380, 1074}, 450, 324, {515, 400}},
        {"one pixel too wide: right edge on its right", {1, 0, 451, 1000}, {1, 0, 451, 1000}, 451, 324, {0, 338}},
        {"negative half truncated toward zero", {-1281, 0, 0, 1024}, {-1281, 0, 0, 1024}, 450, 324, {-865, 350}},
        {"centred on a small owner", {500, 400, 700, 500}, {0, 0, 1280, 1024}, 300, 100, {450, 400}},
        {"owner in the top left corner: pushed right and down", {0, 0, 100, 60}, {0, 0, 1280, 1024}, 300, 200, {0, 0}},
        {"owner past the right and bottom edges: pulled back",
         {1200, 1000, 1400, 1100},
         {0, 0, 1280, 1024},
         300,
         200,
         {980, 824}},
    };
    for (const auto& c : cases) {
        const ScreenPoint point = CentreInside(c.centreOn, c.keepInside, c.width, c.height);
        EXPECT_EQ(point.x, c.expected.x) << c.what;
        EXPECT_EQ(point.y, c.expected.y) << c.what;
    }
}

// The client area that the frame leaves, and the way back: 450 x 324 outside is 434 x 285
// inside, 8 pixels in from the left and 31 down from the top.
TEST(WindowFrame, ClientAreaIsTheOuterRectangleLessTheFrame) {
    EXPECT_EQ(ClientWidth(450, 96), 434);
    EXPECT_EQ(ClientHeight(324, 96), 285);
    EXPECT_EQ(OuterWidth(434, 96), 450);
    EXPECT_EQ(OuterHeight(285, 96), 324);
    const ScreenPoint client = ClientOrigin({100, 200}, 96);
    EXPECT_EQ(client.x, 108);
    EXPECT_EQ(client.y, 231);
    const ScreenPoint outer = OuterOrigin(client, 96);
    EXPECT_EQ(outer.x, 100);
    EXPECT_EQ(outer.y, 200);
}

// The frame is scaled with the window: 8 and 23 pixels are 10 and 29 at 120 dpi, 16 and 46 at
// 192, so 450 x 324 outside (563 x 405 at 120 dpi) leaves the window's scaled client area.
TEST(WindowFrame, IsScaledWithTheWindow) {
    const struct {
        int dpi, outerWidth, outerHeight, clientWidth, clientHeight, left, top;
    } cases[] = {
        {96, 450, 324, 434, 285, 8, 31},
        {120, 563, 405, 543, 356, 10, 39},
        {144, 675, 486, 651, 427, 12, 47},
        {192, 900, 648, 868, 570, 16, 62},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dpi) + " dpi");
        EXPECT_EQ(ClientWidth(c.outerWidth, c.dpi), c.clientWidth);
        EXPECT_EQ(ClientHeight(c.outerHeight, c.dpi), c.clientHeight);
        EXPECT_EQ(OuterWidth(c.clientWidth, c.dpi), c.outerWidth);
        EXPECT_EQ(OuterHeight(c.clientHeight, c.dpi), c.outerHeight);
        const ScreenPoint client = ClientOrigin({100, 200}, c.dpi);
        EXPECT_EQ(client.x, 100 + c.left);
        EXPECT_EQ(client.y, 200 + c.top);
        EXPECT_EQ(OuterOrigin(client, c.dpi).x, 100);
        EXPECT_EQ(OuterOrigin(client, c.dpi).y, 200);
    }
}

}  // namespace
