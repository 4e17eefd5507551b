// The window room on Win32 itself: the main window as the program opens it, read back from
// Windows (places, sizes, styles, colours on the screen, the font), its list box, its events,
// the modal box, and the pump's wake. Run under Wine on a virtual X server at 96 dpi with a
// window manager (scripts/windows).
#include "services/window/win32/windows_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "resources/program_icon.h"
#include "services/window/desktop_dpi.h"
#include "services/window/window_frame.h"
#include "ui/main_window.h"

namespace {

using Clock = std::chrono::steady_clock;

HWND Handle(WindowRecord& window) {
    DeviceContext context = TakeDeviceContext(window);
    const auto handle = reinterpret_cast<HWND>(static_cast<UINT_PTR>(context.drawable));
    ReleaseDeviceContext(window, context, 0);
    return handle;
}

HWND Control(WindowRecord& window, int id) { return GetDlgItem(Handle(window), id); }

// A control's rectangle in its window's client coordinates.
RECT PlaceInWindow(HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

std::wstring TextOf(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

// Dispatches what is queued until the condition holds or the time has passed. (Wine shows what a
// window has drawn once its thread looks for messages again; so does Windows' compositor in its
// own time. What is on the screen is looked at after a dispatch.)
template <class Condition>
bool PumpUntil(Condition condition, std::chrono::milliseconds time = std::chrono::seconds(2)) {
    const auto end = Clock::now() + time;
    DispatchQueuedMessages();
    while (!condition() && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        DispatchQueuedMessages();
    }
    return condition();
}

// The colour on the screen at a point of the window's client area, as the user sees it.
COLORREF ScreenColour(HWND window, int x, int y) {
    POINT point{x, y};
    ClientToScreen(window, &point);
    const HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, point.x, point.y);
    ReleaseDC(nullptr, screen);
    return colour;
}

// The main window as the program opens it, with a handler that centres it on EVENT_CREATE, as
// the program's does, and keeps every event value it is given.
class MainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        const Outcome opened = OpenMainWindow(window, [this] {
            events.push_back(window.event);
            if (onEvent) onEvent();
            if (window.event.code == EVENT_CREATE) {
                visibleAtCreate = IsWindowVisible(Handle(window)) != FALSE;
                CenterWindow(window);
            }
            return 0;
        });
        ASSERT_TRUE(opened.Done()) << opened.Reason();
        main = Handle(window);
        ASSERT_NE(main, nullptr);
        // The window manager maps it and Windows draws it.
        ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == main; }));
        UpdateWindow(window);
        DispatchQueuedMessages();
    }

    void TearDown() override { DisposeWindow(window); }

    // Waits until the window shows on the screen in its colours: the window manager maps it in
    // its own time, and Windows draws it on the exposure that follows, of which the program is
    // told by nothing else. Under load that comes after the window is in the foreground.
    void WaitUntilOnScreen() {
        const HWND list = Control(window, PROJECT_LIST_ID);
        const HWND text = Control(window, INSTRUCTION_TEXT_ID);
        PumpUntil([&] {
            return ScreenColour(main, 5, 5) == RGB(128, 134, 200) && ScreenColour(list, 90, 200) == RGB(28, 128, 28) &&
                   ScreenColour(text, 226, 96) == GetSysColor(COLOR_BTNFACE);
        });
    }

    bool Received(const EventValues& wanted) const {
        for (const EventValues& event : events)
            if (event == wanted) return true;
        return false;
    }

    WindowRecord window;
    HWND main = nullptr;
    std::vector<EventValues> events;
    std::function<void()> onEvent;  // called inside the handler, after the event is kept
    bool visibleAtCreate = true;
};

TEST(DesktopDpi, IsTheScreensLogicalDensity) { EXPECT_EQ(DesktopDpi(), 96); }

TEST_F(MainWindowTest, IsCentredOnTheWorkAreaAtItsOuterSizeWithItsStyles) {
    RECT outer{}, area{};
    GetWindowRect(main, &outer);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    EXPECT_EQ(outer.right - outer.left, 450);
    EXPECT_EQ(outer.bottom - outer.top, 324);
    const ScreenPoint centred = CentreInside({area.left, area.top, area.right, area.bottom},
                                             {area.left, area.top, area.right, area.bottom}, 450, 324);
    EXPECT_EQ(outer.left, centred.x);
    EXPECT_EQ(outer.top, centred.y);
    // Windows gives every top-level window WS_CLIPSIBLINGS besides what it is asked for.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(main, GWL_STYLE)) & ~static_cast<DWORD>(WS_CLIPSIBLINGS), 0x92CC0000u);
    EXPECT_EQ(TextOf(main), L"Pictrim V 1.00 (KQ) ");
    EXPECT_FALSE(visibleAtCreate);
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(Received({EVENT_CREATE, 0, 0}));
}

TEST_F(MainWindowTest, HasItsControlsAtTheirPlacesWithTheirStyles) {
    struct Case {
        int id;
        const wchar_t* className;
        const wchar_t* text;
        RECT place;
        DWORD style, extendedStyle;
    };
    const Case cases[] = {
        {PROJECT_LIST_ID, L"ListBox", L"ListBox1", {248, 18, 248 + 181, 18 + 265}, 0x50A00143, WS_EX_CLIENTEDGE},
        {CANCEL_BUTTON_ID, L"Button", L"CANCEL", {117, 258, 117 + 70, 258 + 20}, 0x5000000B, 0},
        {INSTRUCTION_TEXT_ID,
         L"Static",
         L"Double Click on the File you want to prepare for upload.  The File will be placed on your desktop. ",
         {12, 59, 12 + 230, 59 + 100},
         0x50000000,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << c.id);
        const HWND control = Control(window, c.id);
        ASSERT_NE(control, nullptr);
        wchar_t className[32] = {};
        GetClassNameW(control, className, 32);
        EXPECT_EQ(lstrcmpiW(className, c.className), 0);
        EXPECT_EQ(TextOf(control), c.text);
        const RECT place = PlaceInWindow(control);
        EXPECT_EQ(place.left, c.place.left);
        EXPECT_EQ(place.top, c.place.top);
        EXPECT_EQ(place.right, c.place.right);
        EXPECT_EQ(place.bottom, c.place.bottom);
        // A list box shows its scroll bar, and has WS_VSCROLL, only while its entries do not fit.
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE)) | (c.style & WS_VSCROLL), c.style);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(control, GWL_EXSTYLE)), c.extendedStyle);
    }
}

TEST_F(MainWindowTest, ShowsTheListsScrollBarOnlyWhenItsEntriesDoNotFit) {
    const HWND list = Control(window, PROJECT_LIST_ID);
    struct Case {
        int entries;
        bool scrollBar;
    };
    // Entries of the system font's height: 265 pixels hold 16 of them, not 17.
    const Case cases[] = {{0, false}, {12, false}, {40, true}};
    for (const Case& c : cases) {
        SendControlMessage(window, PROJECT_LIST_ID, LB_RESETCONTENT, 0, 0);
        for (int i = 0; i < c.entries; ++i) AddListString(window, PROJECT_LIST_ID, "project " + std::to_string(i));
        DispatchQueuedMessages();
        EXPECT_EQ((GetWindowLongW(list, GWL_STYLE) & WS_VSCROLL) != 0, c.scrollBar) << c.entries << " entries";
    }
}

TEST_F(MainWindowTest, DrawsTheWindowTheListAndTheTextInTheirColours) {
    AddListString(window, PROJECT_LIST_ID, "WWWWWWWW");
    UpdateWindow(window);
    WaitUntilOnScreen();
    struct Case {
        const char* where;
        HWND in;
        int x, y;
        COLORREF colour;
    };
    const HWND list = Control(window, PROJECT_LIST_ID);
    const HWND text = Control(window, INSTRUCTION_TEXT_ID);
    const Case cases[] = {
        {"the window's client area", main, 5, 5, RGB(128, 134, 200)},
        {"between the controls", main, 245, 200, RGB(128, 134, 200)},
        {"the list below its entries", list, 90, 200, RGB(28, 128, 28)},
        {"the instruction text beside its lines", text, 226, 96, GetSysColor(COLOR_BTNFACE)},
    };
    for (const Case& c : cases) EXPECT_EQ(ScreenColour(c.in, c.x, c.y), c.colour) << c.where;

    // The entry's letters are drawn in the list's text colour.
    const auto textPixels = [&] {
        int count = 0;
        for (int x = 0; x < 100; ++x)
            for (int y = 0; y < 16; ++y) count += ScreenColour(list, x, y) == RGB(255, 252, 252) ? 1 : 0;
        return count;
    };
    EXPECT_TRUE(PumpUntil([&] { return textPixels() > 20; })) << textPixels() << " pixels in the text's colour";
}

// Each control's edges on the screen, pixel for pixel where they are placed: its first and last
// pixels on each side are its own, the next ones outside it the window's colour.
TEST_F(MainWindowTest, DrawsEachControlExactlyInItsRectangle) {
    struct Case {
        int id;
        RECT place;
    };
    const Case cases[] = {
        {PROJECT_LIST_ID, {248, 18, 248 + 181, 18 + 265}},
        {CANCEL_BUTTON_ID, {117, 258, 117 + 70, 258 + 20}},
        {INSTRUCTION_TEXT_ID, {12, 59, 12 + 230, 59 + 100}},
    };
    const COLORREF background = RGB(128, 134, 200);
    WaitUntilOnScreen();
    for (const Case& c : cases) {
        const RECT& r = c.place;
        const int middleX = (r.left + r.right) / 2, middleY = (r.top + r.bottom) / 2;
        struct Edge {
            const char* side;
            POINT inside, outside;
        };
        const Edge edges[] = {
            {"left", {r.left, middleY}, {r.left - 1, middleY}},
            {"right", {r.right - 1, middleY}, {r.right, middleY}},
            {"top", {middleX, r.top}, {middleX, r.top - 1}},
            {"bottom", {middleX, r.bottom - 1}, {middleX, r.bottom}},
        };
        for (const Edge& edge : edges) {
            EXPECT_NE(ScreenColour(main, edge.inside.x, edge.inside.y), background)
                << "control " << c.id << ", " << edge.side;
            EXPECT_EQ(ScreenColour(main, edge.outside.x, edge.outside.y), background)
                << "control " << c.id << ", " << edge.side;
        }
    }
}

TEST_F(MainWindowTest, GivesTheInstructionTextItsFontAtTheScreensDensity) {
    const HWND text = Control(window, INSTRUCTION_TEXT_ID);
    const auto font = reinterpret_cast<HFONT>(SendMessageW(text, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTW asked{};
    ASSERT_NE(GetObjectW(font, sizeof asked, &asked), 0);
    EXPECT_EQ(asked.lfHeight, -21);
    EXPECT_EQ(asked.lfWeight, 400);
    EXPECT_EQ(asked.lfCharSet, 0);
    EXPECT_EQ(asked.lfQuality, DRAFT_QUALITY);
    EXPECT_FALSE(asked.lfItalic || asked.lfUnderline || asked.lfStrikeOut);
    EXPECT_STREQ(asked.lfFaceName, L"ARIEL NARROW");
    // The characters themselves are 21 pixels high, whatever face Windows picked for the name,
    // give or take the pixel that the face's own rounding of its leading takes (Liberation Sans
    // Narrow: 20).
    const HDC context = GetDC(text);
    const HGDIOBJ before = SelectObject(context, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(context, &metrics);
    SelectObject(context, before);
    ReleaseDC(text, context);
    EXPECT_NEAR(metrics.tmHeight - metrics.tmInternalLeading, 21, 1);
    // Laid out in the box as Linux lays it out: four lines, which the box's 100 pixels hold. (The
    // face is Liberation Sans Narrow, the name's substitute in the tests' Wine prefix.)
    const HDC measuring = GetDC(text);
    const HGDIOBJ old = SelectObject(measuring, font);
    const std::wstring instructions = TextOf(text);
    RECT lines{0, 0, 230, 0};
    DrawTextW(measuring, instructions.c_str(), -1, &lines, DT_CALCRECT | DT_WORDBREAK | DT_LEFT);
    TEXTMETRICW lineMetrics{};
    GetTextMetricsW(measuring, &lineMetrics);
    SelectObject(measuring, old);
    ReleaseDC(text, measuring);
    EXPECT_EQ(lines.bottom / lineMetrics.tmHeight, 4);
    EXPECT_LE(lines.bottom, 100);
    // The list and the button keep the font that Windows gives a control.
    EXPECT_EQ(SendMessageW(Control(window, PROJECT_LIST_ID), WM_GETFONT, 0, 0), 0);
    EXPECT_EQ(SendMessageW(Control(window, CANCEL_BUTTON_ID), WM_GETFONT, 0, 0), 0);
}

TEST_F(MainWindowTest, ListsItsEntriesSortedAndReadsThemBackWhole) {
    const std::string japanese = "\u65e5\u672c";  // 日本
    for (const char* name : {"gamma", "Alpha", "beta", "two  blanks ", "\u65e5\u672c"})
        AddListString(window, PROJECT_LIST_ID, name);
    const std::vector<std::string> sorted = {"Alpha", "beta", "gamma", "two  blanks ", japanese};
    ASSERT_EQ(SendControlMessage(window, PROJECT_LIST_ID, LB_GETCOUNT, 0, 0), 5);
    for (std::size_t i = 0; i < sorted.size(); ++i)
        EXPECT_EQ(GetListString(window, PROJECT_LIST_ID, static_cast<std::int32_t>(i)), sorted[i]) << i;

    struct Case {
        const char* what;
        int id;
        std::int32_t index;
        std::string text;
    };
    const Case cases[] = {
        {"past the last entry", PROJECT_LIST_ID, 5, ""},
        {"no entry", PROJECT_LIST_ID, -1, ""},
        {"a control that is no list", CANCEL_BUTTON_ID, 0, ""},
        {"an id that names no control", 99, 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(GetListString(window, c.id, c.index), c.text) << c.what;

    EXPECT_EQ(GetListSelection(window, PROJECT_LIST_ID), -1);
    SendMessageW(Control(window, PROJECT_LIST_ID), LB_SETCURSEL, 3, 0);
    EXPECT_EQ(GetListSelection(window, PROJECT_LIST_ID), 3);
    EXPECT_EQ(GetListString(window, PROJECT_LIST_ID, GetListSelection(window, PROJECT_LIST_ID)), "two  blanks ");
    EXPECT_EQ(GetListSelection(window, 99), -1);

    SendControlMessage(window, PROJECT_LIST_ID, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendControlMessage(window, PROJECT_LIST_ID, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(GetListSelection(window, PROJECT_LIST_ID), -1);
}

TEST_F(MainWindowTest, DeliversNotificationsAndCloseRequestsAsEventValues) {
    AddListString(window, PROJECT_LIST_ID, "shop");
    const HWND list = Control(window, PROJECT_LIST_ID);
    const HWND button = Control(window, CANCEL_BUTTON_ID);
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    struct Case {
        const char* what;
        HWND to;
        UINT message;
        WPARAM wParam;
        EventValues expected;
    };
    const Case cases[] = {
        {"Return on the list's selected entry",
         list,
         WM_KEYDOWN,
         VK_RETURN,
         {EVENT_COMMAND, PROJECT_LIST_ID, LBN_DBLCLK}},
        {"a click of CANCEL", button, BM_CLICK, 0, {EVENT_COMMAND, CANCEL_BUTTON_ID, BN_CLICKED}},
        {"Return on CANCEL", button, WM_KEYDOWN, VK_RETURN, {EVENT_COMMAND, CANCEL_BUTTON_ID, BN_CLICKED}},
        {"the close box", main, WM_CLOSE, 0, {EVENT_CLOSE, 0, 0}},
        {"Close in the system menu", main, WM_SYSCOMMAND, SC_CLOSE, {EVENT_CLOSE, 0, 0}},
    };
    for (const Case& c : cases) {
        events.clear();
        PostMessageW(c.to, c.message, c.wParam, 0);
        EXPECT_TRUE(PumpUntil([&] { return Received(c.expected); })) << c.what;
    }
    // A close request closes nothing by itself.
    EXPECT_TRUE(IsWindow(main));
    EXPECT_EQ(window.event, EventValues{});
}

TEST_F(MainWindowTest, RestoresTheEventValuesAfterACallNestedInAnother) {
    const HWND list = Control(window, PROJECT_LIST_ID);
    EventValues afterNested{};
    onEvent = [&] {
        if (window.event != EventValues{EVENT_COMMAND, CANCEL_BUTTON_ID, BN_CLICKED}) return;
        // A notification handled while this one is, as a message box's loop would dispatch it.
        SendMessageW(main, WM_COMMAND, MAKEWPARAM(PROJECT_LIST_ID, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
        afterNested = window.event;
    };
    SendMessageW(Control(window, CANCEL_BUTTON_ID), BM_CLICK, 0, 0);
    EXPECT_TRUE(Received({EVENT_COMMAND, PROJECT_LIST_ID, LBN_SELCHANGE}));
    EXPECT_EQ(afterNested, (EventValues{EVENT_COMMAND, CANCEL_BUTTON_ID, BN_CLICKED}));
    EXPECT_EQ(window.event, EventValues{});
}

TEST_F(MainWindowTest, MovesTheFocusOnTabAndNotifiesNothingOnReturnWithoutASelection) {
    const HWND list = Control(window, PROJECT_LIST_ID);
    const HWND button = Control(window, CANCEL_BUTTON_ID);
    EXPECT_EQ(GetFocus(), list);  // the window hands its focus to its first control
    struct Case {
        bool shift;
        HWND from, to;
    };
    const Case cases[] = {{false, list, button}, {false, button, list}, {true, list, button}};
    for (const Case& c : cases) {
        SetFocus(c.from);
        PostMessageW(c.from, WM_KEYDOWN, VK_TAB, 0);
        if (c.shift) {
            BYTE keys[256] = {};
            GetKeyboardState(keys);
            keys[VK_SHIFT] = 0x80;
            SetKeyboardState(keys);
        }
        EXPECT_TRUE(PumpUntil([&] { return GetFocus() == c.to; })) << (c.shift ? "Shift+" : "") << "Tab";
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_SHIFT] = 0;
        SetKeyboardState(keys);
    }
    events.clear();
    AddListString(window, PROJECT_LIST_ID, "shop");
    PostMessageW(list, WM_KEYDOWN, VK_RETURN, 0);
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(Received({EVENT_COMMAND, PROJECT_LIST_ID, LBN_DBLCLK}));
}

// The box's window, of the dialog class, found by its caption; nullptr until it is shown.
HWND FindBox(const wchar_t* caption) { return FindWindowW(L"#32770", caption); }

TEST_F(MainWindowTest, ShowsAModalBoxCentredOnTheWindowUntilItIsClosed) {
    struct Seen {
        bool ownedByMain = false, mainDisabled = false;
        std::wstring text;
        RECT place{};
    } seen;
    std::atomic<bool> found{false};
    std::thread closer([&] {
        const auto end = Clock::now() + std::chrono::seconds(10);
        HWND box = nullptr;
        while (!(box = FindBox(L"CANCELING PROGRAM Y/N")) && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!box) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        seen.ownedByMain = GetWindow(box, GW_OWNER) == main;
        seen.mainDisabled = !IsWindowEnabled(main);
        wchar_t text[256] = {};
        GetDlgItemTextW(box, 0xFFFF, text, 256);
        seen.text = text;
        GetWindowRect(box, &seen.place);
        found = true;
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    const std::int32_t answer = ShowMessageDialog(&window, "Canceling Program", "CANCELING PROGRAM Y/N", 0);
    closer.join();
    ASSERT_TRUE(found);
    EXPECT_EQ(answer, IDOK);
    EXPECT_TRUE(seen.ownedByMain);
    EXPECT_TRUE(seen.mainDisabled);
    EXPECT_EQ(seen.text, L"Canceling Program");
    EXPECT_TRUE(IsWindowEnabled(main));
    RECT outer{};
    GetWindowRect(main, &outer);
    const int boxWidth = seen.place.right - seen.place.left, boxHeight = seen.place.bottom - seen.place.top;
    const ScreenPoint centred = CentreInside({outer.left, outer.top, outer.right, outer.bottom},
                                             {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)},
                                             boxWidth, boxHeight);
    EXPECT_NEAR(seen.place.left, centred.x, 1);
    EXPECT_NEAR(seen.place.top, centred.y, 1);
}

// A control laid over another, as the progress display over the project list, is drawn above it,
// shows its text, and once hidden leaves the one below drawn again where it stood.
TEST_F(MainWindowTest, DrawsAControlLaidOverAnotherAboveItUntilItIsHidden) {
    constexpr int OVER_ID = 7, BAR_ID = 8;
    const COLORREF overColour = RGB(200, 40, 40), listColour = RGB(28, 128, 28);
    AddControl(window, "STATIC", "", 250, 20, 177, 261, SS_NOPREFIX, OVER_ID);
    SetControlColor(window, OVER_ID, RGB(255, 252, 252), overColour);
    AddControl(window, "msctls_progress32", "", 254, 86, 169, 12, 0, BAR_ID);
    SetControlColor(window, BAR_ID, RGB(255, 252, 252), overColour);
    SendControlMessage(window, BAR_ID, PBM_SETRANGE32, 0, 1000);
    SendControlMessage(window, BAR_ID, PBM_SETPOS, 500, 0);
    SetControlText(window, OVER_ID, "Copying\npage12.html\n11 of 1600 done");
    UpdateWindow(window);
    EXPECT_EQ(TextOf(Control(window, OVER_ID)), L"Copying\npage12.html\n11 of 1600 done");
    struct Point {
        const char* what;
        int x, y;
        COLORREF shown, hidden;
    };
    const Point points[] = {
        {"the text's background over the list", 400, 250, overColour, listColour},
        {"the bar's filled half", 260, 92, RGB(255, 252, 252), listColour},
        {"the bar's empty half", 400, 92, overColour, listColour},
    };
    for (const Point& p : points)
        EXPECT_TRUE(PumpUntil([&] { return ScreenColour(main, p.x, p.y) == p.shown; })) << p.what << ", shown";
    ShowControl(window, OVER_ID, false);
    ShowControl(window, BAR_ID, false);
    UpdateWindow(window);
    EXPECT_FALSE(IsWindowVisible(Control(window, OVER_ID)));
    for (const Point& p : points)
        EXPECT_TRUE(PumpUntil([&] { return ScreenColour(main, p.x, p.y) == p.hidden; })) << p.what << ", hidden";
}

// The width of a text in the control's font, as Windows draws it there.
int TextWidthIn(HWND control, const std::string& text) {
    const HDC context = GetDC(control);
    const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    const HGDIOBJ before = SelectObject(context, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    wchar_t wide[512] = {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide, 512) - 1;
    SIZE size{};
    GetTextExtentPoint32W(context, wide, length, &size);
    SelectObject(context, before);
    ReleaseDC(control, context);
    return size.cx;
}

TEST_F(MainWindowTest, FitsALineToItsControlsWidthInTheControlsFont) {
    constexpr int ID = 7;
    AddControl(window, "STATIC", "", 250, 20, 120, 60, SS_NOPREFIX, ID);
    const HWND control = Control(window, ID);
    ASSERT_NE(control, nullptr);
    const std::string ellipsis = "\u2026";
    struct Case {
        std::string line;
        std::size_t wholeEnd;
        bool shortened;
        std::string keptEnd;  // what the shown line ends with
    };
    const Case cases[] = {
        {"logo.bmp", 4, false, "logo.bmp"},
        {"images/of/the/summer/holidays/photo09.bmp", 12, true, "/photo09.bmp"},
        {"photo_from_the_summer_holidays_0001.bmp", 39, true, "0001.bmp"},
    };
    for (const Case& c : cases) {
        const std::string shown = FitControlLine(window, ID, c.line, c.wholeEnd);
        EXPECT_LE(TextWidthIn(control, shown), 120) << shown;
        EXPECT_EQ(shown.find(ellipsis) != std::string::npos, c.shortened) << shown;
        EXPECT_EQ(shown.substr(shown.size() - std::min(shown.size(), c.keptEnd.size())), c.keptEnd) << shown;
    }
    EXPECT_EQ(FitControlLine(window, 99, "no control", 2), "no control");
}

TEST_F(MainWindowTest, GivesTheWindowsDeviceContextAndDeletesBitmaps) {
    DeviceContext context = TakeDeviceContext(window);
    ASSERT_NE(context.display, nullptr);
    EXPECT_EQ(GetObjectType(static_cast<HGDIOBJ>(context.display)), static_cast<DWORD>(OBJ_DC));
    EXPECT_EQ(reinterpret_cast<HWND>(static_cast<UINT_PTR>(context.drawable)), main);
    const HBITMAP bitmap = CreateCompatibleBitmap(static_cast<HDC>(context.display), 4, 4);
    ReleaseDeviceContext(window, context, 1);
    EXPECT_EQ(context.display, nullptr);
    EXPECT_EQ(context.drawable, 0u);
    ASSERT_EQ(GetObjectType(bitmap), static_cast<DWORD>(OBJ_BITMAP));
    DeleteImage(static_cast<BitmapHandle>(reinterpret_cast<UINT_PTR>(bitmap)));
    EXPECT_EQ(GetObjectType(bitmap), 0u);
    DeleteImage(0);
}

// The pixels of an icon's colour bitmap and its mask, row by row from the top: 0xRRGGBB, and
// true where the icon is transparent.
struct IconPixels {
    std::vector<std::uint32_t> colour;
    std::vector<bool> transparent;
};

IconPixels ReadIcon(HICON icon, int side) {
    ICONINFO info{};
    IconPixels pixels;
    if (!GetIconInfo(icon, &info)) return pixels;
    BITMAPINFO format{};
    format.bmiHeader = {sizeof(BITMAPINFOHEADER), side, -side, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<std::uint32_t> colour(static_cast<std::size_t>(side * side)), mask(colour.size());
    const HDC screen = GetDC(nullptr);
    GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(side), colour.data(), &format, DIB_RGB_COLORS);
    GetDIBits(screen, info.hbmMask, 0, static_cast<UINT>(side), mask.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    for (std::size_t i = 0; i < colour.size(); ++i) {
        pixels.colour.push_back(colour[i] & 0xFFFFFF);
        pixels.transparent.push_back((mask[i] & 0xFFFFFF) != 0);
    }
    return pixels;
}

TEST_F(MainWindowTest, ShowsTheProgramsIconAsItIsDrawn) {
    const auto fromClass = reinterpret_cast<HICON>(GetClassLongPtrW(main, GCLP_HICON));
    const HICON resource = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101));
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(fromClass, resource);
    const IconPixels shown = ReadIcon(resource, PROGRAM_ICON_SIZE);
    const std::vector<std::uint32_t> drawn = ProgramIconPixels(1);
    ASSERT_EQ(shown.colour.size(), drawn.size());
    int differing = 0;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const bool transparent = (drawn[i] >> 24) == 0;
        if (shown.transparent[i] != transparent || (!transparent && shown.colour[i] != (drawn[i] & 0xFFFFFF)))
            ++differing;
    }
    EXPECT_EQ(differing, 0) << "of " << drawn.size() << " pixels";
}

// The brush that the list is drawn with, as its window hands it to the list.
HGDIOBJ ListBrush(HWND window, HWND list) {
    const HDC context = GetDC(list);
    const auto brush = reinterpret_cast<HGDIOBJ>(
        SendMessageW(window, WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(context), reinterpret_cast<LPARAM>(list)));
    ReleaseDC(list, context);
    return brush;
}

// The brushes and fonts that a window's colours and font take are freed: a colour set again frees
// the brush of the one before, and the window's disposal frees the rest.
TEST(WindowToolkit, FreesTheBrushesAndFontsThatItMade) {
    WindowRecord window;
    ASSERT_TRUE(OpenMainWindow(window, [] { return 0; }).Done());
    const HWND main = Handle(window);
    const HWND list = GetDlgItem(main, PROJECT_LIST_ID);
    const HGDIOBJ first = ListBrush(main, list);
    SetControlColor(window, PROJECT_LIST_ID, RGB(4, 5, 6), RGB(7, 8, 9));
    const HGDIOBJ second = ListBrush(main, list);
    const auto font = reinterpret_cast<HGDIOBJ>(SendMessageW(GetDlgItem(main, INSTRUCTION_TEXT_ID), WM_GETFONT, 0, 0));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(GetObjectType(first), 0u) << "the brush of the colour before";
    EXPECT_EQ(GetObjectType(second), static_cast<DWORD>(OBJ_BRUSH));
    LOGBRUSH colour{};
    GetObjectW(second, sizeof colour, &colour);
    EXPECT_EQ(colour.lbColor, RGB(7, 8, 9));
    DisposeWindow(window);
    EXPECT_EQ(GetObjectType(second), 0u) << "the list's brush";
    EXPECT_EQ(GetObjectType(font), 0u) << "the instruction text's font";
}

TEST(WindowToolkit, DisposingTwiceAndOperationsWithoutAWindowDoNothing) {
    WindowRecord window;
    DisposeWindow(window);
    AddControl(window, "LISTBOX", "", 0, 0, 10, 10, 0, 1);
    AddListString(window, 1, "x");
    EXPECT_EQ(GetListSelection(window, 1), -1);
    EXPECT_EQ(GetListString(window, 1, 0), "");
    EXPECT_EQ(SendControlMessage(window, 1, LB_GETCOUNT, 0, 0), 0);
    DeviceContext context = TakeDeviceContext(window);
    EXPECT_EQ(context.display, nullptr);
    CenterWindow(window);
    UpdateWindow(window);
}

// The pump runs on a thread of its own, which has no window: no message that Windows sends to
// windows (a setting changed, the display) can end its wait early.
TEST(PumpMessagesOrWake, EndsOnTheWakeOrAMessageOrTheTimeAndEmptiesTheWake) {
    const HANDLE wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(wake, nullptr);
    const int descriptor = static_cast<int>(reinterpret_cast<INT_PTR>(wake));
    struct Case {
        const char* what;
        bool setWake, postMessage;
        int timeoutMs;
        int atLeastMs, belowMs;
    };
    const Case cases[] = {
        {"the wake set meanwhile", true, false, 5000, 80, 2000},
        {"a message posted meanwhile", false, true, 5000, 80, 2000},
        {"nothing: the time given", false, false, 300, 290, 2000},
    };
    for (const Case& c : cases) {
        long long taken = 0;
        bool emptied = false;
        std::atomic<DWORD> pumpThread{0};
        std::thread pump([&] {
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, before anyone posts
            pumpThread = GetCurrentThreadId();
            const auto start = Clock::now();
            PumpMessagesOrWake(descriptor, c.timeoutMs);
            taken = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            emptied = WaitForSingleObject(wake, 0) == WAIT_TIMEOUT;
        });
        while (pumpThread == 0) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (c.setWake) SetEvent(wake);
        if (c.postMessage) PostThreadMessageW(pumpThread, WM_USER, 0, 0);
        pump.join();
        EXPECT_GE(taken, c.atLeastMs) << c.what;
        EXPECT_LT(taken, c.belowMs) << c.what;
        EXPECT_TRUE(emptied) << c.what << ": the wake is emptied";
        ResetEvent(wake);
    }
    CloseHandle(wake);
}

// The desktop's density as the registry states it for the programs started from now on, and
// as it was, set back at the end. (Programs that the other tests start meanwhile in the same Wine
// prefix are drawn at it too; none of them draws a window.)
class RegistryDensity {
public:
    explicit RegistryDensity(DWORD dpi) {
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                        &m_key, nullptr);
        DWORD size = sizeof m_before;
        m_had = RegQueryValueExW(m_key, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&m_before), &size) ==
                ERROR_SUCCESS;
        RegSetValueExW(m_key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
    }
    ~RegistryDensity() {
        if (m_had)
            RegSetValueExW(m_key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&m_before),
                           sizeof m_before);
        else
            RegDeleteValueW(m_key, L"LogPixels");
        RegCloseKey(m_key);
    }
    RegistryDensity(const RegistryDensity&) = delete;
    RegistryDensity& operator=(const RegistryDensity&) = delete;

private:
    HKEY m_key = nullptr;
    DWORD m_before = 0;
    bool m_had = false;
};

const wchar_t* const AT_DENSITY = L"PICTRIM_TEST_AT_DENSITY";

// The main window at 120 dpi, in a process started at that density (below): every place and
// size scaled by 120 / 96, each edge rounded as MulDiv rounds it, and the font's height
// -MulDiv(16, 120, 72).
TEST(AtTheDensity, OfOneHundredTwentyTheWindowIsScaledEdgeByEdge) {
    wchar_t asked[8] = {};
    if (GetEnvironmentVariableW(AT_DENSITY, asked, 8) == 0) GTEST_SKIP() << "run by the test below, at 120 dpi";
    ASSERT_EQ(DesktopDpi(), 120);
    WindowRecord window;
    ASSERT_TRUE(OpenMainWindow(window, [&] {
                    if (window.event.code == EVENT_CREATE) CenterWindow(window);
                    return 0;
                }).Done());
    const HWND main = Handle(window);
    RECT outer{};
    GetWindowRect(main, &outer);
    EXPECT_EQ(outer.right - outer.left, 563);
    EXPECT_EQ(outer.bottom - outer.top, 405);
    struct Case {
        int id;
        RECT place;
    };
    const Case cases[] = {
        {PROJECT_LIST_ID, {310, 23, 536, 354}},
        {CANCEL_BUTTON_ID, {146, 323, 234, 348}},
        {INSTRUCTION_TEXT_ID, {15, 74, 303, 199}},
    };
    for (const Case& c : cases) {
        const RECT place = PlaceInWindow(GetDlgItem(main, c.id));
        EXPECT_EQ(place.left, c.place.left) << c.id;
        EXPECT_EQ(place.top, c.place.top) << c.id;
        EXPECT_EQ(place.right, c.place.right) << c.id;
        EXPECT_EQ(place.bottom, c.place.bottom) << c.id;
    }
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(main, INSTRUCTION_TEXT_ID), WM_GETFONT, 0, 0)),
               sizeof font, &font);
    EXPECT_EQ(font.lfHeight, -27);
    DisposeWindow(window);
}

TEST(AtTheDensity, OfOneHundredTwentyIsWhatAProgramStartedThenIsDrawnFor) {
    wchar_t asked[8] = {};
    if (GetEnvironmentVariableW(AT_DENSITY, asked, 8) != 0) GTEST_SKIP() << "the process at 120 dpi itself";
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = std::wstring(L"\"") + self + L"\" --gtest_filter=AtTheDensity.OfOneHundredTwenty*Scaled*";
    DWORD exitCode = 1;
    {
        const RegistryDensity density(120);
        SetEnvironmentVariableW(AT_DENSITY, L"120");
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                            &startup, &process);
        SetEnvironmentVariableW(AT_DENSITY, nullptr);
        ASSERT_TRUE(started) << "error " << GetLastError();
        WaitForSingleObject(process.hProcess, 60000);
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    EXPECT_EQ(exitCode, 0u) << "the window at 120 dpi: its failures are above";
}

}  // namespace
