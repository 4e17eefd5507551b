#include "services/window/message_dialog.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "services/window/desktop_scale.h"
#include "services/window/window_constants.h"
#include "services/window/window_manager_hints.h"

namespace {

// The box's sizes at 96 dpi.
constexpr int MARGIN = 16;
constexpr int ICON_SIZE = 32;
constexpr int ICON_GAP = 12;  // between the icon and the text
constexpr int MAX_TEXT_WIDTH = 420;  // longer lines are wrapped at word boundaries
constexpr int HANGING_INDENT = 16;  // of a wrapped line's continuation, under its first line
constexpr int CAPTION_BUTTONS_ROOM = 64;  // what the window manager needs beside the caption
constexpr int BUTTON_WIDTH = 88;
constexpr int BUTTON_HEIGHT = 26;
constexpr Fl_Font TEXT_FONT = FL_HELVETICA;
constexpr int TEXT_SIZE = 14;  // FLTK's normal size

// The box's sizes at the density that it is drawn for.
struct BoxSizes {
    explicit BoxSizes(int dpi)
        : margin(ScaleToDpi(MARGIN, dpi)),
          iconSize(ScaleToDpi(ICON_SIZE, dpi)),
          iconGap(ScaleToDpi(ICON_GAP, dpi)),
          maxTextWidth(ScaleToDpi(MAX_TEXT_WIDTH, dpi)),
          hangingIndent(ScaleToDpi(HANGING_INDENT, dpi)),
          captionButtonsRoom(ScaleToDpi(CAPTION_BUTTONS_ROOM, dpi)),
          buttonWidth(ScaleToDpi(BUTTON_WIDTH, dpi)),
          buttonHeight(ScaleToDpi(BUTTON_HEIGHT, dpi)),
          textSize(static_cast<Fl_Fontsize>(ScaleToDpi(TEXT_SIZE, dpi))) {}
    int margin, iconSize, iconGap, maxTextWidth, hangingIndent, captionButtonsRoom, buttonWidth, buttonHeight;
    Fl_Fontsize textSize;
};
constexpr std::chrono::milliseconds MAP_POLL{5};  // how often a box being mapped is looked at
constexpr std::chrono::milliseconds MAP_WAIT{2000};

// A line of the text as the box draws it: its bytes as FLTK shows them (a tab as blanks, a
// control character as ^X), their width, and whether it continues a line of the text that was
// too long for the box, so that it is drawn indented under that line's first.
struct DrawnLine {
    std::string bytes;
    double width = 0;
    bool continues = false;
};

// The text broken into the lines that the box draws: at its newlines, and with a wrap width also
// at the word boundaries before that width, as fl_draw breaks a text (a word longer than the
// width keeps a line of its own). The continuation lines of each line of the text are wrapped
// at indent less, as they are drawn that much further right, so that each line's first line
// stands out from those that only continue it. An empty text has no lines.
std::vector<DrawnLine> BreakIntoLines(const std::string& text, int wrapWidth, int indent) {
    std::vector<DrawnLine> lines;
    if (text.empty()) return lines;
    // fl_expand_text stops short of the end of the buffer it is given: a tab becomes up to 8
    // bytes and a control character 2, so 8 for each byte of the text always leaves room.
    std::vector<char> buffer(text.size() * 8 + 8);
    const char* const start = text.c_str();
    for (const char* line = start;;) {
        const bool continues = line != start && line[-1] != '\n';
        int length = 0;
        double width = 0;
        const char* next = fl_expand_text(line, buffer.data(), static_cast<int>(buffer.size()),
                                          wrapWidth - (continues ? indent : 0), length, width, wrapWidth > 0, 0);
        lines.push_back({std::string(buffer.data(), static_cast<std::size_t>(length)), width, continues});
        if (*next == '\0') return lines;
        line = next;
    }
}

// The width that the lines take, their indents included, in whole pixels as fl_measure gives it.
int LinesWidth(const std::vector<DrawnLine>& lines, int indent) {
    int width = 0;
    for (const DrawnLine& line : lines)
        width = std::max(width, static_cast<int>(std::ceil(line.width)) + (line.continues ? indent : 0));
    return width;
}

// Where the parts of a box go, in its client coordinates.
struct BoxLayout {
    BoxSizes sizes{96};
    std::vector<DrawnLine> lines;  // of the text
    int width = 0, height = 0;
    int textX = 0, textY = 0, textWidth = 0, textHeight = 0;
    // The part of the text that shows; smaller than the text when it scrolls.
    int viewWidth = 0, viewHeight = 0;
    bool scrolls = false;
    int iconY = 0;
    int buttonX = 0, buttonY = 0;
};

// What the box needs below and beside its text: the margins, the icon, the OK button.
int RoomAroundTextHeight(const BoxSizes& sizes) {
    return sizes.margin + sizes.margin + sizes.buttonHeight + sizes.margin * 3 / 4;
}

// Sizes the box to its text, as MessageBox does: wide enough for the icon and the text, for
// the OK button and for the caption, and as high as the text or the icon needs. A text that
// would make the box larger than the largest client area (the work area less the frame) shows
// in a part of that size with scroll bars, so that every line of it can still be read.
BoxLayout LayOut(const std::string& text, const std::string& caption, int largestWidth, int largestHeight, int dpi) {
    BoxLayout layout;
    layout.sizes = BoxSizes(dpi);
    const BoxSizes& sizes = layout.sizes;
    const int margin = sizes.margin, iconSize = sizes.iconSize, iconGap = sizes.iconGap,
              buttonWidth = sizes.buttonWidth, buttonHeight = sizes.buttonHeight;
    fl_font(TEXT_FONT, sizes.textSize);
    layout.lines = BreakIntoLines(text, 0, 0);
    layout.textWidth = LinesWidth(layout.lines, 0);
    if (layout.textWidth > sizes.maxTextWidth) {
        layout.lines = BreakIntoLines(text, sizes.maxTextWidth, sizes.hangingIndent);
        layout.textWidth = LinesWidth(layout.lines, sizes.hangingIndent);
    }
    layout.textHeight = static_cast<int>(layout.lines.size()) * fl_height();
    const int largestViewWidth = std::max(buttonWidth, largestWidth - 2 * margin - iconSize - iconGap);
    const int largestViewHeight = std::max(iconSize, largestHeight - RoomAroundTextHeight(sizes));
    layout.scrolls = layout.textHeight > largestViewHeight || layout.textWidth > largestViewWidth;
    layout.viewWidth = layout.textWidth;
    layout.viewHeight = layout.textHeight;
    if (layout.scrolls) {
        layout.viewWidth = std::min(layout.textWidth + Fl::scrollbar_size(), largestViewWidth);
        layout.viewHeight = std::min(
            layout.textHeight + (layout.textWidth > largestViewWidth ? Fl::scrollbar_size() : 0), largestViewHeight);
    }
    const int captionWidth = static_cast<int>(fl_width(caption.c_str())) + sizes.captionButtonsRoom;
    const int contentWidth = iconSize + iconGap + layout.viewWidth;
    const int contentHeight = std::max(iconSize, layout.viewHeight);
    layout.width = std::min(std::max({contentWidth, buttonWidth, captionWidth}) + 2 * margin,
                            std::max(largestWidth, contentWidth + 2 * margin));
    layout.iconY = margin + (layout.scrolls ? 0 : (contentHeight - iconSize) / 2);
    layout.textX = margin + iconSize + iconGap;
    layout.textY = margin + (contentHeight - layout.viewHeight) / 2;
    layout.buttonX = (layout.width - buttonWidth) / 2;
    layout.buttonY = margin + contentHeight + margin;
    layout.height = layout.buttonY + buttonHeight + margin * 3 / 4;
    return layout;
}

// The exclamation icon: a yellow warning triangle with a black exclamation mark, drawn on a
// grid of 32 x 32 points that is scaled to the icon's size.
class ExclamationIcon : public Fl_Widget {
public:
    ExclamationIcon(int x, int y, int size) : Fl_Widget(x, y, size, size) {}

    void draw() override {
        const auto at = [this](int point) { return MulDiv(point, w(), ICON_SIZE); };
        const int left = x(), top = y();
        fl_color(fl_rgb_color(255, 204, 0));
        fl_polygon(left + at(16), top + at(1), left + at(31), top + at(29), left + at(1), top + at(29));
        fl_color(FL_BLACK);
        fl_loop(left + at(16), top + at(1), left + at(31), top + at(29), left + at(1), top + at(29));
        fl_rectf(left + at(14), top + at(10), at(18) - at(14), at(21) - at(10));
        fl_rectf(left + at(14), top + at(23), at(18) - at(14), at(27) - at(23));
    }
};

// The message, drawn as plain text, line by line as LayOut broke it, where fl_draw would put
// each line; a continuation line indented. (As a label, FLTK would read "@..." as a symbol's
// name, and fl_draw itself stops at a line that begins with "@" even when told of no symbols.)
class MessageText : public Fl_Widget {
public:
    MessageText(int x, int y, int width, int height, const std::vector<DrawnLine>& lines, int indent, Fl_Fontsize size)
        : Fl_Widget(x, y, width, height), m_lines(lines), m_indent(indent), m_size(size) {}

    void draw() override {
        fl_font(TEXT_FONT, m_size);
        fl_color(FL_FOREGROUND_COLOR);
        const int height = fl_height(), descent = fl_descent();
        int top = y();
        for (const DrawnLine& line : m_lines) {
            if (fl_not_clipped(x(), top, w(), height))
                fl_draw(line.bytes.data(), static_cast<int>(line.bytes.size()), x() + (line.continues ? m_indent : 0),
                        top + height - descent);
            top += height;
        }
    }

private:
    std::vector<DrawnLine> m_lines;
    int m_indent;
    Fl_Fontsize m_size;
};

class MessageBoxWindow : public Fl_Double_Window {
public:
    MessageBoxWindow(const BoxLayout& layout, ScreenPoint clientOrigin, const std::string& caption)
        : Fl_Double_Window(clientOrigin.x, clientOrigin.y, layout.width, layout.height),
          m_textSize(layout.sizes.textSize) {
        new ExclamationIcon(layout.sizes.margin, layout.iconY, layout.sizes.iconSize);
        if (layout.scrolls) {
            m_scroll = new Fl_Scroll(layout.textX, layout.textY, layout.viewWidth, layout.viewHeight);
            m_scroll->box(FL_NO_BOX);
            AddText(layout);
            m_scroll->end();
        } else {
            AddText(layout);
        }
        m_ok = new Fl_Return_Button(layout.buttonX, layout.buttonY, layout.sizes.buttonWidth, layout.sizes.buttonHeight,
                                    "OK");
        m_ok->labelsize(m_textSize);
        m_ok->callback(CloseCallback, this);
        end();
        copy_label(caption.c_str());
        // FLTK calls the window's callback for its close box and for Escape: both close it.
        callback(CloseCallback, this);
    }

    // Waits until the box is on the screen: the window manager maps it (or the X server, when
    // there is none). Nothing is dispatched meanwhile, so nothing can close the box before it is
    // drawn; FLTK's wait_for_expose waited for good for a box that a queued key had closed so.
    // A window manager that never maps it is given up on after MAP_WAIT, and the box shows when
    // it does.
    void WaitUntilViewable() {
        const auto deadline = std::chrono::steady_clock::now() + MAP_WAIT;
        while (std::chrono::steady_clock::now() < deadline) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(fl_display, fl_xid(this), &attributes) && attributes.map_state == IsViewable)
                return;
            std::this_thread::sleep_for(MAP_POLL);
        }
    }

    // From now on the box takes input: what was given before it was on the screen (a key that
    // the user pressed while the program worked, a click meant for the window below) is dropped,
    // and the box gets the keyboard. Without a window manager nobody else would give it: the
    // keys would go to whichever window is under the pointer. Only the presses are dropped: a
    // release alone does nothing, and one dropped could leave the toolkit thinking that a key or
    // a button is still held.
    void TakeInput() {
        XSync(fl_display, False);  // every event the server made so far is in the queue
        XEvent event;
        for (const int type : {KeyPress, ButtonPress})
            while (XCheckTypedEvent(fl_display, type, &event)) {}
        m_takesInput = true;
        // XSetInputFocus fails with BadMatch on a window that is not viewable.
        XWindowAttributes attributes;
        if (XGetWindowAttributes(fl_display, fl_xid(this), &attributes) && attributes.map_state == IsViewable)
            XSetInputFocus(fl_display, fl_xid(this), RevertToParent, CurrentTime);
        m_ok->take_focus();
    }

    // Input reaches the box only once it is on the screen. A text that scrolls answers the keys
    // that scroll, while the OK button keeps the focus.
    int handle(int event) override {
        if (!m_takesInput && IsInput(event)) return 1;
        if (event == FL_KEYBOARD && m_scroll && ScrollByKey(Fl::event_key())) return 1;
        return Fl_Double_Window::handle(event);
    }

private:
    void AddText(const BoxLayout& layout) {
        new MessageText(layout.textX, layout.textY, layout.textWidth, layout.textHeight, layout.lines,
                        layout.sizes.hangingIndent, m_textSize);
    }

    static bool IsInput(int event) {
        return event == FL_KEYBOARD || event == FL_KEYUP || event == FL_SHORTCUT || event == FL_PUSH ||
               event == FL_RELEASE || event == FL_DRAG;
    }

    static void CloseCallback(Fl_Widget*, void* box) {
        // FLTK calls it for Escape too: only once the box takes input.
        auto* window = static_cast<MessageBoxWindow*>(box);
        if (window->m_takesInput || Fl::event() == FL_CLOSE) window->hide();
    }

    bool ScrollByKey(int key) {
        const int line = m_textSize + 3, page = std::max(line, m_scroll->h() - line);
        const int shown = m_scroll->h() - (m_scroll->hscrollbar.visible() ? m_scroll->hscrollbar.h() : 0);
        const int last = std::max(0, m_scroll->child(0)->h() - shown);
        int y = m_scroll->yposition();
        switch (key) {
            case FL_Up: y -= line; break;
            case FL_Down: y += line; break;
            case FL_Page_Up: y -= page; break;
            case FL_Page_Down: y += page; break;
            case FL_Home: y = 0; break;
            case FL_End: y = last; break;
            default: return false;
        }
        m_scroll->scroll_to(m_scroll->xposition(), std::clamp(y, 0, last));
        return true;
    }

    Fl_Fontsize m_textSize;
    Fl_Return_Button* m_ok = nullptr;
    Fl_Scroll* m_scroll = nullptr;  // the text's view when the text scrolls
    bool m_takesInput = false;
};

}  // namespace

std::int32_t RunMessageBox(const std::string& text, const std::string& caption, const MessageBoxPlacement& placement) {
    const ScreenRect& area = placement.keepInside;
    const int dpi = placement.dpi;
    const BoxLayout layout = LayOut(text, caption, ClientWidth(area.right - area.left, dpi),
                                    ClientHeight(area.bottom - area.top, dpi), dpi);
    const ScreenPoint outer = CentreInside(placement.centreOn, placement.keepInside, OuterWidth(layout.width, dpi),
                                           OuterHeight(layout.height, dpi));
    MessageBoxWindow box(layout, ClientOrigin(outer, dpi), caption);
    // FLTK's modal window keeps every other window from input, the owner among them.
    if (placement.modal) box.set_modal();
    box.show();
    AskForStandardFrame(fl_xid(&box), false);
    AdvertisePing(fl_xid(&box));
    if (placement.owner) XSetTransientForHint(fl_display, fl_xid(&box), placement.owner);
    box.WaitUntilViewable();
    box.TakeInput();
    // The box's own loop: it dispatches every window's events until the box is closed.
    while (box.shown()) Fl::wait();
    XFlush(fl_display);  // the box goes from the screen now, not at the caller's next request
    return IDOK;
}
