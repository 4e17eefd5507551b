#include "tests/support/bitmap_files.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <stdexcept>

namespace {

std::uint8_t Clamp(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// A small, fixed hash of a position: the same picture on every machine and every run.
unsigned Hash(unsigned x, unsigned y, unsigned seed) {
    unsigned h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 12);
}

void PutByte(std::string& bytes, std::uint32_t value) { bytes.push_back(static_cast<char>(value & 0xFF)); }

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

IndexedPicture IndexColors(const Picture& picture, int bits) {
    IndexedPicture indexed;
    std::map<std::uint32_t, std::uint8_t> known;
    for (const Rgb& pixel : picture.pixels) {
        const std::uint32_t key = pixel.red | pixel.green << 8 | pixel.blue << 16;
        auto found = known.find(key);
        if (found == known.end()) {
            if (indexed.palette.size() == (std::size_t{1} << bits))
                throw std::invalid_argument("the picture has more colours than " + std::to_string(bits) + " bits can index");
            found = known.emplace(key, static_cast<std::uint8_t>(indexed.palette.size())).first;
            indexed.palette.push_back(pixel);
        }
        indexed.indices.push_back(found->second);
    }
    return indexed;
}

// The picture's row that the file stores as its row-th row.
int SourceRow(const Picture& picture, int row, bool topDown) { return topDown ? row : picture.height - 1 - row; }

void PadRow(std::string& data, std::size_t rowStart) {
    while ((data.size() - rowStart) % 4 != 0) data.push_back('\0');
}

std::string PackIndices(const Picture& picture, const IndexedPicture& indexed, int bits, bool topDown) {
    std::string data;
    for (int row = 0; row < picture.height; ++row) {
        const std::size_t rowStart = data.size();
        const std::uint8_t* line = &indexed.indices[static_cast<std::size_t>(SourceRow(picture, row, topDown) * picture.width)];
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
    int length = 0;
    while (start + length < width && length < limit &&
           (start + length + 1 == width || line[start + length] != line[start + length + 1]))
        ++length;
    return length;
}

// RLE8 and RLE4 as Windows writes them: runs of one index (two alternating indices for RLE4, here
// always the same one twice), literal runs of 3 or more differing pixels padded to a 16-bit
// boundary, an end of line after each row and an end of bitmap after the last.
std::string EncodeRle(const Picture& picture, const IndexedPicture& indexed, int bits, bool topDown) {
    std::string data;
    for (int row = 0; row < picture.height; ++row) {
        const std::uint8_t* line = &indexed.indices[static_cast<std::size_t>(SourceRow(picture, row, topDown) * picture.width)];
        for (int x = 0; x < picture.width;) {
            const int literal = LiteralLength(line, x, picture.width, 255);
            if (literal >= 3) {
                PutByte(data, 0);
                PutByte(data, static_cast<std::uint32_t>(literal));
                std::string run;
                for (int i = 0; i < literal; i += (bits == 8 ? 1 : 2)) {
                    if (bits == 8) PutByte(run, line[x + i]);
                    else PutByte(run, static_cast<std::uint32_t>(line[x + i] << 4 | (i + 1 < literal ? line[x + i + 1] : 0)));
                }
                if (run.size() % 2 == 1) run.push_back('\0');
                data += run;
                x += literal;
                continue;
            }
            const int run = RunLength(line, x, picture.width, 255);
            PutByte(data, static_cast<std::uint32_t>(run));
            PutByte(data, bits == 8 ? line[x] : static_cast<std::uint32_t>(line[x] << 4 | line[x]));
            x += run;
        }
        PutByte(data, 0);
        PutByte(data, row + 1 == picture.height ? 1 : 0);  // end of line, or of the bitmap
    }
    return data;
}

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

}  // namespace

Picture MakeTestPicture(int width, int height, unsigned seed) {
    Picture picture{width, height, {}};
    picture.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // The gradients climb by at most 12 a pixel and the disc fades in over 4 pixels (and is left
    // out of small pictures): JPEG halves the colour resolution, so steep colour changes between
    // neighbours would cost more than the picture's own detail.
    const double stepX = std::min(12.0, 190.0 / std::max(1, width - 1));
    const double stepY = std::min(12.0, 190.0 / std::max(1, height - 1));
    const bool withDisc = std::min(width, height) >= 16;
    const double centreX = Hash(1, 2, seed) % static_cast<unsigned>(width);
    const double centreY = Hash(3, 4, seed) % static_cast<unsigned>(height);
    const double radius = std::min(width, height) / 4.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double disc = withDisc ? std::clamp((radius - std::hypot(x - centreX, y - centreY)) / 4.0, 0.0, 1.0) : 0.0;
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
        palette.push_back(Rgb{Clamp(level + 30), Clamp(level + (i & 1)), Clamp(level - 30)});
    }
    return palette;
}

Picture MakePalettePicture(int width, int height, const std::vector<Rgb>& palette) {
    Picture picture{width, height, {}};
    const auto colors = static_cast<unsigned>(palette.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned cellX = static_cast<unsigned>(x / 8), cellY = static_cast<unsigned>(y / 8);
            unsigned index = (cellX * 3 + cellY * 7 + cellX * cellY % 5) % colors;
            // The last line of each square changes colour at every pixel, so that the RLE kinds
            // also hold literal runs.
            if (y % 8 == 7) index = (index + static_cast<unsigned>(x)) % colors;
            picture.pixels.push_back(palette[index]);
        }
    }
    return picture;
}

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
    fields.height = topDown ? -picture.height : picture.height;
    fields.bitCount = static_cast<std::uint16_t>(bits);
    if (IsPaletteKind(kind)) {
        const IndexedPicture indexed = IndexColors(picture, bits);
        fields.palette = indexed.palette;
        // Windows writes full palettes at 1 and 4 bits, and DevIL reads them full whatever the
        // header says; at 8 bits the palette holds only the colours the picture uses.
        if (bits < 8) fields.palette.resize(std::size_t{1} << bits);
        fields.colorsUsed = static_cast<std::uint32_t>(fields.palette.size());
        const bool rle = kind == BitmapKind::Rle4 || kind == BitmapKind::Rle8;
        fields.compression = rle ? (bits == 8 ? 1u : 2u) : 0u;
        fields.pixelData = rle ? EncodeRle(picture, indexed, bits, topDown) : PackIndices(picture, indexed, bits, topDown);
        return AssembleBitmap(fields);
    }
    fields.pixelData = PackColors(picture, kind, topDown);
    if (kind == BitmapKind::Rgb16Masks565 || kind == BitmapKind::Rgb32Masks) {
        fields.compression = 3;
        fields.masks = kind == BitmapKind::Rgb32Masks ? Masks({0xFF, 0xFF00, 0xFF0000}) : Masks({0xF800, 0x07E0, 0x001F});
    }
    if (kind == BitmapKind::V4Rgb24) fields.headerSize = 108;
    if (kind == BitmapKind::V5Rgb24) fields.headerSize = 124;
    std::string bytes = AssembleBitmap(fields);
    if (fields.headerSize > 40) PutU32(bytes, 14 + 56, 0x73524742);  // colour space "sRGB"
    return bytes;
}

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
    header.resize(std::max<std::size_t>(header.size(), fields.headerSize), '\0');
    for (const Rgb& color : fields.palette) {
        AppendBgr(header, color);
        PutByte(header, 0);
    }
    header += fields.masks;

    const std::size_t naturalOffset = 14 + header.size();
    const std::size_t dataOffset = fields.dataOffset < 0 ? naturalOffset : static_cast<std::size_t>(fields.dataOffset);
    if (dataOffset > naturalOffset) header.resize(header.size() + dataOffset - naturalOffset, '\0');
    std::string bytes = "BM";
    AppendU32(bytes, static_cast<std::uint32_t>(14 + header.size() + fields.pixelData.size()));
    AppendU32(bytes, 0);
    AppendU32(bytes, static_cast<std::uint32_t>(dataOffset));
    return bytes + header + fields.pixelData;
}

void PutU16(std::string& bytes, std::size_t at, std::uint32_t value) {
    bytes.at(at) = static_cast<char>(value & 0xFF);
    bytes.at(at + 1) = static_cast<char>((value >> 8) & 0xFF);
}

void PutU32(std::string& bytes, std::size_t at, std::uint32_t value) {
    PutU16(bytes, at, value & 0xFFFF);
    PutU16(bytes, at + 2, value >> 16);
}
