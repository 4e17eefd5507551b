#include "services/image/image_library.h"

// The part of the image library that is the same on every platform: the checked bytes made
// DevIL's picture, the memory that a picture needs, the rows put in the JPEG writer's order and
// the save into a file that replaces its target. DevIL's readers and writers over memory and
// files (memory_streams.h) and the bitmap handles (picture_bitmaps.h) are the platform's.
#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <span>
#include <system_error>
#include <vector>

#include <IL/il.h>
#include <IL/ilu.h>

#include "services/files/replacing_file.h"
#include "services/image/bitmap_pixels.h"
#include "services/image/devil_errors.h"
#include "services/image/memory_streams.h"
#include "services/image/picture_bitmaps.h"
#include "services/system/picture_memory.h"
#include "services/system/system_memory.h"
#include "services/tuning.h"

namespace {

// A complete JPEG ends with the end-of-image marker FF D9.
bool EndsLikeJpeg(const ReplacingFile& copy) {
    return copy.written >= 4 && copy.lastBytes[0] == 0xFF && copy.lastBytes[1] == 0xD9;
}

std::string SystemReason(int error) { return std::generic_category().message(error); }

constexpr std::uint64_t MEGABYTE = 1024 * 1024;

std::string NeedsMoreMemory(std::uint64_t bytes) {
    return "needs " + std::to_string((bytes + MEGABYTE - 1) / MEGABYTE) + " MB, more than is available";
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

// What memory is left, for a picture that needs the bytes given. Reading it costs a dozen files
// (the memory cgroups' among them), more than converting a small picture, and a run of small
// bitmaps would read it for each. A reading less than a second old serves a picture of at most
// 64 MB that needs no more than an eighth of it; any other is measured against a new reading.
std::uint64_t MemoryLeftFor(std::uint64_t needed) {
    thread_local std::uint64_t reading = 0;
    thread_local std::chrono::steady_clock::time_point readAt;
    const auto now = std::chrono::steady_clock::now();
    if (needed > SMALL_PICTURE_NEED || needed > reading / 8 || now - readAt > MEMORY_READING_FRESH) {
        reading = AvailableMemoryBytes();
        readAt = now;
    }
    return reading;
}

ImageLoad Refused(std::string reason) { return {Outcome::Failed(std::move(reason))}; }

// The bytes that the check read are those that the layout's readers read, unless they were
// not the check's (a caller's mistake, or a file whose bytes were read otherwise).
bool AreTheCheckedBytes(const BitmapBytes& bytes, const BitmapLayout& layout) {
    return bytes.block != nullptr && bytes.size >= layout.BytesRead();
}

// A picture of DevIL's own, of the layout's size in RGB, with the file's pixels decoded into it.
// DevIL keeps a new picture's rows from the bottom unless it says otherwise.
ImageLoad DecodeIntoCurrentImage(const BitmapBytes& bytes, const BitmapLayout& layout, std::uint64_t needed) {
    if (!ilTexImage(static_cast<ILuint>(layout.width), static_cast<ILuint>(layout.height), 1, 3, IL_RGB,
                    IL_UNSIGNED_BYTE, nullptr) ||
        ilGetData() == nullptr)
        return Refused(LoadFailure(needed));
    const bool bottomRowFirst = ilGetInteger(IL_IMAGE_ORIGIN) != IL_ORIGIN_UPPER_LEFT;
    const std::span<std::uint8_t> rgb(ilGetData(), static_cast<std::size_t>(layout.Pixels() * 3));
    if (!DecodeBitmapPixels(layout, bytes.View(), rgb, bottomRowFirst))
        return Refused("bytes that are not the bitmap's that was checked");
    return {};
}

// A bitmap read by DevIL's own reader from the bytes in memory, as it reads a file.
ImageLoad LoadWithDevILsReader(const BitmapBytes& bytes, std::uint64_t needed) {
    switch (ReadBitmapFromMemory(bytes.block.get(), bytes.size)) {
        case MemoryRead::Done: return {};
        case MemoryRead::NoStream: return Refused(NeedsMoreMemory(needed));
        case MemoryRead::Refused: break;
    }
    return Refused(LoadFailure(needed));
}

// A bitmap's JPEG or PNG stream, read by DevIL from memory (ilLoadL) into its current picture.
ImageLoad LoadEmbeddedStream(const BitmapBytes& bytes, const BitmapLayout& layout, std::uint64_t needed) {
    const ILenum type = layout.compression == BitmapCompression::Jpeg ? IL_JPG : IL_PNG;
    if (!ilLoadL(type, bytes.block.get() + layout.dataOffset, static_cast<ILuint>(layout.streamLength)))
        return Refused(LoadFailure(needed));
    const auto width = static_cast<std::uint64_t>(ilGetInteger(IL_IMAGE_WIDTH));
    const auto height = static_cast<std::uint64_t>(ilGetInteger(IL_IMAGE_HEIGHT));
    if (width != layout.width || height != layout.height)
        return Refused("a stream that the image library read as " + std::to_string(width) + " x " +
                       std::to_string(height) + " pixels");
    return {};
}

// Which bytes of eight three-byte pixels, read as three little-endian words, stay where they
// are (each pixel's middle byte), take the byte two places on (its first byte) or the byte two
// places back (its last byte).
struct SwapMasks {
    std::array<std::uint64_t, 3> stay{}, fromAhead{}, fromBehind{};
};

constexpr SwapMasks MakeSwapMasks() {
    SwapMasks masks;
    for (std::size_t at = 0; at < 24; ++at) {
        const std::uint64_t byte = std::uint64_t{0xFF} << (8 * (at % 8));
        std::array<std::uint64_t, 3>& mask = at % 3 == 0   ? masks.fromAhead
                                             : at % 3 == 1 ? masks.stay
                                                           : masks.fromBehind;
        mask[at / 8] |= byte;
    }
    return masks;
}

// The pixels of a row with their first and last bytes swapped (blue first to red first), from
// one row into another or into itself: eight pixels at a time as three words, each shifted two
// bytes on and two bytes back as a whole, which takes a third less time than a byte at a time
// (a photo's rows are swapped as its save begins, in about 20 ms).
void SwapRedAndBlue(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels) {
    std::size_t done = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr SwapMasks MASKS = MakeSwapMasks();
        for (; done + 8 <= pixels; done += 8) {
            std::uint64_t word0, word1, word2;
            std::memcpy(&word0, from + done * 3, 8);
            std::memcpy(&word1, from + done * 3 + 8, 8);
            std::memcpy(&word2, from + done * 3 + 16, 8);
            const std::uint64_t swapped0 = (word0 & MASKS.stay[0]) |
                                           ((word0 >> 16 | word1 << 48) & MASKS.fromAhead[0]) |
                                           ((word0 << 16) & MASKS.fromBehind[0]);
            const std::uint64_t swapped1 = (word1 & MASKS.stay[1]) |
                                           ((word1 >> 16 | word2 << 48) & MASKS.fromAhead[1]) |
                                           ((word1 << 16 | word0 >> 48) & MASKS.fromBehind[1]);
            const std::uint64_t swapped2 = (word2 & MASKS.stay[2]) | ((word2 >> 16) & MASKS.fromAhead[2]) |
                                           ((word2 << 16 | word1 >> 48) & MASKS.fromBehind[2]);
            std::memcpy(to + done * 3, &swapped0, 8);
            std::memcpy(to + done * 3 + 8, &swapped1, 8);
            std::memcpy(to + done * 3 + 16, &swapped2, 8);
        }
    }
    for (std::size_t at = done * 3; at < pixels * 3; at += 3) {
        const std::uint8_t first = from[at];
        to[at + 1] = from[at + 1];
        to[at] = from[at + 2];
        to[at + 2] = first;
    }
}

// DevIL's JPEG writer takes RGB rows from the top. A picture that it holds otherwise (the
// blue-first rows of its own bitmap reader, rows from the bottom) it first converts and flips,
// each into a copy of the whole picture: for a photo of 6000 x 4000, 144 MB of memory more for
// every save. Here the rows are put in that order in place, and DevIL is told that they are;
// its writer then gets the very rows that its copies would have given it. The new format and
// origin are registered, so a pixmap made of the picture afterwards still shows it as it was.
void PutRowsInJpegWriterOrder() {
    if (ilGetData() == nullptr || ilGetInteger(IL_IMAGE_TYPE) != IL_UNSIGNED_BYTE || ilGetInteger(IL_IMAGE_DEPTH) != 1)
        return;
    const ILint format = ilGetInteger(IL_IMAGE_FORMAT);
    if ((format != IL_BGR && format != IL_RGB) || ilGetInteger(IL_IMAGE_BYTES_PER_PIXEL) != 3) return;
    const bool blueFirst = format == IL_BGR;
    const bool bottomRowFirst = ilGetInteger(IL_IMAGE_ORIGIN) == IL_ORIGIN_LOWER_LEFT;
    if (!blueFirst && !bottomRowFirst) return;
    const auto width = static_cast<std::size_t>(ilGetInteger(IL_IMAGE_WIDTH));
    const auto height = static_cast<std::size_t>(ilGetInteger(IL_IMAGE_HEIGHT));
    if (width == 0 || height == 0) return;
    const std::size_t rowBytes = width * 3;
    std::uint8_t* pixels = ilGetData();
    // Writes a row's pixels red first into another row, or into itself.
    const auto moveRow = [&](const std::uint8_t* from, std::uint8_t* to) {
        if (blueFirst)
            SwapRedAndBlue(from, to, width);
        else
            std::copy_n(from, rowBytes, to);
    };
    const auto row = [&](std::size_t index) { return pixels + index * rowBytes; };
    if (!bottomRowFirst) {
        for (std::size_t index = 0; index < height; ++index) moveRow(row(index), row(index));
    } else {
        std::vector<std::uint8_t> held(rowBytes);
        for (std::size_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
            std::copy_n(row(top), rowBytes, held.data());
            moveRow(row(bottom), row(top));
            moveRow(held.data(), row(bottom));
        }
        if (height % 2 == 1) moveRow(row(height / 2), row(height / 2));
    }
    ilRegisterFormat(IL_RGB);
    ilRegisterOrigin(IL_ORIGIN_UPPER_LEFT);
}

// DevIL's blocks come from the picture memory, so that the pixels and the copies of one picture
// reuse those of the one before; set before DevIL's first block, as every block it gives back
// must be one of the same allocator's.
void* ILAPIENTRY TakeForImageLibrary(const ILsizei bytes) { return TakePictureMemory(static_cast<std::size_t>(bytes)); }
void ILAPIENTRY GiveBackFromImageLibrary(const void* block) { GivePictureMemoryBack(block); }

// Whether there is memory enough to convert a picture of the layout, beside its file's bytes
// that are already held.
Outcome MemoryForPicture(const BitmapLayout& layout, std::uint64_t held) {
    const std::uint64_t needed = PictureMemoryBytes(layout.Pixels(), &layout);
    const std::uint64_t more = needed > held ? needed - held : 0;
    if (more > MemoryLeftFor(more)) {
        // The blocks kept from earlier pictures count as used, but are this picture's to have.
        ReleaseKeptPictureMemory();
        if (more > AvailableMemoryBytes()) return Outcome::Failed(NeedsMoreMemory(needed));
    }
    return {};
}

// LoadCurrentImage once the memory is known to be there. DevIL reads the 24- and 32-bit bitmaps
// that it reads right. A palette's indices, plain or RLE, are decoded here even where DevIL
// would read them right: the decoder walks the bytes that the check walked once more and
// writes the RGB rows that DevIL's JPEG writer takes, where DevIL reads the indices and its
// writer then converts them into a copy of the picture in RGB and flips that into another. For
// 8000 x 6000 pixels of 256 colours the conversion takes 0.80 s instead of 1.17 s with RLE8
// (0.41 s instead of 0.50 s uncompressed, 0.42 s instead of 0.72 s at 4 bits, 0.32 s instead of
// 0.51 s at 1 bit), and 250 MB instead of 550 MB, for the same JPEG file.
ImageLoad LoadWithinMemory(const BitmapBytes& bytes, const BitmapLayout& layout) {
    const std::uint64_t needed = PictureMemoryBytes(layout.Pixels(), &layout);
    TakeErrorText();
    if (layout.compression == BitmapCompression::Jpeg || layout.compression == BitmapCompression::Png)
        return LoadEmbeddedStream(bytes, layout, needed);
    if (layout.LoadedByDevIL()) return LoadWithDevILsReader(bytes, needed);
    return DecodeIntoCurrentImage(bytes, layout, needed);
}

}  // namespace

void InitImageLibrary() {
    ilSetMemory(TakeForImageLibrary, GiveBackFromImageLibrary);
    ilInit();
    iluInit();
    InitBitmapToolkit();
}

void ShutDownImageLibrary() {
    ilShutDown();
    ForgetHeldPictures();
    ReleaseKeptPictureMemory();
}

std::uint64_t PictureMemoryBytes(std::uint64_t pixels, const BitmapLayout* layout) {
    constexpr std::uint64_t LIBRARY_BUFFERS = 8 * MEGABYTE;
    constexpr std::uint64_t RGB = 3;
    if (layout == nullptr) return (4 + RGB + 1) * pixels + LIBRARY_BUFFERS;
    const bool stream = layout->compression == BitmapCompression::Jpeg || layout->compression == BitmapCompression::Png;
    const bool gathered = layout->LoadedByDevIL() && (layout->bitCount == 32 || layout->RowBytes() % 4 != 0);
    const std::uint64_t held = stream ? layout->streamPixelBytes : RGB + (gathered ? 1 : 0);
    const std::uint64_t loading = layout->BytesToLoad() + held * pixels;
    const std::uint64_t saving = (held + (stream ? RGB : 0)) * pixels;
    return std::max(loading, saving) + LIBRARY_BUFFERS;
}

ImageLoad LoadCurrentImage(const BitmapBytes& bytes, const BitmapLayout& layout) {
    if (!AreTheCheckedBytes(bytes, layout)) return Refused("bytes that are not the bitmap's that was checked");
    if (Outcome memory = MemoryForPicture(layout, bytes.size); !memory.Done()) return {memory};
    return LoadIntoUnheldPicture([&] { return LoadWithinMemory(bytes, layout); });
}

ImageLoad LoadImageAsBitmap(const BitmapBytes& bytes, const BitmapLayout& layout, const DeviceContext& context) {
    // Without a display there is nothing to make the bitmap on, and DevIL's X11 part would crash.
    if (context.display == nullptr) return Refused("no display to make its bitmap on");
    ImageLoad load = LoadCurrentImage(bytes, layout);
    if (load.outcome.Done()) load.bitmap = BitmapOfCurrentImage(context);
    return load;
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

Outcome SaveCurrentImageAsJpeg(const std::string& fileName) {
    ReplacingFile copy;
    if (const int error = BeginReplacing(copy, fileName)) return Outcome::Failed(SystemReason(error));
    TakeErrorText();
    PutRowsInJpegWriterOrder();
    // What ilSaveF returns is not looked at: DevIL 1.7.8 passes the JPEG's size through a byte
    // on the way, so a JPEG of 768 bytes (0x300) comes back as a failure. A save that DevIL let
    // through without an error, whose every write reached the file and which ends as a JPEG
    // ends, is whole.
    if (const int error = WriteJpegInto(copy)) {
        AbandonReplacing(copy);
        return Outcome::Failed(SystemReason(error));
    }
    const std::string devilReason = TakeErrorText();
    if (copy.writeError != 0) {
        const int error = copy.writeError;
        AbandonReplacing(copy);
        return Outcome::Failed(SystemReason(error));
    }
    if (!devilReason.empty() || !EndsLikeJpeg(copy)) {
        AbandonReplacing(copy);
        return Outcome::Failed(devilReason.empty() ? "the image library ended the JPEG file early" : devilReason);
    }
    if (const int error = FinishReplacing(copy)) return Outcome::Failed(SystemReason(error));
    return {};
}
