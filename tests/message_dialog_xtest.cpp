// The message box on a real X server: modal to its owner, and closed by each way a user closes
// it. While the test's thread sits in the box's loop, a helper thread plays the user.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "services/window/window_frame.h"
#include "services/window/window_toolkit.h"
#include "tests/support/event_printing.h"
#include "tests/support/recording_window.h"
#include "tests/support/screen_ink.h"
#include "tests/support/x_input.h"

namespace {

using namespace std::chrono_literals;

constexpr int LIST = 1;
constexpr int BUTTON = 5;
constexpr EventValues CLICKED{EVENT_COMMAND, BUTTON, BN_CLICKED};
constexpr EventValues SELECTED{EVENT_COMMAND, LIST, LBN_SELCHANGE};
constexpr EventValues CLOSE{EVENT_CLOSE, 0, 0};

const std::string OWNER = "Toolkit message box owner";
const std::string CAPTION = "CANCELING PROGRAM Y/N";

struct Point {
    int x, y;
};
constexpr Point FIRST_ENTRY{300, 26};  // in the owner's client coordinates
constexpr Point BUTTON_MIDDLE{152, 268};

// Where the owner opens: away from the top left corner, where tests that run beside these
// (without taking turns for the pointer) open their windows, and from the screen's middle,
// where a box without an owner goes.
constexpr int OWNER_X = 760;
constexpr int OWNER_Y = 0;

bool Inside(const WindowBox& box, int x, int y) {
    return x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
}

bool ShowsYellow(const WindowBox& box) {
    const ScreenImage image = CaptureScreen(box.x, box.y, box.width, box.height);
    for (const std::uint32_t color : image.pixels) {
        const unsigned red = color & 0xFF, green = (color >> 8) & 0xFF, blue = (color >> 16) & 0xFF;
        if (red > 200 && green > 150 && blue < 80) return true;
    }
    return false;
}

enum class Closing { OkButton, Enter, Escape, CloseBox };

void Close(XWindowId window, const WindowBox& box, Closing closing) {
    switch (closing) {
        case Closing::OkButton: ClickAt(box.x + box.width / 2, box.y + box.height - 25); break;  // it sits there
        case Closing::Enter: PressKey("Return"); break;
        case Closing::Escape: PressKey("Escape"); break;
        case Closing::CloseBox: SendCloseRequest(window); break;
    }
}

// What the helper thread saw of a box while it was shown.
struct Sighting {
    bool appeared = false;
    WindowBox box;
    bool hadFocus = false;
    bool showedIcon = false;
    std::string failure;  // of the user's actions meanwhile
    bool gone = false;
};

// Plays the user: waits for the box, looks at it, acts meanwhile, then closes it. It always
// closes the box in the end, so that the test's thread never stays in the box's loop.
Sighting WatchBox(const std::string& caption, const std::function<void(const WindowBox&)>& meanwhile, Closing closing) {
    Sighting sighting;
    const XWindowId window = WaitForWindow(caption);
    if (!window) return sighting;
    sighting.appeared = true;
    sighting.box = WindowGeometry(window);
    sighting.hadFocus = WaitUntil([&] { return HasKeyboardFocus(window); }, 5s);
    sighting.showedIcon = WaitUntil([&] { return ShowsYellow(sighting.box); }, 5s);
    try {
        if (meanwhile) meanwhile(sighting.box);
        Close(window, sighting.box, closing);
    } catch (const std::exception& error) {
        sighting.failure = error.what();
    }
    sighting.gone = WaitForWindowGone(caption, 5s);
    if (!sighting.gone) SendCloseRequest(window);
    return sighting;
}

// An owner laid out like the program's main window; its handler records every event.
class MessageBoxTest : public ::testing::Test, protected RecordingWindow {
protected:
    WindowRecord& owner = window;
    XWindowId& xOwner = xWindow;

    void SetUp() override {
        ASSERT_EQ(Open(OWNER_X, OWNER_Y, OWNER), Outcome());
        AddControl(owner, "LISTBOX", "ListBox1", 248, 18, 181, 265, LBS_SORT | LBS_NOTIFY, LIST);
        AddControl(owner, "BUTTON", "CANCEL", 117, 258, 70, 20, WS_CHILD | WS_VISIBLE, BUTTON);
        for (const char* entry : {"beta", "alpha", "gamma"}) AddListString(owner, LIST, entry);
        events.clear();
    }

    void TearDown() override { Close(); }

    void ClickOwner(Point point) const { ClickAt(client.x + point.x, client.y + point.y); }

    // The owner's outer rectangle, with the standard frame.
    ScreenRect OwnerOuter() const {
        return {client.x - 8, client.y - 31, client.x + client.width + 8, client.y + client.height + 8};
    }

    // Once a close request sent now has reached the handler, all earlier input has too.
    void Fence() {
        SendCloseRequest(xOwner);
        ASSERT_TRUE(WaitUntil([&] { return !events.empty() && events.back() == CLOSE; }, 10s, Pump));
    }

    // Shows a box of the text, as the owner's handler does when its button is clicked, and
    // gives what the box showed (its client area) once it was drawn; the box is closed by Enter.
    ScreenImage ShowAndCapture(const std::string& text, const std::string& caption) {
        bool returned = false;
        react = [&] {
            if (!(owner.event == CLICKED)) return;
            ShowMessageDialog(&owner, text, caption, 0);
            returned = true;
        };
        ScreenImage shown;
        auto user = std::async(std::launch::async, [&] {
            // The icon is drawn with the text, in one copy from the box's back buffer.
            return WatchBox(
                caption, [&](const WindowBox& box) { shown = CaptureScreen(box.x, box.y, box.width, box.height); },
                Closing::Enter);
        });
        ClickOwner(BUTTON_MIDDLE);
        const bool boxReturned = WaitUntil([&] { return returned; }, 30s, Pump);
        const Sighting sighting = user.get();
        react = nullptr;
        EXPECT_TRUE(sighting.appeared && sighting.showedIcon && boxReturned) << caption;
        EXPECT_EQ(sighting.failure, "");
        return shown;
    }
};

// The box's sizes at 96 dpi, as a user sees them: the text begins right of the icon, the OK
// button stands at the bottom.
constexpr int BOX_MARGIN = 16, BOX_TEXT_X = 16 + 32 + 12, BOX_BUTTON_ROOM = 12 + 26;

// The colours of the image's rectangle from (left, top) to (right, bottom), row by row.
std::vector<std::uint32_t> Pixels(const ScreenImage& image, int left, int top, int right, int bottom) {
    std::vector<std::uint32_t> pixels;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) pixels.push_back(image.At(x, y));
    return pixels;
}

void ExpectCentredOn(const ScreenRect& area, const WindowBox& box) {
    const ScreenPoint outer = CentreInside(area, area, box.width + 16, box.height + 39);
    EXPECT_EQ(box.x, outer.x + 8);
    EXPECT_EQ(box.y, outer.y + 31);
}

struct ClosingCase {
    const char* name;
    Closing closing;
};

void PrintTo(const ClosingCase& c, std::ostream* out) { *out << c.name; }

class MessageBoxClosingTest : public MessageBoxTest, public ::testing::WithParamInterface<ClosingCase> {};

TEST_P(MessageBoxClosingTest, ClosesAndKeepsItsOwnerFromInputMeanwhile) {
    std::int32_t answer = -1;
    bool returned = false;
    react = [&] {
        if (owner.event == CLICKED) answer = ShowMessageDialog(&owner, "Canceling Program", CAPTION, 0);
        returned = answer != -1;
    };
    auto user = std::async(std::launch::async, [&] {
        return WatchBox(
            CAPTION,
            [&](const WindowBox& box) {
                // The owner's list, its button and its close box, while the box is shown.
                for (const Point point : {FIRST_ENTRY, BUTTON_MIDDLE}) {
                    if (Inside(box, client.x + point.x, client.y + point.y))
                        throw std::runtime_error("the box covers it");
                    ClickOwner(point);
                }
                SendCloseRequest(xOwner);
            },
            GetParam().closing);
    });
    ClickOwner(BUTTON_MIDDLE);
    const bool boxReturned = WaitUntil([&] { return returned; }, 30s, Pump);
    const Sighting sighting = user.get();
    ASSERT_TRUE(sighting.appeared) << "no window captioned exactly " << CAPTION;
    ASSERT_TRUE(boxReturned);

    EXPECT_EQ(answer, IDOK);
    EXPECT_TRUE(sighting.hadFocus) << "the box did not take the keyboard";
    EXPECT_TRUE(sighting.showedIcon) << "no exclamation icon";
    EXPECT_EQ(sighting.failure, "");
    EXPECT_TRUE(sighting.gone);
    ExpectCentredOn(OwnerOuter(), sighting.box);
    Fence();
    EXPECT_EQ(events, (std::vector<EventValues>{CLICKED, CLOSE})) << "the owner took input while the box was shown";
    EXPECT_EQ(GetListSelection(owner, LIST), -1);
}

INSTANTIATE_TEST_SUITE_P(Closings, MessageBoxClosingTest,
                         ::testing::Values(ClosingCase{"ByItsOkButton", Closing::OkButton},
                                           ClosingCase{"ByEnter", Closing::Enter},
                                           ClosingCase{"ByEscape", Closing::Escape},
                                           ClosingCase{"ByItsCloseBox", Closing::CloseBox}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(MessageBoxTest, HandlerCalledFromTheBoxLoopLeavesTheOuterCallsValues) {
    // A box without an owner blocks no window, as on Windows: the owner's list still answers.
    const std::string caption = "Toolkit box without owner";
    std::atomic<int> nestedCalls = 0;
    bool returned = false;
    EventValues afterBox;
    react = [&] {
        if (owner.event == SELECTED) ++nestedCalls;
        if (!(owner.event == CLICKED)) return;
        ShowMessageDialog(nullptr, "Nobody owns this box", caption, 0);
        afterBox = owner.event;
        returned = true;
    };
    auto user = std::async(std::launch::async, [&] {
        return WatchBox(
            caption,
            [&](const WindowBox& box) {
                if (Inside(box, client.x + FIRST_ENTRY.x, client.y + FIRST_ENTRY.y))
                    throw std::runtime_error("covered");
                ClickOwner(FIRST_ENTRY);
                if (!WaitUntil([&] { return nestedCalls == 1; }, 10s)) throw std::runtime_error("no nested call");
            },
            Closing::CloseBox);
    });
    ClickOwner(BUTTON_MIDDLE);
    const bool boxReturned = WaitUntil([&] { return returned; }, 30s, Pump);
    const Sighting sighting = user.get();
    ASSERT_TRUE(sighting.appeared);
    ASSERT_TRUE(boxReturned);

    EXPECT_EQ(sighting.failure, "");
    EXPECT_EQ(events, (std::vector<EventValues>{CLICKED, SELECTED})) << "the nested call saw its own values";
    EXPECT_EQ(afterBox, CLICKED) << "the outer call's values after the nested one";
    EXPECT_EQ(owner.event, EventValues{}) << "and none left after the outer call";
    const WindowBox screen = ScreenArea();
    ExpectCentredOn({0, 0, screen.width, screen.height}, sighting.box);
}

TEST_F(MessageBoxTest, HandlerMayDisposeOfTheOwnerOnceTheBoxIsClosed) {
    react = [&] {
        if (!(owner.event == CLICKED)) return;
        ShowMessageDialog(&owner, "Canceling Program", CAPTION, 0);
        DisposeWindow(owner);
    };
    auto user = std::async(std::launch::async, [&] { return WatchBox(CAPTION, {}, Closing::Enter); });
    ClickOwner(BUTTON_MIDDLE);
    EXPECT_TRUE(WaitUntil([&] { return !owner.handle; }, 30s, Pump));
    EXPECT_TRUE(user.get().gone);
    EXPECT_TRUE(WaitForWindowGone(OWNER));
    Pump();  // deletes the FLTK window, whose button's callback was running when it was disposed of
    EXPECT_EQ(events, std::vector<EventValues>{CLICKED});
}

// A text longer than the screen is high: the box stays inside the work area (the whole screen,
// without a window manager), and the text scrolls inside it, by the keys, to its last line.
TEST_F(MessageBoxTest, ALongTextScrollsInsideABoxThatFitsTheWorkArea) {
    std::string text = "The export is incomplete: 300 items could not be exported.\n";
    for (int i = 0; i < 300; ++i)
        text += "\nimages/picture" + std::to_string(i) + ".bmp: cannot read: Permission denied";
    const std::string caption = "Toolkit box with a long text";
    bool returned = false;
    react = [&] {
        if (!(owner.event == CLICKED)) return;
        ShowMessageDialog(&owner, text, caption, 0);
        returned = true;
    };
    bool scrolled = false;
    auto user = std::async(std::launch::async, [&] {
        return WatchBox(
            caption,
            [&](const WindowBox& box) {
                // The text's part of the box: right of the icon, above the OK button.
                const auto textPart = [&] {
                    return CaptureScreen(box.x + 60, box.y + 16, box.width - 80, box.height - 80).pixels;
                };
                const auto top = textPart();
                PressKey("End");
                scrolled = WaitUntil([&] { return textPart() != top; }, 5s);
                PressKey("Home");
                if (!WaitUntil([&] { return textPart() == top; }, 5s)) throw std::runtime_error("Home did not go back");
            },
            Closing::Enter);
    });
    ClickOwner(BUTTON_MIDDLE);
    const bool boxReturned = WaitUntil([&] { return returned; }, 30s, Pump);
    const Sighting sighting = user.get();
    ASSERT_TRUE(sighting.appeared);
    ASSERT_TRUE(boxReturned);

    EXPECT_EQ(sighting.failure, "");
    EXPECT_TRUE(scrolled) << "End did not scroll the text";
    const WindowBox screen = ScreenArea();
    EXPECT_GE(sighting.box.y - 31, 0);
    EXPECT_LE(sighting.box.y + sighting.box.height + 8, screen.height);
    EXPECT_GT(sighting.box.height, screen.height / 2) << "the box takes the room it has";
}

// A line of the text too long for the box goes on, wrapped at word boundaries, on lines that
// stand further right than its first line, so that where one item of a list ends and the next
// begins shows at a glance. The box is as wide as its indented lines need, and every line is
// drawn, also one that begins with "@".
TEST_F(MessageBoxTest, AWrappedLineGoesOnIndentedUnderItsFirstLine) {
    const std::string text =
        "The export is incomplete: 3 items could not be exported.\n"
        "\n"
        "images/summer/photo_at_sunset_0001.bmp: cannot be converted: the picture needs more memory "
        "than is left to the program, which keeps what it needs for the window\n"
        "images/winter/photo_in_the_snow_0002.bmp: its JPEG name photo_in_the_snow_0002.jpeg is taken "
        "by another file of the same folder, whose name differs in case only\n"
        "@home.bmp: cannot read: Permission denied";
    const ScreenImage box = ShowAndCapture(text, "Toolkit box with wrapped lines");
    ASSERT_GT(box.width, 0);
    const std::vector<InkLine> lines = InkLines(box, BOX_TEXT_X - 8, box.height - BOX_BUTTON_ROOM - BOX_MARGIN / 2);
    ASSERT_FALSE(lines.empty()) << "no text";
    int textLeft = box.width;
    for (const InkLine& line : lines) textLeft = std::min(textLeft, line.left);
    EXPECT_LE(std::abs(textLeft - BOX_TEXT_X), 2) << "the text does not begin right of the icon";
    // Each line of ink, F when it begins at the text's left, C when it stands an indent further.
    std::string kinds;
    for (const InkLine& line : lines) {
        const int indent = line.left - textLeft;
        kinds += indent <= 2 ? 'F' : indent >= 12 && indent <= 20 ? 'C' : '?';
        EXPECT_LE(line.right, box.width - BOX_MARGIN) << "a line reaches into the box's margin";
    }
    // The heading (wrapped or not), the two long items with their continuations, the short one.
    EXPECT_TRUE(std::regex_match(kinds, std::regex("FC*FC+FC+F"))) << kinds;
}

// A text short enough for the box's lines is laid out and drawn as ever: as fl_draw draws it,
// for which a static text is the reference, right of the icon, in a box as high as the icon
// needs when the text needs less.
TEST_F(MessageBoxTest, AShortTextIsDrawnAsPlainText) {
    struct Case {
        std::string text;
        int height;  // of the box; 0: as the text's lines need
    };
    const Case cases[] = {
        {"Finished!", BOX_MARGIN + 32 + BOX_MARGIN + BOX_BUTTON_ROOM},
        {"Finished!\nEvery file is on the desktop.", 0},
    };
    // The references, drawn before a box covers the owner.
    constexpr int REFERENCE_X = 12, REFERENCE_Y = 40, REFERENCE_WIDTH = 230, REFERENCE_HEIGHT = 60;
    std::vector<ScreenImage> references;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        AddControl(owner, "STATIC", cases[i].text, REFERENCE_X, REFERENCE_Y + REFERENCE_HEIGHT * static_cast<int>(i),
                   REFERENCE_WIDTH, REFERENCE_HEIGHT, SS_NOPREFIX, 10 + static_cast<int>(i));
    ASSERT_TRUE(WaitUntil(
        [&] {
            references.clear();
            for (std::size_t i = 0; i < std::size(cases); ++i)
                references.push_back(CaptureScreen(client.x + REFERENCE_X,
                                                   client.y + REFERENCE_Y + REFERENCE_HEIGHT * static_cast<int>(i),
                                                   REFERENCE_WIDTH, REFERENCE_HEIGHT));
            return InkLines(references[0], 0, REFERENCE_HEIGHT).size() == 1 &&
                   InkLines(references[1], 0, REFERENCE_HEIGHT).size() == 2;
        },
        10s, Pump))
        << "the references were never drawn";

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.text);
        const ScreenImage box = ShowAndCapture(c.text, "Toolkit box with a short text");
        ASSERT_GT(box.width, 0);
        if (c.height != 0) {
            EXPECT_EQ(box.height, c.height);
        }
        const std::vector<InkLine> shown = InkLines(box, BOX_TEXT_X - 8, box.height - BOX_BUTTON_ROOM - BOX_MARGIN / 2);
        const std::vector<InkLine> drawn = InkLines(references[i], 0, REFERENCE_HEIGHT);
        ASSERT_EQ(shown.size(), drawn.size());
        // The ink's rectangle in each, and what it holds.
        const auto rectangle = [](const std::vector<InkLine>& lines) {
            InkLine all = lines.front();
            for (const InkLine& line : lines) {
                all.left = std::min(all.left, line.left);
                all.right = std::max(all.right, line.right);
                all.bottom = line.bottom;
            }
            return all;
        };
        const InkLine inBox = rectangle(shown), inReference = rectangle(drawn);
        EXPECT_EQ(inBox.left - BOX_TEXT_X, inReference.left) << "the text does not begin right of the icon";
        EXPECT_EQ(Pixels(box, inBox.left, inBox.top, inBox.right, inBox.bottom),
                  Pixels(references[i], inReference.left, inReference.top, inReference.right, inReference.bottom))
            << "drawn otherwise than as plain text";
    }
}

}  // namespace

// Input given while the program was busy, before the box came up, never answers it: the keys
// that close a box, pressed on its owner and still queued when the box is shown. A box that such
// a key closed before it was drawn left the program waiting for its drawing for good.
TEST_F(MessageBoxTest, InputQueuedBeforeTheBoxIsShownNeverAnswersIt) {
    for (const char* key : {"Return", "Escape", "space"}) {
        FocusWindow(xOwner);
        PressKey(key);
        ClickOwner(FIRST_ENTRY);
        // Nothing is dispatched meanwhile: the key and the click wait in the queue, as they do
        // while the program works.
        std::atomic<bool> stayed = false;
        auto user = std::async(std::launch::async, [&] {
            if (WaitForWindow(CAPTION) == 0) return false;
            stayed = !WaitUntil([] { return FindWindow(CAPTION) == 0; }, 700ms);
            return ConfirmBox(CAPTION);
        });
        EXPECT_EQ(ShowMessageDialog(&owner, "Canceling Program", CAPTION, 0), IDOK) << key;
        EXPECT_TRUE(user.get()) << key;
        EXPECT_TRUE(stayed) << "the " << key << " pressed before the box answered it";
    }
}
