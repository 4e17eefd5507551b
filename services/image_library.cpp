#include "services/image_library.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#define ILUT_USE_X11
#include <IL/il.h>
#include <IL/ilu.h>
#include <IL/ilut.h>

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

}  // namespace

void InitImageLibrary() {
    ilInit();
    iluInit();
    ilutInit();
}

void ShutDownImageLibrary() { ilShutDown(); }

ImageLoad LoadImageAsBitmap(const std::string& fileName, const DeviceContext& context) {
    auto* display = static_cast<Display*>(context.display);
    // DevIL's X11 part would load the file and then crash making an X image without a display.
    if (display == nullptr) return {false, 0, "no display to make its bitmap on"};
    TakeErrorText();
    XErrorTrap trap(display);
    std::string name = fileName;  // DevIL's X11 part takes a mutable name
    const Pixmap pixmap = ilutXLoadPixmap(display, context.drawable, name.data());
    if (pixmap == None) {
        const std::string reason = TakeErrorText();
        return {false, 0, reason.empty() ? "it gave no reason" : reason};
    }
    if (trap.Failed()) {
        XFreePixmap(display, pixmap);
        return {true, 0, ""};
    }
    return {true, pixmap, ""};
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
