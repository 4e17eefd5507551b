#include "services/image/image_pixmap.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <xcb/xproto.h>

#include "services/window/promised_bitmap.h"
#include "services/tuning.h"
#include "services/window/x_error_trap.h"

namespace {

// The X protocol gives a pixmap's sides 16 bits, and servers refuse sides over 32767.
constexpr int LONGEST_SIDE = 32767;
constexpr int DEPTH = 24;

PixmapTransport g_limit = PixmapTransport::Best;
std::size_t g_segmentLimit = SIZE_MAX;

// --- The pixel values: 0x00RRGGBB, as a 24-bit pixel of 32 bits holds them. ---

std::uint32_t PixelValue(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return red << 16 | green << 8 | blue;
}

// Blue, green and red in this order are, read as a little-endian word, the pixel value itself
// once the fourth byte is masked off: one load a pixel. The last pixel of a three-byte picture
// is read byte by byte, as its word would reach past the end of the picture.
template <int Bytes>
void ConvertBlueFirst(const std::uint8_t* from, std::uint32_t* to, std::size_t count) {
    const std::size_t words = Bytes == 4 ? count : count - 1;
    for (std::size_t i = 0; i < words; ++i, from += Bytes) {
        std::uint32_t word;
        std::memcpy(&word, from, 4);
        to[i] = word & 0xFFFFFF;
    }
    if (words < count) to[words] = PixelValue(from[2], from[1], from[0]);
}

template <int Bytes, int Red, int Green, int Blue>
void ConvertDirect(const std::uint8_t* from, std::uint32_t* to, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, from += Bytes) to[i] = PixelValue(from[Red], from[Green], from[Blue]);
}

void ConvertLookedUp(const std::uint8_t* from, int bytes, const std::array<std::uint32_t, 256>& values,
                     std::uint32_t* to, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, from += bytes) to[i] = values[*from];
}

// The pixel value of each byte value of a palette or grey picture.
std::array<std::uint32_t, 256> LookUpTable(const PictureRows& picture) {
    std::array<std::uint32_t, 256> values{};
    if (picture.layout != PixelLayout::Indexed) {
        for (std::uint32_t grey = 0; grey < 256; ++grey) values[grey] = PixelValue(grey, grey, grey);
        return values;
    }
    const bool fourBytes = picture.paletteLayout == PaletteLayout::Bgr32 ||
                           picture.paletteLayout == PaletteLayout::Rgb32;
    const bool redFirst = picture.paletteLayout == PaletteLayout::Rgb24 ||
                          picture.paletteLayout == PaletteLayout::Rgb32;
    const int entries = std::clamp(picture.paletteColours, 0, 256);
    for (int i = 0; i < entries; ++i) {
        const std::uint8_t* entry = picture.palette + i * (fourBytes ? 4 : 3);
        values[i] = redFirst ? PixelValue(entry[0], entry[1], entry[2]) : PixelValue(entry[2], entry[1], entry[0]);
    }
    return values;
}

// The pixel values of the memory's rows first .. first + rows - 1, written without padding.
void ConvertMemoryRows(const PictureRows& picture, const std::array<std::uint32_t, 256>& table, int first, int rows,
                       std::uint32_t* to) {
    const std::size_t start = static_cast<std::size_t>(first) * static_cast<std::size_t>(picture.width);
    const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(picture.width);
    switch (picture.layout) {
        case PixelLayout::Bgr: return ConvertBlueFirst<3>(picture.pixels + start * 3, to, count);
        case PixelLayout::Bgra: return ConvertBlueFirst<4>(picture.pixels + start * 4, to, count);
        case PixelLayout::Rgb: return ConvertDirect<3, 0, 1, 2>(picture.pixels + start * 3, to, count);
        case PixelLayout::Rgba: return ConvertDirect<4, 0, 1, 2>(picture.pixels + start * 4, to, count);
        case PixelLayout::Luminance: return ConvertLookedUp(picture.pixels + start, 1, table, to, count);
        case PixelLayout::LuminanceAlpha: return ConvertLookedUp(picture.pixels + start * 2, 2, table, to, count);
        case PixelLayout::Indexed: return ConvertLookedUp(picture.pixels + start, 1, table, to, count);
    }
}

// The pixel values of the pixmap's rows first .. first + rows - 1.
void ConvertRows(const PictureRows& picture, const std::array<std::uint32_t, 256>& table, int first, int rows,
                 std::uint32_t* to) {
    if (!picture.upsideDown) return ConvertMemoryRows(picture, table, first, rows, to);
    const auto width = static_cast<std::size_t>(picture.width);
    for (int row = 0; row < rows; ++row)
        ConvertMemoryRows(picture, table, picture.height - 1 - (first + row), 1,
                          to + static_cast<std::size_t>(row) * width);
}

// --- The X side. ---

// Whether the display stores a 24-bit pixel in 32 bits, in the byte order of this machine's words.
bool StoresPixelsAsWords(Display* display) {
    if (std::endian::native != std::endian::little || ImageByteOrder(display) != LSBFirst) return false;
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    bool words = false;
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == DEPTH) words = formats[i].bits_per_pixel == 32;
    if (formats != nullptr) XFree(formats);
    return words;
}

bool OffersSharedImages(Display* display) {
    return g_limit != PixmapTransport::PlainImage && XShmQueryExtension(display);
}

// A System V shared-memory segment attached to one X connection for the making of one pixmap.
class SharedBand {
public:
    // A segment of the bytes given; Attached() tells whether one could be had.
    SharedBand(Display* display, std::size_t bytes) : m_display(display) {
        if (bytes > g_segmentLimit) return;
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) return;
        void* address = shmat(id, nullptr, 0);
        // Marked for removal at once: the segment goes away with its last user, even after a crash.
        shmctl(id, IPC_RMID, nullptr);
        if (address == reinterpret_cast<void*>(-1)) return;
        m_info.shmid = id;
        m_info.shmaddr = static_cast<char*>(address);
        m_info.readOnly = False;
        XErrorTrap trap(display);
        XShmAttach(display, &m_info);
        if (trap.Failed()) {
            shmdt(address);
            m_info = {};
        }
    }
    ~SharedBand() {
        if (m_info.shmaddr == nullptr) return;
        // The server lets go first, so that this process's detachment is the last and frees the
        // segment's memory at once.
        XShmDetach(m_display, &m_info);
        XSync(m_display, False);
        shmdt(m_info.shmaddr);
    }
    SharedBand(const SharedBand&) = delete;
    SharedBand& operator=(const SharedBand&) = delete;

    bool Attached() const { return m_info.shmaddr != nullptr; }
    std::uint32_t* Pixels() const { return reinterpret_cast<std::uint32_t*>(m_info.shmaddr); }
    XShmSegmentInfo* Info() { return &m_info; }

private:
    Display* m_display;
    XShmSegmentInfo m_info{};
};

// An image of the display's 24-bit format over pixels that the caller owns.
XImage* ImageOver(Display* display, std::uint32_t* pixels, int width, int rows) {
    return XCreateImage(display, DefaultVisual(display, DefaultScreen(display)), DEPTH, ZPixmap, 0,
                        reinterpret_cast<char*>(pixels), static_cast<unsigned>(width), static_cast<unsigned>(rows), 32,
                        width * 4);
}

void DestroyImageStruct(XImage* image) {
    // The pixels and the segment's description are not the image's to free.
    image->data = nullptr;
    image->obdata = nullptr;
    XDestroyImage(image);
}

// Fills the pixmap band by band, through the shared segment when there is one, else by XPutImage
// from a buffer of one band.
void FillPixmap(Display* display, Pixmap pixmap, const PictureRows& picture,
                const std::array<std::uint32_t, 256>& table) {
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 4;
    const int bandRows = static_cast<int>(
        std::clamp<std::size_t>(PIXMAP_BAND_BYTES / rowBytes, 1, static_cast<std::size_t>(picture.height)));
    const std::size_t bandBytes = static_cast<std::size_t>(bandRows) * rowBytes;
    std::optional<SharedBand> shared;
    if (OffersSharedImages(display)) shared.emplace(display, bandBytes);
    std::vector<std::uint32_t> buffer;
    std::uint32_t* pixels = nullptr;
    if (shared && shared->Attached()) {
        pixels = shared->Pixels();
    } else {
        buffer.resize(bandBytes / 4);
        pixels = buffer.data();
    }
    const GC gc = XCreateGC(display, pixmap, 0, nullptr);
    for (int first = 0; first < picture.height; first += bandRows) {
        const int rows = std::min(bandRows, picture.height - first);
        ConvertRows(picture, table, first, rows, pixels);
        XImage* image = ImageOver(display, pixels, picture.width, rows);
        if (shared && shared->Attached()) {
            image->obdata = reinterpret_cast<char*>(shared->Info());
            XShmPutImage(display, pixmap, gc, image, 0, 0, 0, first, static_cast<unsigned>(picture.width),
                         static_cast<unsigned>(rows), False);
            XSync(display, False);  // the server has read the segment before the next band is written
        } else {
            XPutImage(display, pixmap, gc, image, 0, 0, 0, first, static_cast<unsigned>(picture.width),
                      static_cast<unsigned>(rows));
        }
        DestroyImageStruct(image);
    }
    XFreeGC(display, gc);
}

}  // namespace

std::optional<BitmapHandle> MakePixmap(const DeviceContext& context, const PictureRows& picture, unsigned long id) {
    auto* display = static_cast<Display*>(context.display);
    if (display == nullptr) return BitmapHandle{0};
    if (!StoresPixelsAsWords(display)) return std::nullopt;
    if (picture.pixels == nullptr || picture.width < 1 || picture.height < 1 || picture.width > LONGEST_SIDE ||
        picture.height > LONGEST_SIDE)
        return BitmapHandle{0};
    XErrorTrap trap(display);
    xcb_connection_t* connection = XGetXCBConnection(display);
    const xcb_void_cookie_t made = xcb_create_pixmap_checked(
        connection, DEPTH, static_cast<xcb_pixmap_t>(id), static_cast<xcb_drawable_t>(context.drawable),
        static_cast<std::uint16_t>(picture.width), static_cast<std::uint16_t>(picture.height));
    if (xcb_generic_error_t* refused = xcb_request_check(connection, made)) {
        std::free(refused);
        return BitmapHandle{0};
    }
    FillPixmap(display, static_cast<Pixmap>(id), picture, LookUpTable(picture));
    if (trap.Failed()) {
        XFreePixmap(display, static_cast<Pixmap>(id));
        XSync(display, False);
        return BitmapHandle{0};
    }
    return BitmapHandle{id};
}

DeviceContext OpenPixmapDisplay() {
    ForgetInheritedBitmaps();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return {};
    return {display, DefaultRootWindow(display)};
}

DeviceContext OpenWorkThreadDisplay() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return {};
    return {display, DefaultRootWindow(display)};
}

void ClosePixmapDisplay(DeviceContext& context) {
    auto* display = static_cast<Display*>(context.display);
    if (display == nullptr) return;
    XCloseDisplay(display);
    context = {};
}

void FreePixmap(const DeviceContext& context, BitmapHandle pixmap) {
    auto* display = static_cast<Display*>(context.display);
    if (display == nullptr || pixmap == 0 || DeletePromisedBitmap(pixmap)) return;
    // Checked so that the refusal of a pixmap the server never made is dropped, not reported.
    xcb_connection_t* connection = XGetXCBConnection(display);
    xcb_discard_reply(connection, xcb_free_pixmap_checked(connection, static_cast<xcb_pixmap_t>(pixmap)).sequence);
}

void LimitPixmapTransport(PixmapTransport transport) {
    g_limit = transport;
    g_segmentLimit = SIZE_MAX;
}

void LimitSharedSegmentBytes(std::size_t bytes) { g_segmentLimit = bytes; }
