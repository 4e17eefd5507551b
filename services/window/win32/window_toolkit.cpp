// The window toolkit on the Windows user interface itself: CreateWindowExW, the system's own
// "LISTBOX", "BUTTON", "STATIC" and "msctls_progress32" controls, MessageBoxW, and a message
// pump over GetMessage's queue. Every place, size and font is scaled by LOGPIXELSY / 96, which
// the program's manifest lets Windows report as the desktop's own.
#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include "services/window/desktop_dpi.h"
#include "services/window/line_fitting.h"
#include "services/window/window_frame.h"
#include "services/window/win32/control_keys.h"
#include "services/win32/wide_text.h"
#include "services/window/win32/windows_api.h"

#include <uxtheme.h>

namespace {

const wchar_t* const WINDOW_CLASS = L"Pictrim";

// The program file's icon, the one it carries as group icon resource 101.
constexpr WORD PROGRAM_ICON_RESOURCE = 101;

// The owner-drawn push button style, which the toolkit adds to every button so that it draws the
// button itself (an ordinary push button, in the system's colours).
constexpr std::uint32_t BUTTON_OWNER_DRAWN = BS_OWNERDRAW;

// The messages that set a progress bar's colours: its bar, its background.
constexpr UINT PROGRESS_BAR_COLOR = PBM_SETBARCOLOR, PROGRESS_BACKGROUND_COLOR = PBM_SETBKCOLOR;

// The density that the windows are drawn for, read once: a window and its boxes keep one scale
// for the program's life.
int Dpi() {
    static const int dpi = DesktopDpi();
    return dpi;
}

int Scaled(int size) { return ScaleToDpi(size, Dpi()); }

std::string UpperCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// A control of a window, in the colours given to it, if any.
struct ToolkitControl {
    int id = 0;
    HWND handle = nullptr;
    bool progressBar = false;  // draws itself in the colours it is told, not in those of WM_CTLCOLOR*
    bool coloured = false;
    COLORREF text = 0, background = 0;
    HBRUSH brush = nullptr;  // of the background; owned
};

struct NativeWindow {
    HWND handle = nullptr;
    WindowRecord* owner = nullptr;  // the parent given to OpenWindow; it must outlive the window
    HBRUSH background = nullptr;  // the client area's, from SetWindowColor; owned
    std::vector<ToolkitControl> controls;  // in the order in which they were made
    std::vector<HWND> focusOrder;  // the controls that take the focus (list boxes and buttons)
    HWND focused = nullptr;  // the control that had the focus last, given it again on activation
    std::vector<HFONT> fonts;  // from SetControlFont; owned

    ~NativeWindow() {
        for (const ToolkitControl& control : controls)
            if (control.brush) DeleteObject(control.brush);
        for (const HFONT font : fonts) DeleteObject(font);
        if (background) DeleteObject(background);
    }
};

namespace {

ToolkitControl* FindControl(WindowRecord& window, int id) {
    if (!window.handle) return nullptr;
    for (ToolkitControl& control : window.handle->controls)
        if (control.id == id) return &control;
    return nullptr;
}

ToolkitControl* FindControl(NativeWindow& native, HWND handle) {
    for (ToolkitControl& control : native.controls)
        if (control.handle == handle) return &control;
    return nullptr;
}

HWND ControlHandle(WindowRecord& window, int id) {
    const ToolkitControl* control = FindControl(window, id);
    return control ? control->handle : nullptr;
}

// The record of a toolkit window, from the window itself: nullptr once it is disposed of.
WindowRecord* RecordOf(HWND window) {
    auto* record = reinterpret_cast<WindowRecord*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return record && record->handle && record->handle->handle == window ? record : nullptr;
}

// Calls the window's handler with the event values set, and restores the values that were set
// before, so that a call nested in another (from a message box's loop) leaves the outer intact.
std::int32_t CallHandler(WindowRecord& window, const EventValues& values) {
    if (!window.handler) return 0;
    // A copy: the handler may open the record anew and so replace its own handler.
    const std::function<std::int32_t()> handler = window.handler;
    const EventValues outer = window.event;
    window.event = values;
    const std::int32_t result = handler();
    window.event = outer;
    return result;
}

// The event values of a message: a control's notification becomes EVENT_COMMAND with its id and
// code, a close request EVENT_CLOSE; any other message keeps its number.
EventValues EventOf(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && lParam != 0)
        return {EVENT_COMMAND, static_cast<std::int32_t>(LOWORD(wParam)), static_cast<std::int32_t>(HIWORD(wParam))};
    if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        return {EVENT_COMMAND, static_cast<std::int32_t>(header->idFrom), static_cast<std::int32_t>(header->code)};
    }
    if (message == WM_CLOSE) return {EVENT_CLOSE, 0, 0};
    return {static_cast<std::int32_t>(message), 0, 0};
}

// A push button as Windows draws one, raised, or sunk while it is pressed, with the focus's
// dotted frame inside it.
void DrawPushButton(const DRAWITEMSTRUCT& item) {
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    RECT face = item.rcItem;
    DrawFrameControl(item.hDC, &face, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
    wchar_t text[256] = {};
    const int length = GetWindowTextW(item.hwndItem, text, 256);
    RECT place = item.rcItem;
    if (pressed) OffsetRect(&place, 1, 1);
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(COLOR_BTNTEXT));
    DrawTextW(item.hDC, text, length, &place, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (item.itemState & ODS_FOCUS) {
        RECT focus = item.rcItem;
        InflateRect(&focus, -3, -3);
        DrawFocusRect(item.hDC, &focus);
    }
}

// The colours that a control is drawn in: those given to it, else the system's for a static
// text (COLOR_BTNTEXT on COLOR_BTNFACE); 0 leaves it to Windows.
LRESULT ControlColors(NativeWindow& native, HDC dc, HWND handle, UINT message) {
    if (const ToolkitControl* control = FindControl(native, handle); control && control->coloured) {
        SetTextColor(dc, control->text);
        SetBkColor(dc, control->background);
        return reinterpret_cast<LRESULT>(control->brush);
    }
    if (message != WM_CTLCOLORSTATIC) return 0;
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

// What the toolkit does with a message once the handler has let its default processing run.
LRESULT DefaultProcessing(NativeWindow& native, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE: return 0;  // nothing closes by itself: the handler disposes of the window
        case WM_ERASEBKGND:
            if (native.background) {
                RECT client;
                GetClientRect(window, &client);
                FillRect(reinterpret_cast<HDC>(wParam), &client, native.background);
                return 1;
            }
            break;
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            if (const LRESULT brush = ControlColors(native, reinterpret_cast<HDC>(wParam),
                                                    reinterpret_cast<HWND>(lParam), message))
                return brush;
            break;
        case WM_DRAWITEM:
            if (const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam); item->CtlType == ODT_BUTTON) {
                DrawPushButton(*item);
                return TRUE;
            }
            break;
        case WM_SETFOCUS:
            // The window itself takes no keys: the control that had the focus, or the first.
            if (native.focused && IsWindow(native.focused))
                SetFocus(native.focused);
            else if (const HWND first = NextFocusControl(native.focusOrder, nullptr, false))
                SetFocus(first);
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                const HWND focus = GetFocus();
                if (focus && GetParent(focus) == window) native.focused = focus;
            }
            break;
        default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        // The record comes with the creation; from here on the window's messages reach its handler.
        auto* record = static_cast<WindowRecord*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        record->handle->handle = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(record));
    }
    WindowRecord* record = RecordOf(window);
    if (!record) return DefWindowProcW(window, message, wParam, lParam);
    const std::int32_t result = CallHandler(*record, EventOf(message, wParam, lParam));
    // The handler may have disposed of the window: nothing of it is left to process the message.
    if (RecordOf(window) != record) return 0;
    if (result != 0) return result;
    return DefaultProcessing(*record->handle, window, message, wParam, lParam);
}

HINSTANCE ProgramInstance() { return GetModuleHandleW(nullptr); }

// The class of the toolkit's top-level windows, registered with the first window: the program's
// icon from its resources, the system's application icon when it has none.
bool RegisterWindowClass() {
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = WindowProc;
        windowClass.hInstance = ProgramInstance();
        windowClass.hIcon = LoadIconW(ProgramInstance(), MAKEINTRESOURCEW(PROGRAM_ICON_RESOURCE));
        if (!windowClass.hIcon) windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = WINDOW_CLASS;
        return RegisterClassExW(&windowClass) != 0;
    }();
    return registered;
}

// The common controls' progress bar class, registered once.
void RegisterProgressClass() {
    static const bool registered = [] {
        INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
        return InitCommonControlsEx(&classes) != FALSE;
    }();
    (void)registered;
}

// The Windows class and the styles that the toolkit adds, for a control kind given in any case;
// false for a kind that it does not make.
struct ControlClass {
    const wchar_t* name;
    std::uint32_t addedStyle;
    DWORD extendedStyle;
    bool takesFocus;
    bool progressBar;
};

bool ClassOfKind(const std::string& kind, ControlClass& found) {
    const std::string upper = UpperCase(kind);
    if (upper == "LISTBOX") {
        found = {L"LISTBOX", WS_BORDER | LBS_HASSTRINGS, WS_EX_CLIENTEDGE, true, false};
    } else if (upper == "BUTTON") {
        found = {L"BUTTON", BUTTON_OWNER_DRAWN, 0, true, false};
    } else if (upper == "STATIC") {
        found = {L"STATIC", 0, 0, false, false};
    } else if (upper == "MSCTLS_PROGRESS32") {
        RegisterProgressClass();
        // One fill, not Windows' classic blocks.
        found = {PROGRESS_CLASSW, PBS_SMOOTH, 0, false, true};
    } else {
        return false;
    }
    return true;
}

RECT WindowRectOf(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

bool Overlap(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// A control laid over others, as the progress display over the list, is drawn above them: it
// goes to the top of its siblings, and those below it stop drawing where it stands.
void LayAbove(NativeWindow& native, HWND control) {
    SetWindowPos(control, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    const RECT place = WindowRectOf(control);
    for (const ToolkitControl& below : native.controls) {
        if (!Overlap(place, WindowRectOf(below.handle))) continue;
        const LONG style = GetWindowLongW(below.handle, GWL_STYLE);
        if ((style & WS_CLIPSIBLINGS) == 0) SetWindowLongW(below.handle, GWL_STYLE, style | WS_CLIPSIBLINGS);
    }
}

}  // namespace

WindowRecord::WindowRecord() = default;
WindowRecord::~WindowRecord() { DisposeWindow(*this); }

// The window's icon is the program file's own (resource 101), which RegisterWindowClass loads:
// pictures drawn at run time are for desktops that read them from the window.
void SetProgramIcon(std::vector<IconPicture> pictures) { (void)pictures; }

Outcome OpenWindow(WindowRecord& window, int x, int y, int width, int height, std::uint32_t style, WindowRecord* parent,
                   const std::string& caption, std::function<std::int32_t()> handler) {
    DisposeWindow(window);
    if (!RegisterWindowClass())
        return Outcome::Failed("the window class could not be registered (error " + std::to_string(GetLastError()) +
                               ")");
    const bool owned = parent && parent != &window && parent->handle;
    window.handle = std::make_unique<NativeWindow>();
    window.handle->owner = parent != &window ? parent : nullptr;
    window.handler = std::move(handler);
    // Shown only once the handler has had EVENT_CREATE, which places the window.
    const DWORD windowStyle = WS_POPUP | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | style;
    const HWND created = CreateWindowExW(0, WINDOW_CLASS, WideText(caption).c_str(), windowStyle, Scaled(x), Scaled(y),
                                         Scaled(width), Scaled(height), owned ? parent->handle->handle : nullptr,
                                         nullptr, ProgramInstance(), &window);
    if (!window.handle || window.handle->handle != created) return {};  // its handler disposed of it
    if (!created) {
        const DWORD error = GetLastError();
        window.handle.reset();
        return Outcome::Failed("the window could not be made (error " + std::to_string(error) + ")");
    }
    ShowWindow(created, SW_SHOW);
    ::UpdateWindow(created);
    return {};
}

void AddControl(WindowRecord& window, const std::string& kind, const std::string& text, int x, int y, int width,
                int height, std::uint32_t style, int id) {
    ControlClass controlClass{};
    if (!window.handle || FindControl(window, id) || !ClassOfKind(kind, controlClass)) return;
    NativeWindow& native = *window.handle;
    // The edges are scaled, not the width and height: controls that meet at 96 dpi meet at any.
    const int left = Scaled(x), top = Scaled(y);
    const DWORD controlStyle = style | controlClass.addedStyle | WS_CHILD | WS_VISIBLE;
    const HWND control = CreateWindowExW(controlClass.extendedStyle, controlClass.name, WideText(text).c_str(),
                                         controlStyle, left, top, Scaled(x + width) - left, Scaled(y + height) - top,
                                         native.handle, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                         ProgramInstance(), nullptr);
    if (!control) return;
    LayAbove(native, control);
    // A themed progress bar (Wine's own theme draws one, whatever the manifest) is drawn in the
    // theme's colours and ignores those it is told: without a theme it draws in them. (An empty
    // name leaves Wine's theme on; a blank is a theme that does not exist.)
    if (controlClass.progressBar) SetWindowTheme(control, L" ", L" ");
    native.controls.push_back({id, control, controlClass.progressBar});
    if (controlClass.takesFocus) {
        native.focusOrder.push_back(control);
        WatchControlKeys(control, &native.focusOrder);
        // The window may have the focus already: it passes it on to its first control.
        if (GetFocus() == native.handle) SetFocus(control);
    }
}

void SetWindowColor(WindowRecord& window, Color color) {
    if (!window.handle) return;
    NativeWindow& native = *window.handle;
    if (native.background) DeleteObject(native.background);
    native.background = CreateSolidBrush(color);
    InvalidateRect(native.handle, nullptr, TRUE);
}

void SetControlColor(WindowRecord& window, int id, Color text, Color background) {
    ToolkitControl* control = FindControl(window, id);
    if (!control) return;
    if (control->brush) DeleteObject(control->brush);
    control->coloured = true;
    control->text = text;
    control->background = background;
    control->brush = CreateSolidBrush(background);
    if (control->progressBar) {
        SendMessageW(control->handle, PROGRESS_BAR_COLOR, 0, static_cast<LPARAM>(text));
        SendMessageW(control->handle, PROGRESS_BACKGROUND_COLOR, 0, static_cast<LPARAM>(background));
    }
    InvalidateRect(control->handle, nullptr, TRUE);
}

// The font's height is -MulDiv(points, LOGPIXELSY, 72): 16 points are 21 pixels at 96 dpi and 27
// at 120. Character set 0, draft quality; the face name goes to Windows as it is given, and its
// font mapper picks the nearest installed face for a name that it does not know.
void SetControlFont(WindowRecord& window, const std::string& face, int points, int weight, int id) {
    ToolkitControl* control = FindControl(window, id);
    if (!control) return;
    const HFONT font = CreateFontW(-FontPixelHeight(points, Dpi()), 0, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET,
                                   OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DRAFT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                   WideText(face).c_str());
    if (!font) return;
    window.handle->fonts.push_back(font);
    SendMessageW(control->handle, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

std::string FaceToDraw(const std::string& face) { return face; }

int FontPixelHeight(int points, int dpi) { return MulDiv(points, dpi, 72); }

DeviceContext TakeDeviceContext(WindowRecord& window) {
    if (!window.handle) return {};
    const HWND handle = window.handle->handle;
    const HDC context = GetDC(handle);
    if (!context) return {};
    return {context, static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(handle))};
}

void ReleaseDeviceContext(WindowRecord& window, DeviceContext& context, int redraw) {
    (void)window;
    if (context.display) {
        // GDI batches drawing calls; flushing the batch shows them now.
        if (redraw) GdiFlush();
        ReleaseDC(reinterpret_cast<HWND>(static_cast<UINT_PTR>(context.drawable)), static_cast<HDC>(context.display));
    }
    context = {};
}

void CenterWindow(WindowRecord& window) {
    if (!window.handle) return;
    const HWND handle = window.handle->handle;
    const WindowRecord* owner = window.handle->owner;
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    const ScreenRect workArea{area.left, area.top, area.right, area.bottom};
    ScreenRect centreOn = workArea;
    if (owner && owner->handle) {
        const RECT ownerRect = WindowRectOf(owner->handle->handle);
        centreOn = {ownerRect.left, ownerRect.top, ownerRect.right, ownerRect.bottom};
    }
    const RECT outer = WindowRectOf(handle);
    const ScreenPoint origin = CentreInside(centreOn, workArea, outer.right - outer.left, outer.bottom - outer.top);
    // Only the position changes: neither the size nor the Z order, and the window is not activated.
    SetWindowPos(handle, nullptr, origin.x, origin.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void PumpMessages() {
    // MWMO_INPUTAVAILABLE: a message that is queued already ends the wait too, not only a new one.
    MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    DispatchQueuedMessages();
}

// The descriptor is the value of the work thread's manual-reset event; 0 and -1 name none (-1 is
// also the value of the process's own pseudo handle, which must not be waited on).
void PumpMessagesOrWake(int wakeDescriptor, int milliseconds) {
    HANDLE wake = wakeDescriptor > 0 ? reinterpret_cast<HANDLE>(static_cast<INT_PTR>(wakeDescriptor)) : nullptr;
    const DWORD timeout = milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds);
    MsgWaitForMultipleObjectsEx(wake ? 1 : 0, wake ? &wake : nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (wake && WaitForSingleObject(wake, 0) == WAIT_OBJECT_0) ResetEvent(wake);
    DispatchQueuedMessages();
}

void DispatchQueuedMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Left for whoever posted it to find, as GetMessage's loop would.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// MessageBoxW lays the box out itself, breaking long lines where Windows breaks them, and
// centres it on its owner. Flags 0 are MB_OK with MB_ICONEXCLAMATION.
std::int32_t ShowMessageDialog(WindowRecord* owner, const std::string& text, const std::string& caption,
                               std::uint32_t flags) {
    const UINT type = flags == 0 ? MB_OK | MB_ICONEXCLAMATION : flags;
    const HWND ownerHandle = owner && owner->handle ? owner->handle->handle : nullptr;
    return MessageBoxW(ownerHandle, WideText(text).c_str(), WideText(caption).c_str(), type);
}

void DisposeWindow(WindowRecord& window) {
    if (!window.handle) return;
    const std::unique_ptr<NativeWindow> native = std::move(window.handle);
    // From here on the window's messages, its destruction's among them, reach no handler.
    SetWindowLongPtrW(native->handle, GWLP_USERDATA, 0);
    DestroyWindow(native->handle);
}

void SetControlText(WindowRecord& window, int id, const std::string& text) {
    if (const HWND control = ControlHandle(window, id)) SetWindowTextW(control, WideText(text).c_str());
}

void ShowControl(WindowRecord& window, int id, bool shown) {
    if (const HWND control = ControlHandle(window, id)) ShowWindow(control, shown ? SW_SHOWNA : SW_HIDE);
}

void UpdateWindow(WindowRecord& window) {
    if (!window.handle) return;
    // The window and its controls draw what needs drawing now; nothing else is dispatched.
    RedrawWindow(window.handle->handle, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

std::string FitControlLine(WindowRecord& window, int id, const std::string& line, std::size_t wholeEnd) {
    const HWND control = ControlHandle(window, id);
    if (!control) return line;
    const HDC context = GetDC(control);
    if (!context) return line;
    const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    const HGDIOBJ before = SelectObject(context, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    RECT client{};
    GetClientRect(control, &client);
    const auto width = [context](const std::string& text) {
        const std::wstring wide = WideText(text);
        SIZE size{};
        GetTextExtentPoint32W(context, wide.c_str(), static_cast<int>(wide.size()), &size);
        return static_cast<double>(size.cx);
    };
    const std::string fitted = FitLineToWidth(line, client.right - client.left, wholeEnd, width);
    SelectObject(context, before);
    ReleaseDC(control, context);
    return fitted;
}

void AddListString(WindowRecord& window, int id, const std::string& text) {
    if (const HWND list = ControlHandle(window, id))
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideText(text).c_str()));
}

std::int32_t GetListSelection(WindowRecord& window, int id) {
    const HWND list = ControlHandle(window, id);
    return list ? static_cast<std::int32_t>(SendMessageW(list, LB_GETCURSEL, 0, 0)) : -1;
}

std::string GetListString(WindowRecord& window, int id, std::int32_t index) {
    const HWND list = ControlHandle(window, id);
    if (!list) return "";
    const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == LB_ERR) return "";
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index),
                                        reinterpret_cast<LPARAM>(text.data()));
    if (copied == LB_ERR) return "";
    text.resize(static_cast<std::size_t>(copied));
    return NarrowText(text);
}

std::intptr_t SendControlMessage(WindowRecord& window, int id, std::uint32_t message, std::intptr_t first,
                                 std::intptr_t second) {
    const HWND control = ControlHandle(window, id);
    return control ? SendMessageW(control, message, static_cast<WPARAM>(first), static_cast<LPARAM>(second)) : 0;
}

void DeleteImage(BitmapHandle handle) {
    if (handle != 0) DeleteObject(reinterpret_cast<HGDIOBJ>(static_cast<UINT_PTR>(handle)));
}
