// A small Windows program shaped as the real one is, for proving the harness that drives a
// Windows program under Wine from the Linux side (tests/windows_program_xtest.cpp) before that
// program itself is built, and for telling the harness's faults from the program's afterwards.
//
// A 450 x 324 window with a thick frame, captioned "Stand-in window", a list of two entries at
// 248, 18 (181 x 265, green), a CANCEL button at 117, 258 (70 x 20). A double-click on an entry,
// or Return in the list, shows a box captioned "Stand-in box" that names the entry, writes
// "stand-in: chose ENTRY" on standard error and ends the program once the box is closed.
// CANCEL shows a box captioned "Stand-in cancel" first; the close box ends it at once.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr int LIST_ID = 1;
constexpr int BUTTON_ID = 5;
const COLORREF WINDOW_COLOR = RGB(128, 134, 200);
const COLORREF LIST_TEXT = RGB(255, 252, 252);
const COLORREF LIST_BACKGROUND = RGB(28, 128, 28);

HWND g_list = nullptr;
HBRUSH g_windowBrush = nullptr;
HBRUSH g_listBrush = nullptr;

std::string Utf8Of(const std::wstring& text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                           nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), length, nullptr,
                        nullptr);
    return bytes;
}

// The chosen entry is named in a box and on standard error; then the program ends.
void Choose(HWND window) {
    const LRESULT index = SendMessageW(g_list, LB_GETCURSEL, 0, 0);
    if (index == LB_ERR) return;
    std::wstring entry(static_cast<std::size_t>(SendMessageW(g_list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0)),
                       L'\0');
    SendMessageW(g_list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(entry.data()));
    std::fprintf(stderr, "stand-in: chose %s\n", Utf8Of(entry).c_str());
    std::fflush(stderr);
    MessageBoxW(window, (L"Chose " + entry).c_str(), L"Stand-in box", MB_OK);
    DestroyWindow(window);
}

LRESULT CALLBACK HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(wParam) == LIST_ID && HIWORD(wParam) == LBN_DBLCLK) Choose(window);
            if (LOWORD(wParam) == BUTTON_ID) {
                MessageBoxW(window, L"Canceling", L"Stand-in cancel", MB_OK | MB_ICONEXCLAMATION);
                DestroyWindow(window);
            }
            return 0;
        case WM_SETFOCUS: SetFocus(g_list); return 0;  // the keys go to the list, as in a dialog
        case WM_CTLCOLORLISTBOX:
            SetTextColor(reinterpret_cast<HDC>(wParam), LIST_TEXT);
            SetBkColor(reinterpret_cast<HDC>(wParam), LIST_BACKGROUND);
            return reinterpret_cast<LRESULT>(g_listBrush);
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

HWND OpenMainWindow(HINSTANCE instance) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = HandleMessage;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = g_windowBrush;
    windowClass.lpszClassName = L"StandInWindow";
    RegisterClassW(&windowClass);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int x = (work.left + work.right) / 2 - 225, y = (work.top + work.bottom) / 2 - 162;
    const HWND window = CreateWindowExW(0, L"StandInWindow", L"Stand-in window",
                                        WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN, x, y, 450,
                                        324, nullptr, nullptr, instance, nullptr);
    g_list = CreateWindowExW(
        WS_EX_CLIENTEDGE, L"LISTBOX", L"ListBox1",
        WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_SORT | LBS_NOTIFY, 248, 18, 181,
        265, window, reinterpret_cast<HMENU>(LIST_ID), instance, nullptr);
    for (const wchar_t* entry : {L"Alpha", L"Beta"})
        SendMessageW(g_list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
    CreateWindowExW(0, L"BUTTON", L"CANCEL", WS_CHILD | WS_VISIBLE, 117, 258, 70, 20, window,
                    reinterpret_cast<HMENU>(BUTTON_ID), instance, nullptr);
    ShowWindow(window, SW_SHOW);
    return window;
}

}  // namespace

int main() {
    g_windowBrush = CreateSolidBrush(WINDOW_COLOR);
    g_listBrush = CreateSolidBrush(LIST_BACKGROUND);
    const HWND window = OpenMainWindow(GetModuleHandleW(nullptr));
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Return in the list chooses its entry, as a double-click does.
        if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN && message.hwnd == g_list) {
            Choose(window);
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
