#include "services/image/picture_bitmaps.h"

#include <map>
#include <memory>
#include <optional>

#define ILUT_USE_X11
#include <IL/il.h>
#include <IL/ilu.h>
#include <IL/ilut.h>

#include "services/image/devil_errors.h"
#include "services/image/image_pixmap.h"
#include "services/window/promised_bitmap.h"
#include "services/window/x_error_trap.h"

namespace {

// DevIL's current image as rows for a pixmap; nullopt when it is of a kind that only DevIL's own
// routine converts (channels wider than a byte, an alpha-only picture, an unusual palette).
std::optional<PictureRows> CurrentImageRows() {
    PictureRows rows;
    rows.pixels = ilGetData();
    if (rows.pixels == nullptr) return PictureRows{};  // no current image, as before ilInit
    rows.width = ilGetInteger(IL_IMAGE_WIDTH);
    rows.height = ilGetInteger(IL_IMAGE_HEIGHT);
    if (ilGetInteger(IL_IMAGE_TYPE) != IL_UNSIGNED_BYTE) return std::nullopt;
    switch (ilGetInteger(IL_IMAGE_FORMAT)) {
        case IL_BGR: rows.layout = PixelLayout::Bgr; break;
        case IL_BGRA: rows.layout = PixelLayout::Bgra; break;
        case IL_RGB: rows.layout = PixelLayout::Rgb; break;
        case IL_RGBA: rows.layout = PixelLayout::Rgba; break;
        case IL_LUMINANCE: rows.layout = PixelLayout::Luminance; break;
        case IL_LUMINANCE_ALPHA: rows.layout = PixelLayout::LuminanceAlpha; break;
        case IL_COLOUR_INDEX: rows.layout = PixelLayout::Indexed; break;
        default: return std::nullopt;
    }
    if (rows.layout != PixelLayout::Indexed) return rows;
    rows.palette = ilGetPalette();
    rows.paletteColours = rows.palette != nullptr ? ilGetInteger(IL_PALETTE_NUM_COLS) : 0;
    switch (ilGetInteger(IL_PALETTE_TYPE)) {
        case IL_PAL_BGR24: rows.paletteLayout = PaletteLayout::Bgr24; break;
        case IL_PAL_BGR32:
        case IL_PAL_BGRA32: rows.paletteLayout = PaletteLayout::Bgr32; break;
        case IL_PAL_RGB24: rows.paletteLayout = PaletteLayout::Rgb24; break;
        case IL_PAL_RGB32:
        case IL_PAL_RGBA32: rows.paletteLayout = PaletteLayout::Rgb32; break;
        default: return std::nullopt;
    }
    return rows;
}

// DevIL's own pixmap of its current image, for the pictures and displays that MakePixmap leaves
// to it.
BitmapHandle DevILsPixmap(Display* display, Drawable drawable) {
    XErrorTrap trap(display);
    const Pixmap pixmap = ilutXCreatePixmap(display, drawable);
    if (pixmap != None && trap.Failed()) {
        XFreePixmap(display, pixmap);
        return 0;
    }
    return pixmap;
}

// --- The pictures that bitmap handles hold. ---
//
// A handle holds the DevIL picture that was current when it was made, until the handle is
// deleted: its pixmap is made of that picture when the handle is first used. A load while the
// current picture is held goes into a new DevIL picture, so the held one stays as it is; the
// export deletes each handle before the next load, and so loads every picture into the same one.

// How many handles hold each DevIL picture, by its name.
std::map<ILuint, int> g_holders;
// Counts the starts of DevIL: a picture held across ilShutDown is gone, and its name may be
// given to another after the next ilInit.
unsigned g_started = 0;

void ReleasePicture(ILuint name, unsigned started) {
    if (started != g_started) return;
    const auto found = g_holders.find(name);
    if (found == g_holders.end() || --found->second > 0) return;
    g_holders.erase(found);
    if (name != static_cast<ILuint>(ilGetInteger(IL_CUR_IMAGE))) ilDeleteImages(1, &name);
}

// DevIL's own pixmap of the bound picture, the other way up when upsideDown.
BitmapHandle DevILsPixmapOfBound(Display* display, Drawable drawable, bool upsideDown) {
    if (upsideDown) iluFlipImage();
    const BitmapHandle pixmap = DevILsPixmap(display, drawable);
    if (upsideDown) iluFlipImage();
    return pixmap;
}

class HeldPicture final : public BitmapPicture {
public:
    HeldPicture()
        : m_name(static_cast<ILuint>(ilGetInteger(IL_CUR_IMAGE))),
          m_started(g_started),
          m_origin(ilGetInteger(IL_IMAGE_ORIGIN)) {
        ++g_holders[m_name];
    }
    ~HeldPicture() override { ReleasePicture(m_name, m_started); }
    HeldPicture(const HeldPicture&) = delete;
    HeldPicture& operator=(const HeldPicture&) = delete;

    // The save may have put the picture's rows the other way up in place since the handle was
    // made (PutRowsInJpegWriterOrder), which it tells by the origin; the pixmap shows the rows
    // as they were.
    unsigned long MakePixmap(const DeviceContext& context, unsigned long id) override {
        if (m_started != g_started) return 0;
        auto* display = static_cast<Display*>(context.display);
        const auto current = static_cast<ILuint>(ilGetInteger(IL_CUR_IMAGE));
        ilBindImage(m_name);
        const bool upsideDown = ilGetInteger(IL_IMAGE_ORIGIN) != m_origin;
        std::optional<BitmapHandle> pixmap;
        if (std::optional<PictureRows> rows = CurrentImageRows()) {
            rows->upsideDown = upsideDown;
            pixmap = ::MakePixmap(context, *rows, id);
        }
        if (!pixmap) pixmap = DevILsPixmapOfBound(display, context.drawable, upsideDown);
        ilBindImage(current);
        return *pixmap;
    }

private:
    ILuint m_name;
    unsigned m_started;
    ILint m_origin;
};

// Before a load: the current picture, when a handle holds it, is left to it, and the load goes
// into a new one. Gives the picture to make current again should the load fail.
struct LoadTarget {
    ILuint previous = 0;
    bool fresh = false;
};

LoadTarget PrepareLoadTarget() {
    LoadTarget target{static_cast<ILuint>(ilGetInteger(IL_CUR_IMAGE))};
    if (!g_holders.contains(target.previous)) return target;
    ILuint fresh = 0;
    ilGenImages(1, &fresh);
    ilBindImage(fresh);
    target.fresh = true;
    return target;
}

// After the load: a failed one into a new picture leaves the previous one current, as DevIL's own
// failed load does.
void FinishLoadTarget(const LoadTarget& target, bool loaded) {
    if (!target.fresh) return;
    if (!loaded) {
        ILuint fresh = static_cast<ILuint>(ilGetInteger(IL_CUR_IMAGE));
        ilBindImage(target.previous);
        ilDeleteImages(1, &fresh);
    }
}

ImageLoad Refused(std::string reason) { return {Outcome::Failed(std::move(reason))}; }

// The promise of a pixmap of DevIL's current picture. A picture that no pixmap can show (none
// yet, as before ilInit, or a side longer than the X server allows) gets none.
BitmapHandle BitmapOf(const DeviceContext& context) {
    constexpr ILint LONGEST_PIXMAP_SIDE = 32767;
    if (context.display == nullptr || ilGetData() == nullptr) return 0;
    if (ilGetInteger(IL_IMAGE_WIDTH) > LONGEST_PIXMAP_SIDE || ilGetInteger(IL_IMAGE_HEIGHT) > LONGEST_PIXMAP_SIDE)
        return 0;
    return PromiseBitmap(context, std::make_unique<HeldPicture>());
}

}  // namespace

void InitBitmapToolkit() { ilutInit(); }

void ForgetHeldPictures() {
    g_holders.clear();
    ++g_started;
}

ImageLoad LoadIntoUnheldPicture(const std::function<ImageLoad()>& load) {
    const LoadTarget target = PrepareLoadTarget();
    ImageLoad loaded = load();
    FinishLoadTarget(target, loaded.outcome.Done());
    return loaded;
}

ImageLoad LoadImageAsBitmap(const std::string& fileName, const DeviceContext& context) {
    // Without a display there is nothing to make the bitmap on, and DevIL's X11 part would crash.
    if (context.display == nullptr) return Refused("no display to make its bitmap on");
    ImageLoad load = LoadIntoUnheldPicture([&]() -> ImageLoad {
        TakeErrorText();
        if (ilLoadImage(fileName.c_str())) return {};
        const std::string reason = TakeErrorText();
        return Refused(reason.empty() ? "it gave no reason" : reason);
    });
    if (load.outcome.Done()) load.bitmap = BitmapOf(context);
    return load;
}

BitmapHandle BitmapOfCurrentImage(const DeviceContext& context) { return BitmapOf(context); }
