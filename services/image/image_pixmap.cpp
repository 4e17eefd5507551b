#include "services/image/image_pixmap.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlibint.h>  // XESetCloseDisplay
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <xcb/shm.h>
#include <xcb/xproto.h>
// Xlibint.h defines min and max as macros, which std::min and std::max cannot live with.
#undef min
#undef max

#include "services/window/x_error_trap.h"

namespace {

// The X protocol gives a pixmap's sides 16 bits, and servers refuse sides over 32767.
constexpr int LONGEST_SIDE = 32767;
constexpr int DEPTH = 24;
// The most that one band of an image sent without a shared pixmap holds.
constexpr std::size_t BAND_BYTES = std::size_t{4} << 20;
// A picture of any size gets a shared pixmap where the server offers them: its pixels stay in
// the program's memory for as long as the handle lives, where a pixmap of the server's own would
// hold as much in the server, filled band by band at the cost of a copy and a round trip a band.
// The caller has counted that memory before the picture was loaded. Only when a segment of the
// picture's size cannot be had does it go through the banded copy.

// How the pixels reach the X server, the best that it offers first.
enum class Transport { SharedPixmap, SharedImage, PlainImage };

// A System V shared-memory segment attached to one X connection.
struct SharedSegment {
    XShmSegmentInfo info{};
    std::size_t bytes = 0;
    Pixmap pixmap = 0;   // the shared pixmap whose pixels these are, 0 when none
    bool fresh = false;  // nothing written to it yet: its pages are still to be faulted in
};

// What is kept from picture to picture, for one X connection.
struct KeptMemory {
    Display* display = nullptr;
    Transport transport = Transport::PlainImage;
    SharedSegment segment;
    std::vector<std::uint32_t> band;
};

KeptMemory g_kept;
PixmapTransport g_limit = PixmapTransport::Best;
std::size_t g_segmentLimit = SIZE_MAX;

// --- The pixel values: 0x00RRGGBB, as a 24-bit pixel of 32 bits holds them. ---

std::uint32_t PixelValue(std::uint32_t red, std::uint32_t green, std::uint32_t blue) { return red << 16 | green << 8 | blue; }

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

void ConvertLookedUp(const std::uint8_t* from, int bytes, const std::array<std::uint32_t, 256>& values, std::uint32_t* to,
                     std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, from += bytes) to[i] = values[*from];
}

// The pixel value of each byte value of a palette or grey picture.
std::array<std::uint32_t, 256> LookUpTable(const PictureRows& picture) {
    std::array<std::uint32_t, 256> values{};
    if (picture.layout != PixelLayout::Indexed) {
        for (std::uint32_t grey = 0; grey < 256; ++grey) values[grey] = PixelValue(grey, grey, grey);
        return values;
    }
    const bool fourBytes = picture.paletteLayout == PaletteLayout::Bgr32 || picture.paletteLayout == PaletteLayout::Rgb32;
    const bool redFirst = picture.paletteLayout == PaletteLayout::Rgb24 || picture.paletteLayout == PaletteLayout::Rgb32;
    const int entries = std::clamp(picture.paletteColours, 0, 256);
    for (int i = 0; i < entries; ++i) {
        const std::uint8_t* entry = picture.palette + i * (fourBytes ? 4 : 3);
        values[i] = redFirst ? PixelValue(entry[0], entry[1], entry[2]) : PixelValue(entry[2], entry[1], entry[0]);
    }
    return values;
}

// The pixel values of rows first .. first + rows - 1, written without padding.
void ConvertRows(const PictureRows& picture, const std::array<std::uint32_t, 256>& table, int first, int rows,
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

// --- Work beside the load and the save. ---
//
// A photo's pixmap takes a new segment of some 100 MB, whose pages take longer to fault in than
// the photo takes to load, and writing its pixels takes a good part of the time that encoding it
// does. So both are done on threads of their own: the segment's pages are faulted in while the
// picture loads, and the pixels written while it is saved. Each thread only touches the segment
// and reads the picture.

// Below this many bytes of pixmap, starting a thread would cost more than the work it hides.
constexpr std::size_t DEFERRED_BYTES = std::size_t{1} << 20;

// The pixels of a shared pixmap that are still to be written, and where.
struct PixelWrite {
    PictureRows picture;
    std::array<std::uint32_t, 256> table{};
    std::uint32_t* to = nullptr;
    bool upsideDown = false;  // the picture's bottom row is now first; the pixmap's row 0 is its last
};

struct BackgroundWork {
    std::unique_ptr<std::thread> faulting;  // faults the kept segment's pages in
    bool pending = false;                   // a pixmap's pixels are still to be written
    PixelWrite write;
    std::unique_ptr<std::thread> writer;  // writes them once the faulting is done; none until started
};

BackgroundWork g_background;

void WritePixels(const PixelWrite& write) {
    const PictureRows& picture = write.picture;
    if (!write.upsideDown) return ConvertRows(picture, write.table, 0, picture.height, write.to);
    const auto width = static_cast<std::size_t>(picture.width);
    for (int row = 0; row < picture.height; ++row)
        ConvertRows(picture, write.table, picture.height - 1 - row, 1, write.to + static_cast<std::size_t>(row) * width);
}

// Every page of the memory faulted in for writing, in one call where the kernel offers it: a
// third of the time that faulting them in one write at a time takes.
void FaultIn(char* start, std::size_t bytes) {
    if (madvise(start, bytes, MADV_POPULATE_WRITE) == 0) return;
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    for (std::size_t at = 0; at < bytes; at += page) start[at] = 0;
}

// Returns once the threads are done and the pending pixels written, here if no thread writes them.
void FinishBackgroundWork() {
    if (g_background.writer) g_background.writer->join();  // it waited for the faulting
    if (g_background.faulting && g_background.faulting->joinable()) g_background.faulting->join();
    if (g_background.pending && !g_background.writer) WritePixels(g_background.write);
    g_background = {};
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

Transport BestTransport(Display* display) {
    int major = 0, minor = 0;
    Bool pixmaps = False;
    if (g_limit == PixmapTransport::PlainImage || !XShmQueryExtension(display) ||
        !XShmQueryVersion(display, &major, &minor, &pixmaps))
        return Transport::PlainImage;
    if (g_limit == PixmapTransport::SharedImage) return Transport::SharedImage;
    return pixmaps && XShmPixmapFormat(display) == ZPixmap ? Transport::SharedPixmap : Transport::SharedImage;
}

void DetachSegment(Display* display, SharedSegment& segment) {
    FinishBackgroundWork();  // the only segment there is, the kept one, may still be worked on
    if (segment.bytes == 0) return;
    // A shared pixmap that still exists keeps its pixels: the X server holds its own attachment
    // until the pixmap is freed. Otherwise the server lets go first, so that this process's
    // detachment is the last and frees the segment's memory here: the server would free every
    // worker's segment in turn, one after another, while they wait for it to answer.
    if (display != nullptr) {
        XShmDetach(display, &segment.info);
        XSync(display, False);
    }
    shmdt(segment.info.shmaddr);
    segment = {};
}

// A segment of at least bytes, attached to the display; false when none can be had.
bool AttachSegment(Display* display, SharedSegment& segment, std::size_t bytes) {
    if (bytes > g_segmentLimit) return false;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* address = shmat(id, nullptr, 0);
    // Marked for removal at once: the segment goes away with its last user, even after a crash.
    shmctl(id, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1)) return false;
    segment.info = {};
    segment.info.shmid = id;
    segment.info.shmaddr = static_cast<char*>(address);
    segment.info.readOnly = False;
    XErrorTrap trap(display);
    XShmAttach(display, &segment.info);
    if (trap.Failed()) {
        shmdt(address);
        segment = {};
        return false;
    }
    segment.bytes = bytes;
    segment.fresh = true;
    return true;
}

bool PixmapExists(Display* display, Pixmap pixmap) {
    XErrorTrap trap(display);
    Window root;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(display, pixmap, &root, &x, &y, &width, &height, &border, &depth);
    return !trap.Failed();
}

// The kept segment, grown to bytes if need be. It is written over only once the shared pixmap
// that shows it has been freed; while that pixmap lives, it keeps the old segment to itself.
// false when no segment of that size can be had; the kept one is gone then.
bool SegmentOfAtLeast(std::size_t bytes) {
    SharedSegment& segment = g_kept.segment;
    const bool inUse = segment.pixmap != 0 && PixmapExists(g_kept.display, segment.pixmap);
    if (segment.bytes >= bytes && !inUse) {
        segment.pixmap = 0;
        return true;
    }
    DetachSegment(g_kept.display, segment);
    return AttachSegment(g_kept.display, segment, bytes);
}

// A segment of one band, for the banded copy; when not even that can be had, shared memory is
// not tried again on this connection (the server may be on another machine).
bool BandSegment(std::size_t bytes) {
    if (SegmentOfAtLeast(std::min(bytes, BAND_BYTES))) return true;
    g_kept.transport = Transport::PlainImage;
    return false;
}

// Called by Xlib as the connection closes: the server has let go of the segment by then, and a
// later connection may come to the same address.
int ForgetClosedDisplay(Display* display, XExtCodes*) {
    if (g_kept.display == display) {
        DetachSegment(nullptr, g_kept.segment);
        g_kept = {};
    }
    return 0;
}

// The kept memory for this display, set up on first use.
KeptMemory& KeptFor(Display* display) {
    if (g_kept.display != display) {
        DetachSegment(g_kept.display, g_kept.segment);
        g_kept = {};
        g_kept.display = display;
        g_kept.transport = BestTransport(display);
        if (XExtCodes* codes = XAddExtension(display)) XESetCloseDisplay(display, codes->extension, ForgetClosedDisplay);
    }
    return g_kept;
}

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

// The shared pixmap is asked for without waiting for the server's answer. Waiting would cost a
// round trip a picture, and a server that has gone idle meanwhile takes up to a millisecond to
// wake, more than converting a small bitmap takes. All that can still go wrong is a server
// out of memory; the pixmap it refused is then a handle of nothing, which the program only ever
// frees (FreePixmap drops that refusal too). The request is checked so that its error, if any,
// is dropped here and not taken for a fault of the connection.
//
// The server reads a shared pixmap's pixels only when the pixmap is drawn from, so a deferred
// picture's pixmap is asked for before its pixels are written.
Pixmap MakeSharedPixmap(Display* display, Drawable drawable, const PictureRows& picture,
                        const std::array<std::uint32_t, 256>& table, bool deferred) {
    SharedSegment& segment = g_kept.segment;
    const PixelWrite write{picture, table, reinterpret_cast<std::uint32_t*>(segment.info.shmaddr)};
    segment.fresh = false;
    if (deferred) {
        g_background.pending = true;
        g_background.write = write;
    } else {
        WritePixels(write);
    }
    xcb_connection_t* connection = XGetXCBConnection(display);
    const Pixmap pixmap = xcb_generate_id(connection);
    const xcb_void_cookie_t made = xcb_shm_create_pixmap_checked(
        connection, static_cast<xcb_pixmap_t>(pixmap), static_cast<xcb_drawable_t>(drawable),
        static_cast<std::uint16_t>(picture.width), static_cast<std::uint16_t>(picture.height), DEPTH,
        static_cast<xcb_shm_seg_t>(segment.info.shmseg), 0);
    xcb_discard_reply(connection, made.sequence);
    xcb_flush(connection);
    segment.pixmap = pixmap;
    return pixmap;
}

// An ordinary pixmap filled band by band, from the shared segment or from a buffer of our own.
Pixmap MakeFilledPixmap(Display* display, Drawable drawable, const PictureRows& picture,
                        const std::array<std::uint32_t, 256>& table, bool shared) {
    const Pixmap pixmap = XCreatePixmap(display, drawable, static_cast<unsigned>(picture.width),
                                        static_cast<unsigned>(picture.height), DEPTH);
    const GC gc = XCreateGC(display, pixmap, 0, nullptr);
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 4;
    const int bandRows = static_cast<int>(std::clamp<std::size_t>(BAND_BYTES / rowBytes, 1, static_cast<std::size_t>(picture.height)));
    std::uint32_t* pixels = nullptr;
    if (shared) {
        pixels = reinterpret_cast<std::uint32_t*>(g_kept.segment.info.shmaddr);
    } else {
        g_kept.band.resize(static_cast<std::size_t>(bandRows) * static_cast<std::size_t>(picture.width));
        pixels = g_kept.band.data();
    }
    for (int first = 0; first < picture.height; first += bandRows) {
        const int rows = std::min(bandRows, picture.height - first);
        ConvertRows(picture, table, first, rows, pixels);
        XImage* image = ImageOver(display, pixels, picture.width, rows);
        if (shared) {
            XShmSegmentInfo info = g_kept.segment.info;
            image->obdata = reinterpret_cast<char*>(&info);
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
    return pixmap;
}

}  // namespace

std::optional<BitmapHandle> MakePixmap(const DeviceContext& context, const PictureRows& picture, PixelWriting writing) {
    const std::size_t bytes =
        static_cast<std::size_t>(std::max(picture.width, 0)) * static_cast<std::size_t>(std::max(picture.height, 0)) * 4;
    const bool deferred = writing == PixelWriting::Deferred && bytes >= DEFERRED_BYTES;
    // The segment being faulted in for this picture is left to it; all else is finished first.
    if (!deferred || g_background.pending) FinishBackgroundWork();
    auto* display = static_cast<Display*>(context.display);
    if (display == nullptr) return BitmapHandle{0};
    if (!StoresPixelsAsWords(display)) return std::nullopt;
    if (picture.pixels == nullptr || picture.width < 1 || picture.height < 1 || picture.width > LONGEST_SIDE ||
        picture.height > LONGEST_SIDE)
        return BitmapHandle{0};

    KeptMemory& kept = KeptFor(display);
    const std::array<std::uint32_t, 256> table = LookUpTable(picture);
    const Drawable drawable = context.drawable;
    // A segment too large for the system's limits on shared memory (or its memory) leaves the
    // picture to the banded copy through a segment of one band.
    if (kept.transport == Transport::SharedPixmap && SegmentOfAtLeast(std::max(bytes, BAND_BYTES)))
        return BitmapHandle{MakeSharedPixmap(display, drawable, picture, table, deferred)};
    FinishBackgroundWork();  // the banded copy writes the kept segment
    XErrorTrap trap(display);
    Pixmap pixmap = 0;
    if (kept.transport != Transport::PlainImage && BandSegment(bytes)) {
        pixmap = MakeFilledPixmap(display, drawable, picture, table, true);
    } else {
        pixmap = MakeFilledPixmap(display, drawable, picture, table, false);
    }
    if (pixmap != 0 && trap.Failed()) {
        XFreePixmap(display, pixmap);
        if (kept.segment.pixmap == pixmap) kept.segment.pixmap = 0;
        XSync(display, False);
        return BitmapHandle{0};
    }
    return BitmapHandle{pixmap};
}

void PreparePixmapMemory(const DeviceContext& context, int width, int height) {
    FinishBackgroundWork();
    auto* display = static_cast<Display*>(context.display);
    if (display == nullptr || width < 1 || height < 1 || width > LONGEST_SIDE || height > LONGEST_SIDE) return;
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (bytes < DEFERRED_BYTES || !StoresPixelsAsWords(display)) return;
    KeptMemory& kept = KeptFor(display);
    if (kept.transport != Transport::SharedPixmap || !SegmentOfAtLeast(std::max(bytes, BAND_BYTES)) || !kept.segment.fresh)
        return;
    char* const start = kept.segment.info.shmaddr;
    try {
        g_background.faulting = std::make_unique<std::thread>([start, bytes] { FaultIn(start, bytes); });
    } catch (const std::system_error&) {
        // No thread to be had: the pixels fault the pages in as they are written.
    }
}

void StartDeferredPixels(RowsRearranged since) {
    if (!g_background.pending || g_background.writer) return;
    PixelWrite& write = g_background.write;
    if (since.redAndBlueSwapped && write.picture.layout == PixelLayout::Bgr) write.picture.layout = PixelLayout::Rgb;
    else if (since.redAndBlueSwapped && write.picture.layout == PixelLayout::Rgb) write.picture.layout = PixelLayout::Bgr;
    write.upsideDown = since.upsideDown;
    std::thread* const faulting = g_background.faulting.get();
    try {
        // The thread gets a copy: `write` is a reference to a global, which clang does not copy
        // into a plain [write] but has the thread read where it lies.
        g_background.writer = std::make_unique<std::thread>([pixels = write, faulting] {
            if (faulting != nullptr) faulting->join();
            WritePixels(pixels);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the pixels are written as the work is finished.
    }
}

void FinishDeferredPixels() { FinishBackgroundWork(); }

DeviceContext OpenPixmapDisplay() {
    // Threads of the parent's that were at work at the fork do not exist in this process: their
    // handles are let go, neither joined nor destroyed. The program forks between pictures, when
    // there are none; this is for a fork at any other time.
    static_cast<void>(g_background.faulting.release());
    static_cast<void>(g_background.writer.release());
    g_background = {};
    // Memory kept by the parent before the fork is dropped without a word on the parent's
    // connection, which this process must not use.
    DetachSegment(nullptr, g_kept.segment);
    g_kept = {};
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
    if (g_kept.display == display) ReleasePixmapMemory();
    XCloseDisplay(display);
    context = {};
}

// The kept segment's pixmap freed here is known to be gone: the next picture may write the
// segment without asking the server first, a round trip per picture that a worker's run of small
// bitmaps waits for the most. The request goes out with the next picture's, which follows at
// once, or as the connection closes: one wake-up of the server a picture instead of two.
void FreePixmap(const DeviceContext& context, BitmapHandle pixmap) {
    auto* display = static_cast<Display*>(context.display);
    if (display == nullptr || pixmap == 0) return;
    // Checked so that the refusal of a pixmap the server never made is dropped, not reported.
    xcb_connection_t* connection = XGetXCBConnection(display);
    xcb_discard_reply(connection, xcb_free_pixmap_checked(connection, static_cast<xcb_pixmap_t>(pixmap)).sequence);
    if (g_kept.display == display && g_kept.segment.pixmap == pixmap) g_kept.segment.pixmap = 0;
}

void LimitPixmapTransport(PixmapTransport transport) {
    ReleasePixmapMemory();
    g_limit = transport;
    g_segmentLimit = SIZE_MAX;
}

void LimitSharedSegmentBytes(std::size_t bytes) {
    ReleasePixmapMemory();
    g_segmentLimit = bytes;
}

void ReleasePixmapMemory() {
    DetachSegment(g_kept.display, g_kept.segment);
    g_kept = {};
}

