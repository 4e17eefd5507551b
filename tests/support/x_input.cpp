/*
 * Looks at windows and the screen through Xlib, and makes pointer and key input by running
 * xdotool. A helper that talks to the server opens a Connection for the one call; while it lives
 * it stands in a shared set, which the process-wide error handler consults, so that an error on it
 * shows up as a failed return value. PixmapExistsOn and CreatePixmapOn work on the caller's
 * display instead. The waiting helpers poll FindWindow, which walks the window tree afresh each
 * time. Helpers that only send a request call XSync before their connection closes.
 */
#include "tests/support/x_input.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

// The connections that the helpers hold open. Xlib's error handler is one for the whole
// process; ours swallows the errors of these (a window that vanished while we looked at it)
// and passes every other connection's on to the handler that was there before (FLTK's).
std::mutex g_connectionsMutex;
std::set<Display*> g_connections;
XErrorHandler g_previousHandler = nullptr;

// Xlib calls this on the thread that was talking to the server. For a helper's connection the
// error is dropped and the Xlib call that waited for a reply returns its failure value, which the
// helpers test.
int HelperErrorHandler(Display* display, XErrorEvent* error) {
    {
        const std::lock_guard<std::mutex> lock(g_connectionsMutex);
        if (g_connections.count(display) != 0) return 0;
    }
    // The mutex is released by now, so the earlier handler runs without it.
    return g_previousHandler ? g_previousHandler(display, error) : 0;
}

// A connection of the calling thread's own to the server that $DISPLAY names.
class Connection {
public:
    // When this throws, nothing has been registered yet, and the destructor does not run for a
    // half-built object.
    Connection() : m_display(XOpenDisplay(nullptr)) {
        if (!m_display) throw std::runtime_error(std::string("cannot open the X display ") + XDisplayName(nullptr));
        const std::lock_guard<std::mutex> lock(g_connectionsMutex);
        // Registered before the first request is made, so that even the earliest error on this
        // connection is recognised as a helper's.
        g_connections.insert(m_display);
        // Put ours in front again: FLTK installs its handler when it opens its display.
        const XErrorHandler previous = XSetErrorHandler(HelperErrorHandler);
        // With a second Connection our own handler is usually the one in place. Storing it as the
        // previous one would make HelperErrorHandler call itself without end on a foreign
        // connection's error.
        if (previous != HelperErrorHandler) g_previousHandler = previous;
    }
    // XCloseDisplay still handles errors that are outstanding, and the handler takes the same
    // mutex, so the lock must end before it. The display has left the set by then: an error
    // arriving this late goes to the previous handler, so requests without a reply need an XSync
    // while the object lives.
    ~Connection() {
        {
            const std::lock_guard<std::mutex> lock(g_connectionsMutex);
            g_connections.erase(m_display);
        }
        XCloseDisplay(m_display);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* operator*() const { return m_display; }
    Window Root() const { return DefaultRootWindow(m_display); }
    // False creates the atom when the server does not have it yet; asking for a property of that
    // name then simply finds none.
    Atom Intern(const char* name) const { return XInternAtom(m_display, name, False); }

private:
    Display* m_display;
};

// Runs xdotool with the arguments and waits for it; no shell comes between.
void RunXdotool(std::vector<std::string> arguments) {
    // Shifts the caller's arguments up by one: {"key", "Return"} has "key" at 1 and "Return" at 2,
    // where the failure message below reads them. Callers must therefore pass at least two.
    arguments.insert(arguments.begin(), "xdotool");
    std::vector<char*> argv;
    // The pointers lead into the strings of arguments, which must not be changed or moved until
    // the program is started.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp returns the error number itself, not -1, and looks for the program along PATH.
    if (posix_spawnp(&child, "xdotool", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start xdotool");
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {}
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("xdotool failed: " + arguments[1] + " " + arguments[2]);
}

// Reads a property's raw bytes. When the window or the property is not there, format stays 0, and
// the callers test format to tell this from a property that is present but empty.
std::vector<unsigned char> PropertyBytes(const Connection& x, Window window, Atom property, Atom type, int& format,
                                         unsigned long& items) {
    Atom actualType = None;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    items = 0;
    format = 0;
    // The length is counted in 32-bit units: 1 << 24 of them allow 64 MiB, so one request is
    // enough for the properties read here.
    if (XGetWindowProperty(*x, window, property, 0, 1L << 24, False, type, &actualType, &format, &items, &after,
                           &data) != Success ||
        !data)
        return {};
    // Xlib hands 32-bit items over in longs.
    const std::size_t itemSize = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    // Where a long has 8 bytes, three items of format 32 take 24 bytes here, not 12.
    std::vector<unsigned char> bytes(data, data + items * itemSize);
    XFree(data);
    return bytes;
}

// WM_NAME is asked only when _NET_WM_NAME is not there as 8-bit text; an empty _NET_WM_NAME is
// taken as the name. A window that vanished gives an empty string.
std::string WindowName(const Connection& x, Window window) {
    int format = 0;
    unsigned long items = 0;
    const std::vector<unsigned char> name = PropertyBytes(x, window, x.Intern("_NET_WM_NAME"), x.Intern("UTF8_STRING"),
                                                          format, items);
    if (format == 8) return std::string(name.begin(), name.end());
    char* plain = nullptr;
    if (!XFetchName(*x, window, &plain) || !plain) return "";
    std::string result = plain;
    XFree(plain);
    return result;
}

// IsViewable needs the ancestors mapped too, so a mapped window inside an unmapped one does not
// count.
bool IsOnScreen(const Connection& x, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(*x, window, &attributes) && attributes.map_state == IsViewable;
}

// Searches the tree under parent: a window manager's frames put client windows deeper down.
Window FindNamed(const Connection& x, Window parent, const std::string& name) {
    Window root = 0, unused = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A window destroyed since its parent was listed fails here, and its branch counts as having
    // no match.
    if (!XQueryTree(*x, parent, &root, &unused, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        // A window is compared before its descendants, and siblings come from the bottom of the
        // stack up; of two windows with the same caption the first one met is returned.
        if (IsOnScreen(x, children[i]) && WindowName(x, children[i]) == name) found = children[i];
        if (!found) found = FindNamed(x, children[i], name);
    }
    if (children) XFree(children);
    return found;
}

std::uint32_t ToColor(const XImage& image, unsigned long pixel) {
    const auto channel = [pixel](unsigned long mask) {
        // Without this the search for the lowest set bit below would never find one.
        if (mask == 0) return 0u;
        int shift = 0;
        while (((mask >> shift) & 1) == 0) ++shift;
        // Scales a channel of any width to 0..255. With the mask 0xF800 shift is 11 and maximum
        // 31, so a channel value of 31 becomes 255 and 16 becomes 16 * 255 / 31 = 131.
        const unsigned long maximum = mask >> shift;
        return static_cast<unsigned>(((pixel & mask) >> shift) * 255 / maximum);
    };
    return channel(image.red_mask) | channel(image.green_mask) << 8 | channel(image.blue_mask) << 16;
}

}  // namespace

// The condition is tested before the clock, so it is asked at least once even with a limit of 0,
// and once more after the last sleep. A slow done() or step() can overrun the limit, as neither is
// interrupted.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit, const std::function<void()>& step) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (step) step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<XWindowId> PopupWindows() {
    const Connection x;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<XWindowId> popups;
    if (!XQueryTree(*x, x.Root(), &root, &parent, &children, &count)) return popups;
    for (unsigned int i = 0; i < count; ++i) {  // in stacking order, the bottom first
        XWindowAttributes attributes;
        // A child that went away after XQueryTree listed it fails the query and is left out.
        if (XGetWindowAttributes(*x, children[i], &attributes) && attributes.override_redirect &&
            attributes.map_state == IsViewable)
            popups.push_back(children[i]);
    }
    if (children) XFree(children);
    return popups;
}

XWindowId FindWindow(const std::string& name) {
    const Connection x;
    return FindNamed(x, x.Root(), name);
}

XWindowId WaitForWindow(const std::string& name, std::chrono::milliseconds limit) {
    XWindowId window = 0;
    // Each poll stores its result in window, so the caller gets the id that ended the wait, or 0
    // after a timeout.
    WaitUntil([&] { return (window = FindWindow(name)) != 0; }, limit);
    return window;
}

// Also true at once when the window has not appeared yet, so a test should have seen it before
// waiting for it to go.
bool WaitForWindowGone(const std::string& name, std::chrono::milliseconds limit) {
    return WaitUntil([&] { return FindWindow(name) == 0; }, limit);
}

// Presses nothing when the box is not there to begin with. Ten attempts of up to 2 s each bound
// the wait to about 20 s, plus the time of the calls themselves.
bool ConfirmBox(const std::string& caption) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const XWindowId box = FindWindow(caption);
        if (box == 0) return true;
        FocusWindow(box);
        PressKey("Return");
        if (WaitForWindowGone(caption, std::chrono::seconds(2))) return true;
    }
    return FindWindow(caption) == 0;
}

WindowBox ScreenArea() {
    const Connection x;
    return {0, 0, DisplayWidth(*x, DefaultScreen(*x)), DisplayHeight(*x, DefaultScreen(*x))};
}

XWindowId ScreenRootWindow() {
    const Connection x;
    return x.Root();
}

int ScreenVerticalDpi() {
    const Connection x;
    const int millimetres = DisplayHeightMM(*x, DefaultScreen(*x));
    // Adding 0.5 rounds to the nearest: 1080 pixels on 286 mm give 95.9, so 96. A server that
    // reports no height in millimetres gets 96 as well, which also avoids the division by 0.
    return millimetres > 0 ? static_cast<int>(DisplayHeight(*x, DefaultScreen(*x)) * 25.4 / millimetres + 0.5) : 96;
}

WindowBox WindowGeometry(XWindowId window) {
    const Connection x;
    XWindowAttributes attributes;
    Window child = 0;
    int left = 0, top = 0;
    // The attributes hold a position relative to the parent, which may be a frame; translating the
    // window's own 0, 0 to the root gives the screen position.
    if (!XGetWindowAttributes(*x, window, &attributes) ||
        !XTranslateCoordinates(*x, window, x.Root(), 0, 0, &left, &top, &child))
        return {};
    return {left, top, attributes.width, attributes.height};
}

bool HasKeyboardFocus(XWindowId window) {
    const Connection x;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(*x, &focus, &revert);
    // Climbs from the focus window through its parents, so focus on a child counts for the window
    // around it. None (0) and PointerRoot are special values, not windows to climb from; the root
    // itself is never compared.
    for (Window current = focus; current != 0 && current != PointerRoot && current != x.Root();) {
        if (current == window) return true;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(*x, current, &root, &parent, &children, &count)) return false;
        if (children) XFree(children);
        current = parent;
    }
    return false;
}

std::vector<long> WindowProperty(XWindowId window, const std::string& property) {
    const Connection x;
    int format = 0;
    unsigned long items = 0;
    const std::vector<unsigned char> bytes = PropertyBytes(x, window, x.Intern(property.c_str()), AnyPropertyType,
                                                           format, items);
    if (format != 32) return {};
    std::vector<long> values(items);
    // PropertyBytes returned items * sizeof(long) bytes for format 32, exactly the size of values.
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<unsigned char*>(values.data()));
    return values;
}

std::string WindowTextProperty(XWindowId window, const std::string& property) {
    const Connection x;
    int format = 0;
    unsigned long items = 0;
    const std::vector<unsigned char> bytes = PropertyBytes(x, window, x.Intern(property.c_str()), AnyPropertyType,
                                                           format, items);
    if (format != 8) return "";
    return std::string(bytes.begin(), bytes.end());
}

void SetXResources(const std::string& resources) {
    const Connection x;
    const Window root = DefaultRootWindow(*x);
    XChangeProperty(*x, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    XSync(*x, False);
}

void ClickAt(int x, int y, int clicks) {
    // One xdotool run: the server moves the pointer before it presses, in the order asked.
    RunXdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "--repeat", std::to_string(clicks),
                "--delay", "80", "1"});
}

void DoubleClickAt(int x, int y) { ClickAt(x, y, 2); }

void MovePointerTo(int x, int y) { RunXdotool({"mousemove", std::to_string(x), std::to_string(y)}); }

void PressKey(const std::string& key) { RunXdotool({"key", key}); }

void FocusWindow(XWindowId window) {
    const Connection x;
    // Focusing a window that is not viewable is a protocol error; the XSync below brings it in
    // while this connection is still registered, so it is dropped.
    XSetInputFocus(*x, window, RevertToParent, CurrentTime);
    XSync(*x, False);
}

void SendCloseRequest(XWindowId window) {
    const Connection x;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = x.Intern("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(x.Intern("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window.
    // That client decides what to do, so the window may still be there on return.
    XSendEvent(*x, window, False, NoEventMask, &event);
    XSync(*x, False);
}

void ResizeWindow(XWindowId window, int width, int height) {
    const Connection x;
    // The server refuses a width or height of 0; that error is swallowed and the window keeps its
    // size.
    XResizeWindow(*x, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(*x, False);
}

void MoveWindowTo(XWindowId window, int x, int y) {
    const Connection server;
    XMoveWindow(*server, window, x, y);
    XSync(*server, False);
}

ScreenImage CaptureScreen(int x, int y, int width, int height) {
    const Connection server;
    // The rectangle must lie wholly on the screen, or the server refuses it and the null image
    // leads to the exception. Reading the root includes the windows shown on it.
    XImage* image = XGetImage(*server, server.Root(), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) throw std::runtime_error("cannot read the screen at " + std::to_string(x) + "," + std::to_string(y));
    ScreenImage result;
    result.width = width;
    result.height = height;
    // Row by row is the order that At() relies on: in an image 10 wide, the point 2, 1 is element
    // 12.
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            result.pixels.push_back(ToColor(*image, XGetPixel(image, column, row)));
    XDestroyImage(image);
    return result;
}

std::uint32_t ScreenPixel(int x, int y) { return CaptureScreen(x, y, 1, 1).At(0, 0); }

bool PixmapExists(unsigned long pixmap) {
    const Connection x;
    Window root = 0;
    int left = 0, top = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    // A missing pixmap makes the server report an error, which HelperErrorHandler drops, and the
    // call returns 0.
    return XGetGeometry(*x, pixmap, &root, &left, &top, &width, &height, &border, &depth) != 0;
}

namespace {

bool g_pixmapQueryFailed = false;

int RecordPixmapQueryError(Display*, XErrorEvent*) {
    g_pixmapQueryFailed = true;
    return 0;
}

}  // namespace

bool PixmapExistsOn(void* display, unsigned long pixmap) {
    auto* server = static_cast<Display*>(display);
    // Sends what is queued, a deletion included, and lets errors of earlier requests reach the old
    // handler, so that they are not taken for the answer about this pixmap.
    XSync(server, False);
    g_pixmapQueryFailed = false;
    const XErrorHandler previous = XSetErrorHandler(RecordPixmapQueryError);
    Window root = 0;
    int left = 0, top = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(server, pixmap, &root, &left, &top, &width, &height, &border, &depth);
    XSync(server, False);
    XSetErrorHandler(previous);
    return !g_pixmapQueryFailed;
}

// The drawable only tells the server which screen the pixmap is for. Its contents are undefined,
// and the caller has to free it. The XSync makes it exist on the server before the id is returned,
// so other connections can ask for it.
unsigned long CreatePixmapOn(void* display, unsigned long drawable) {
    auto* server = static_cast<Display*>(display);
    const Pixmap pixmap = XCreatePixmap(server, drawable, 8, 8,
                                        static_cast<unsigned>(DefaultDepth(server, DefaultScreen(server))));
    XSync(server, False);
    return pixmap;
}
