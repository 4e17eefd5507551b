#include "services/image/picture_bitmaps.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include <IL/il.h>
#include <IL/ilu.h>
#include <IL/ilut.h>

#include "services/files/regular_file.h"
#include "services/win32/wide_text.h"
#include "services/image/devil_errors.h"

// A bitmap handle is the HBITMAP that DevIL's Windows toolkit makes of its current picture
// (ilutConvertToHBitmap), compatible with the device context given: 32 bits a pixel for the
// screen's or a window's, one bit for a memory DC's. It is made at once and holds nothing of
// DevIL's, so no picture is ever held and every load goes into the current one.

namespace {

ImageLoad Refused(std::string reason) { return {Outcome::Failed(std::move(reason))}; }

HDC ContextOf(const DeviceContext& context) { return static_cast<HDC>(context.display); }

BitmapHandle HandleOf(HBITMAP bitmap) { return static_cast<BitmapHandle>(reinterpret_cast<std::uintptr_t>(bitmap)); }

// The name in the ANSI code page, which DevIL's char names are read in, when every character
// of it is there; nullopt for a name that only the wide calls can open ("日本.bmp" would come
// back as "??.bmp").
std::optional<std::string> AnsiName(const std::string& name) {
    const std::wstring wide = WideText(name);
    if (wide.empty()) return std::string();
    BOOL lost = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, &lost);
    if (length <= 0 || lost) return std::nullopt;
    std::string ansi(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), ansi.data(), length,
                        nullptr, &lost);
    if (lost) return std::nullopt;
    return ansi;
}

// The whole file, read through the wide calls; nullopt when it cannot be opened or read.
std::optional<std::string> FileBytes(const std::string& name) {
    int error = 0;
    const int descriptor = OpenRegularFile(name, error);
    if (descriptor < 0) return std::nullopt;
    std::string bytes;
    char block[65536];
    for (;;) {
        const std::int64_t count = ReadRegularFile(descriptor, block, sizeof block, error);
        if (count < 0) {
            CloseRegularFile(descriptor);
            return std::nullopt;
        }
        if (count == 0) break;
        bytes.append(block, static_cast<std::size_t>(count));
    }
    CloseRegularFile(descriptor);
    return bytes;
}

// The latest of DevIL's errors, the rest dropped; the toolkit's own failure to make a bitmap of
// a picture is IL_UNKNOWN_ERROR, which DevIL's readers never give.
ILenum TakeLatestError() {
    const ILenum latest = ilGetError();
    for (ILenum older = latest; older != IL_NO_ERROR;) older = ilGetError();
    return latest;
}

}  // namespace

void InitBitmapToolkit() {
    ilutInit();
    ilutRenderer(ILUT_WIN32);
}

void ForgetHeldPictures() {}

ImageLoad LoadIntoUnheldPicture(const std::function<ImageLoad()>& load) { return load(); }

// ilutWinLoadImage loads the file and makes its bitmap in one call, giving 0 both when the
// load fails and when no bitmap can be made of the picture loaded; DevIL's error tells which.
ImageLoad LoadImageAsBitmap(const std::string& fileName, const DeviceContext& context) {
    if (context.display == nullptr) return Refused("no display to make its bitmap on");
    TakeErrorText();
    ImageLoad load;
    if (const std::optional<std::string> ansi = AnsiName(fileName)) {
        load.bitmap = HandleOf(ilutWinLoadImage(const_cast<char*>(ansi->c_str()), ContextOf(context)));
    } else {
        // DevIL reads the file from memory, of the type that its name's extension says, as
        // ilLoadImage takes it from a name (by the bytes when the name says none). A file that
        // cannot be opened is refused in DevIL's words for one.
        const std::optional<std::string> bytes = FileBytes(fileName);
        if (!bytes) return Refused(iluErrorString(IL_COULD_NOT_OPEN_FILE));
        if (ilLoadL(ilTypeFromExt(fileName.c_str()), bytes->data(), static_cast<ILuint>(bytes->size())))
            load.bitmap = BitmapOfCurrentImage(context);
    }
    if (load.bitmap != 0) return load;
    const ILenum latest = TakeLatestError();
    if (latest == IL_UNKNOWN_ERROR) return load;
    if (latest == IL_NO_ERROR) return Refused("it gave no reason");
    const char* text = iluErrorString(latest);
    return Refused(text != nullptr && *text != '\0' ? text : "the image library's error " + std::to_string(latest));
}

BitmapHandle BitmapOfCurrentImage(const DeviceContext& context) {
    if (context.display == nullptr || ilGetData() == nullptr) return 0;
    return HandleOf(ilutConvertToHBitmap(ContextOf(context)));
}
