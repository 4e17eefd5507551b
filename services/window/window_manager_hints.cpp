// What the window manager is asked for and answered, for a window with the standard frame.
#include <FL/x.H>
#include <X11/Xatom.h>

#include "services/window/window_manager_hints.h"

void AskForStandardFrame(unsigned long xWindow, bool sizable) {
    // The Motif hints are five 32-bit items: flags, functions, decorations, input mode, status.
    constexpr long FUNCTIONS_GIVEN = 1, DECORATIONS_GIVEN = 2;
    constexpr long RESIZE_FUNCTION = 2, MOVE_FUNCTION = 4, CLOSE_FUNCTION = 32;
    constexpr long BORDER_DECORATION = 2, RESIZE_HANDLES = 4, TITLE_DECORATION = 8, MENU_DECORATION = 16;
    long hints[5] = {FUNCTIONS_GIVEN | DECORATIONS_GIVEN,
                     MOVE_FUNCTION | CLOSE_FUNCTION | (sizable ? RESIZE_FUNCTION : 0),
                     BORDER_DECORATION | TITLE_DECORATION | MENU_DECORATION | (sizable ? RESIZE_HANDLES : 0), 0, 0};
    const Atom atom = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(fl_display, xWindow, atom, atom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
}

void AdvertisePing(unsigned long xWindow) {
    Atom ping = XInternAtom(fl_display, "_NET_WM_PING", False);
    const Atom protocols = XInternAtom(fl_display, "WM_PROTOCOLS", False);
    XChangeProperty(fl_display, xWindow, protocols, XA_ATOM, 32, PropModeAppend,
                    reinterpret_cast<unsigned char*>(&ping), 1);
}

bool AnswerPing(void* xEvent) {
    auto* event = static_cast<XEvent*>(xEvent);
    if (event->type != ClientMessage || event->xclient.format != 32) return false;
    static const Atom protocols = XInternAtom(fl_display, "WM_PROTOCOLS", False);
    static const Atom ping = XInternAtom(fl_display, "_NET_WM_PING", False);
    if (event->xclient.message_type != protocols || static_cast<Atom>(event->xclient.data.l[0]) != ping) return false;
    // The answer is the same message sent back to the root window, as the protocol asks.
    const Window root = RootWindow(fl_display, fl_screen);
    XClientMessageEvent answer = event->xclient;
    answer.window = root;
    XSendEvent(fl_display, root, False, SubstructureNotifyMask | SubstructureRedirectMask,
               reinterpret_cast<XEvent*>(&answer));
    XFlush(fl_display);
    return true;
}
