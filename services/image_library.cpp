#include "services/image_library.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#define ILUT_USE_X11
#include <IL/il.h>
#include <IL/ilu.h>
#include <IL/ilut.h>

#include "services/image_pixmap.h"
#include "services/x_error_trap.h"

namespace {

// DevIL keeps a stack of error codes; the latest is popped first. The rest are dropped so that
// the next call's reason is its own.
std::string TakeErrorText() {
    const ILenum latest = ilGetError();
    for (ILenum older = latest; older != IL_NO_ERROR;) older = ilGetError();
    if (latest == IL_NO_ERROR) return "";
    const char* text = iluErrorString(latest);
    return text != nullptr && *text != '\0' ? text : "DevIL error " + std::to_string(latest);
}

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

// A name in the folder of fileName that ends in ".jpeg" and names nothing yet, for example
// "/export/photos/.pictrim-4711-1.jpeg" for "/export/photos/sunset.jpeg". Short, so that it fits
// wherever the final name does, and hidden while it exists.
std::string FreeTemporaryName(const std::string& fileName) {
    const std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
    static unsigned counter = 0;
    for (;;) {
        const std::string name = ".pictrim-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".jpeg";
        const std::filesystem::path candidate = folder / name;
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) return candidate.string();
    }
}

// DevIL does not check its writes: on a full disk it reports a cut JPEG as saved. A complete
// one ends with the end-of-image marker FF D9.
bool EndsLikeJpeg(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary | std::ios::ate);
    if (!file || file.tellg() < 4) return false;
    file.seekg(-2, std::ios::end);
    char marker[2] = {};
    file.read(marker, 2);
    return file && static_cast<unsigned char>(marker[0]) == 0xFF && static_cast<unsigned char>(marker[1]) == 0xD9;
}

void RemoveQuietly(const std::string& fileName) {
    std::error_code ignored;
    std::filesystem::remove(fileName, ignored);
}

}  // namespace

void InitImageLibrary() {
    ilInit();
    iluInit();
    ilutInit();
}

void ShutDownImageLibrary() {
    ReleasePixmapMemory();
    ilShutDown();
}

ImageLoad LoadImageAsBitmap(const std::string& fileName, const DeviceContext& context) {
    // Without a display there is nothing to make the bitmap on, and DevIL's X11 part would crash.
    if (context.display == nullptr) return {false, 0, "no display to make its bitmap on"};
    TakeErrorText();
    if (!ilLoadImage(fileName.c_str())) {
        const std::string reason = TakeErrorText();
        return {false, 0, reason.empty() ? "it gave no reason" : reason};
    }
    return {true, BitmapOfCurrentImage(context), ""};
}

BitmapHandle BitmapOfCurrentImage(const DeviceContext& context) {
    auto* display = static_cast<Display*>(context.display);
    if (display == nullptr) return 0;
    if (const std::optional<PictureRows> rows = CurrentImageRows()) {
        if (const std::optional<BitmapHandle> pixmap = MakePixmap(context, *rows)) return *pixmap;
    }
    return DevILsPixmap(display, context.drawable);
}

std::string SaveCurrentImageAsJpeg(const std::string& fileName) {
    const std::string temporary = FreeTemporaryName(fileName);
    TakeErrorText();
    if (!ilSaveImage(temporary.c_str())) {
        const std::string reason = TakeErrorText();
        RemoveQuietly(temporary);
        return reason.empty() ? "DevIL gave no reason" : reason;
    }
    if (!EndsLikeJpeg(temporary)) {
        RemoveQuietly(temporary);
        return "DevIL wrote an incomplete JPEG file";
    }
    std::error_code error;
    std::filesystem::rename(temporary, fileName, error);
    if (error) {
        RemoveQuietly(temporary);
        return "cannot take its name: " + error.message();
    }
    return "";
}
