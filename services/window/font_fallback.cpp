#include "services/window/font_fallback.h"

#include <FL/Fl.H>
#include <FL/Fl_Device.H>
#include <FL/fl_draw.H>
#include <FL/fl_utf8.h>
#include <FL/x.H>
#include <X11/Xft/Xft.h>

#include <map>
#include <utility>

// The Xft font that FLTK's fl_font() chose last: FLTK exports it, but declares it for its own
// sources only.
extern FL_EXPORT void* fl_xftfont;

namespace {

// Fonts found for characters that the fonts in use lack, by pixel size and character; nullptr
// when no installed font has the character. Kept for the process's life, as FLTK keeps its own.
XftFont* FallbackFont(int size, FcChar32 character) {
    static auto& found = *new std::map<std::pair<int, FcChar32>, XftFont*>;
    const auto key = std::make_pair(size, character);
    if (const auto known = found.find(key); known != found.end()) return known->second;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans"));
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, size);
    FcCharSet* characters = FcCharSetCreate();
    FcCharSetAddChar(characters, character);
    FcPatternAddCharSet(pattern, FC_CHARSET, characters);
    FcCharSetDestroy(characters);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    XftDefaultSubstitute(fl_display, fl_screen, pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    XftFont* font = match ? XftFontOpenPattern(fl_display, match) : nullptr;  // owns match when it opens
    if (match && !font) FcPatternDestroy(match);
    if (font && !XftCharExists(fl_display, font, character)) font = nullptr;  // no font has it
    found[key] = font;
    return font;
}

// A piece of a text drawn in one font: FLTK's (font null) or a fallback font.
struct Run {
    const char* start;
    int length;
    XftFont* font;
};

// Splits the text into runs of FLTK's font and of fallback fonts. An empty result: every
// character is in FLTK's font, or there is no font to look in.
template <class Visit>
bool ForEachRun(const char* text, int length, int size, Visit visit) {
    auto* font = static_cast<XftFont*>(fl_xftfont);
    if (!font || !fl_display) return false;
    const char* const end = text + length;
    bool fallback = false;
    for (const char* at = text; at < end;) {
        int bytes = 0;
        const unsigned character = fl_utf8decode(at, end, &bytes);
        if (bytes < 1) bytes = 1;
        if (!XftCharExists(fl_display, font, character) && FallbackFont(size, character)) fallback = true;
        at += bytes;
    }
    if (!fallback) return false;
    Run run{text, 0, nullptr};
    for (const char* at = text; at < end;) {
        int bytes = 0;
        const unsigned character = fl_utf8decode(at, end, &bytes);
        if (bytes < 1) bytes = 1;
        XftFont* runFont = XftCharExists(fl_display, font, character) ? nullptr : FallbackFont(size, character);
        if (runFont != run.font && run.length > 0) {
            visit(run);
            run = {at, 0, runFont};
        }
        run.font = runFont;
        run.length += bytes;
        at += bytes;
    }
    if (run.length > 0) visit(run);
    return true;
}

int RunWidth(XftFont* font, const char* text, int length) {
    XGlyphInfo extents;
    XftTextExtentsUtf8(fl_display, font, reinterpret_cast<const FcChar8*>(text), length, &extents);
    return extents.xOff;
}

// FLTK's Xlib driver, with the characters that its font lacks drawn and measured in fallback fonts.
class FallbackDriver : public Fl_Xlib_Graphics_Driver {
public:
    void draw(const char* text, int length, int x, int y) override {
        double left = x;
        const bool split = ForEachRun(text, length, size(), [&](const Run& run) {
            if (run.font) {
                DrawInFont(run, static_cast<int>(left), y);
                left += RunWidth(run.font, run.start, run.length);
            } else {
                Fl_Xlib_Graphics_Driver::draw(run.start, run.length, static_cast<int>(left), y);
                left += Fl_Xlib_Graphics_Driver::width(run.start, run.length);
            }
        });
        if (!split) Fl_Xlib_Graphics_Driver::draw(text, length, x, y);
    }

    double width(const char* text, int length) override {
        double total = 0;
        const bool split = ForEachRun(text, length, size(), [&](const Run& run) {
            total += run.font ? RunWidth(run.font, run.start, run.length)
                              : Fl_Xlib_Graphics_Driver::width(run.start, run.length);
        });
        return split ? total : Fl_Xlib_Graphics_Driver::width(text, length);
    }

    using Fl_Xlib_Graphics_Driver::draw;
    using Fl_Xlib_Graphics_Driver::width;

private:
    // Draws in the drawable that FLTK draws in, in its colour and its clip.
    void DrawInFont(const Run& run, int x, int y) {
        if (!m_draw)
            m_draw = XftDrawCreate(fl_display, fl_window, fl_visual->visual, fl_colormap);
        else
            XftDrawChange(m_draw, fl_window);
        XftDrawSetClip(m_draw, fl_clip_region());
        uchar red, green, blue;
        Fl::get_color(Fl_Graphics_Driver::color(), red, green, blue);
        XftColor colour;
        colour.pixel = fl_xpixel(red, green, blue);
        colour.color = {static_cast<unsigned short>(red * 0x101), static_cast<unsigned short>(green * 0x101),
                        static_cast<unsigned short>(blue * 0x101), 0xFFFF};
        XftDrawStringUtf8(m_draw, &colour, run.font, x, y, reinterpret_cast<const FcChar8*>(run.start), run.length);
    }

    XftDraw* m_draw = nullptr;
};

}  // namespace

void UseFontFallback() {
    static bool installed = false;
    if (installed || !fl_display) return;
    installed = true;
    // Never destroyed: FLTK may draw until the process ends.
    static auto* driver = new FallbackDriver;
    // The display device is the surface that every window, and every back buffer, draws through.
    Fl_Display_Device::display_device()->driver(driver);
    Fl_Display_Device::display_device()->set_current();
}
