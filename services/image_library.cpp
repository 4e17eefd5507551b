#include "services/image_library.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <span>

#define ILUT_USE_X11
#include <IL/il.h>
#include <IL/ilu.h>
#include <IL/ilut.h>

#include "services/bitmap_pixels.h"
#include "services/system_memory.h"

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

// Catches the X errors of the requests made while it lives. Xlib's default handler ends the
// process, and FLTK's only prints a warning; DevIL's X11 part never asks whether its pixmap was
// made. Errors of earlier requests still go to the handler that was in place before.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* display) : m_display(display) {
        s_firstRequest = NextRequest(display);
        s_errors = 0;
        s_previous = XSetErrorHandler(Record);
    }
    ~XErrorTrap() {
        XSync(m_display, False);
        XSetErrorHandler(s_previous);
    }
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits until the X server has answered every request so far; whether any of them failed.
    bool Failed() {
        XSync(m_display, False);
        return s_errors != 0;
    }

private:
    static int Record(Display* display, XErrorEvent* error) {
        if (error->serial >= s_firstRequest) {
            ++s_errors;
            return 0;
        }
        return s_previous != nullptr ? s_previous(display, error) : 0;
    }

    Display* m_display;
    static inline unsigned long s_firstRequest = 0;
    static inline int s_errors = 0;
    static inline XErrorHandler s_previous = nullptr;
};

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

constexpr std::uint64_t Megabyte = 1024 * 1024;

std::string NeedsMoreMemory(std::uint64_t bytes) {
    return "needs " + std::to_string((bytes + Megabyte - 1) / Megabyte) + " MB, more than is available";
}

// Why DevIL's last call failed; running out of memory is told as the need it could not meet.
std::string LoadFailure(std::uint64_t needed) {
    const ILenum latest = ilGetError();
    for (ILenum older = latest; older != IL_NO_ERROR;) older = ilGetError();
    if (latest == IL_OUT_OF_MEMORY) return NeedsMoreMemory(needed);
    if (latest == IL_NO_ERROR) return "it gave no reason";
    const char* text = iluErrorString(latest);
    return text != nullptr && *text != '\0' ? text : "error " + std::to_string(latest);
}

// The whole file, or "" when it cannot be read.
std::string ReadWholeFile(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary | std::ios::ate);
    if (!file) return "";
    const std::streamoff length = file.tellg();
    if (length <= 0) return "";
    std::string bytes(static_cast<std::size_t>(length), '\0');
    file.seekg(0);
    file.read(bytes.data(), length);
    if (file.gcount() != length) return "";
    return bytes;
}

// A picture of DevIL's own, of the layout's size in RGB, with the file's pixels decoded into it.
// DevIL keeps a new picture's rows from the bottom unless it says otherwise.
ImageLoad DecodeIntoCurrentImage(const std::string& fileName, const BitmapLayout& layout, std::uint64_t needed) {
    const std::string bytes = ReadWholeFile(fileName);
    if (bytes.size() != layout.fileLength) return {false, 0, "a file that changed while it was read"};
    if (!ilTexImage(static_cast<ILuint>(layout.width), static_cast<ILuint>(layout.height), 1, 3, IL_RGB, IL_UNSIGNED_BYTE,
                    nullptr) || ilGetData() == nullptr)
        return {false, 0, LoadFailure(needed)};
    const bool bottomRowFirst = ilGetInteger(IL_IMAGE_ORIGIN) != IL_ORIGIN_UPPER_LEFT;
    const std::span<std::uint8_t> rgb(ilGetData(), layout.Pixels() * 3);
    if (!DecodeBitmapPixels(layout, bytes, rgb, bottomRowFirst)) return {false, 0, "a file that changed while it was read"};
    return {true, 0, ""};
}

}  // namespace

void InitImageLibrary() {
    ilInit();
    iluInit();
    ilutInit();
}

void ShutDownImageLibrary() { ilShutDown(); }

std::uint64_t ConversionPeakBytes(const BitmapLayout& layout) { return 3 * 4 * layout.Pixels() + 20 * Megabyte; }

ImageLoad LoadCurrentImage(const std::string& fileName, const BitmapLayout& layout) {
    const std::uint64_t needed = ConversionPeakBytes(layout);
    if (needed > AvailableMemoryBytes()) return {false, 0, NeedsMoreMemory(needed)};
    TakeErrorText();
    if (layout.readByDevIL) {
        if (ilLoadImage(fileName.c_str())) return {true, 0, ""};
        return {false, 0, LoadFailure(needed)};
    }
    return DecodeIntoCurrentImage(fileName, layout, needed);
}

BitmapHandle BitmapOfCurrentImage(const DeviceContext& context) {
    auto* display = static_cast<Display*>(context.display);
    if (display == nullptr) return 0;
    XErrorTrap trap(display);
    const Pixmap pixmap = ilutXCreatePixmap(display, context.drawable);
    if (pixmap != None && trap.Failed()) {
        XFreePixmap(display, pixmap);
        return 0;
    }
    return pixmap;
}

ImageLoad LoadImageAsBitmap(const std::string& fileName, const BitmapLayout& layout, const DeviceContext& context) {
    // DevIL's X11 part would crash making an X image without a display.
    if (context.display == nullptr) return {false, 0, "no display to make its bitmap on"};
    ImageLoad load = LoadCurrentImage(fileName, layout);
    if (load.loaded) load.bitmap = BitmapOfCurrentImage(context);
    return load;
}

ImageLoad LoadImageAsBitmapByDevIL(const std::string& fileName, const DeviceContext& context) {
    if (context.display == nullptr) return {false, 0, "no display to make its bitmap on"};
    TakeErrorText();
    if (!ilLoadImage(fileName.c_str())) {
        const std::string reason = TakeErrorText();
        return {false, 0, reason.empty() ? "it gave no reason" : reason};
    }
    return {true, BitmapOfCurrentImage(context), ""};
}

ImagePixels CurrentImagePixels() {
    ImagePixels pixels{ilGetInteger(IL_IMAGE_WIDTH), ilGetInteger(IL_IMAGE_HEIGHT), {}};
    const std::size_t rowBytes = static_cast<std::size_t>(pixels.width) * 3;
    pixels.rgb.resize(rowBytes * static_cast<std::size_t>(pixels.height));
    ilCopyPixels(0, 0, 0, static_cast<ILuint>(pixels.width), static_cast<ILuint>(pixels.height), 1, IL_RGB,
                 IL_UNSIGNED_BYTE, pixels.rgb.data());
    if (ilGetInteger(IL_IMAGE_ORIGIN) == IL_ORIGIN_LOWER_LEFT) {
        for (int top = 0, bottom = pixels.height - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(pixels.rgb.begin() + static_cast<std::ptrdiff_t>(rowBytes) * top,
                             pixels.rgb.begin() + static_cast<std::ptrdiff_t>(rowBytes) * (top + 1),
                             pixels.rgb.begin() + static_cast<std::ptrdiff_t>(rowBytes) * bottom);
    }
    return pixels;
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
