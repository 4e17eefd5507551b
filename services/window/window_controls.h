#pragma once
// The Windows controls as FLTK widgets, for the window toolkit: a list box, a push button and
// a static text that look and notify as their Windows namesakes do.
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Widget.H>

#include <cstdint>
#include <string>
#include <vector>

// How a control tells its window that it notifies (LBN_DBLCLK, BN_CLICKED): the toolkit gives
// each control the function that turns this into a call of the window's handler.
using ControlNotifier = void (*)(Fl_Widget* control, std::int32_t notifyCode);

// A Windows list box: single selection, a sunken edge, a vertical scroll bar only when the
// entries do not fit, sorted entries with LBS_SORT and notifications with LBS_NOTIFY.
//
// The keyboard, when the list has the focus: Up, Down, Home, End, Page Up and Page Down move the
// selection (with none, Down, Up and Home select the first entry); a typed character selects
// the next entry that starts with it, letters compared without case, from the entry after the
// selected one round to the start; Return and keypad Enter on a selected entry notify as a
// double-click does. The entry that the keys move from, the selected one or else the first, is
// marked with a dotted frame while the list has the focus.
//
// An entry too long for the list's width is drawn shortened in its middle, "…" standing where
// characters are left out, so that names that differ only at their ends still look different;
// while the pointer rests on it, a tooltip shows its whole text. The entry's text itself stays
// whole. An entry that fits is drawn as FLTK draws it and has no tooltip.
class ListBox : public Fl_Hold_Browser {
public:
    ListBox(int x, int y, int width, int height, std::uint32_t style, ControlNotifier notify);

    // Adds an entry; a sorted list puts it after the entries that sort before or equal to it,
    // so entries that differ only in case keep the order in which they came.
    void AddString(const std::string& text);

    // The entries as the list holds them, counted and indexed from 0; the selected entry's
    // index, -1 for none. Use these rather than FLTK's own, which know nothing of entries
    // still waiting to be placed.
    int Count();
    std::string Entry(int index);
    int Selection();
    void Clear();

    int handle(int event) override;
    void draw() override;

protected:
    void item_draw(void* item, int x, int y, int width, int height) const override;

private:
    bool ShowsWhole(void* item, int areaWidth) const;
    void FollowPointer();
    void HideTooltip();
    void PlaceWaitingEntries();
    bool InsideEntryArea();
    int HandleSelecting(int event);
    int HandlePress();
    int HandleKey();
    int KeyTarget(int key, int current);
    void SelectByKey(int index);

    bool m_sorted;
    bool m_notifies;
    ControlNotifier m_notify;
    // Entries added to a sorted list wait here, in the order they came, until the list is next
    // drawn, handles an event or is asked about its entries; then all of them are placed at
    // once. FLTK keeps its entries in a linked list, which it walks to reach an entry by its
    // number: placing each entry as it comes, by a search that reads entries all over the list,
    // took time that grew with the square of their number.
    std::vector<std::string> m_waiting;
    // The entry whose whole text the tooltip holds, nullptr for none, and that text: FLTK's
    // tooltip reads it from here, as it keeps no copy of its own.
    void* m_tooltipEntry = nullptr;
    std::string m_tooltip;
};

// A progress bar's range and position (PBM_SETRANGE32, PBM_SETPOS); nothing for another control.
void SetProgressRange(Fl_Widget* control, std::int64_t low, std::int64_t high);
void SetProgressPosition(Fl_Widget* control, std::int64_t position);
bool IsProgressBar(Fl_Widget* control);

// A text's width in the font that was set last for drawing (fl_font), for FitLineToWidth.
double FltkTextWidth(const std::string& text);

// A new control of a Windows class ("LISTBOX", "BUTTON", "STATIC", "msctls_progress32", in any case), not yet in
// any window, that notifies through notify; nullptr for another class.
Fl_Widget* MakeControl(const std::string& kind, const std::string& text, int x, int y, int width, int height,
                       std::uint32_t style, ControlNotifier notify);
