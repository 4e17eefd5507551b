#pragma once
// The Windows controls as FLTK widgets, for the window toolkit: a list box, a push button and
// a static text that look and notify as their Windows namesakes do.
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Widget.H>

#include <cstdint>
#include <string>

// Tells the handler of the control's window that the control notifies; the toolkit makes it.
void NotifyControl(Fl_Widget* control, std::int32_t notifyCode);

// A Windows list box: single selection, a sunken edge, a vertical scroll bar only when the
// entries do not fit, sorted entries with LBS_SORT and notifications with LBS_NOTIFY.
class ListBox : public Fl_Hold_Browser {
public:
    ListBox(int x, int y, int width, int height, std::uint32_t style);

    // Adds an entry; a sorted list puts it after the entries that sort before or equal to it,
    // so entries that differ only in case keep the order in which they came.
    void AddString(const std::string& text);

    int handle(int event) override;

private:
    bool InsideEntryArea();
    int HandleSelecting(int event);
    int HandlePress();

    bool m_sorted;
    bool m_notifies;
};

// A new control of a Windows class ("LISTBOX", "BUTTON", "STATIC", in any case), not yet in
// any window; nullptr for another class.
Fl_Widget* MakeControl(const std::string& kind, const std::string& text, int x, int y, int width, int height,
                       std::uint32_t style);
