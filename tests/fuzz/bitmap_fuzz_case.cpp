#include "tests/fuzz/bitmap_fuzz_case.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "services/image/bitmap_check.h"
#include "services/image/image_library.h"
#include "services/image/image_pixmap.h"
#include "services/window/promised_bitmap.h"

namespace {

constexpr std::uint64_t MAX_FUZZED_PIXELS = std::uint64_t{1} << 16;

// A folder of the process's own, in memory when /dev/shm exists: every case writes two files.
std::filesystem::path MakeWorkFolder() {
    const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm"
                                                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "pictrim-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

}  // namespace

BitmapFuzzCase::BitmapFuzzCase(bool checked) : m_checked(checked) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) throw std::runtime_error("the bitmap fuzzer needs an X display");
    m_context = {display, DefaultRootWindow(display)};
    m_folder = MakeWorkFolder();
    InitImageLibrary();
}

BitmapFuzzCase::~BitmapFuzzCase() {
    ShutDownImageLibrary();
    XCloseDisplay(static_cast<Display*>(m_context.display));
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

bool BitmapFuzzCase::Run(std::string_view bytes) {
    const std::string source = (m_folder / "case.bmp").string();
    {
        std::ofstream file(source, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    BitmapLayout layout;
    BitmapBytes checkedBytes;
    if (m_checked && !CheckBitmapFile(source, &layout, &checkedBytes).Done()) return false;
    // A few bytes of RLE that end the bitmap at once make a picture of half a billion pixels,
    // which the program rightly converts; loading it would take seconds and gigabytes a case, far
    // beyond the fuzzer's limits. Such pictures are checked, and loaded only up to this size.
    if (m_checked && layout.Pixels() > MAX_FUZZED_PIXELS) return false;
    const ImageLoad load = m_checked ? LoadImageAsBitmap(checkedBytes, layout, m_context)
                                     : LoadImageAsBitmap(source, m_context);
    // The handle used, as drawing it would use it: its pixmap is made of the fuzzed picture.
    if (load.bitmap != 0) PixmapOfBitmap(load.bitmap);
    FreePixmap(m_context, load.bitmap);
    if (!load.outcome.Done()) return false;
    return SaveCurrentImageAsJpeg((m_folder / "case.jpeg").string()).Done();
}
