#pragma once
// The X window manager asked for the standard Windows frame, and its pings answered.

// Asks the window manager, through the Motif hints, for a caption with a system menu and a
// close box, without minimise and maximise boxes; with a sizing border when sizable. The
// window is an X window of the toolkit's display, which must be open.
void AskForStandardFrame(unsigned long xWindow, bool sizable);

// Adds _NET_WM_PING to the window's WM_PROTOCOLS, beside what the toolkit put there
// (WM_DELETE_WINDOW): the window manager may then ask whether the program still answers, and
// tell the user, or offer to end it, when it does not.
void AdvertisePing(unsigned long xWindow);

// Answers the window manager's _NET_WM_PING, for the toolkit's event loop: true when the event
// (an XEvent) was one, and is answered.
bool AnswerPing(void* xEvent);
