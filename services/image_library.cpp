#include "services/image_library.h"

#include <cstdio>
#include <system_error>

#include "services/replacing_file.h"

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

// A stdio stream whose writes go to a new file that replaces the target once complete: DevIL
// writes its JPEG through it (ilSaveF), and every failure of the system's writes is kept with
// its errno, which DevIL itself neither checks nor passes on.
ssize_t WriteToCopy(void* copy, const char* bytes, std::size_t size) {
    return WriteReplacing(*static_cast<ReplacingFile*>(copy), bytes, size) ? static_cast<ssize_t>(size) : -1;
}

// DevIL asks where it stands in the file (ftell) to tell how much it wrote.
int SeekInCopy(void* copy, off64_t* offset, int whence) {
    const auto& file = *static_cast<ReplacingFile*>(copy);
    if (whence != SEEK_CUR || *offset != 0) return -1;  // DevIL's JPEG writer never moves
    *offset = static_cast<off64_t>(file.written);
    return 0;
}

FILE* OpenStreamTo(ReplacingFile& copy) {
    cookie_io_functions_t functions{};
    functions.write = WriteToCopy;
    functions.seek = SeekInCopy;
    return fopencookie(&copy, "w", functions);
}

// A complete JPEG ends with the end-of-image marker FF D9.
bool EndsLikeJpeg(const ReplacingFile& copy) {
    return copy.written >= 4 && copy.lastBytes[0] == 0xFF && copy.lastBytes[1] == 0xD9;
}

std::string SystemReason(int error) { return std::generic_category().message(error); }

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
    ReplacingFile copy;
    if (const int error = BeginReplacing(copy, fileName)) return SystemReason(error);
    FILE* stream = OpenStreamTo(copy);
    if (stream == nullptr) {
        AbandonReplacing(copy);
        return SystemReason(errno);
    }
    TakeErrorText();
    // What ilSaveF returns is not looked at: DevIL 1.7.8 passes the JPEG's size through a byte
    // on the way, so a JPEG of 768 bytes (0x300) comes back as a failure. A save that DevIL let
    // through without an error, whose every write reached the file and which ends as a JPEG
    // ends, is whole.
    ilSaveF(IL_JPG, stream);
    const std::string devilReason = TakeErrorText();
    // The close sends stdio's last block, whose failure is kept in the copy like the others.
    std::fclose(stream);
    if (copy.writeError != 0) {
        const int error = copy.writeError;
        AbandonReplacing(copy);
        return SystemReason(error);
    }
    if (!devilReason.empty() || !EndsLikeJpeg(copy)) {
        AbandonReplacing(copy);
        return devilReason.empty() ? "DevIL ended the JPEG file early" : devilReason;
    }
    if (const int error = FinishReplacing(copy)) return SystemReason(error);
    return "";
}
