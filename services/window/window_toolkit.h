#pragma once
// The window toolkit: one top-level window with list boxes, buttons and static texts, modal
// message boxes and a message pump: on FLTK 1.3 over X11 (window_toolkit.cpp), and on the Windows
// user interface itself in the Windows build (win32/window_toolkit.cpp), where the controls are
// the system's own "LISTBOX", "BUTTON", "STATIC" and "msctls_progress32".
//
// A window is named by its window record, a control by its window and control id. Except for
// OpenWindow and ShowMessageDialog, every operation does nothing (giving 0, -1 or "") when the
// window's handle is 0 or the id names no control.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/outcome.h"
#include "services/window/window_constants.h"

// Colours are 24-bit RGB values, red in the low byte.
using Color = std::uint32_t;
constexpr Color RGB(unsigned red, unsigned green, unsigned blue) { return red | (green << 8) | (blue << 16); }

// The values the toolkit sets before each call of a window's handler, and restores after it.
struct EventValues {
    std::int32_t code = 0;  // the Windows message number, or one of the codes below
    std::int32_t controlId = 0;  // for EVENT_COMMAND: the id of the notifying control
    std::int32_t notifyCode = 0;  // for EVENT_COMMAND: the control's notification code

    friend bool operator==(const EventValues&, const EventValues&) = default;
};

struct NativeWindow;  // the FLTK window and its controls; on Windows the HWND and its controls

// A window record. Its handle is empty (0) before OpenWindow and after DisposeWindow.
struct WindowRecord {
    std::unique_ptr<NativeWindow> handle;
    EventValues event;  // what the handler reads
    std::function<std::int32_t()> handler;  // called for every message of the window

    WindowRecord();
    ~WindowRecord();
    WindowRecord(const WindowRecord&) = delete;
    WindowRecord& operator=(const WindowRecord&) = delete;
};

// A device context: the X display and a window's drawable; on Windows the HDC in display and the
// window's HWND in drawable. Empty when display is null.
struct DeviceContext {
    void* display = nullptr;
    unsigned long drawable = 0;
};

// A bitmap handle: an X Pixmap, or the promise of one (services/window/promised_bitmap.h); on
// Windows the HBITMAP. 0 for none.
using BitmapHandle = unsigned long;

// A picture of the program's icon in one size: width x height pixels, row by row, each
// 0xAARRGGBB, as _NET_WM_ICON holds them.
struct IconPicture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;
};

// The program's icon, in every size given (the window manager picks the one it needs), set on
// every window opened after this call; no pictures: no icon of the program's own. On Windows the
// window shows the program file's own icon, group icon resource 101, whatever is given here.
void SetProgramIcon(std::vector<IconPicture> pictures);

// Creates a visible top-level window with caption, system menu and sizing border (no minimise
// or maximise box), of WM_CLASS "pictrim", "Pictrim". width and height are the Windows outer
// size; the window itself is the client area that a standard frame leaves (8 pixels each side,
// a caption of 23). Every place and size given to the toolkit, the window's, its controls' and
// its fonts', is one at 96 dpi, scaled to the desktop's density (DesktopDpi): 450 x 324 is 563
// x 405 at 120 dpi, and unchanged at 96. The handler
// receives EVENT_CREATE inside this call, after the size is set and before the window shows.
// On Windows width and height are the window's own outer size (its frame is the system's), and
// the handler receives every message of the window, under its number unless translated.
// Done, or why no window can be made ("no X display could be opened (DISPLAY=:5)"); the
// handle then stays 0.
Outcome OpenWindow(WindowRecord& window, int x, int y, int width, int height, std::uint32_t style, WindowRecord* parent,
                   const std::string& caption, std::function<std::int32_t()> handler);

// Creates a visible child control: kind "LISTBOX", "BUTTON" or "STATIC". Nothing when the id is taken.
void AddControl(WindowRecord& window, const std::string& kind, const std::string& text, int x, int y, int width,
                int height, std::uint32_t style, int id);

void SetWindowColor(WindowRecord& window, Color color);
void SetControlColor(WindowRecord& window, int id, Color text, Color background);

// The control gets the face at -MulDiv(points, 96, 72) pixels, scaled to the desktop's density
// as every size: 16 points are 21 pixels at 96 dpi, 26 at 120, 32 at 144, 42 at 192. A face whose name says
// "NARROW" is drawn in Liberation Sans Narrow when that is installed; fontconfig finds its
// nearest match for any other. On Windows the height is -MulDiv(points, LOGPIXELSY, 72), 27 at
// 120 dpi, and the face name goes to CreateFontW as it is given, for the font mapper (and the
// system's font substitutes) to match.
void SetControlFont(WindowRecord& window, const std::string& face, int points, int weight, int id);

// The face that draws a face name (which itself is kept as given): Liberation Sans Narrow, when
// it is installed, for a name that says "NARROW" in any case; the name itself for any other,
// for fontconfig to find its nearest match.
std::string FaceToDraw(const std::string& face);

// MulDiv(points, dpi, 72), rounded as Windows rounds it: 16 points at 96 dpi give 21, at 120 give 27.
int FontPixelHeight(int points, int dpi);

DeviceContext TakeDeviceContext(WindowRecord& window);
void ReleaseDeviceContext(WindowRecord& window, DeviceContext& context, int redraw);

// Centres the window on its owner, or on the primary display's work area when it has none.
void CenterWindow(WindowRecord& window);

// The main loop's step: waits for a message, then dispatches every queued one and returns when
// none is left. Without a display nothing can arrive, and it returns at once.
void PumpMessages();

// A pump step that waits at most the time given, and also ends once the descriptor becomes
// readable (it is emptied then): for the main thread while work goes on on another thread,
// which wakes it through the descriptor. Without a display it waits for the descriptor only. On
// Windows the descriptor is the value of a manual-reset event's HANDLE, waited on with the
// messages (MsgWaitForMultipleObjectsEx) and emptied by ResetEvent; 0 or -1 name none.
void PumpMessagesOrWake(int wakeDescriptor, int milliseconds);

// Dispatches every queued message and returns when none is left, without waiting for one: for
// callers that poll while they wait for something to happen, as the tests do.
void DispatchQueuedMessages();

// A modal box centred on its owner (on the work area when owner is null or closed): an
// exclamation icon, the text and one default OK button; Enter, Escape and its close box close
// it. The owner takes no input meanwhile. Returns IDOK; 0 when no box could be shown (no display).
// The flags are MessageBox's (MB_OK, MB_ICONEXCLAMATION, ...), for the Windows build, which hands
// them on to MessageBoxW (flags 0 as MB_OK | MB_ICONEXCLAMATION), whose box breaks its lines
// itself; the X build draws every box with the exclamation icon and OK, and ignores them.
std::int32_t ShowMessageDialog(WindowRecord* owner, const std::string& text, const std::string& caption,
                               std::uint32_t flags);

// Destroys the window, frees what the toolkit holds for it, sets its handle to 0.
void DisposeWindow(WindowRecord& window);

// A control's text (SetWindowText): a static text shows it from then on.
void SetControlText(WindowRecord& window, int id, const std::string& text);

// Shows or hides a control (ShowWindow); what it covered is drawn again.
void ShowControl(WindowRecord& window, int id, bool shown);

// Draws now what needs drawing in the window (UpdateWindow): what changed, and what the window
// manager uncovered since the last pump step. No other event is dispatched and no handler
// runs: input stays queued, in its order, for the next pump step. For work that runs inside a
// handler and shows how far it has come.
void UpdateWindow(WindowRecord& window);

// The line as the control can show it on one line in its font. A line too long for its width
// keeps its last wholeEnd bytes whole while what stands before them gives way from its end, "…"
// standing where it was: "images/photo09.bmp" with the 12 bytes of "/photo09.bmp" kept whole
// becomes "imag…/photo09.bmp", then "…/photo09.bmp". When even those bytes do not fit, they lose
// characters in their middle too ("…/photo_f…0001.bmp"); with wholeEnd the line's whole size,
// the line loses characters in its middle ("photo_from_the_…0001.bmp"). Whole UTF-8 characters.
std::string FitControlLine(WindowRecord& window, int id, const std::string& line, std::size_t wholeEnd);

void AddListString(WindowRecord& window, int id, const std::string& text);
std::int32_t GetListSelection(WindowRecord& window, int id);
std::string GetListString(WindowRecord& window, int id, std::int32_t index);
std::intptr_t SendControlMessage(WindowRecord& window, int id, std::uint32_t message, std::intptr_t first,
                                 std::intptr_t second);

// Deletes a bitmap, a promised one (services/window/promised_bitmap.h) or a pixmap made on the
// window's connection; on Windows the HBITMAP (DeleteObject). Nothing for handle 0.
void DeleteImage(BitmapHandle handle);
