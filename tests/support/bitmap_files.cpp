/*
 * Makes test pictures and writes them as BMP files byte by byte, in many header sizes, pixel
 * layouts and palette forms. Pictures with a palette first become indices through IndexColors,
 * which are then packed or run-length encoded; deeper ones are packed straight from their colours.
 * AssembleBitmap joins header, palette, masks and pixels, and WriteBitmapFile afterwards patches
 * or cuts that result for the other header sizes, while the 12-byte OS/2 header has its own
 * assembler. ExpectedPicture repeats the rounding of the masked writer to tell which colours such
 * a file really holds.
 */
#include "tests/support/bitmap_files.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <map>
#include <stdexcept>

namespace {

std::uint8_t Clamp(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// A small, fixed hash of a position: the same picture on every machine and every run.
unsigned Hash(unsigned x, unsigned y, unsigned seed) {
    // Unsigned arithmetic wraps, so the products are well defined. The constant added to y keeps
    // position 0, 0 with seed 0 from hashing to 0.
    unsigned h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 12);
}

void PutByte(std::string& bytes, std::uint32_t value) { bytes.push_back(static_cast<char>(value & 0xFF)); }

// Low byte first, as BMP stores its numbers: 0x1234 becomes 34 12. Bits above the sixteenth are
// dropped.
void AppendU16(std::string& bytes, std::uint32_t value) {
    PutByte(bytes, value);
    PutByte(bytes, value >> 8);
}

void AppendU32(std::string& bytes, std::uint32_t value) {
    AppendU16(bytes, value & 0xFFFF);
    AppendU16(bytes, value >> 16);
}

void AppendBgr(std::string& bytes, const Rgb& color) {
    PutByte(bytes, color.blue);
    PutByte(bytes, color.green);
    PutByte(bytes, color.red);
}

// The picture's colours as palette indices, in order of first appearance.
struct IndexedPicture {
    std::vector<Rgb> palette;
    std::vector<std::uint8_t> indices;  // row by row, from the top
};

// Walks the pixels from the top left and gives each new colour the next free index. The first
// pixel's colour is thus index 0, which EncodeRleWithSkips and MakePictureFor build on. Throws
// when a colour turns up that the given bits can't number.
IndexedPicture IndexColors(const Picture& picture, int bits) {
    IndexedPicture indexed;
    std::map<std::uint32_t, std::uint8_t> known;
    for (const Rgb& pixel : picture.pixels) {
        const std::uint32_t key = pixel.red | pixel.green << 8 | pixel.blue << 16;
        auto found = known.find(key);
        if (found == known.end()) {
            // Tested before the insertion: at 8 bits the 257th colour throws, so the cast to a
            // byte below never sees more than 255.
            if (indexed.palette.size() == (std::size_t{1} << bits))
                throw std::invalid_argument("the picture has more colours than " + std::to_string(bits) +
                                            " bits can index");
            found = known.emplace(key, static_cast<std::uint8_t>(indexed.palette.size())).first;
            indexed.palette.push_back(pixel);
        }
        indexed.indices.push_back(found->second);
    }
    return indexed;
}

// The picture's row that the file stores as its row-th row.
int SourceRow(const Picture& picture, int row, bool topDown) { return topDown ? row : picture.height - 1 - row; }

// Rows are filled to a multiple of 4 bytes, counted from the row's own start: five 24-bit pixels
// take 15 bytes and get one zero byte. Must run after each row, before the next one begins.
void PadRow(std::string& data, std::size_t rowStart) {
    while ((data.size() - rowStart) % 4 != 0) data.push_back('\0');
}

// The leftmost pixel goes into the highest bits of a byte. The test for a full byte relies on a
// depth that divides 8. Three 4-bit pixels 1, 2, 3 become 12 30 and two bytes of padding.
std::string PackIndices(const Picture& picture, const IndexedPicture& indexed, int bits, bool topDown) {
    std::string data;
    for (int row = 0; row < picture.height; ++row) {
        const std::size_t rowStart = data.size();
        // Files store the bottom row first unless topDown is set: with height 3, file row 0 is
        // picture row 2.
        const std::uint8_t* line =
            &indexed.indices[static_cast<std::size_t>(SourceRow(picture, row, topDown) * picture.width)];
        unsigned byte = 0, used = 0;
        for (int x = 0; x < picture.width; ++x) {
            byte = byte << bits | line[x];
            used += static_cast<unsigned>(bits);
            if (used == 8) {
                PutByte(data, byte);
                byte = 0;
                used = 0;
            }
        }
        if (used != 0) PutByte(data, byte << (8 - used));
        PadRow(data, rowStart);
    }
    return data;
}

// How many pixels from start on repeat line[start], up to limit.
int RunLength(const std::uint8_t* line, int start, int width, int limit) {
    int length = 1;
    while (start + length < width && length < limit && line[start + length] == line[start]) ++length;
    return length;
}

// How many pixels from start on differ from their right neighbour, up to limit.
int LiteralLength(const std::uint8_t* line, int start, int width, int limit) {
    // The last pixel before width has no neighbour and counts as differing. The first of two equal
    // pixels does not count, which leaves the pair whole for a run: 1 2 3 3 gives 2.
    int length = 0;
    while (start + length < width && length < limit &&
           (start + length + 1 == width || line[start + length] != line[start + length + 1]))
        ++length;
    return length;
}

// RLE8 and RLE4 as Windows writes them: runs of one index (two alternating indices for RLE4, here
// always the same one twice), literal runs of 3 or more differing pixels padded to a 16-bit
// boundary, an end of line after each row and an end of bitmap after the last.
// The pixels line[start, end) as RLE runs and literal runs: a literal run where 3 or more
// pixels differ in a row, else a run of one colour.
void EncodeRleSegment(const std::uint8_t* line, int start, int end, int bits, std::string& data) {
    // Each pass writes one run and moves x on by at least one pixel. A count fills one byte, hence
    // the limit of 255: 300 equal pixels become runs of 255 and 45.
    for (int x = start; x < end;) {
        const int literal = LiteralLength(line, x, end, 255);
        // After a zero byte the values 0, 1 and 2 mean end of line, end of bitmap and delta, so a
        // literal run can't be shorter than 3. Shorter stretches go out as runs of one pixel.
        if (literal >= 3) {
            PutByte(data, 0);
            PutByte(data, static_cast<std::uint32_t>(literal));
            // Gathered apart from data, so that the padding below depends on the length of this
            // run alone. At 4 bits the pixels 1 2 3 4 5 become 00 05, then 12 34 50 and a zero
            // byte.
            std::string run;
            for (int i = 0; i < literal; i += (bits == 8 ? 1 : 2)) {
                if (bits == 8)
                    PutByte(run, line[x + i]);
                else
                    PutByte(run,
                            static_cast<std::uint32_t>(line[x + i] << 4 | (i + 1 < literal ? line[x + i + 1] : 0)));
            }
            if (run.size() % 2 == 1) run.push_back('\0');
            data += run;
            x += literal;
            continue;
        }
        const int run = RunLength(line, x, end, 255);
        PutByte(data, static_cast<std::uint32_t>(run));
        // A 4-bit run alternates between the two halves of its byte; with the same index in both,
        // six pixels of index 3 are 06 33.
        PutByte(data, bits == 8 ? line[x] : static_cast<std::uint32_t>(line[x] << 4 | line[x]));
        x += run;
    }
}

std::string EncodeRle(const Picture& picture, const IndexedPicture& indexed, int bits, bool topDown,
                      RleLineEnd lineEnd = RleLineEnd::Exact) {
    std::string data;
    const int perStride = 32 / bits;  // pixels in 4 bytes
    for (int row = 0; row < picture.height; ++row) {
        const std::uint8_t* line =
            &indexed.indices[static_cast<std::size_t>(SourceRow(picture, row, topDown) * picture.width)];
        // The last pixel is held back and written as a run of two, so a row of width 10 carries 11
        // pixels, the last of them beyond the row.
        if (lineEnd == RleLineEnd::OnePixelTooMany) {
            EncodeRleSegment(line, 0, picture.width - 1, bits, data);
            const std::uint32_t last = line[picture.width - 1];
            PutByte(data, 2);
            PutByte(data, bits == 8 ? last : last << 4 | last);
        } else {
            EncodeRleSegment(line, 0, picture.width, bits, data);
        }
        // Pixels missing to a full 4-byte stride. At 8 bits a width of 21 gives 3, written as
        // three pixels of index 0; the outer remainder turns a full 4 into 0 when the width
        // already fits.
        const int padding = (perStride - picture.width % perStride) % perStride;
        if (lineEnd == RleLineEnd::PaddedToStride && padding > 0)
            PutByte(data, static_cast<std::uint32_t>(padding)), PutByte(data, 0);
        PutByte(data, 0);
        PutByte(data, row + 1 == picture.height ? 1 : 0);  // end of line, or of the bitmap
    }
    return data;
}

// Drops the low bits instead of rounding as Quantize does: blue 7 gives level 0 here and 1 there.
// Pure red is 0xF800 with masks565 and 0x7C00 without.
std::uint32_t Pack16(const Rgb& pixel, bool masks565) {
    if (masks565) return static_cast<std::uint32_t>((pixel.red >> 3) << 11 | (pixel.green >> 2) << 5 | pixel.blue >> 3);
    return static_cast<std::uint32_t>((pixel.red >> 3) << 10 | (pixel.green >> 3) << 5 | pixel.blue >> 3);
}

std::string PackColors(const Picture& picture, BitmapKind kind, bool topDown) {
    std::string data;
    for (int row = 0; row < picture.height; ++row) {
        const std::size_t rowStart = data.size();
        const int y = SourceRow(picture, row, topDown);
        for (int x = 0; x < picture.width; ++x) {
            const Rgb pixel = picture.At(x, y);
            switch (kind) {
                case BitmapKind::Rgb16: AppendU16(data, Pack16(pixel, false)); break;
                case BitmapKind::Rgb16Masks565: AppendU16(data, Pack16(pixel, true)); break;
                case BitmapKind::Rgb32Masks:  // red in the low byte: masks 0xFF, 0xFF00, 0xFF0000
                    AppendU32(data, static_cast<std::uint32_t>(pixel.red | pixel.green << 8 | pixel.blue << 16));
                    break;
                default:
                    AppendBgr(data, pixel);
                    if (kind == BitmapKind::Rgb32) PutByte(data, 0);
            }
        }
        PadRow(data, rowStart);
    }
    return data;
}

std::string Masks(std::initializer_list<std::uint32_t> masks) {
    std::string bytes;
    for (std::uint32_t mask : masks) AppendU32(bytes, mask);
    return bytes;
}

// An OS/2 1.x bitmap file: the 14-byte file header, the 12-byte header, the palette of 3-byte
// entries and the pixels.
std::string AssembleOs2Version1(const Picture& picture, int bits, const std::vector<Rgb>& palette,
                                const std::string& pixels) {
    // 26 is the 14-byte file header plus the 12-byte one. A full 1-bit palette adds 2 entries of 3
    // bytes, so its pixels start at 32.
    const std::uint32_t dataOffset = 26 + 3 * static_cast<std::uint32_t>(palette.size());
    std::string bytes = "BM";
    AppendU32(bytes, dataOffset + static_cast<std::uint32_t>(pixels.size()));
    AppendU32(bytes, 0);
    AppendU32(bytes, dataOffset);
    AppendU32(bytes, 12);
    AppendU16(bytes, static_cast<std::uint32_t>(picture.width));
    AppendU16(bytes, static_cast<std::uint32_t>(picture.height));
    AppendU16(bytes, 1);
    AppendU16(bytes, static_cast<std::uint32_t>(bits));
    for (const Rgb& color : palette) AppendBgr(bytes, color);
    return bytes + pixels;
}

// Stores the rows from the bottom up in every case, so WriteBitmap's topDown has no effect on the
// OS/2 kinds.
std::string WriteOs2Bitmap(const Picture& picture, int bits) {
    std::string pixels;
    std::vector<Rgb> palette;
    if (bits == 24) {
        pixels = PackColors(picture, BitmapKind::Rgb24, false);
    } else {
        const IndexedPicture indexed = IndexColors(picture, bits);
        pixels = PackIndices(picture, indexed, bits, false);
        palette = indexed.palette;
        palette.resize(std::size_t{1} << bits);  // OS/2 1.x palettes are always full
    }
    return AssembleOs2Version1(picture, bits, palette, pixels);
}

bool AllZero(const std::uint8_t* from, std::size_t count) {
    return std::all_of(from, from + count, [](std::uint8_t index) { return index == 0; });
}

// RLE that leaves the pixels of colour 0 to be skipped wherever it can.
std::string EncodeRleWithSkips(const Picture& picture, const IndexedPicture& indexed, int bits) {
    std::string data;
    const auto width = static_cast<std::size_t>(picture.width);
    for (int row = 0; row < picture.height; ++row) {
        const std::uint8_t* line = &indexed.indices[static_cast<std::size_t>(SourceRow(picture, row, false)) * width];
        // Looks ahead through this and the following file rows. When all of them are colour 0 the
        // loop stops, and the end of bitmap leaves them unwritten.
        bool restIsZero = true;
        for (int later = row; later < picture.height && restIsZero; ++later)
            restIsZero = AllZero(&indexed.indices[static_cast<std::size_t>(SourceRow(picture, later, false)) * width],
                                 width);
        if (restIsZero) break;
        // The delta moves 0 to the right and 1 down. The position is at the start of a row here,
        // because the rows before either ended with an end of line or were skipped in this same
        // way.
        if (AllZero(line, width) && row + 1 < picture.height) {
            PutByte(data, 0), PutByte(data, 2), PutByte(data, 0), PutByte(data, 1);  // a delta one line down
            continue;
        }
        int x = 0;
        // At 8 bits the row 5 0 7 0 0 3 becomes a literal run (00 03 05 00 07 00), a delta over
        // two pixels (00 02 02 00), a run of one (01 03) and the end of line (00 00).
        while (x < picture.width) {
            int zeros = 0;
            while (x + zeros < picture.width && line[x + zeros] == 0) ++zeros;
            if (x + zeros == picture.width && zeros > 0) break;  // the end of line skips them
            if (zeros >= 2) {
                const int skipped = std::min(zeros, 255);
                PutByte(data, 0), PutByte(data, 2), PutByte(data, static_cast<std::uint32_t>(skipped)),
                    PutByte(data, 0);
                x += skipped;
                continue;
            }
            // A lone 0 is written as an ordinary pixel. The segment then grows until it meets a 0
            // that is followed by another 0 or by the end of the row, which the next pass can
            // skip.
            int end = x + std::max(zeros, 1);
            while (end < picture.width && !(line[end] == 0 && (end + 1 == picture.width || line[end + 1] == 0))) ++end;
            EncodeRleSegment(line, x, end, bits, data);
            x = end;
        }
        PutByte(data, 0), PutByte(data, 0);  // end of line
    }
    PutByte(data, 0), PutByte(data, 1);  // end of bitmap
    return data;
}

// The highest level a channel can hold: 0x07E0 gives 63. Expects the mask's bits to adjoin. A mask
// of 0 is dealt with first, as shifting a 32-bit value by 32 is undefined.
std::uint64_t MaskMaximum(std::uint32_t mask) { return mask == 0 ? 0 : mask >> std::countr_zero(mask); }

// The nearest of the mask's levels to an 8-bit value, and back.
std::uint64_t Quantize(std::uint32_t value, std::uint32_t mask) {
    // Rounds value * maximum / 255 to the nearest whole number in integers. For 128 and a 5-bit
    // mask this is (128 * 31 * 2 + 255) / 510 = 16. The 64-bit maximum keeps the product from
    // overflowing with wide masks.
    const std::uint64_t maximum = MaskMaximum(mask);
    return (value * maximum * 2 + 255) / 510;
}

// The reverse of Quantize, rounded the same way: level 16 of 31 gives (16 * 510 + 31) / 62 = 132,
// so 128 comes back as 132. A channel without a mask reads as 0, which also avoids dividing by
// zero.
std::uint8_t Expand(std::uint64_t level, std::uint32_t mask) {
    const std::uint64_t maximum = MaskMaximum(mask);
    if (maximum == 0) return 0;
    return static_cast<std::uint8_t>((level * 255 * 2 + maximum) / (2 * maximum));
}

// Moves a level to the mask's position. The final & cuts off bits that don't fit, which PackMasked
// needs when it passes a whole hash as alpha.
std::uint32_t Place(std::uint64_t level, std::uint32_t mask) {
    return mask == 0 ? 0 : static_cast<std::uint32_t>(level << std::countr_zero(mask)) & mask;
}

struct Masks4 {
    std::uint32_t red, green, blue, alpha;
};

// A format without masks of its own gets the layout that Windows assumes: 5-5-5 at 16 bits, else 8
// bits a channel with red highest. MakePictureFor also asks for 24-bit formats, which get the
// latter.
Masks4 MasksOf(const BitmapFormat& format) {
    if (format.storage == PixelStorage::BitFields || format.storage == PixelStorage::AlphaBitFields)
        return {format.red, format.green, format.blue, format.alpha};
    if (format.bits == 16) return {0x7C00, 0x03E0, 0x001F, 0};
    return {0xFF0000, 0xFF00, 0xFF, 0};
}

std::string PackMasked(const Picture& picture, const BitmapFormat& format) {
    const Masks4 masks = MasksOf(format);
    std::string data;
    for (int row = 0; row < picture.height; ++row) {
        const std::size_t rowStart = data.size();
        const int y = SourceRow(picture, row, format.topDown);
        for (int x = 0; x < picture.width; ++x) {
            const Rgb pixel = picture.At(x, y);
            // Alpha varies, and must not show in the picture.
            const std::uint32_t alpha = Place(Hash(static_cast<unsigned>(x), static_cast<unsigned>(y), 5), masks.alpha);
            const std::uint32_t value = Place(Quantize(pixel.red, masks.red), masks.red) |
                                        Place(Quantize(pixel.green, masks.green), masks.green) |
                                        Place(Quantize(pixel.blue, masks.blue), masks.blue) | alpha;
            if (format.bits == 16)
                AppendU16(data, value);
            else
                AppendU32(data, value);
        }
        PadRow(data, rowStart);
    }
    return data;
}

// Reads the 4 bytes at offset 10 from the highest down. The cast to an unsigned byte stops a
// negative char from filling the upper bits.
std::uint32_t ReadDataOffset(const std::string& bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(10 + i)]);
    return value;
}

bool IsOs2Version2(std::uint32_t headerSize) {
    return headerSize >= 16 && headerSize <= 64 && headerSize != 40 && headerSize != 52 && headerSize != 56;
}

// The palette that the format writes for the picture: its colours, then unused ones up to the
// number asked for or that the header implies.
std::vector<Rgb> FormatPalette(const BitmapFormat& format, const IndexedPicture& indexed) {
    // FormatPixels must have filled indexed by now. With 120 colours, 300 entries asked for and 8
    // bits, the result has 300 entries, more than the indices can reach.
    std::vector<Rgb> palette = indexed.palette;
    std::size_t entries = std::max<std::size_t>(palette.size(), static_cast<std::size_t>(format.paletteEntries));
    const std::size_t full = std::size_t{1} << format.bits;
    if (format.shortPalette) return palette;
    // A stated count of 0 stands for a full palette, and headers under 36 bytes end before the
    // count, so in these cases the file must hold all 2^bits entries.
    if (format.colorCountZero || format.headerSize == 12 ||
        (IsOs2Version2(format.headerSize) && format.headerSize < 36))
        entries = std::max(entries, full);
    for (std::size_t i = palette.size(); i < entries; ++i)
        palette.push_back(Rgb{255, static_cast<std::uint8_t>(i * 7), 255});  // a magenta no pixel has
    return palette;
}

// Fills indexed only at 8 bits or fewer. Callers take the palette from it, so they have to call
// this before they build the palette.
std::string FormatPixels(const Picture& picture, const BitmapFormat& format, IndexedPicture& indexed) {
    if (format.bits > 8) {
        if (format.bits == 24) {
            std::string data;
            for (int row = 0; row < picture.height; ++row) {
                const std::size_t rowStart = data.size();
                for (int x = 0; x < picture.width; ++x)
                    AppendBgr(data, picture.At(x, SourceRow(picture, row, format.topDown)));
                PadRow(data, rowStart);
            }
            return data;
        }
        return PackMasked(picture, format);
    }
    indexed = IndexColors(picture, format.bits);
    if (format.storage != PixelStorage::Rle) return PackIndices(picture, indexed, format.bits, format.topDown);
    if (format.rleSkips) return EncodeRleWithSkips(picture, indexed, format.bits);
    return EncodeRle(picture, indexed, format.bits, format.topDown, format.rleLineEnd);
}

std::uint32_t CompressionCode(const BitmapFormat& format) {
    switch (format.storage) {
        case PixelStorage::Plain: return 0;
        case PixelStorage::Rle: return format.bits == 8 ? 1 : 2;
        case PixelStorage::BitFields: return 3;
        case PixelStorage::AlphaBitFields: return 6;
    }
    return 0;
}

// The 12-byte header has no colour count, so a reader can tell a short palette only from the data
// offset. With 100 entries that is 26 + 300 = 326.
std::string WriteOs2Version1(const Picture& picture, const BitmapFormat& format) {
    IndexedPicture indexed;
    const std::string pixels = FormatPixels(picture, format, indexed);
    std::vector<Rgb> palette;
    if (format.bits <= 8) {
        palette = indexed.palette;
        palette.resize(format.paletteEntries > 0
                           ? std::max<std::size_t>(palette.size(), static_cast<std::size_t>(format.paletteEntries))
                           : std::size_t{1} << format.bits);
    }
    return AssembleOs2Version1(picture, format.bits, palette, pixels);
}

}  // namespace

// Width and height must be at least 1, since the disc's centre is taken modulo both.
Picture MakeTestPicture(int width, int height, unsigned seed) {
    Picture picture{width, height, {}};
    picture.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // The gradients climb by at most 12 a pixel and the disc fades in over 4 pixels (and is left
    // out of small pictures): JPEG halves the colour resolution, so steep colour changes between
    // neighbours would cost more than the picture's own detail.
    const double stepX = std::min(12.0, 190.0 / std::max(1, width - 1));
    // A side of 64 climbs by 190 / 63, about 3 a pixel, and ends at 30 + 190 = 220; a side of 10
    // is held to 12 a pixel and ends at 138. The inner maximum avoids dividing by zero for a side
    // of 1.
    const double stepY = std::min(12.0, 190.0 / std::max(1, height - 1));
    const bool withDisc = std::min(width, height) >= 16;
    const double centreX = Hash(1, 2, seed) % static_cast<unsigned>(width);
    const double centreY = Hash(3, 4, seed) % static_cast<unsigned>(height);
    // In a 64 by 64 picture the radius is 16: disc is 1 up to 12 pixels from the centre, falls to
    // 0 at 16, and in between blends the gradient with the disc's colour.
    const double radius = std::min(width, height) / 4.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double disc = withDisc ? std::clamp((radius - std::hypot(x - centreX, y - centreY)) / 4.0, 0.0, 1.0)
                                         : 0.0;
            const int grain = static_cast<int>(Hash(static_cast<unsigned>(x), static_cast<unsigned>(y), seed) % 7) - 3;
            const double red = 30 + x * stepX, green = 30 + y * stepY;
            picture.pixels.push_back(Rgb{Clamp(static_cast<int>(red + disc * (230 - red)) + grain),
                                         Clamp(static_cast<int>(green + disc * (200 - green)) + grain),
                                         Clamp(static_cast<int>(128 - disc * 80) + grain)});
        }
    }
    return picture;
}

std::vector<Rgb> MakePalette(int count) {
    // Greys of different brightness, all with the same warm tint: neighbours that differ at every
    // pixel then differ in brightness, which JPEG keeps at full resolution, and the tint still
    // tells red from blue.
    std::vector<Rgb> palette;
    for (int i = 0; i < count; ++i) {
        const int level = 40 + i * 175 / std::max(1, count - 1);
        // With 256 colours, entries 0 and 1 both have level 40; adding i & 1 to green keeps them
        // apart as 70, 40, 10 and 70, 41, 10. Two steps raise the level by at least 1 at that
        // count, so no other entries clash.
        palette.push_back(Rgb{Clamp(level + 30), Clamp(level + (i & 1)), Clamp(level - 30)});
    }
    return palette;
}

// The palette must not be empty, as indices are taken modulo its size. Pixel 0, 0 gets palette[0];
// a small picture may not use every colour.
Picture MakePalettePicture(int width, int height, const std::vector<Rgb>& palette) {
    Picture picture{width, height, {}};
    const auto colors = static_cast<unsigned>(palette.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned cellX = static_cast<unsigned>(x / 8), cellY = static_cast<unsigned>(y / 8);
            // One colour for each 8 by 8 square, apart from its last line. The square at column 2,
            // row 1 gives 6 + 7 + 2 = 15, which is index 6 with 9 colours.
            unsigned index = (cellX * 3 + cellY * 7 + cellX * cellY % 5) % colors;
            // The last line of each square changes colour at every pixel, so that the RLE kinds
            // also hold literal runs.
            if (y % 8 == 7) index = (index + static_cast<unsigned>(x)) % colors;
            picture.pixels.push_back(palette[index]);
        }
    }
    return picture;
}

// Counts through the enumerators, so they must stay consecutive with Palette1 first and V5Rgb24
// last; a kind placed outside that range would be left out.
std::vector<BitmapKind> AllBitmapKinds() {
    std::vector<BitmapKind> kinds;
    for (int kind = static_cast<int>(BitmapKind::Palette1); kind <= static_cast<int>(BitmapKind::V5Rgb24); ++kind)
        kinds.push_back(static_cast<BitmapKind>(kind));
    return kinds;
}

std::string BitmapKindName(BitmapKind kind) {
    switch (kind) {
        case BitmapKind::Palette1: return "palette1";
        case BitmapKind::Palette4: return "palette4";
        case BitmapKind::Palette8: return "palette8";
        case BitmapKind::Rle4: return "rle4";
        case BitmapKind::Rle8: return "rle8";
        case BitmapKind::Rgb16: return "rgb16";
        case BitmapKind::Rgb16Masks565: return "rgb16-masks565";
        case BitmapKind::Rgb24: return "rgb24";
        case BitmapKind::Rgb32: return "rgb32";
        case BitmapKind::Rgb32Masks: return "rgb32-masks";
        case BitmapKind::Os2Palette1: return "os2-palette1";
        case BitmapKind::Os2Palette4: return "os2-palette4";
        case BitmapKind::Os2Palette8: return "os2-palette8";
        case BitmapKind::Os2Rgb24: return "os2-rgb24";
        case BitmapKind::V4Rgb24: return "v4-rgb24";
        case BitmapKind::V5Rgb24: return "v5-rgb24";
    }
    return "unknown";
}

// The default covers the four 24-bit kinds. A new kind with another depth needs a line here, or it
// would be written as 24-bit.
int BitmapKindBits(BitmapKind kind) {
    switch (kind) {
        case BitmapKind::Palette1:
        case BitmapKind::Os2Palette1: return 1;
        case BitmapKind::Palette4:
        case BitmapKind::Rle4:
        case BitmapKind::Os2Palette4: return 4;
        case BitmapKind::Palette8:
        case BitmapKind::Rle8:
        case BitmapKind::Os2Palette8: return 8;
        case BitmapKind::Rgb16:
        case BitmapKind::Rgb16Masks565: return 16;
        case BitmapKind::Rgb32:
        case BitmapKind::Rgb32Masks: return 32;
        default: return 24;
    }
}

bool IsPaletteKind(BitmapKind kind) { return BitmapKindBits(kind) <= 8; }

std::string WriteBitmap(const Picture& picture, BitmapKind kind, bool topDown) {
    const int bits = BitmapKindBits(kind);
    if (kind == BitmapKind::Os2Palette1 || kind == BitmapKind::Os2Palette4 || kind == BitmapKind::Os2Palette8 ||
        kind == BitmapKind::Os2Rgb24)
        return WriteOs2Bitmap(picture, bits);

    BitmapFields fields;
    fields.width = picture.width;
    // A negative height marks rows stored from the top down. The same topDown must reach the
    // packing functions, or the picture would stand on its head.
    fields.height = topDown ? -picture.height : picture.height;
    fields.bitCount = static_cast<std::uint16_t>(bits);
    if (IsPaletteKind(kind)) {
        const IndexedPicture indexed = IndexColors(picture, bits);
        fields.palette = indexed.palette;
        // Windows writes full palettes at 1 and 4 bits, and DevIL reads them full whatever the
        // header says; at 8 bits the palette holds only the colours the picture uses.
        if (bits < 8) fields.palette.resize(std::size_t{1} << bits);
        // Taken after the resize, so a 4-bit picture of 6 colours states 16 here and an 8-bit one
        // states 6.
        fields.colorsUsed = static_cast<std::uint32_t>(fields.palette.size());
        const bool rle = kind == BitmapKind::Rle4 || kind == BitmapKind::Rle8;
        fields.compression = rle ? (bits == 8 ? 1u : 2u) : 0u;
        fields.pixelData = rle ? EncodeRle(picture, indexed, bits, topDown)
                               : PackIndices(picture, indexed, bits, topDown);
        return AssembleBitmap(fields);
    }
    fields.pixelData = PackColors(picture, kind, topDown);
    if (kind == BitmapKind::Rgb16Masks565 || kind == BitmapKind::Rgb32Masks) {
        // Compression 3 says that masks describe the pixels. They go behind the header and must
        // fit the bit positions that PackColors used.
        fields.compression = 3;
        fields.masks = kind == BitmapKind::Rgb32Masks ? Masks({0xFF, 0xFF00, 0xFF0000})
                                                      : Masks({0xF800, 0x07E0, 0x001F});
    }
    if (kind == BitmapKind::V4Rgb24) fields.headerSize = 108;
    if (kind == BitmapKind::V5Rgb24) fields.headerSize = 124;
    std::string bytes = AssembleBitmap(fields);
    // The colour space lies 56 bytes into the header, which itself starts after the 14-byte file
    // header. It is patched into the finished bytes, since AssembleBitmap leaves everything beyond
    // the first 40 header bytes at 0.
    if (fields.headerSize > 40) PutU32(bytes, 14 + 56, 0x73524742);  // colour space "sRGB"
    return bytes;
}

std::string BitmapFormat::Name() const {
    std::string name = headerSize == 12            ? "os2v1"
                       : headerSize == 108         ? "v4"
                       : headerSize == 124         ? "v5"
                       : IsOs2Version2(headerSize) ? "os2v2-h" + std::to_string(headerSize)
                                                   : "h" + std::to_string(headerSize);
    name += "-" + std::to_string(bits) + "bit";
    if (storage == PixelStorage::Rle) name += rleSkips ? "-rle-skips" : "-rle";
    if (rleLineEnd == RleLineEnd::PaddedToStride) name += "-padded";
    if (rleLineEnd == RleLineEnd::OnePixelTooMany) name += "-one-too-many";
    if (shortPalette) name += "-short-palette";
    if (storage == PixelStorage::BitFields || storage == PixelStorage::AlphaBitFields) {
        name += storage == PixelStorage::AlphaBitFields ? "-alphamasks" : "-masks";
        // Gives the width of each mask, not its position: 5-6-5 without alpha becomes -5-6-5-0.
        for (std::uint32_t mask : {red, green, blue, alpha}) name += "-" + std::to_string(std::popcount(mask));
    }
    if (paletteEntries > 0) name += "-palette" + std::to_string(paletteEntries);
    if (colorCountZero) name += "-count0";
    if (topDown) name += "-top-down";
    if (profile == ColorProfile::Embedded) name += "-embedded-profile";
    if (profile == ColorProfile::Linked) name += "-linked-profile";
    return name;
}

// Builds a profile of 228 bytes: a 128-byte header, a 4-byte count of 3 tags, a table with 12
// bytes per tag and then 20 bytes of data per tag. What isn't set stays zero.
std::string IccProfileOfPrimaries(const Primaries& primaries) {
    std::string profile(132, '\0');
    // Profiles store numbers with the high byte first, unlike the bitmap around them.
    const auto putBig = [&profile](std::size_t at, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i) profile[at + i] = static_cast<char>(value >> (24 - 8 * i));
    };
    putBig(12, 0x6D6E7472);  // "mntr": a display profile
    putBig(16, 0x52474220);  // "RGB "
    putBig(20, 0x58595A20);  // "XYZ ", the connection space
    putBig(36, 0x61637370);  // "acsp"
    putBig(128, 3);
    const std::uint32_t signatures[3] = {0x7258595A, 0x6758595A, 0x6258595A};  // rXYZ, gXYZ, bXYZ
    profile.resize(132 + 3 * 12 + 3 * 20);
    for (std::size_t i = 0; i < 3; ++i) {
        // The data of the three tags lies at 168, 188 and 208, behind the whole table.
        const std::size_t data = 132 + 3 * 12 + 20 * i;
        putBig(132 + 12 * i, signatures[i]);
        putBig(132 + 12 * i + 4, static_cast<std::uint32_t>(data));
        putBig(132 + 12 * i + 8, 20);
        putBig(data, 0x58595A20);
        // The numbers start 8 bytes in, after the type and 4 zero bytes. They are fixed-point with
        // 16 bits of fraction, so 0.5 is stored as 32768; the 0.5 added before the cast rounds
        // values that aren't negative.
        for (std::size_t c = 0; c < 3; ++c)
            putBig(data + 8 + 4 * c,
                   static_cast<std::uint32_t>(static_cast<std::int32_t>(primaries[i][c] * 65536.0 + 0.5)));
    }
    putBig(0, static_cast<std::uint32_t>(profile.size()));
    return profile;
}

// Lets AssembleBitmap write a file with a header of at least 40 bytes and then adapts the bytes:
// shorter headers are cut, longer ones get their masks, colour space and profile fields patched
// in. The 12-byte header has narrower fields and goes its own way.
std::string WriteBitmapFile(const Picture& picture, const BitmapFormat& format) {
    if (format.headerSize == 12) return WriteOs2Version1(picture, format);
    IndexedPicture indexed;
    BitmapFields fields;
    fields.headerSize = format.headerSize;
    fields.width = picture.width;
    fields.height = format.topDown ? -picture.height : picture.height;
    fields.bitCount = static_cast<std::uint16_t>(format.bits);
    fields.compression = CompressionCode(format);
    fields.pixelData = FormatPixels(picture, format, indexed);
    if (format.bits <= 8) {
        fields.palette = FormatPalette(format, indexed);
        // With shortPalette the 0 claims a full palette, while the file holds only the colours in
        // use.
        fields.colorsUsed = format.colorCountZero || format.shortPalette
                                ? 0
                                : static_cast<std::uint32_t>(fields.palette.size());
    }
    const bool masked = format.storage == PixelStorage::BitFields || format.storage == PixelStorage::AlphaBitFields;
    // A 40-byte header has no mask fields, so the masks follow it as 12 bytes, or 16 with alpha.
    if (masked && format.headerSize == 40) {
        fields.masks = Masks({format.red, format.green, format.blue});
        if (format.storage == PixelStorage::AlphaBitFields) AppendU32(fields.masks, format.alpha);
    }
    std::string profile;
    if (format.profile == ColorProfile::Embedded) profile = IccProfileOfPrimaries(SRGB_PRIMARIES);
    if (format.profile == ColorProfile::Linked)
        profile = std::string("C:\\Windows\\System32\\spool\\drivers\\color\\sRGB.icm", 47) + '\0';
    // The profile rides behind the pixels, so AssembleBitmap counts it in both the file size and
    // the image size; the latter is set again at the end.
    fields.pixelData += profile;
    std::string bytes = AssembleBitmap(fields);
    const std::size_t info = 14;
    if (format.headerSize < 40) {
        // A 16-byte header loses 24 bytes here: without a palette the data offset falls from 54 to
        // 30. The file size has to be written after the cut, as it is taken from the shortened
        // bytes.
        bytes.erase(info + format.headerSize, 40 - format.headerSize);
        PutU32(bytes, 10, ReadDataOffset(bytes) - (40 - format.headerSize));
        PutU32(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
    }
    // These headers have their mask fields at 40, 44 and 48, and from 56 bytes on alpha at 52. In
    // a 40-byte header the same writes would land behind the header.
    if (masked && format.headerSize >= 52) {
        PutU32(bytes, info + 40, format.red), PutU32(bytes, info + 44, format.green),
            PutU32(bytes, info + 48, format.blue);
        if (format.headerSize >= 56) PutU32(bytes, info + 52, format.alpha);
    }
    // V4 and V5 headers have the colour space at 56. The 64-byte OS/2 header is long enough to
    // reach that position but is laid out differently.
    if (format.headerSize >= 108) {
        const std::uint32_t space = format.profile == ColorProfile::Embedded ? 0x4D424544  // "MBED"
                                    : format.profile == ColorProfile::Linked ? 0x4C494E4B  // "LINK"
                                                                             : 0x73524742;  // "sRGB"
        PutU32(bytes, info + 56, space);
    }
    if (format.headerSize >= 124 && !profile.empty()) {
        PutU32(bytes, info + 108, 4);  // rendering intent: pictures
        // The profile's offset counts from the start of the info header, not of the file, hence
        // the 14 taken off. The profile is the last thing in the file, so its start follows from
        // the two lengths.
        PutU32(bytes, info + 112, static_cast<std::uint32_t>(bytes.size() - profile.size() - info));
        PutU32(bytes, info + 116, static_cast<std::uint32_t>(profile.size()));
    }
    // The size of the pixel data, without the profile after it.
    if (format.headerSize >= 24)
        PutU32(bytes, info + 20, static_cast<std::uint32_t>(fields.pixelData.size() - profile.size()));
    return bytes;
}

// Sends each channel through the same Quantize and masks as PackMasked, then back through Expand;
// the two functions must stay in step. With 5 bits 128 becomes 132, with 8 bits nothing changes,
// and a channel whose mask is 0 turns to 0. Palette and 24-bit files keep their colours exactly.
Picture ExpectedPicture(const Picture& picture, const BitmapFormat& format) {
    if (format.bits != 16 && format.bits != 32) return picture;
    const Masks4 masks = MasksOf(format);
    Picture expected = picture;
    for (Rgb& pixel : expected.pixels)
        pixel = Rgb{Expand(Quantize(pixel.red, masks.red), masks.red),
                    Expand(Quantize(pixel.green, masks.green), masks.green),
                    Expand(Quantize(pixel.blue, masks.blue), masks.blue)};
    return expected;
}

// test.colors is read only at 8 bits or fewer, and must then lie between 1 and the number of
// colours that the bits can index.
Picture MakePictureFor(const FormatCase& test, int width, int height, unsigned seed) {
    if (test.format.bits > 8) {
        const Masks4 masks = MasksOf(test.format);
        // The narrowest channel decides: 5-6-5 gives 5 and takes the gradient picture, while
        // 3-10-3 gives 3 and a missing channel 0, which both lead to the squares.
        const int fewestBits = std::min({std::popcount(masks.red | 0x80000000u),
                                         std::popcount(masks.green | 0x80000000u),
                                         std::popcount(masks.blue | 0x80000000u)}) -
                               1;
        if (fewestBits >= 4) return MakeTestPicture(width, height, seed);
        // Channels of 3 bits or fewer turn a gradient into steps and its grain into noise, which
        // JPEG cannot keep: squares of one colour each survive it.
        const std::vector<Rgb> palette = MakePalette(12);
        Picture picture{width, height, {}};
        // Neighbouring squares are 5 entries apart across and 7 down, modulo 12, so two that share
        // a side differ in colour.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.pixels.push_back(
                    palette[static_cast<std::size_t>((x / 8 * 5 + y / 8 * 7 + static_cast<int>(seed)) % 12)]);
        return picture;
    }
    const std::vector<Rgb> palette = MakePalette(test.colors);
    Picture picture = MakePalettePicture(width, height, palette);
    if (!test.format.rleSkips) return picture;
    // Colour 0 at the end of every third line, over a whole line in the middle and over the top
    // lines, which the file stores last: an end of line, a delta down and the end of bitmap.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool lineEnd = y % 3 == 1 && x >= width * 2 / 3;
            if (lineEnd || y == height / 2 || y < height / 5)
                picture.pixels[static_cast<std::size_t>(y * width + x)] = palette[0];
        }
    }
    // Colour 0 must stay colour 0: it is the colour of the top left pixel.
    picture.pixels[0] = palette[0];
    return picture;
}

// The number after each format is the count of palette colours for MakePictureFor; it is 0 above 8
// bits, where it isn't read. It must not exceed what the bits can index, or IndexColors throws,
// while paletteEntries may: 300 entries at 8 bits are one of the cases.
std::vector<FormatCase> FormatsOfEveryKind() {
    using S = PixelStorage;
    // Members left out keep their defaults from BitmapFormat. Named members have to appear in the
    // order of their declaration, or the list doesn't compile.
    std::vector<FormatCase> cases = {
        // OS/2 1.x, with a full palette and with one shorter than the bits can index
        {{.headerSize = 12, .bits = 1}, 2},
        {{.headerSize = 12, .bits = 4}, 16},
        {{.headerSize = 12, .bits = 8}, 200},
        {{.headerSize = 12, .bits = 8, .paletteEntries = 100}, 100},
        {{.headerSize = 12, .bits = 24}, 0},
        // OS/2 2.x: the full 64-byte header and shorter ones, which count no colours below 36 bytes
        {{.headerSize = 64, .bits = 1}, 2},
        {{.headerSize = 64, .bits = 4}, 11},
        {{.headerSize = 64, .bits = 8}, 150},
        {{.headerSize = 64, .bits = 24}, 0},
        {{.headerSize = 64, .bits = 8, .storage = S::Rle}, 60},
        {{.headerSize = 64, .bits = 4, .storage = S::Rle, .rleSkips = true}, 9},
        {{.headerSize = 16, .bits = 8}, 256},
        {{.headerSize = 16, .bits = 24}, 0},
        {{.headerSize = 20, .bits = 4, .storage = S::Rle}, 16},
        {{.headerSize = 36, .bits = 8}, 70},
        // Windows 3.x: 2 bits, palettes short, long and counted as 0, RLE that skips pixels
        {{.bits = 2}, 4},
        {{.bits = 2}, 3},
        {{.bits = 1, .paletteEntries = 5}, 2},
        {{.bits = 4}, 6},
        {{.bits = 4, .colorCountZero = true}, 13},
        {{.bits = 8, .paletteEntries = 300}, 120},
        {{.bits = 8, .colorCountZero = true}, 90},
        {{.bits = 8, .storage = S::Rle, .rleSkips = true}, 40},
        {{.bits = 4, .storage = S::Rle, .rleSkips = true}, 16},
        {{.bits = 16}, 0},
        {{.bits = 16, .topDown = true}, 0},
        {{.bits = 16, .storage = S::BitFields, .red = 0xF800, .green = 0x07E0, .blue = 0x001F}, 0},
        {{.bits = 16, .storage = S::BitFields, .red = 0xC000, .green = 0x3800, .blue = 0x0400}, 0},  // 2-3-1
        {{.bits = 16, .storage = S::BitFields, .red = 0xE000, .green = 0x1FF8, .blue = 0x0007}, 0},  // 3-10-3
        {{.bits = 16, .storage = S::BitFields, .red = 0x8000, .green = 0x7FC0, .blue = 0x0030}, 0},  // 1-9-2
        {{.bits = 16, .storage = S::AlphaBitFields, .red = 0x0F00, .green = 0x00F0, .blue = 0x000F, .alpha = 0xF000},
         0},
        {{.bits = 32, .storage = S::BitFields, .red = 0xFF, .green = 0xFF00, .blue = 0xFF0000}, 0},
        {{.bits = 32, .storage = S::BitFields, .red = 0xFF000000, .green = 0xFF0000, .blue = 0xFF00}, 0},
        {{.bits = 32, .storage = S::BitFields, .red = 0x3FF00000, .green = 0x000FFC00, .blue = 0x000003FF},
         0},  // 10-10-10
        {{.bits = 32, .storage = S::BitFields, .red = 0xFE000000, .green = 0x01FFFF80, .blue = 0x0000007F},
         0},  // 7-18-7
        {{.bits = 32, .storage = S::BitFields, .red = 0xFFE00000, .green = 0x001FFC00, .blue = 0x000003FF},
         0},  // 11-11-10
        {{.bits = 32,
          .storage = S::AlphaBitFields,
          .red = 0xFF0000,
          .green = 0xFF00,
          .blue = 0xFF,
          .alpha = 0xFF000000},
         0},
        {{.bits = 32, .storage = S::BitFields, .red = 0xFF0000, .green = 0, .blue = 0xFF}, 0},
        // Windows V2 and V3, whose masks lie inside the header
        {{.headerSize = 52, .bits = 32, .storage = S::BitFields, .red = 0xFF, .green = 0xFF00, .blue = 0xFF0000}, 0},
        {{.headerSize = 56,
          .bits = 16,
          .storage = S::BitFields,
          .red = 0x7C00,
          .green = 0x03E0,
          .blue = 0x001F,
          .alpha = 0x8000},
         0},
        {{.headerSize = 56,
          .bits = 32,
          .storage = S::BitFields,
          .red = 0xFF00,
          .green = 0xFF0000,
          .blue = 0xFF000000,
          .alpha = 0xFF},
         0},
        // V4
        {{.headerSize = 108, .bits = 8}, 256},
        {{.headerSize = 108, .bits = 8, .storage = S::Rle}, 100},
        {{.headerSize = 108, .bits = 4, .storage = S::Rle, .rleSkips = true}, 7},
        {{.headerSize = 52, .bits = 8, .storage = S::Rle}, 33},
        {{.headerSize = 56, .bits = 4, .storage = S::Rle}, 16},
        {{.headerSize = 108, .bits = 24}, 0},
        {{.headerSize = 108, .bits = 16, .storage = S::BitFields, .red = 0xF800, .green = 0x07E0, .blue = 0x001F}, 0},
        {{.headerSize = 108,
          .bits = 32,
          .storage = S::BitFields,
          .red = 0xFF0000,
          .green = 0xFF00,
          .blue = 0xFF,
          .alpha = 0xFF000000},
         0},
        // V5, as ImageMagick and GIMP write it, with and without colour profiles
        {{.headerSize = 124, .bits = 1}, 2},
        {{.headerSize = 124, .bits = 2}, 4},
        {{.headerSize = 124, .bits = 4}, 16},
        {{.headerSize = 124, .bits = 8}, 256},
        {{.headerSize = 124, .bits = 8, .topDown = true}, 30},
        {{.headerSize = 124, .bits = 4, .storage = S::Rle}, 12},
        {{.headerSize = 124, .bits = 8, .storage = S::Rle}, 256},
        {{.headerSize = 124, .bits = 8, .storage = S::Rle, .rleSkips = true}, 50},
        {{.headerSize = 124, .bits = 16}, 0},
        {{.headerSize = 124, .bits = 16, .storage = S::BitFields, .red = 0xF800, .green = 0x07E0, .blue = 0x001F}, 0},
        {{.headerSize = 124, .bits = 24}, 0},
        {{.headerSize = 124, .bits = 24, .topDown = true}, 0},
        {{.headerSize = 124, .bits = 32}, 0},
        {{.headerSize = 124,
          .bits = 32,
          .storage = S::BitFields,
          .red = 0xFF0000,
          .green = 0xFF00,
          .blue = 0xFF,
          .alpha = 0xFF000000},
         0},
        {{.headerSize = 124,
          .bits = 32,
          .storage = S::BitFields,
          .red = 0xFF0000,
          .green = 0xFF00,
          .blue = 0xFF,
          .alpha = 0xFF000000,
          .topDown = true},
         0},
        {{.headerSize = 124,
          .bits = 32,
          .storage = S::AlphaBitFields,
          .red = 0xFF,
          .green = 0xFF00,
          .blue = 0xFF0000,
          .alpha = 0xFF000000},
         0},
        {{.headerSize = 124, .bits = 24, .profile = ColorProfile::Embedded}, 0},
        {{.headerSize = 124, .bits = 24, .profile = ColorProfile::Linked}, 0},
        {{.headerSize = 124, .bits = 8, .storage = S::Rle, .profile = ColorProfile::Embedded}, 80},
        // RLE lines padded to the stride (ImageMagick, GraphicsMagick) and one pixel too long (GIMP)
        {{.bits = 8, .storage = S::Rle, .rleLineEnd = RleLineEnd::PaddedToStride}, 200},
        {{.headerSize = 108, .bits = 8, .storage = S::Rle, .rleLineEnd = RleLineEnd::PaddedToStride}, 60},
        {{.headerSize = 124, .bits = 8, .storage = S::Rle, .rleLineEnd = RleLineEnd::PaddedToStride}, 256},
        {{.bits = 4, .storage = S::Rle, .rleLineEnd = RleLineEnd::PaddedToStride}, 12},
        {{.bits = 4, .storage = S::Rle, .rleLineEnd = RleLineEnd::OnePixelTooMany}, 16},
        {{.headerSize = 124, .bits = 4, .storage = S::Rle, .rleLineEnd = RleLineEnd::OnePixelTooMany}, 9},
        {{.bits = 8, .storage = S::Rle, .rleLineEnd = RleLineEnd::OnePixelTooMany}, 70},
        // Palettes shorter than the header states, as Java writes them
        {{.bits = 8, .shortPalette = true}, 216},
        {{.bits = 4, .shortPalette = true}, 5},
        {{.bits = 8, .storage = S::Rle, .shortPalette = true}, 100},
        {{.headerSize = 124,
          .bits = 8,
          .storage = S::Rle,
          .rleLineEnd = RleLineEnd::PaddedToStride,
          .shortPalette = true},
         40},
    };
    return cases;
}

// Writes what the fields say without checking that they fit together, so a caller can also
// describe a file that contradicts itself.
std::string AssembleBitmap(const BitmapFields& fields) {
    std::string header;
    AppendU32(header, fields.headerSize);
    AppendU32(header, static_cast<std::uint32_t>(fields.width));
    AppendU32(header, static_cast<std::uint32_t>(fields.height));
    AppendU16(header, fields.planes);
    AppendU16(header, fields.bitCount);
    AppendU32(header, fields.compression);
    AppendU32(header, static_cast<std::uint32_t>(fields.pixelData.size()));
    AppendU32(header, 2835);  // 72 dots per inch, across
    AppendU32(header, 2835);  // and down
    AppendU32(header, fields.colorsUsed);
    AppendU32(header, 0);
    // Longer headers are filled with zeros, while shorter ones still get 40 bytes here;
    // WriteBitmapFile cuts those afterwards.
    header.resize(std::max<std::size_t>(header.size(), fields.headerSize), '\0');
    for (const Rgb& color : fields.palette) {
        AppendBgr(header, color);
        PutByte(header, 0);
    }
    header += fields.masks;

    const std::size_t naturalOffset = 14 + header.size();
    // A negative dataOffset asks for the natural one, 14 + 40 + 16 = 70 with a 40-byte header and
    // 4 palette entries. A larger offset puts zeros before the pixels; a smaller one changes only
    // the stated number, and the pixels stay where they are.
    const std::size_t dataOffset = fields.dataOffset < 0 ? naturalOffset : static_cast<std::size_t>(fields.dataOffset);
    if (dataOffset > naturalOffset) header.resize(header.size() + dataOffset - naturalOffset, '\0');
    std::string bytes = "BM";
    AppendU32(bytes, static_cast<std::uint32_t>(14 + header.size() + fields.pixelData.size()));
    AppendU32(bytes, 0);
    AppendU32(bytes, static_cast<std::uint32_t>(dataOffset));
    return bytes + header + fields.pixelData;
}

// Wraps a finished JPEG or PNG stream unread as the pixel data. Compression 4 or 5 names its type,
// and the bit count of 0 leaves the depth to the stream.
std::string WriteStreamBitmap(const std::string& stream, StreamKind kind, int width, int height,
                              std::uint32_t headerSize) {
    return AssembleBitmap({.headerSize = headerSize,
                           .width = width,
                           .height = height,
                           .bitCount = 0,
                           .compression = kind == StreamKind::Jpeg ? 4u : 5u,
                           .pixelData = stream});
}

// Overwrites bytes that exist already and never lengthens the string; at() throws
// std::out_of_range for a position past the end.
void PutU16(std::string& bytes, std::size_t at, std::uint32_t value) {
    bytes.at(at) = static_cast<char>(value & 0xFF);
    bytes.at(at + 1) = static_cast<char>((value >> 8) & 0xFF);
}

void PutU32(std::string& bytes, std::size_t at, std::uint32_t value) {
    PutU16(bytes, at, value & 0xFFFF);
    PutU16(bytes, at + 2, value >> 16);
}
