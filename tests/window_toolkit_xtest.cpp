// The window toolkit on a real X server: real windows, driven by real pointer and key input.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "services/window/window_frame.h"
#include "services/window/window_toolkit.h"
#include "tests/support/event_printing.h"
#include "tests/support/recording_window.h"
#include "tests/support/x_input.h"

namespace {

using namespace std::chrono_literals;

constexpr int LIST = 1;
constexpr int BUTTON = 5;
constexpr int TEXT = 6;
constexpr std::uint32_t LIST_STYLE = WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_SORT | LBS_NOTIFY;
constexpr Color WINDOW_COLOR = RGB(128, 134, 200);
constexpr Color LIST_TEXT = RGB(255, 252, 252);
constexpr Color LIST_BACKGROUND = RGB(28, 128, 28);

constexpr EventValues Command(int id, int notify) { return {EVENT_COMMAND, id, notify}; }
constexpr EventValues CLOSE{EVENT_CLOSE, 0, 0};

// Points of the main window's layout, in client coordinates.
struct Point {
    int x, y;
};
constexpr Point FIRST_ENTRY{300, 26};  // inside the list's first row
constexpr Point BELOW_ENTRIES{300, 250};  // the list's empty part, with a few entries
constexpr Point BUTTON_MIDDLE{152, 268};
constexpr Point WINDOW_BACKGROUND{100, 20};  // no control there

// Where the test windows open: away from the top left corner, where tests that run beside
// these (without taking turns for the pointer) open theirs, and from the screen's middle.
constexpr int WINDOW_X = 760;
constexpr int WINDOW_Y = 0;

// A window laid out like the program's main window, with a handler that records every event.
class ToolkitWindowTest : public ::testing::Test, protected RecordingWindow {
protected:
    void TearDown() override { Close(); }

    void Open(const std::string& caption) { ASSERT_EQ(RecordingWindow::Open(WINDOW_X, WINDOW_Y, caption), Outcome()); }

    // The controls of the program's main window, with entries in the list.
    void OpenWithControls(const std::string& caption, const std::vector<std::string>& entries) {
        Open(caption);
        SetWindowColor(window, WINDOW_COLOR);
        AddControl(window, "LISTBOX", "ListBox1", 248, 18, 181, 265, LIST_STYLE, LIST);
        SetControlColor(window, LIST, LIST_TEXT, LIST_BACKGROUND);
        AddControl(window, "BUTTON", "CANCEL", 117, 258, 70, 20, WS_CHILD | WS_VISIBLE, BUTTON);
        AddControl(window, "STATIC", "Hi", 12, 59, 230, 100, 0, TEXT);
        for (const std::string& entry : entries) AddListString(window, LIST, entry);
        ASSERT_TRUE(ShowsColor(WINDOW_BACKGROUND, WINDOW_COLOR)) << "the window was never drawn";
    }

    bool ShowsColor(Point point, Color color) {
        return WaitUntil([&] { return ScreenPixel(client.x + point.x, client.y + point.y) == color; }, 10s, Pump);
    }

    void Click(Point point) { ClickAt(client.x + point.x, client.y + point.y); }
    void DoubleClick(Point point) { DoubleClickAt(client.x + point.x, client.y + point.y); }

    // Input is dispatched in the order it came, so once a close request sent now has reached
    // the handler, every event caused by earlier input has too.
    void Fence() {
        SendCloseRequest(xWindow);
        ASSERT_TRUE(WaitUntil([&] { return !events.empty() && events.back() == CLOSE; }, 10s, Pump));
    }
};

// ---- Centring and font sizes ----

TEST(FontPixelHeight, RoundsLikeMulDiv) {
    const struct {
        int points, dpi, expected;
    } cases[] = {
        {16, 96, 21}, {16, 120, 27}, {8, 96, 11},    {9, 96, 12}, {10, 96, 13},
        {3, 12, 1},   {-3, 12, -1},  {-16, 96, -21}, {0, 96, 0},  {INT_MAX, 96, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FontPixelHeight(c.points, c.dpi), c.expected) << c.points << " points at " << c.dpi << " dpi";
}

// ---- Opening ----

TEST_F(ToolkitWindowTest, CreateArrivesBeforeTheWindowShowsThenItShowsCentredWithItsCaption) {
    const std::string caption = "Pictrim toolkit test ";  // the blank at the end belongs to it
    bool onScreenAtCreate = true;
    bool hadHandleAtCreate = false;
    react = [&] {
        if (window.event.code != EVENT_CREATE) return;
        onScreenAtCreate = FindWindow(caption) != 0;
        hadHandleAtCreate = window.handle != nullptr;
        CenterWindow(window);
    };
    Open(caption);

    EXPECT_EQ(events, (std::vector<EventValues>{{EVENT_CREATE, 0, 0}}));
    EXPECT_FALSE(onScreenAtCreate);
    EXPECT_TRUE(hadHandleAtCreate);
    const WindowBox screen = ScreenArea();  // no window manager: the work area is the screen
    const ScreenRect area{0, 0, screen.width, screen.height};
    const ScreenPoint outer = CentreInside(area, area, 450, 324);
    EXPECT_EQ(client.x, outer.x + 8);
    EXPECT_EQ(client.y, outer.y + 31);
    EXPECT_EQ(client.width, 434);
    EXPECT_EQ(client.height, 285);
    EXPECT_EQ(FindWindow("Pictrim toolkit test"), 0u) << "the caption lost its blank";
}

TEST_F(ToolkitWindowTest, AsksTheWindowManagerForCaptionMenuAndSizingBorderOnly) {
    Open("Toolkit frame test");
    const std::vector<long> hints = WindowProperty(xWindow, "_MOTIF_WM_HINTS");
    ASSERT_EQ(hints.size(), 5u);
    const long functions = hints[1], decorations = hints[2];
    EXPECT_EQ(hints[0] & 3, 3) << "functions and decorations given";
    EXPECT_EQ(functions & (2 | 4 | 32), 2 | 4 | 32) << "resize, move, close";
    EXPECT_EQ(functions & (1 | 8 | 16), 0) << "no minimise, no maximise";
    EXPECT_EQ(decorations & (2 | 4 | 8 | 16), 2 | 4 | 8 | 16) << "border, sizing handles, title, menu";
    EXPECT_EQ(decorations & (1 | 32 | 64), 0) << "no minimise or maximise box";
}

// ---- Input reaching the handler ----

enum class Gesture {
    ClickEntry,
    DoubleClickEntry,
    TripleClickEntry,
    DoubleClickBelowEntries,
    ClickEntryThenBelowEntries,
    ClickButton
};

struct GestureCase {
    const char* name;
    Gesture gesture;
    std::vector<EventValues> expected;  // before the close request that ends each case
    std::int32_t selection;
};

void PrintTo(const GestureCase& c, std::ostream* out) { *out << c.name; }

class GestureTest : public ToolkitWindowTest, public ::testing::WithParamInterface<GestureCase> {};

TEST_P(GestureTest, ReachesTheHandlerAsTheControlsNotification) {
    const GestureCase& c = GetParam();
    OpenWithControls("Toolkit gesture test", {"beta", "alpha", "gamma"});
    events.clear();
    switch (c.gesture) {
        case Gesture::ClickEntry: Click(FIRST_ENTRY); break;
        case Gesture::DoubleClickEntry: DoubleClick(FIRST_ENTRY); break;
        case Gesture::TripleClickEntry: ClickAt(client.x + FIRST_ENTRY.x, client.y + FIRST_ENTRY.y, 3); break;
        case Gesture::DoubleClickBelowEntries: DoubleClick(BELOW_ENTRIES); break;
        case Gesture::ClickEntryThenBelowEntries:
            Click(FIRST_ENTRY);
            Click(BELOW_ENTRIES);
            break;
        case Gesture::ClickButton: Click(BUTTON_MIDDLE); break;
    }
    Fence();

    std::vector<EventValues> expected = c.expected;
    expected.push_back(CLOSE);
    EXPECT_EQ(events, expected);
    EXPECT_EQ(GetListSelection(window, LIST), c.selection);
    EXPECT_EQ(window.event, EventValues{}) << "the values of no call are left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Gestures, GestureTest,
    ::testing::Values(
        GestureCase{"ClickOnAnEntrySelectsIt", Gesture::ClickEntry, {Command(LIST, LBN_SELCHANGE)}, 0},
        GestureCase{"DoubleClickOnAnEntry",
                    Gesture::DoubleClickEntry,
                    {Command(LIST, LBN_SELCHANGE), Command(LIST, LBN_DBLCLK)},
                    0},
        // Windows makes the third click of a quick series a plain press again.
        GestureCase{"TripleClickOnAnEntry",
                    Gesture::TripleClickEntry,
                    {Command(LIST, LBN_SELCHANGE), Command(LIST, LBN_DBLCLK)},
                    0},
        GestureCase{"DoubleClickBelowTheEntries", Gesture::DoubleClickBelowEntries, {Command(LIST, LBN_DBLCLK)}, -1},
        GestureCase{"ClickBelowTheEntriesKeepsTheSelection",
                    Gesture::ClickEntryThenBelowEntries,
                    {Command(LIST, LBN_SELCHANGE)},
                    0},
        GestureCase{"ClickOnTheButton", Gesture::ClickButton, {Command(BUTTON, BN_CLICKED)}, -1}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ToolkitWindowTest, AClickOnANewWindowCompletesNoDoubleClickBegunOnAnother) {
    OpenWithControls("Toolkit first window", {"alpha"});
    events.clear();
    Click(FIRST_ENTRY);
    ASSERT_TRUE(WaitUntil([&] { return !events.empty(); }, 10s, Pump)) << "FLTK has seen the first click";
    DisposeWindow(window);
    OpenWithControls("Toolkit second window", {"alpha"});  // at the same place
    events.clear();
    Click(FIRST_ENTRY);
    Fence();
    EXPECT_EQ(events, (std::vector<EventValues>{Command(LIST, LBN_SELCHANGE), CLOSE}));
}

TEST_F(ToolkitWindowTest, KeysMoveTheSelectionButEscapeClosesNothing) {
    OpenWithControls("Toolkit key test", {"beta", "alpha", "gamma"});
    events.clear();
    Click(FIRST_ENTRY);
    FocusWindow(xWindow);
    PressKey("Escape");
    PressKey("Down");
    Fence();

    EXPECT_EQ(events, (std::vector<EventValues>{Command(LIST, LBN_SELCHANGE), Command(LIST, LBN_SELCHANGE), CLOSE}));
    EXPECT_EQ(GetListString(window, LIST, GetListSelection(window, LIST)), "beta");
    EXPECT_NE(FindWindow("Toolkit key test"), 0u);
}

// ---- Names in every script ----

// The ink of an entry of the list: which pixels of its row are not the list's background.
std::vector<bool> EntryInk(const WindowBox& client, int index) {
    const ScreenImage row = CaptureScreen(client.x + 250, client.y + 20 + 17 * index, 177, 17);
    std::vector<bool> ink;
    for (const std::uint32_t pixel : row.pixels) ink.push_back(pixel != LIST_BACKGROUND);
    return ink;
}

// Characters that the list's font lacks come from a font that has them: in the empty box that
// stands for a missing glyph every character would look alike. A Latin name draws as it did.
TEST_F(ToolkitWindowTest, NamesInChineseJapaneseAndKoreanShowTheirCharacters) {
    const std::vector<std::string> names = {"\u4e2d\u6587", "\u65e5\u672c", "\ud55c\uad6d", "Caf\u00e9 \u20ac"};
    OpenWithControls("Toolkit script test", names);
    Pump();
    std::vector<std::vector<bool>> inks;
    ASSERT_TRUE(WaitUntil(
        [&] {
            inks.clear();
            for (int index = 0; index < 4; ++index) inks.push_back(EntryInk(client, index));
            return std::count(inks[3].begin(), inks[3].end(), true) > 0;
        },
        10s, Pump));
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE(GetListString(window, LIST, index));
        const auto inked = std::count(inks[static_cast<std::size_t>(index)].begin(),
                                      inks[static_cast<std::size_t>(index)].end(), true);
        EXPECT_GT(inked, 20) << "nothing drawn";
        for (int other = 0; other < index; ++other)
            EXPECT_NE(inks[static_cast<std::size_t>(index)], inks[static_cast<std::size_t>(other)])
                << "drawn as " << GetListString(window, LIST, other);
    }
}

// ---- Names too long for the list ----

// The rectangle of an image's ink: the pixels that differ from the colour at (inset, inset), at
// least inset pixels inside its edges (a tooltip's border lies outside them). Empty: no ink.
struct InkBox {
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    bool Empty() const { return right < 0; }
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};

InkBox InkOf(const ScreenImage& image, int inset = 0) {
    InkBox box;
    const std::uint32_t background = image.At(inset, inset);
    for (int y = inset; y < image.height - inset; ++y)
        for (int x = inset; x < image.width - inset; ++x)
            if (image.At(x, y) != background) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

// The ink's pixels, row by row, each true where it differs from the image's background.
std::vector<bool> InkMask(const ScreenImage& image, const InkBox& box, int inset = 0) {
    const std::uint32_t background = image.At(inset, inset);
    std::vector<bool> mask;
    for (int y = box.top; y <= box.bottom; ++y)
        for (int x = box.left; x <= box.right; ++x) mask.push_back(image.At(x, y) != background);
    return mask;
}

// The ink itself, its colours row by row.
std::vector<std::uint32_t> InkPixels(const ScreenImage& image, const InkBox& box) {
    std::vector<std::uint32_t> pixels;
    for (int y = box.top; y <= box.bottom; ++y)
        for (int x = box.left; x <= box.right; ++x) pixels.push_back(image.At(x, y));
    return pixels;
}

// The one tooltip on the screen, as drawn; an empty image while there is none, or more than one.
ScreenImage ShownTooltip() {
    const std::vector<XWindowId> popups = PopupWindows();
    if (popups.size() != 1) return {};
    const WindowBox box = WindowGeometry(popups.front());
    if (box.width < 3 || box.height < 3) return {};
    return CaptureScreen(box.x, box.y, box.width, box.height);
}

// A name too long for the list is drawn shortened in its middle, so that names that differ only
// at their ends look different; while the pointer rests on it, a tooltip shows the whole name on
// one line, and none shows over a name that fits, which is drawn as it always was. A selected
// long name is drawn in the selection's colours.
TEST_F(ToolkitWindowTest, LongNamesAreShortenedInTheirMiddleAndShowWholeInATooltip) {
    const std::string shortName = "Demo Site";
    const std::vector<std::string> longNames = {"Pictures of the summer holidays at the sea, 2025",
                                                "Pictures of the summer holidays at the sea, 2026"};
    OpenWithControls("Toolkit long name test", {longNames[1], shortName, longNames[0]});
    ASSERT_EQ(GetListString(window, LIST, 0), shortName);
    for (int index = 1; index <= 2; ++index)
        EXPECT_EQ(GetListString(window, LIST, index), longNames[static_cast<std::size_t>(index - 1)])
            << "an entry's text is whole";

    // Each name drawn whole on one line by a static text in the controls' font: the short one in
    // the list's colours, the long ones in the system's, as a tooltip's text is black.
    constexpr int REFERENCE_X = 4, REFERENCE_Y = 170, REFERENCE_WIDTH = 420, REFERENCE_HEIGHT = 20;
    const std::vector<std::string> references = {shortName, longNames[0], longNames[1]};
    for (std::size_t i = 0; i < references.size(); ++i) {
        const int id = 20 + static_cast<int>(i), y = REFERENCE_Y + REFERENCE_HEIGHT * static_cast<int>(i);
        AddControl(window, "STATIC", references[i], REFERENCE_X, y, REFERENCE_WIDTH, REFERENCE_HEIGHT, SS_NOPREFIX, id);
        if (i == 0) SetControlColor(window, id, LIST_TEXT, LIST_BACKGROUND);
    }
    std::vector<ScreenImage> referenceImages;
    ASSERT_TRUE(WaitUntil(
        [&] {
            referenceImages.clear();
            for (std::size_t i = 0; i < references.size(); ++i)
                referenceImages.push_back(CaptureScreen(client.x + REFERENCE_X,
                                                        client.y + REFERENCE_Y + REFERENCE_HEIGHT * static_cast<int>(i),
                                                        REFERENCE_WIDTH, REFERENCE_HEIGHT));
            // Drawn: the text's own background from end to end, over the window's and the list's.
            return std::all_of(referenceImages.begin(), referenceImages.end(), [](const ScreenImage& image) {
                const std::uint32_t background = image.At(0, 0);
                return background != WINDOW_COLOR && image.At(image.width - 1, image.height - 1) == background &&
                       !InkOf(image).Empty();
            });
        },
        10s, Pump))
        << "the references were never drawn";
    for (int id = 20; id < 23; ++id) ShowControl(window, id, false);
    ASSERT_GT(InkOf(referenceImages[1]).Width(), 177) << "the long names fit the list: no test";

    // The list's rows, once drawn again without the references over them.
    const auto row = [&](int index) { return CaptureScreen(client.x + 250, client.y + 20 + 17 * index, 177, 17); };
    ASSERT_TRUE(WaitUntil(
        [&] {
            const ScreenImage bottom = CaptureScreen(client.x + 250, client.y + REFERENCE_Y, 177, 3 * REFERENCE_HEIGHT);
            return std::all_of(bottom.pixels.begin(), bottom.pixels.end(),
                               [](std::uint32_t pixel) { return pixel == LIST_BACKGROUND; });
        },
        10s, Pump));
    const ScreenImage shortRow = row(0);
    EXPECT_EQ(InkPixels(shortRow, InkOf(shortRow)), InkPixels(referenceImages[0], InkOf(referenceImages[0])))
        << "a name that fits is drawn whole, as a plain text";
    const ScreenImage firstRow = row(1), secondRow = row(2);
    EXPECT_NE(firstRow.pixels, secondRow.pixels) << "two names that differ at their ends look alike";
    for (const ScreenImage* longRow : {&firstRow, &secondRow}) {
        const InkBox ink = InkOf(*longRow);
        // Shortened, it keeps the room on the right that it has on the left: not cut by the edge.
        EXPECT_LE(ink.right, 177 - 3) << "drawn to the list's edge";
        EXPECT_GE(ink.right, 177 * 2 / 3) << "shortened more than the list's width asks";
    }

    // The tooltips: none over the short name, the whole name over each long one, one line high.
    const auto restOn = [&](int index) { MovePointerTo(client.x + 300, client.y + 20 + 17 * index + 8); };
    restOn(0);
    EXPECT_FALSE(WaitUntil([] { return !PopupWindows().empty(); }, 1500ms, Pump)) << "a tooltip over a name that fits";
    ScreenImage previous;
    for (int index = 1; index <= 2; ++index) {
        SCOPED_TRACE(longNames[static_cast<std::size_t>(index - 1)]);
        const ScreenImage& reference = referenceImages[static_cast<std::size_t>(index)];
        const InkBox referenceInk = InkOf(reference);
        restOn(index);
        ScreenImage tooltip;
        InkBox ink;
        // A tooltip shows after the pointer has rested for a second; the one of the entry before
        // may still show for a moment.
        const bool shown = WaitUntil(
            [&] {
                tooltip = ShownTooltip();
                if (tooltip.width == 0) return false;
                ink = InkOf(tooltip, 1);
                return !ink.Empty() && tooltip.pixels != previous.pixels;
            },
            5s, Pump);
        ASSERT_TRUE(shown) << "no tooltip over a long name";
        EXPECT_EQ(ink.Width(), referenceInk.Width()) << "the tooltip does not show the whole name";
        EXPECT_EQ(ink.Height(), referenceInk.Height()) << "the tooltip's name is not on one line";
        EXPECT_EQ(InkMask(tooltip, ink, 1), InkMask(reference, referenceInk)) << "the tooltip shows another text";
        EXPECT_GE(tooltip.width, referenceInk.Width() + 2) << "the tooltip's window cuts the name";
        previous = tooltip;
    }
    restOn(0);
    EXPECT_TRUE(WaitUntil([] { return PopupWindows().empty(); }, 5s, Pump))
        << "the tooltip stays over a name that fits";
    EXPECT_FALSE(WaitUntil([] { return !PopupWindows().empty(); }, 1500ms, Pump)) << "a tooltip over a name that fits";

    // Selected, a long name is drawn in the contrast to the selection: black text turns white.
    SetControlColor(window, LIST, RGB(0, 0, 0), LIST_BACKGROUND);
    Click({300, 20 + 17 + 8});
    ASSERT_TRUE(WaitUntil([&] { return GetListSelection(window, LIST) == 1; }, 10s, Pump));
    constexpr Color WHITE = RGB(255, 255, 255), BLACK = RGB(0, 0, 0);
    ScreenImage selected;
    EXPECT_TRUE(WaitUntil(
        [&] {
            selected = row(1);
            return std::count(selected.pixels.begin(), selected.pixels.end(), WHITE) > 20;
        },
        10s, Pump))
        << "the selected long name is not drawn in white";
    EXPECT_EQ(std::count(selected.pixels.begin(), selected.pixels.end(), BLACK), 0) << "drawn in the unselected colour";
}

// ---- The keyboard on the list ----

// The list's entries for the key cases, sorted as the list sorts them: alpha, apple, beta,
// Delta, gamma, item 00 ... item 24.
std::vector<std::string> KeyEntries() {
    std::vector<std::string> entries = {"gamma", "beta", "Delta", "apple", "alpha"};
    for (int i = 0; i < 25; ++i) entries.push_back("item " + std::string(i < 10 ? "0" : "") + std::to_string(i));
    return entries;
}

// How many entries a page moves: the list shows 261 of its 265 pixels (inside its edge) of
// entries 17 pixels high, that is 15 whole ones, and a page keeps one of them in sight.
constexpr int PAGE = 14;

struct KeyCase {
    const char* what;
    bool clickFirst;  // the first entry clicked (selected, the list focused) first
    std::vector<std::string> keys;  // pressed in turn, with the window's keyboard focus
    std::int32_t selection;  // the selected index afterwards
    std::vector<EventValues> expected;  // the notifications after the click's, before the close
};

TEST_F(ToolkitWindowTest, KeysOnTheListMoveTheSelectionAndReturnActsAsADoubleClick) {
    const EventValues selChange = Command(LIST, LBN_SELCHANGE), doubleClick = Command(LIST, LBN_DBLCLK);
    const KeyCase cases[] = {
        {"Down with none selected: the first", false, {"Down"}, 0, {selChange}},
        {"Up with none selected: the first", false, {"Up"}, 0, {selChange}},
        {"Home with none selected: the first", false, {"Home"}, 0, {selChange}},
        {"End: the last", false, {"End"}, 29, {selChange}},
        {"Down, Down: the second", false, {"Down", "Down"}, 1, {selChange, selChange}},
        {"Down from the first", true, {"Down"}, 1, {selChange}},
        {"Up on the first: stays, nothing notified", true, {"Up"}, 0, {}},
        {"Down on the last: stays", false, {"End", "Down"}, 29, {selChange}},
        {"Home from the last", false, {"End", "Home"}, 0, {selChange, selChange}},
        {"Page Down from the first", true, {"Next"}, PAGE, {selChange}},
        {"Page Down, Page Down", true, {"Next", "Next"}, 2 * PAGE, {selChange, selChange}},
        {"Page Down near the end: the last", false, {"End", "Up", "Next"}, 29, {selChange, selChange, selChange}},
        {"Page Up from the last", false, {"End", "Prior"}, 29 - PAGE, {selChange, selChange}},
        {"Page Up near the start: the first", true, {"Down", "Prior"}, 0, {selChange, selChange}},
        {"Return on the selected entry: a double-click", true, {"Return"}, 0, {doubleClick}},
        {"keypad Enter on the selected entry: a double-click", true, {"KP_Enter"}, 0, {doubleClick}},
        {"Return with none selected: nothing", false, {"Return"}, -1, {}},
        {"a typed letter: the first entry with it", false, {"g"}, 4, {selChange}},
        {"letters compared without case", false, {"d"}, 3, {selChange}},
        {"upper case finds lower case", false, {"shift+b"}, 2, {selChange}},
        {"the same letter again: the next with it", true, {"a"}, 1, {selChange}},
        {"and round to the start", true, {"a", "a"}, 0, {selChange, selChange}},
        {"a letter that starts no entry: nothing", true, {"z"}, 0, {}},
        {"a digit", false, {"i", "End", "i"}, 5, {selChange, selChange, selChange}},
        {"Ctrl with a letter: nothing", false, {"ctrl+g"}, -1, {}},
        {"Escape: nothing, and no close", true, {"Escape"}, 0, {}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        OpenWithControls("Toolkit list key test", KeyEntries());
        events.clear();
        std::vector<EventValues> expected;
        if (c.clickFirst) {
            Click(FIRST_ENTRY);
            expected.push_back(selChange);
        }
        FocusWindow(xWindow);
        for (const std::string& key : c.keys) PressKey(key);
        Fence();
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        expected.push_back(CLOSE);
        EXPECT_EQ(events, expected);
        EXPECT_EQ(GetListSelection(window, LIST), c.selection);
        Close();
    }
}

// The entry that the keys move from carries a dotted frame while the list has the focus: the
// first entry before anything is selected, and the selected one after.
TEST_F(ToolkitWindowTest, TheFocusedEntryIsMarked) {
    OpenWithControls("Toolkit focus mark test", {"alpha", "beta"});
    // A frame's dots lie on the entry's top row, across the list's width.
    const auto marked = [&](int entryTop) {
        const ScreenImage row = CaptureScreen(client.x + 250, client.y + entryTop, 177, 1);
        int dots = 0;
        for (int x = 0; x < row.width; ++x) dots += row.At(x, 0) == LIST_TEXT;
        return dots > 20;
    };
    const int firstTop = 20, secondTop = 20 + 17;
    Pump();
    EXPECT_FALSE(marked(firstTop)) << "a mark without the focus";
    FocusWindow(xWindow);
    EXPECT_TRUE(WaitUntil([&] { return marked(firstTop); }, 10s, Pump)) << "no mark on the first entry";
    PressKey("End");
    EXPECT_TRUE(WaitUntil([&] { return !marked(firstTop) && GetListSelection(window, LIST) == 1; }, 10s, Pump));
    EXPECT_TRUE(WaitUntil(
        [&] {
            const ScreenImage row = CaptureScreen(client.x + 250, client.y + secondTop, 177, 1);
            int others = 0;
            for (int x = 0; x < row.width; ++x) others += row.At(x, 0) != row.At(0, 0);
            return others > 20;
        },
        10s, Pump))
        << "no mark on the selected entry";
}

TEST_F(ToolkitWindowTest, CloseRequestReachesTheHandlerAndClosesNothingByItself) {
    Open("Toolkit close test");
    events.clear();
    Fence();
    EXPECT_EQ(events, (std::vector<EventValues>{CLOSE}));
    Pump();
    EXPECT_TRUE(window.handle);
    EXPECT_EQ(FindWindow("Toolkit close test"), xWindow);

    // The program's answer: its handler disposes of the window from within the close request.
    react = [&] { DisposeWindow(window); };
    SendCloseRequest(xWindow);
    EXPECT_TRUE(WaitUntil([&] { return !window.handle; }, 10s, Pump));
    EXPECT_TRUE(WaitForWindowGone("Toolkit close test"));
}

// The main loop's step waits for a message: until the close request comes, a moment after the
// loop starts, it returns only for what else arrives (a few drawing events at the most), where a
// step that does not wait would have returned thousands of times.
TEST_F(ToolkitWindowTest, TheMainLoopsStepWaitsForAMessage) {
    Open("Toolkit pump test");
    events.clear();
    std::thread windowManager([&] {
        std::this_thread::sleep_for(500ms);
        SendCloseRequest(xWindow);
    });
    int steps = 0;
    do {
        PumpMessages();
        ++steps;
    } while (events.empty() || !(events.back() == CLOSE));
    windowManager.join();
    EXPECT_LT(steps, 50) << "steps taken while nothing came";
}

// ---- The list's content ----

TEST_F(ToolkitWindowTest, ListKeepsItsEntriesSortedWithoutCase) {
    Open("Toolkit sort test");
    AddControl(window, "LISTBOX", "ListBox1", 248, 18, 181, 265, LIST_STYLE, LIST);
    for (const char* entry :
         {"beta", "Alpha", "_under", "gamma", "ALPHA", "Beta2", "a", "@bold", "tab\tname", " blank "})
        AddListString(window, LIST, entry);
    // Folded to lower case as _stricmp folds; entries equal but for case stay in the order added.
    const std::vector<std::string> expected = {" blank ", "@bold", "_under", "a",     "Alpha",
                                               "ALPHA",   "beta",  "Beta2",  "gamma", "tab\tname"};
    ASSERT_EQ(SendControlMessage(window, LIST, LB_GETCOUNT, 0, 0), static_cast<std::intptr_t>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(GetListString(window, LIST, static_cast<std::int32_t>(i)), expected[i]) << "entry " << i;
}

// Entries added after others were shown and one was chosen take their sorted places among them;
// the chosen entry stays chosen, and an equal entry added later comes after it.
TEST_F(ToolkitWindowTest, ListPlacesLaterEntriesAmongShownOnesAndKeepsTheSelection) {
    OpenWithControls("Toolkit later entries test", {"beta", "alpha", "gamma"});
    Click(FIRST_ENTRY);
    Fence();
    ASSERT_EQ(GetListSelection(window, LIST), 0);
    for (const char* entry : {"zeta", "alpha", "Aardvark", "BETA"}) AddListString(window, LIST, entry);

    const std::vector<std::string> expected = {"Aardvark", "alpha", "alpha", "beta", "BETA", "gamma", "zeta"};
    ASSERT_EQ(SendControlMessage(window, LIST, LB_GETCOUNT, 0, 0), static_cast<std::intptr_t>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(GetListString(window, LIST, static_cast<std::int32_t>(i)), expected[i]) << "entry " << i;
    EXPECT_EQ(GetListSelection(window, LIST), 1) << "the alpha that was chosen, before the one added later";
}

TEST_F(ToolkitWindowTest, ListAnswersOnlyForItsEntriesAndEmptiesOnReset) {
    Open("Toolkit reset test");
    AddControl(window, "ListBox", "ListBox1", 248, 18, 181, 265, LIST_STYLE, LIST);  // class names ignore case
    AddListString(window, LIST, "one");
    AddListString(window, LIST, "two");
    EXPECT_EQ(GetListSelection(window, LIST), -1);
    EXPECT_EQ(GetListString(window, LIST, -1), "");
    EXPECT_EQ(GetListString(window, LIST, 2), "");
    EXPECT_EQ(GetListString(window, LIST, 1), "two");
    EXPECT_EQ(SendControlMessage(window, LIST, 0x0999, 0, 0), 0) << "a message the list does not know";

    EXPECT_EQ(SendControlMessage(window, LIST, LB_RESETCONTENT, 0, 0), 0);
    EXPECT_EQ(SendControlMessage(window, LIST, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(GetListString(window, LIST, 0), "");
    EXPECT_EQ(GetListSelection(window, LIST), -1);
}

// ---- Operations that find no window or no control ----

struct NoTargetCase {
    const char* what;
    std::function<std::string(WindowRecord&)> call;  // what the call answered, as text
    std::string expected;
};

std::string Number(std::intptr_t value) { return std::to_string(value); }

std::vector<NoTargetCase> NoTargetCases(int id) {
    return {
        {"GetListSelection", [id](WindowRecord& w) { return Number(GetListSelection(w, id)); }, "-1"},
        {"GetListString", [id](WindowRecord& w) { return GetListString(w, id, 0); }, ""},
        {"LB_GETCOUNT", [id](WindowRecord& w) { return Number(SendControlMessage(w, id, LB_GETCOUNT, 0, 0)); }, "0"},
        {"AddListString",
         [id](WindowRecord& w) {
             AddListString(w, id, "entry");
             return GetListString(w, id, 0);
         },
         ""},
        {"SetControlColor, SetControlFont, SetControlText, ShowControl, UpdateWindow",
         [id](WindowRecord& w) {
             SetControlColor(w, id, LIST_TEXT, LIST_BACKGROUND);
             SetControlFont(w, "ARIEL NARROW", 16, 400, id);
             SetControlText(w, id, "text");
             ShowControl(w, id, false);
             ShowControl(w, id, true);
             UpdateWindow(w);
             return std::string("done");
         },
         "done"},
    };
}

TEST(WindowToolkitWithoutWindow, EveryOperationOnAnEmptyHandleDoesNothing) {
    WindowRecord window;
    for (const NoTargetCase& c : NoTargetCases(LIST)) EXPECT_EQ(c.call(window), c.expected) << c.what;
    AddControl(window, "LISTBOX", "ListBox1", 248, 18, 181, 265, LIST_STYLE, LIST);
    SetWindowColor(window, WINDOW_COLOR);
    CenterWindow(window);
    DisposeWindow(window);
    EXPECT_FALSE(window.handle);
    const DeviceContext context = TakeDeviceContext(window);
    EXPECT_EQ(context.display, nullptr);
    EXPECT_EQ(context.drawable, 0u);
}

TEST_F(ToolkitWindowTest, OperationsOnAnUnknownOrOtherControlDoNothing) {
    OpenWithControls("Toolkit no control test", {"one"});
    for (const int id : {99, BUTTON, TEXT})
        for (const NoTargetCase& c : NoTargetCases(id))
            EXPECT_EQ(c.call(window), c.expected) << c.what << ", id " << id;
    // A second control with a taken id is not made: the id still names the button.
    AddControl(window, "LISTBOX", "ListBox2", 10, 10, 100, 100, LIST_STYLE, BUTTON);
    AddListString(window, BUTTON, "entry");
    EXPECT_EQ(SendControlMessage(window, BUTTON, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendControlMessage(window, LIST, LB_GETCOUNT, 0, 0), 1);
}

// ---- What the user sees ----

TEST_F(ToolkitWindowTest, ShowsTheColoursItWasGiven) {
    OpenWithControls("Toolkit colour test", {"one", "two"});
    EXPECT_TRUE(ShowsColor(WINDOW_BACKGROUND, WINDOW_COLOR));
    EXPECT_TRUE(ShowsColor(BELOW_ENTRIES, LIST_BACKGROUND)) << "the list's empty part";
    // The button's face and the static text's background are both in the system colour.
    const Point buttonFace{120, 268}, textBackground{200, 140};
    const std::uint32_t system = ScreenPixel(client.x + textBackground.x, client.y + textBackground.y);
    EXPECT_NE(system, WINDOW_COLOR);
    EXPECT_EQ(ScreenPixel(client.x + buttonFace.x, client.y + buttonFace.y), system);
    // The first entry shows the list's text colour somewhere in its row.
    const ScreenImage row = CaptureScreen(client.x + 252, client.y + 22, 170, 12);
    EXPECT_NE(std::find(row.pixels.begin(), row.pixels.end(), LIST_TEXT), row.pixels.end());
}

TEST_F(ToolkitWindowTest, AControlOverAnotherStaysAboveWhenTheOneBelowIsDrawnAgain) {
    OpenWithControls("Toolkit overlap test", {"one", "two"});
    constexpr int OVER = 7;
    constexpr Color RED = RGB(255, 0, 0);
    const Point inside{300, 100};  // in the list, under the text
    AddControl(window, "STATIC", "over the list", 250, 20, 177, 120, 0, OVER);
    SetControlColor(window, OVER, LIST_TEXT, RED);
    ASSERT_TRUE(ShowsColor(inside, RED));
    // The list is drawn again, below the text.
    AddListString(window, LIST, "three");
    SendControlMessage(window, LIST, LB_RESETCONTENT, 0, 0);
    for (int i = 0; i < 5; ++i) {
        Pump();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(ScreenPixel(client.x + inside.x, client.y + inside.y), RED) << "the list painted over the text";
    // Hidden, the text uncovers the list.
    ShowControl(window, OVER, false);
    EXPECT_TRUE(ShowsColor(inside, LIST_BACKGROUND));
    ShowControl(window, OVER, true);
    EXPECT_TRUE(ShowsColor(inside, RED));
}

TEST_F(ToolkitWindowTest, UpdateWindowDrawsWhatChangedAndDispatchesNothing) {
    OpenWithControls("Toolkit update test", {"one"});
    events.clear();  // the window's creation
    const ScreenImage before = CaptureScreen(client.x + 12, client.y + 59, 230, 40);
    Click(BUTTON_MIDDLE);
    std::this_thread::sleep_for(200ms);  // the click waits in the queue
    SetControlText(window, TEXT, "Copying 1 of 2:\nindex.html");
    UpdateWindow(window);
    EXPECT_NE(CaptureScreen(client.x + 12, client.y + 59, 230, 40).pixels, before.pixels)
        << "the new text is not drawn";
    EXPECT_TRUE(events.empty()) << "a handler ran inside UpdateWindow";
    // The click is still there, for the next pump step.
    EXPECT_TRUE(WaitUntil([&] { return !events.empty(); }, 10s, Pump));
    EXPECT_EQ(events, (std::vector<EventValues>{Command(BUTTON, BN_CLICKED)}));
}

TEST_F(ToolkitWindowTest, ShowsAScrollBarOnlyWhenTheEntriesDoNotFit) {
    OpenWithControls("Toolkit scroll bar test", {"one", "two", "three"});
    const Point scrollBar{420, 150};  // where a vertical scroll bar sits, inside the list's right edge
    EXPECT_TRUE(ShowsColor(scrollBar, LIST_BACKGROUND));
    for (int i = 0; i < 30; ++i) AddListString(window, LIST, "entry " + std::to_string(i));
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::uint32_t color = ScreenPixel(client.x + scrollBar.x, client.y + scrollBar.y);
            return color != LIST_BACKGROUND && color != LIST_TEXT;
        },
        10s, Pump));
}

TEST_F(ToolkitWindowTest, ResizingLeavesTheControlsWhereTheyAre) {
    OpenWithControls("Toolkit resize test", {"one", "two"});
    ResizeWindow(xWindow, 500, 400);
    ASSERT_TRUE(ShowsColor({480, 380}, WINDOW_COLOR)) << "the new part shows the window colour";
    EXPECT_TRUE(ShowsColor(BELOW_ENTRIES, LIST_BACKGROUND));
    EXPECT_TRUE(ShowsColor({300, 290}, WINDOW_COLOR)) << "below the list's bottom edge";
    EXPECT_TRUE(ShowsColor({440, 100}, WINDOW_COLOR)) << "right of the list's right edge";
}

TEST(FaceToDraw, NarrowFacesTakeLiberationSansNarrowOthersStayAsGiven) {
    struct Case {
        const char* face;
        const char* drawn;
    };
    const Case cases[] = {
        {"ARIEL NARROW", "Liberation Sans Narrow"},  // the instruction text's face, misspelt as given
        {"Arial Narrow", "Liberation Sans Narrow"},
        {"arial narrow", "Liberation Sans Narrow"},
        {"NARROW", "Liberation Sans Narrow"},
        {"ARIEL", "ARIEL"},
        {"Arial", "Arial"},
        {"DejaVu Sans", "DejaVu Sans"},
        {"NARRO W", "NARRO W"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(FaceToDraw(c.face), c.drawn) << "face \"" << c.face << "\"";
}

TEST_F(ToolkitWindowTest, SetControlFontGivesTheTextItsPixelHeight) {
    Open("Toolkit font test");
    AddControl(window, "STATIC", "H", 12, 59, 230, 100, 0, TEXT);
    SetControlFont(window, "ARIEL NARROW", 16, 400, TEXT);
    // 16 points are 21 pixels at 96 dots per inch and 27 at 120; capital letters are about
    // seven tenths of that high in every sans face (Liberation Sans Narrow draws this one).
    const int pixels = FontPixelHeight(16, ScreenVerticalDpi());
    const auto isInk = [](std::uint32_t color) { return (color & 0x808080) == 0; };
    int inkRows = 0;
    WaitUntil(
        [&] {
            const ScreenImage text = CaptureScreen(client.x + 12, client.y + 59, 60, 40);
            inkRows = 0;
            for (int y = 0; y < text.height; ++y) {
                bool ink = false;
                for (int x = 0; x < text.width; ++x) ink = ink || isInk(text.At(x, y));
                inkRows += ink ? 1 : 0;
            }
            const bool drawn = !isInk(text.At(text.width - 1, text.height - 1));  // the grey background is there
            return drawn && inkRows > 0;
        },
        10s, Pump);
    EXPECT_GE(inkRows, pixels * 65 / 100) << pixels << " pixels";
    EXPECT_LE(inkRows, pixels * 85 / 100) << pixels << " pixels";
}

// ---- Device contexts and bitmaps ----

TEST_F(ToolkitWindowTest, DeviceContextNamesTheWindowUntilReleased) {
    Open("Toolkit device context test");
    DeviceContext context = TakeDeviceContext(window);
    EXPECT_NE(context.display, nullptr);
    EXPECT_EQ(context.drawable, xWindow);
    ReleaseDeviceContext(window, context, 1);
    EXPECT_EQ(context.display, nullptr);
    EXPECT_EQ(context.drawable, 0u);
}

TEST_F(ToolkitWindowTest, DeleteImageFreesTheBitmap) {
    Open("Toolkit bitmap test");
    DeviceContext context = TakeDeviceContext(window);
    const BitmapHandle bitmap = CreatePixmapOn(context.display, context.drawable);
    ASSERT_TRUE(PixmapExists(bitmap));
    DeleteImage(0);
    EXPECT_TRUE(PixmapExists(bitmap)) << "handle 0 names no bitmap";
    DeleteImage(bitmap);
    EXPECT_FALSE(PixmapExists(bitmap));
    ReleaseDeviceContext(window, context, 0);
}

}  // namespace
