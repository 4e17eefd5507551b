#include "services/window/window_controls.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "services/window/line_fitting.h"
#include "services/window/window_constants.h"

namespace {

// Letters compared without case, as _stricmp compares them: ASCII letters folded to lower
// case, so that "_" and "[" come before the letters. Other bytes compare as they are, whatever
// the locale says.
int FoldedByte(char byte) {
    const int value = static_cast<unsigned char>(byte);
    return value >= 'A' && value <= 'Z' ? value - 'A' + 'a' : value;
}

int CompareWithoutCase(const std::string& left, const char* right) {
    for (std::size_t i = 0;; ++i) {
        const int a = FoldedByte(i < left.size() ? left[i] : '\0');
        const int b = FoldedByte(right[i]);
        if (a != b || a == 0) return a - b;
    }
}

bool SortsBefore(const std::string& left, const std::string& right) {
    return CompareWithoutCase(left, right.c_str()) < 0;
}

bool SameWithoutCase(const std::string& left, const char* right) { return CompareWithoutCase(left, right) == 0; }

// How far in from the list's left edge FLTK draws an entry's text.
constexpr int ENTRY_TEXT_INDENT = 3;

// A label type that draws its text as text. FLTK's own reads "@..." as the name of a symbol.
constexpr Fl_Labeltype PLAIN_LABEL = FL_FREE_LABELTYPE;

void DrawPlainLabel(const Fl_Label* label, int x, int y, int width, int height, Fl_Align align) {
    fl_font(label->font, label->size);
    fl_color(label->color);
    fl_draw(label->value, x, y, width, height, align, label->image, 0);
}

void MeasurePlainLabel(const Fl_Label* label, int& width, int& height) {
    fl_font(label->font, label->size);
    fl_measure(label->value, width, height, 0);
}

void RegisterPlainLabel() {
    static const bool registered = (Fl::set_labeltype(PLAIN_LABEL, DrawPlainLabel, MeasurePlainLabel), true);
    (void)registered;
}

// A Windows push button in the system colours; "&" marks its mnemonic, as on Windows.
class PushButton : public Fl_Button {
public:
    PushButton(int x, int y, int width, int height, ControlNotifier notify)
        : Fl_Button(x, y, width, height), m_notify(notify) {
        labeltype(PLAIN_LABEL);
        callback([](Fl_Widget* button, void*) { static_cast<PushButton*>(button)->m_notify(button, BN_CLICKED); });
    }

private:
    ControlNotifier m_notify;
};

// A Windows static text (SS_LEFT): left-aligned from the top left corner, wrapped at word
// boundaries, clipped to its box, in the system colours; "&" marks a mnemonic, as on Windows,
// unless the style has SS_NOPREFIX.
class StaticText : public Fl_Box {
public:
    StaticText(int x, int y, int width, int height, std::uint32_t style)
        : Fl_Box(FL_FLAT_BOX, x, y, width, height, nullptr) {
        labeltype(PLAIN_LABEL);
        align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
        if ((style & SS_NOPREFIX) == 0) set_flag(SHORTCUT_LABEL);
    }

    // Fl_Widget::draw_label() would indent a left-aligned label by 3 pixels; Windows does not.
    void draw() override {
        draw_box();
        draw_label(x(), y(), w(), h(), align());
    }
};

// A Windows progress bar (PROGRESS_CLASS): a sunken box filled from the left in the given
// colour (the control's text colour) as far as its position has come within its range.
class ProgressBar : public Fl_Widget {
public:
    ProgressBar(int x, int y, int width, int height) : Fl_Widget(x, y, width, height) {
        box(FL_DOWN_BOX);
        color(FL_BACKGROUND2_COLOR);
        labelcolor(FL_SELECTION_COLOR);
    }

    void SetRange(std::int64_t low, std::int64_t high) {
        m_low = low;
        m_high = high;
        redraw();
    }
    void SetPosition(std::int64_t position) {
        if (position == m_position) return;
        m_position = position;
        redraw();
    }

    void draw() override {
        draw_box();
        const int inside = w() - Fl::box_dw(box());
        const std::int64_t span = m_high - m_low;
        const std::int64_t shown = std::clamp(m_position, m_low, m_high) - m_low;
        const int filled = span > 0 ? static_cast<int>(static_cast<double>(shown) / static_cast<double>(span) * inside)
                                    : 0;
        if (filled > 0) {
            fl_color(labelcolor());
            fl_rectf(x() + Fl::box_dx(box()), y() + Fl::box_dy(box()), filled, h() - Fl::box_dh(box()));
        }
    }

private:
    std::int64_t m_low = 0, m_high = 100, m_position = 0;
};

}  // namespace

void SetProgressRange(Fl_Widget* control, std::int64_t low, std::int64_t high) {
    if (auto* bar = dynamic_cast<ProgressBar*>(control)) bar->SetRange(low, high);
}

void SetProgressPosition(Fl_Widget* control, std::int64_t position) {
    if (auto* bar = dynamic_cast<ProgressBar*>(control)) bar->SetPosition(position);
}

bool IsProgressBar(Fl_Widget* control) { return dynamic_cast<ProgressBar*>(control) != nullptr; }

ListBox::ListBox(int x, int y, int width, int height, std::uint32_t style, ControlNotifier notify)
    : Fl_Hold_Browser(x, y, width, height),
      m_sorted((style & LBS_SORT) != 0),
      m_notifies((style & LBS_NOTIFY) != 0),
      m_notify(notify) {
    box(FL_DOWN_BOX);
    has_scrollbar(VERTICAL);
    // An entry's text is only text: FLTK would read a leading '@' as a formatting code and a
    // tab as a column break.
    format_char(0);
    column_char(0);
    // The notifications are made in handle(), where Windows makes them.
    when(FL_WHEN_NEVER);
}

void ListBox::AddString(const std::string& text) {
    if (m_sorted) {
        m_waiting.push_back(text);
        redraw();  // the drawing places it
    } else {
        add(text.c_str());
    }
}

// Sorts the waiting entries by themselves, then merges them with the placed ones, which are
// read in order and put back: each step looks at every entry once, so n entries are placed in
// O(n log n). The sort and the merge are stable, and the placed entries win ties, so equal
// entries keep the order in which they came. The selected entry stays selected.
void ListBox::PlaceWaitingEntries() {
    if (m_waiting.empty()) return;
    struct Placing {
        std::string text;
        bool selected = false;
    };
    const auto sortsBefore = [](const Placing& left, const Placing& right) {
        return SortsBefore(left.text, right.text);
    };
    std::vector<Placing> waiting;
    waiting.reserve(m_waiting.size());
    for (auto& text : m_waiting) waiting.push_back({std::move(text), false});
    m_waiting.clear();
    std::stable_sort(waiting.begin(), waiting.end(), sortsBefore);

    std::vector<Placing> placed;
    placed.reserve(static_cast<std::size_t>(size()));
    for (int line = 1; line <= size(); ++line) placed.push_back({this->text(line), line == value()});
    std::vector<Placing> merged;
    merged.reserve(placed.size() + waiting.size());
    std::merge(std::make_move_iterator(placed.begin()), std::make_move_iterator(placed.end()),
               std::make_move_iterator(waiting.begin()), std::make_move_iterator(waiting.end()),
               std::back_inserter(merged), sortsBefore);

    // The entries are made anew: the tooltip's entry is forgotten, and the next move of the
    // pointer finds its entry again. (The tooltip is not hidden here, which may be inside a
    // drawing: FLTK would unmap its window while it goes through the windows that it draws.)
    m_tooltipEntry = nullptr;
    Fl_Hold_Browser::clear();
    for (const auto& entry : merged) {
        add(entry.text.c_str());
        if (entry.selected) select(size());
    }
}

int ListBox::Count() {
    PlaceWaitingEntries();
    return size();
}

std::string ListBox::Entry(int index) {
    PlaceWaitingEntries();
    if (index < 0 || index >= size()) return "";
    const char* entry = text(index + 1);
    return entry ? entry : "";
}

int ListBox::Selection() {
    PlaceWaitingEntries();
    return value() - 1;
}

void ListBox::Clear() {
    m_waiting.clear();
    HideTooltip();
    Fl_Hold_Browser::clear();
}

// True when the whole text of the entry shows in an entry area of that width. The list's font
// must be set (fl_font).
bool ListBox::ShowsWhole(void* item, int areaWidth) const {
    const char* text = item_text(item);
    return !text || ENTRY_TEXT_INDENT + fl_width(text) <= areaWidth;
}

double FltkTextWidth(const std::string& text) { return fl_width(text.c_str(), static_cast<int>(text.size())); }

void ListBox::item_draw(void* item, int x, int y, int width, int height) const {
    fl_font(textfont(), textsize());
    if (ShowsWhole(item, width)) {
        Fl_Hold_Browser::item_draw(item, x, y, width, height);
        return;
    }
    // The same room is left on the right as on the left.
    const int room = width - 2 * ENTRY_TEXT_INDENT;
    const char* text = item_text(item);
    const std::string shown = FitLineToWidth(text, room, std::strlen(text), FltkTextWidth);
    // In the colours that FLTK draws an entry in: a selected one in the contrast to the selection.
    Fl_Color color = textcolor();
    if (item_selected(item)) color = fl_contrast(color, selection_color());
    if (!active_r()) color = fl_inactive(color);
    fl_color(color);
    fl_draw(shown.c_str(), x + ENTRY_TEXT_INDENT, y, room, height, FL_ALIGN_LEFT, nullptr, 0);
}

// The tooltip follows the pointer from entry to entry: over an entry that the list shows
// shortened, it holds that entry's whole text; over any other part of the list there is none.
// FLTK shows it once the pointer has rested there for a moment, below the entry.
void ListBox::FollowPointer() {
    int x, y, width, height;
    bbox(x, y, width, height);
    void* entry = InsideEntryArea() ? find_item(Fl::event_y()) : nullptr;
    fl_font(textfont(), textsize());
    if (entry && ShowsWhole(entry, width)) entry = nullptr;
    if (entry == m_tooltipEntry) return;
    HideTooltip();
    if (!entry) return;
    m_tooltipEntry = entry;
    m_tooltip = item_text(entry);
    int top = y - position();
    for (void* item = item_first(); item && item != entry; item = item_next(item)) top += item_height(item);
    // The entry's place is given relative to the list.
    Fl_Tooltip::enter_area(this, x - this->x(), top - this->y(), width, item_height(entry), m_tooltip.c_str());
}

void ListBox::HideTooltip() {
    m_tooltipEntry = nullptr;
    if (Fl_Tooltip::current() == this) Fl_Tooltip::current(nullptr);
}

void ListBox::draw() {
    PlaceWaitingEntries();
    Fl_Hold_Browser::draw();
    if (Fl::focus() != this || !Fl::visible_focus() || size() == 0) return;
    // The entry that has the focus: the selected one, else the first, as Windows marks its caret.
    void* focused = value() > 0 ? find_line(value()) : item_first();
    int x, y, width, height;
    bbox(x, y, width, height);
    int top = y - position();
    for (void* item = item_first(); item && item != focused; item = item_next(item)) top += item_height(item);
    const int itemHeight = item_height(focused);
    if (top + itemHeight <= y || top >= y + height) return;
    fl_push_clip(x, y, width, height);
    // On a selected entry the mark is drawn in the colour of its text.
    fl_color(value() > 0 ? fl_contrast(textcolor(), selection_color()) : textcolor());
    fl_line_style(FL_DOT);
    fl_rect(x, top, width, itemHeight);
    fl_line_style(0);
    fl_pop_clip();
}

// The entry that a key moves the selection to, from current (-1: none); -1 for a key that
// does not move it.
int ListBox::KeyTarget(int key, int current) {
    const int lastIndex = size() - 1;
    int x, y, width, height;
    bbox(x, y, width, height);
    // A page is the entries that the list shows, less one, so that one stays in sight.
    const int shown = item_first() ? height / std::max(1, item_height(item_first())) : 1;
    const int page = std::max(1, shown - 1);
    const int from = std::max(current, 0);
    switch (key) {
        case FL_Down: return current < 0 ? 0 : std::min(current + 1, lastIndex);
        case FL_Up: return std::max(current - 1, 0);
        case FL_Home: return 0;
        case FL_End: return lastIndex;
        case FL_Page_Down: return std::min(from + page, lastIndex);
        case FL_Page_Up: return std::max(from - page, 0);
        default: break;
    }
    // A typed character: the next entry that starts with it.
    const std::string typed = Fl::event_text();
    if (typed.empty() || static_cast<unsigned char>(typed[0]) < 0x20 || typed[0] == 0x7F) return -1;
    for (int step = 1; step <= lastIndex + 1; ++step) {
        const int index = (current + step) % (lastIndex + 1);
        const std::string entry = text(index + 1);
        if (entry.size() >= typed.size() && SameWithoutCase(typed, entry.substr(0, typed.size()).c_str())) return index;
    }
    return -1;
}

void ListBox::SelectByKey(int index) {
    const int before = value();
    select(index + 1);
    Fl_Browser_::display(find_line(index + 1));  // scrolled into sight
    redraw();
    if (value() != before && m_notifies) m_notify(this, LBN_SELCHANGE);
}

int ListBox::HandleKey() {
    // Keys with Ctrl, Alt or the Windows key belong to the window and its manager.
    if (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)) return 0;
    const int key = Fl::event_key();
    const int current = value() - 1;
    if (key == FL_Enter || key == FL_KP_Enter) {
        if (current < 0 || !m_notifies) return 1;
        m_notify(this, LBN_DBLCLK);
        return 1;
    }
    if (size() == 0) return 0;
    const int target = KeyTarget(key, current);
    if (target < 0) return 0;
    if (target != current) SelectByKey(target);
    return 1;
}

int ListBox::handle(int event) {
    PlaceWaitingEntries();
    if (event == FL_PUSH) return HandlePress();
    if (event == FL_DRAG && InsideEntryArea() && !find_item(Fl::event_y())) return 1;
    if (event == FL_KEYBOARD) return HandleKey();
    if (event == FL_DRAG) return HandleSelecting(event);
    // The focus mark comes and goes with the focus.
    if (event == FL_FOCUS || event == FL_UNFOCUS) redraw();
    if (event == FL_LEAVE) HideTooltip();
    if (event == FL_ENTER || event == FL_MOVE) {
        FollowPointer();
        // Taking the pointer's entry is what makes FLTK send the list the moves that follow.
        Fl_Hold_Browser::handle(event);
        return 1;
    }
    return Fl_Hold_Browser::handle(event);
}

bool ListBox::InsideEntryArea() {
    int x, y, width, height;
    bbox(x, y, width, height);
    return Fl::event_inside(x, y, width, height) != 0;
}

// Lets FLTK move the selection, and notifies when it moved.
int ListBox::HandleSelecting(int event) {
    const int before = value();
    Fl_Widget_Tracker alive(this);
    const int used = Fl_Hold_Browser::handle(event);
    if (alive.exists() && value() != before && m_notifies) m_notify(this, LBN_SELCHANGE);
    return used;
}

// A press selects the entry under the pointer; below the last entry it keeps the selection,
// as Windows does. Windows makes the second press of a quick pair on the same spot a
// double-click, wherever it lands in the list, and the third a plain press again; FLTK
// counts such presses 0, 1, 2, ... in Fl::event_clicks().
int ListBox::HandlePress() {
    if (!InsideEntryArea()) return Fl_Hold_Browser::handle(FL_PUSH);  // the edge or the scroll bar
    const bool doubleClick = Fl::event_clicks() % 2 == 1;
    Fl_Widget_Tracker alive(this);
    if (find_item(Fl::event_y()))
        HandleSelecting(FL_PUSH);
    else if (Fl::visible_focus())
        Fl::focus(this);
    if (alive.exists() && doubleClick && m_notifies) m_notify(this, LBN_DBLCLK);
    return 1;
}

Fl_Widget* MakeControl(const std::string& kind, const std::string& text, int x, int y, int width, int height,
                       std::uint32_t style, ControlNotifier notify) {
    RegisterPlainLabel();
    Fl_Group::current(nullptr);  // the caller adds the control to its window
    Fl_Widget* control = nullptr;
    // Window class names are compared without case on Windows.
    if (SameWithoutCase(kind, "LISTBOX")) return new ListBox(x, y, width, height, style, notify);  // shows no text
    if (SameWithoutCase(kind, "BUTTON")) control = new PushButton(x, y, width, height, notify);
    if (SameWithoutCase(kind, "STATIC")) control = new StaticText(x, y, width, height, style);
    if (SameWithoutCase(kind, "msctls_progress32")) return new ProgressBar(x, y, width, height);  // shows no text
    if (control) control->copy_label(text.c_str());
    return control;
}
