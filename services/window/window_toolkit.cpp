#include "services/window/window_toolkit.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <fontconfig/fontconfig.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <vector>

#include "services/window/x_error_trap.h"
#include "services/window/desktop_dpi.h"
#include "services/window/desktop_scale.h"
#include "services/window/font_fallback.h"
#include "services/window/line_fitting.h"
#include "services/window/message_dialog.h"
#include "services/window/promised_bitmap.h"
#include "services/window/window_controls.h"
#include "services/window/window_frame.h"
#include "services/window/window_manager_hints.h"

namespace {

// The smallest client area that the sizing border allows: what a Windows frame leaves of the
// smallest window that it lets the user drag (136 x 39 pixels at 96 dpi).
constexpr int MIN_CLIENT_WIDTH = 120;
constexpr int MIN_CLIENT_HEIGHT = 1;

// The number of handler calls in progress; windows disposed of meanwhile are deleted later.
int g_handlerDepth = 0;

// The program's icon as SetProgramIcon gave it, not yet handed to FLTK.
std::vector<IconPicture> g_pendingIcons;
bool g_iconPending = false;

// The program's name on the desktop: WM_CLASS "pictrim", "Pictrim" (FLTK makes the second from
// the first), by which a taskbar groups its windows and finds its desktop entry.
const char* const WINDOW_CLASS = "pictrim";

// FLTK 1.3 reads its options (visible focus, tooltips, ...) from ~/.fltk/fltk.org/fltk.prefs
// and /etc/fltk/fltk.org/fltk.prefs on the first call of Fl::option(), which the list box's
// first click and every tooltip check make, and then writes both files back, creating their
// folders: opening a group of the preferences marks it changed even when nothing was. The
// program keeps no settings and writes nothing but the export, and FLTK 1.3 has no switch for
// this; so the options are set here to FLTK's own defaults and marked read, and no preferences
// file is read or written. Fl::options_ and Fl::options_read_ are private: an explicit
// instantiation may name them, and the friend it defines sets them.
void PresetFltkOptions();

template <unsigned char* OPTIONS, unsigned char* OPTIONS_READ>
struct FltkOptionsPreset {
    friend void PresetFltkOptions() {
        OPTIONS[Fl::OPTION_ARROW_FOCUS] = 0;
        OPTIONS[Fl::OPTION_VISIBLE_FOCUS] = 1;
        OPTIONS[Fl::OPTION_DND_TEXT] = 1;
        OPTIONS[Fl::OPTION_SHOW_TOOLTIPS] = 1;
        OPTIONS[Fl::OPTION_FNFC_USES_GTK] = 1;
        *OPTIONS_READ = 1;
    }
};
template struct FltkOptionsPreset<Fl::options_, &Fl::options_read_>;

// Opens the X display for FLTK. fl_open_display() ends the process through Fl::fatal when there
// is no display; opening it ourselves lets OpenWindow report the failure instead.
// The window manager's pings are answered before FLTK sees the event, whatever window they name.
int AnswerPingEvent(void* event, void*) { return AnswerPing(event) ? 1 : 0; }

bool OpenDisplay() {
    PresetFltkOptions();
    if (fl_display) return true;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    fl_open_display(display);
    // Before the export's thread can trap errors on a connection of its own.
    InstallXErrorTraps();
    UseFontFallback();
    Fl::add_system_handler(AnswerPingEvent, nullptr);
    return true;
}

// FLTK's default font size, which the controls and the boxes use, at 96 dpi.
constexpr int CONTROL_FONT_SIZE = 14;

// The density that the windows are drawn for, read once the display is open: a window and the
// boxes it shows keep one scale for the program's life.
int Dpi() {
    static int dpi = 0;
    if (dpi == 0 && fl_display) {
        dpi = DesktopDpi();
        // FLTK's scroll bars are 16 pixels wide at 96 dpi.
        Fl::scrollbar_size(ScaleToDpi(16, dpi));
        // Its tooltips (a list's long entry shows one) in the controls' size. Their margins and
        // wrap width stay as they are: FLTK 1.3 lets them be set only in a build of another ABI.
        Fl_Tooltip::size(static_cast<Fl_Fontsize>(ScaleToDpi(CONTROL_FONT_SIZE, dpi)));
    }
    return dpi == 0 ? 96 : dpi;
}

int Scaled(int size) { return ScaleToDpi(size, Dpi()); }

// Empties the wake descriptor; it never blocks.
void DrainWake(int descriptor) {
    char bytes[64];
    while (read(descriptor, bytes, sizeof bytes) > 0) {}
}

void WakeReadable(FL_SOCKET descriptor, void*) { DrainWake(descriptor); }

// Hands the icon from SetProgramIcon to FLTK, which sets it, in every size given, on every window
// shown after this. FLTK turns the pictures into the _NET_WM_ICON data at once, so they need
// not outlive this call.
void UseProgramIcon() {
    Fl_Window::default_xclass(WINDOW_CLASS);
    if (!g_iconPending) return;
    g_iconPending = false;
    std::vector<std::vector<uchar>> bytes;
    std::vector<std::unique_ptr<Fl_RGB_Image>> images;
    std::vector<const Fl_RGB_Image*> pointers;
    for (const IconPicture& icon : g_pendingIcons) {
        std::vector<uchar>& rgba = bytes.emplace_back();
        for (const std::uint32_t pixel : icon.argb)
            for (const int shift : {16, 8, 0, 24}) rgba.push_back(static_cast<uchar>((pixel >> shift) & 0xFF));
        images.push_back(std::make_unique<Fl_RGB_Image>(rgba.data(), icon.width, icon.height, 4));
        pointers.push_back(images.back().get());
    }
    Fl_Window::default_icons(pointers.empty() ? nullptr : pointers.data(), static_cast<int>(pointers.size()));
}

// Calls the window's handler with the event values set, and restores the values that were set
// before, so that a call nested in another (from a message box's loop) leaves the outer intact.
void CallHandler(WindowRecord& window, const EventValues& values) {
    if (!window.handler) return;
    // A copy: the handler may open the record anew and so replace its own handler.
    const std::function<std::int32_t()> handler = window.handler;
    struct Restore {
        WindowRecord& window;
        EventValues outer;
        ~Restore() {
            window.event = outer;
            --g_handlerDepth;
        }
    } restore{window, window.event};
    ++g_handlerDepth;
    window.event = values;
    handler();
}

// The FLTK windows disposed of while a handler ran. A handler runs inside an FLTK callback of
// one of the window's own widgets, which FLTK goes on using after the callback returns, so the
// window may only be deleted once the event has been dispatched completely. Never destroyed:
// at the process's end FLTK may already be gone.
std::vector<Fl_Window*>& DisposedWindows() {
    static auto* windows = new std::vector<Fl_Window*>;
    return *windows;
}

// Deletes the disposed windows, unless a handler (and so an FLTK dispatch) is still running.
void DeleteDisposedWindows() {
    if (g_handlerDepth != 0) return;
    std::vector<Fl_Window*> windows;
    windows.swap(DisposedWindows());
    for (Fl_Window* window : windows) delete window;
}

bool Overlap(const Fl_Widget& a, const Fl_Widget& b) {
    return a.x() < b.x() + b.w() && b.x() < a.x() + a.w() && a.y() < b.y() + b.h() && b.y() < a.y() + a.h();
}

// A top-level window: its callbacks become handler calls of its window record.
class ToolkitWindow : public Fl_Double_Window {
public:
    ToolkitWindow(int x, int y, int width, int height, WindowRecord& record)
        : Fl_Double_Window(x, y, width, height), m_record(&record) {
        end();
        // No resizable widget: FLTK would scale the controls with the window, and Windows
        // controls keep their place and size whatever the window's size.
        resizable(nullptr);
        callback(CloseCallback);
    }

    // From now on the window's events reach no handler.
    void Detach() { m_record = nullptr; }

    // Controls may overlap, as a text laid over a list does. FLTK draws again only the controls
    // that changed, in their order, so a control below would paint over those above it: they
    // are drawn again after it, as Windows clips siblings.
    void draw() override {
        for (int below = 0; below < children(); ++below) {
            if (!child(below)->damage() || !child(below)->visible()) continue;
            for (int above = below + 1; above < children(); ++above)
                // Only the bits: damage() would grow the region that this very drawing clips to.
                if (child(above)->visible() && Overlap(*child(below), *child(above)))
                    child(above)->clear_damage(FL_DAMAGE_ALL);
        }
        Fl_Double_Window::draw();
    }

    void Deliver(const EventValues& values) {
        if (m_record) CallHandler(*m_record, values);
    }

private:
    // FLTK calls a window's callback for the window manager's close request and, by a habit of
    // its own, for an Escape key that no widget wanted. Only the first is a close request; a
    // Windows window ignores Escape.
    static void CloseCallback(Fl_Widget* widget, void*) {
        if (Fl::event() != FL_CLOSE) return;
        static_cast<ToolkitWindow*>(widget)->Deliver({EVENT_CLOSE, 0, 0});
    }

    WindowRecord* m_record;
};

// Tells the window's handler that one of its controls notifies: the controls' notifier.
void NotifyControl(Fl_Widget* control, std::int32_t notifyCode) {
    if (auto* window = dynamic_cast<ToolkitWindow*>(control->window()))
        window->Deliver({EVENT_COMMAND, static_cast<std::int32_t>(control->argument()), notifyCode});
}

Fl_Color ToFltkColor(Color color) {
    return fl_rgb_color(static_cast<uchar>(color & 0xFF), static_cast<uchar>((color >> 8) & 0xFF),
                        static_cast<uchar>((color >> 16) & 0xFF));
}

// Arial Narrow's metric twin: the same widths, so a text laid out for one fits the other.
const char* const NARROW_FACE = "Liberation Sans Narrow";

bool SaysNarrow(const std::string& face) {
    const std::string word = "NARROW";
    return std::search(face.begin(), face.end(), word.begin(), word.end(), [](char a, char b) {
               return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
           }) != face.end();
}

// True when fontconfig knows a face of exactly that family.
bool FaceInstalled(const char* family) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcObjectSet* properties = FcObjectSetBuild(FC_FAMILY, static_cast<char*>(nullptr));
    FcFontSet* faces = FcFontList(nullptr, pattern, properties);
    const bool installed = faces != nullptr && faces->nfont > 0;
    if (faces) FcFontSetDestroy(faces);
    FcObjectSetDestroy(properties);
    FcPatternDestroy(pattern);
    return installed;
}

// The FLTK font for a face. FLTK's Xft names start with a style letter (' ' regular, 'B' bold,
// 'I' italic, 'P' both); without one, a face whose name begins with B, I, P or a blank would
// lose that letter. fontconfig then picks its nearest match for the face name.
Fl_Font FontFor(const std::string& face, bool bold) {
    // Fl::set_font keeps the name's pointer, so the names live as long as the process.
    static auto& fonts = *new std::map<std::string, Fl_Font>;
    const std::string name = (bold ? "B" : " ") + FaceToDraw(face);
    const auto found = fonts.find(name);
    if (found != fonts.end()) return found->second;
    const auto font = static_cast<Fl_Font>(FL_FREE_FONT + static_cast<int>(fonts.size()));
    Fl::set_font(font, fonts.emplace(name, font).first->first.c_str());
    return font;
}

ScreenRect PrimaryWorkArea() {
    int x, y, width, height;
    Fl::screen_work_area(x, y, width, height, 0);
    return {x, y, x + width, y + height};
}

// The rectangle of the window with the standard frame around it, where it stands now: asked of
// the X server, as a window manager's move may not have reached the toolkit yet.
ScreenRect OuterRect(Fl_Window& window) {
    ScreenPoint client{window.x(), window.y()};
    if (window.shown()) {
        int x = 0, y = 0;
        Window child = 0;
        if (XTranslateCoordinates(fl_display, fl_xid(&window), RootWindow(fl_display, fl_screen), 0, 0, &x, &y, &child))
            client = {x, y};
    }
    const ScreenPoint origin = OuterOrigin(client, Dpi());
    return {origin.x, origin.y, origin.x + OuterWidth(window.w(), Dpi()), origin.y + OuterHeight(window.h(), Dpi())};
}

}  // namespace

// A face whose name says "narrow" was meant as a narrow sans serif: the instruction text asks
// for "ARIEL NARROW", laid out for Arial Narrow, and fontconfig's nearest match for that name is
// DejaVu Sans, so wide that the text needs six lines in a box that holds four.
std::string FaceToDraw(const std::string& face) {
    static const bool narrowInstalled = FaceInstalled(NARROW_FACE);
    return SaysNarrow(face) && narrowInstalled ? NARROW_FACE : face;
}

struct NativeWindow {
    ToolkitWindow* window = nullptr;  // owned; DisposeWindow deletes it
    WindowRecord* owner = nullptr;  // the parent given to OpenWindow; it must outlive the window
    std::map<int, Fl_Widget*> controls;  // children of window, by control id
};

namespace {

template <class Control>
Control* FindControl(WindowRecord& window, int id) {
    if (!window.handle) return nullptr;
    const auto found = window.handle->controls.find(id);
    return found == window.handle->controls.end() ? nullptr : dynamic_cast<Control*>(found->second);
}

}  // namespace

WindowRecord::WindowRecord() = default;
WindowRecord::~WindowRecord() { DisposeWindow(*this); }

void SetProgramIcon(std::vector<IconPicture> pictures) {
    g_pendingIcons = std::move(pictures);
    g_iconPending = true;
}

Outcome OpenWindow(WindowRecord& window, int x, int y, int width, int height, std::uint32_t style, WindowRecord* parent,
                   const std::string& caption, std::function<std::int32_t()> handler) {
    DisposeWindow(window);
    if (!OpenDisplay()) {
        const char* display = std::getenv("DISPLAY");
        return Outcome::Failed(std::string("no X display could be opened (DISPLAY=") +
                               (display != nullptr ? display : "not set") + ")");
    }
    UseProgramIcon();
    // Sizes and places are given for 96 dpi, and scaled with the window.
    const int clientWidth = std::max(1, ClientWidth(Scaled(width), Dpi()));
    const int clientHeight = std::max(1, ClientHeight(Scaled(height), Dpi()));
    const ScreenPoint client = ClientOrigin({Scaled(x), Scaled(y)}, Dpi());
    auto* native = new ToolkitWindow(client.x, client.y, clientWidth, clientHeight, window);
    native->copy_label(caption.c_str());
    // Without a resizable widget FLTK would fix the window's size; a sizing border needs a range.
    const bool sizable = (style & WS_THICKFRAME) != 0;
    if (sizable)
        native->size_range(Scaled(MIN_CLIENT_WIDTH), Scaled(MIN_CLIENT_HEIGHT));
    else
        native->size_range(clientWidth, clientHeight, clientWidth, clientHeight);

    window.handle = std::make_unique<NativeWindow>();
    window.handle->window = native;
    window.handle->owner = parent != &window ? parent : nullptr;
    window.handler = std::move(handler);
    // FLTK counts clicks by place and time only; a press on the new window must not complete a
    // double-click begun on another window at the same spot.
    Fl::event_is_click(0);

    CallHandler(window, {EVENT_CREATE, 0, 0});
    if (!window.handle || window.handle->window != native) return {};  // its handler disposed of it
    native->show();
    AskForStandardFrame(fl_xid(native), sizable);
    AdvertisePing(fl_xid(native));
    XFlush(fl_display);
    return {};
}

void AddControl(WindowRecord& window, const std::string& kind, const std::string& text, int x, int y, int width,
                int height, std::uint32_t style, int id) {
    if (!window.handle || window.handle->controls.count(id) != 0) return;
    // The edges are scaled, not the width and height: controls that meet at 96 dpi meet at any.
    const int left = Scaled(x), top = Scaled(y);
    Fl_Widget* control = MakeControl(kind, text, left, top, Scaled(x + width) - left, Scaled(y + height) - top, style,
                                     NotifyControl);
    if (!control) return;
    if (auto* list = dynamic_cast<ListBox*>(control))
        list->textsize(static_cast<Fl_Fontsize>(Scaled(CONTROL_FONT_SIZE)));
    else
        control->labelsize(static_cast<Fl_Fontsize>(Scaled(CONTROL_FONT_SIZE)));
    control->argument(id);
    window.handle->window->add(control);
    window.handle->controls[id] = control;
    control->redraw();
}

void SetWindowColor(WindowRecord& window, Color color) {
    if (!window.handle) return;
    window.handle->window->color(ToFltkColor(color));
    window.handle->window->redraw();
}

void SetControlColor(WindowRecord& window, int id, Color text, Color background) {
    Fl_Widget* control = FindControl<Fl_Widget>(window, id);
    if (!control) return;
    if (auto* list = dynamic_cast<ListBox*>(control))
        list->textcolor(ToFltkColor(text));
    else
        control->labelcolor(ToFltkColor(text));
    control->color(ToFltkColor(background));
    control->redraw();
}

void SetControlFont(WindowRecord& window, const std::string& face, int points, int weight, int id) {
    Fl_Widget* control = FindControl<Fl_Widget>(window, id);
    if (!control) return;
    // Windows draws weights from FW_SEMIBOLD (600) on in the bold face.
    const Fl_Font font = FontFor(face, weight >= 600);
    // The height at 96 dpi, -MulDiv(points, 96, 72), scaled with the window as every other size,
    // as Windows draws a program that states no density: 16 points are 21 pixels at 96 dpi and
    // 26 at 120. The height at the density itself, 27 at 120, is relatively larger (21 is 21.33
    // rounded down), and its four lines of the instruction overflow their scaled box by 3 pixels.
    const int height96 = std::abs(FontPixelHeight(points, 96));
    const auto size = static_cast<Fl_Fontsize>(std::max(1, ScaleToDpi(height96, Dpi())));
    if (auto* list = dynamic_cast<ListBox*>(control)) {
        list->textfont(font);
        list->textsize(size);
    } else {
        control->labelfont(font);
        control->labelsize(size);
    }
    control->redraw();
}

int FontPixelHeight(int points, int dpi) { return MulDiv(points, dpi, 72); }

DeviceContext TakeDeviceContext(WindowRecord& window) {
    if (!window.handle || !fl_display) return {};
    return {fl_display, fl_xid(window.handle->window)};
}

void ReleaseDeviceContext(WindowRecord& window, DeviceContext& context, int redraw) {
    // What was drawn on the drawable sits in Xlib's buffer until it is flushed.
    if (redraw && window.handle && context.display) XFlush(static_cast<Display*>(context.display));
    context = {};
}

void CenterWindow(WindowRecord& window) {
    if (!window.handle) return;
    ToolkitWindow* native = window.handle->window;
    const WindowRecord* owner = window.handle->owner;
    const ScreenRect workArea = PrimaryWorkArea();
    const ScreenRect centreOn = owner && owner->handle ? OuterRect(*owner->handle->window) : workArea;
    const ScreenRect outer = OuterRect(*native);
    const ScreenPoint origin = CentreInside(centreOn, workArea, outer.right - outer.left, outer.bottom - outer.top);
    // Moving a window neither raises nor activates it.
    const ScreenPoint client = ClientOrigin(origin, Dpi());
    native->position(client.x, client.y);
}

void PumpMessages() {
    if (!fl_display) return;  // without a display nothing can arrive
    Fl::wait();
    DispatchQueuedMessages();
}

void PumpMessagesOrWake(int wakeDescriptor, int milliseconds) {
    if (!fl_display) {
        pollfd wake{wakeDescriptor, POLLIN, 0};
        if (wakeDescriptor >= 0 && poll(&wake, 1, milliseconds) > 0) DrainWake(wakeDescriptor);
        return;
    }
    if (wakeDescriptor >= 0) Fl::add_fd(wakeDescriptor, FL_READ, WakeReadable);
    Fl::wait(milliseconds / 1000.0);
    if (wakeDescriptor >= 0) Fl::remove_fd(wakeDescriptor, FL_READ);
    DispatchQueuedMessages();
}

void DispatchQueuedMessages() {
    if (!fl_display) return;
    do Fl::check();
    while (Fl::ready());
    DeleteDisposedWindows();
}

std::int32_t ShowMessageDialog(WindowRecord* owner, const std::string& text, const std::string& caption,
                               std::uint32_t flags) {
    // Every box shows the exclamation icon and OK, which is what the program asks for.
    (void)flags;
    if (!OpenDisplay()) return 0;  // as MessageBox fails: no box, no button chosen
    UseProgramIcon();
    MessageBoxPlacement placement;
    placement.keepInside = PrimaryWorkArea();
    placement.dpi = Dpi();
    const bool owned = owner && owner->handle;
    placement.centreOn = owned ? OuterRect(*owner->handle->window) : placement.keepInside;
    placement.modal = owned;
    placement.owner = owned ? fl_xid(owner->handle->window) : 0;
    return RunMessageBox(text, caption, placement);
}

void DisposeWindow(WindowRecord& window) {
    if (!window.handle) return;
    const std::unique_ptr<NativeWindow> native = std::move(window.handle);
    native->window->Detach();
    native->window->hide();  // destroys the X window now
    DisposedWindows().push_back(native->window);
    XFlush(fl_display);
    DeleteDisposedWindows();
}

void SetControlText(WindowRecord& window, int id, const std::string& text) {
    Fl_Widget* control = FindControl<Fl_Widget>(window, id);
    if (!control || dynamic_cast<ListBox*>(control)) return;  // a list box shows no text
    control->copy_label(text.c_str());
    control->redraw();
}

void ShowControl(WindowRecord& window, int id, bool shown) {
    Fl_Widget* control = FindControl<Fl_Widget>(window, id);
    if (!control || (control->visible() != 0) == shown) return;
    if (shown) {
        control->show();
        control->redraw();
    } else {
        control->hide();  // damages the parent where the control was, so what lies below is drawn
    }
}

namespace {

// Xlib's test for the events that UpdateWindow takes out of the queue: the window's Expose
// events, which say what to draw again, and the NoExpose events that each copy from FLTK's
// back buffer leaves, which say nothing.
Bool IsDrawingEventOf(Display*, XEvent* event, XPointer window) {
    const Window xWindow = *reinterpret_cast<const Window*>(window);
    if (event->type == Expose) return event->xexpose.window == xWindow;
    if (event->type == NoExpose) return event->xnoexpose.drawable == xWindow;
    return False;
}

}  // namespace

void UpdateWindow(WindowRecord& window) {
    if (!window.handle || !fl_display || !window.handle->window->shown()) return;
    ToolkitWindow* native = window.handle->window;
    Window xWindow = fl_xid(native);
    XEvent event;
    // XCheckIfEvent removes only the events it is asked for; the rest keep their place.
    while (XCheckIfEvent(fl_display, &event, IsDrawingEventOf, reinterpret_cast<XPointer>(&xWindow)))
        if (event.type == Expose)
            native->damage(FL_DAMAGE_EXPOSE, event.xexpose.x, event.xexpose.y, event.xexpose.width,
                           event.xexpose.height);
    Fl::flush();  // draws the damaged windows; it dispatches nothing
}

std::string FitControlLine(WindowRecord& window, int id, const std::string& line, std::size_t wholeEnd) {
    Fl_Widget* control = FindControl<Fl_Widget>(window, id);
    if (!control || !fl_display) return line;
    fl_font(control->labelfont(), control->labelsize());
    return FitLineToWidth(line, control->w() - 2, wholeEnd, FltkTextWidth);
}

void AddListString(WindowRecord& window, int id, const std::string& text) {
    if (auto* list = FindControl<ListBox>(window, id)) list->AddString(text);
}

std::int32_t GetListSelection(WindowRecord& window, int id) {
    auto* list = FindControl<ListBox>(window, id);
    return list ? list->Selection() : -1;
}

std::string GetListString(WindowRecord& window, int id, std::int32_t index) {
    auto* list = FindControl<ListBox>(window, id);
    return list ? list->Entry(index) : "";
}

std::intptr_t SendControlMessage(WindowRecord& window, int id, std::uint32_t message, std::intptr_t first,
                                 std::intptr_t second) {
    if (Fl_Widget* control = FindControl<Fl_Widget>(window, id); control && IsProgressBar(control)) {
        if (message == PBM_SETRANGE32) SetProgressRange(control, first, second);
        if (message == PBM_SETPOS) SetProgressPosition(control, first);
        return 0;
    }
    auto* list = FindControl<ListBox>(window, id);
    if (!list) return 0;
    switch (message) {
        case LB_RESETCONTENT: list->Clear(); return 0;
        case LB_GETCOUNT: return list->Count();
        default: return 0;
    }
}

void DeleteImage(BitmapHandle handle) {
    if (handle == 0 || DeletePromisedBitmap(handle) || !fl_display) return;
    XFreePixmap(fl_display, handle);
    XFlush(fl_display);
}
