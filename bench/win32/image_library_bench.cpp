// What the image room's steps cost on Windows, under Wine: DevIL's bitmap reader over the bytes
// in memory through its read callbacks and through its reader of a memory lump (ilLoadL); the
// HBITMAP that DevIL's Windows toolkit makes of a picture (ilutConvertToHBitmap) beside the
// conversion that it is part of (the check, the load, the save). The median of five runs each,
// in milliseconds. Run by hand: wine image_library_bench.exe [folder].
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "services/image/bitmap_check.h"
#include "services/image/image_library.h"
#include "services/image/image_pixmap.h"
#include "services/image/memory_streams.h"
#include "tests/support/bitmap_files.h"
#include "tests/support/temp_folder.h"

// After the room's headers: windows.h, which ilut.h includes too, makes macros of names that
// the window room's header declares.
#include <IL/il.h>
#include <IL/ilut.h>
#include <windows.h>

#include <psapi.h>

namespace {

double MedianMilliseconds(const std::function<void()>& step, const std::function<void()>& after = {}) {
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        step();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (after) after();
    }
    std::sort(times.begin(), times.end());
    return times[2];
}

// What an HBITMAP of DevIL's current picture would cost made the way that the X11 build makes its
// pixmaps: the rows converted to 32 bits in one tight pass, a band at a time, each band handed to
// SetDIBits as the screen stores it. For 8-bit RGB or BGR pictures of DevIL's only.
HBITMAP BandedBitmap(HDC context) {
    const int width = ilGetInteger(IL_IMAGE_WIDTH), height = ilGetInteger(IL_IMAGE_HEIGHT);
    const bool blueFirst = ilGetInteger(IL_IMAGE_FORMAT) == IL_BGR;
    const bool fromTop = ilGetInteger(IL_IMAGE_ORIGIN) == IL_ORIGIN_UPPER_LEFT;
    const std::uint8_t* pixels = ilGetData();
    HBITMAP bitmap = CreateCompatibleBitmap(context, width, height);
    constexpr int BAND = 128;
    std::vector<std::uint32_t> band(static_cast<std::size_t>(width) * BAND);
    BITMAPINFO format{};
    format.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    // Each band is handed over as scan lines of a bottom-up DIB of the whole picture, which
    // SetDIBits counts from the bottom.
    for (int top = 0; top < height; top += BAND) {
        const int rows = std::min(BAND, height - top);
        for (int row = 0; row < rows; ++row) {
            const int shown = top + rows - 1 - row;
            const int stored = fromTop ? shown : height - 1 - shown;
            const std::uint8_t* from = pixels + static_cast<std::size_t>(stored) * static_cast<std::size_t>(width) * 3;
            std::uint32_t* to = band.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
            for (int x = 0; x < width; ++x, from += 3)
                to[x] = blueFirst ? (from[0] | from[1] << 8 | from[2] << 16) : (from[2] | from[1] << 8 | from[0] << 16);
        }
        SetDIBits(context, bitmap, static_cast<UINT>(height - top - rows), static_cast<UINT>(rows), band.data(),
                  &format, DIB_RGB_COLORS);
    }
    return bitmap;
}

// The bitmap's pixels, 32 bits each, rows from the top.
std::vector<std::uint32_t> PixelsOf(HDC context, HBITMAP bitmap, int width, int height) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    BITMAPINFO format{};
    format.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    GetDIBits(context, bitmap, 0, static_cast<UINT>(height), pixels.data(), &format, DIB_RGB_COLORS);
    return pixels;
}

void Measure(const TempFolder& folder, const char* what, const Picture& picture, BitmapKind kind,
             const DeviceContext& context) {
    const std::string name = folder / "picture.bmp";
    WriteFile(folder.Path() / "picture.bmp", WriteBitmap(picture, kind));
    BitmapLayout layout;
    BitmapBytes bytes;
    if (!CheckBitmapFile(name, &layout, &bytes).Done()) {
        std::printf("%s: refused by the check\n", what);
        return;
    }
    std::printf("%s, %d x %d:\n", what, picture.width, picture.height);
    if (layout.LoadedByDevIL()) {
        const double callbacks = MedianMilliseconds([&] { ReadBitmapFromMemory(bytes.block.get(), bytes.size); });
        const double lump = MedianMilliseconds(
            [&] { ilLoadL(IL_BMP, bytes.block.get(), static_cast<ILuint>(bytes.size)); });
        std::printf("  DevIL's reader from memory: callbacks %.1f ms, ilLoadL %.1f ms\n", callbacks, lump);
    }
    const double load = MedianMilliseconds([&] { LoadCurrentImage(bytes, layout); });
    BitmapHandle bitmap = 0;
    const double handle = MedianMilliseconds([&] { bitmap = BitmapOfCurrentImage(context); },
                                             [&] { FreePixmap(context, bitmap); });
    const double conversion = MedianMilliseconds([&] {
        BitmapLayout checked;
        BitmapBytes read;
        CheckBitmapFile(name, &checked, &read);
        LoadCurrentImage(read, checked);
        SaveCurrentImageAsJpeg(folder / "picture.jpeg");
    });
    HBITMAP banded = nullptr;
    const double bands = MedianMilliseconds([&] { banded = BandedBitmap(static_cast<HDC>(context.display)); },
                                            [&] { DeleteObject(banded); });
    const auto screen = static_cast<HDC>(context.display);
    banded = BandedBitmap(screen);
    const HBITMAP devils = ilutConvertToHBitmap(screen);
    const std::vector<std::uint32_t> ours = PixelsOf(screen, banded, picture.width, picture.height);
    const std::vector<std::uint32_t> theirs = PixelsOf(screen, devils, picture.width, picture.height);
    const bool same = ours == theirs;
    DeleteObject(banded);
    DeleteObject(devils);
    std::printf("  an HBITMAP converted in bands of our own: %.1f ms, %s pixels as DevIL's\n", bands,
                same ? "the same" : "NOT the same");
    // The memory that the HBITMAP takes beside the picture, at its peak and while it lives.
    {
        PROCESS_MEMORY_COUNTERS before{}, after{};
        before.cb = after.cb = sizeof before;
        K32GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before);
        const BitmapHandle held = BitmapOfCurrentImage(context);
        K32GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after);
        std::printf(
            "  HBITMAP memory: %.0f MB while it lives, %.0f MB more at the peak\n",
            (static_cast<double>(after.PagefileUsage) - static_cast<double>(before.PagefileUsage)) / 1048576,
            (static_cast<double>(after.PeakPagefileUsage) - static_cast<double>(before.PeakPagefileUsage)) / 1048576);
        FreePixmap(context, held);
    }
    // Of the HBITMAP's cost, what the empty bitmap takes; the rest is DevIL's copy of the rows and
    // their transfer into it (SetDIBits).
    HBITMAP empty = nullptr;
    const double made = MedianMilliseconds(
        [&] { empty = CreateCompatibleBitmap(static_cast<HDC>(context.display), picture.width, picture.height); },
        [&] { DeleteObject(empty); });
    // The save into the file beside DevIL's encoding into memory: what the writes cost.
    std::vector<char> lump(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3);
    const double encode = MedianMilliseconds([&] { ilSaveL(IL_JPG, lump.data(), static_cast<ILuint>(lump.size())); });
    const double save = MedianMilliseconds([&] { SaveCurrentImageAsJpeg(folder / "picture.jpeg"); });
    std::printf("  save %.1f ms, of which encoding into memory %.1f ms, for %zu bytes\n", save, encode,
                ReadFile(folder.Path() / "picture.jpeg").size());
    std::printf(
        "  load %.1f ms, HBITMAP %.1f ms (of which the empty bitmap %.1f ms), whole conversion without it %.1f ms\n",
        load, handle, made, conversion);
}

}  // namespace

int main() {
    InitImageLibrary();
    DeviceContext context = OpenPixmapDisplay();
    std::printf("screen device context: %d bits a pixel\n",
                GetDeviceCaps(static_cast<HDC>(context.display), BITSPIXEL));
    TempFolder folder;
    for (const auto& size : {std::pair{1024, 768}, std::pair{6000, 4000}}) {
        const Picture photo = MakeTestPicture(size.first, size.second, 1);
        Measure(folder, "24-bit bitmap", photo, BitmapKind::Rgb24, context);
        const Picture palette = MakePalettePicture(size.first, size.second, MakePalette(256));
        Measure(folder, "8-bit bitmap", palette, BitmapKind::Palette8, context);
    }
    ClosePixmapDisplay(context);
    ShutDownImageLibrary();
    return 0;
}
