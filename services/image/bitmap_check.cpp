#include "services/image/bitmap_check.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <new>

#include "services/files/file_path.h"
#include "services/files/text_services.h"
#include "services/system/picture_memory.h"

namespace {

// The byte at a position in bytes held in memory, which a size_t always reaches, also where
// positions in a file are counted in 64 bits and a size_t has 32.
std::uint8_t ByteAt(std::string_view bytes, std::uint64_t at) {
    return static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(at)]);
}

constexpr std::uint64_t FILE_HEADER_SIZE = 14;
constexpr std::uint64_t WINDOWS_HEADER_END = FILE_HEADER_SIZE + 40;  // 54, where DevIL reads the palette
constexpr std::uint64_t OS2_HEADER_END = FILE_HEADER_SIZE + 12;  // 26

// The three families of bitmap header, told apart by their size: OS/2 1.x (12 bytes, 16-bit
// sizes, 3-byte palette entries), OS/2 2.x (16 to 64 bytes, where compression 3 and 4 mean
// Huffman and RLE24) and Windows (40, 52, 56, 108 and 124 bytes, the later ones with their
// bit-field masks inside the header).
enum class HeaderFamily { Os2Version1, Os2Version2, Windows };

std::uint32_t ReadU16(std::string_view bytes, std::size_t at) {
    return ByteAt(bytes, at) | static_cast<std::uint32_t>(ByteAt(bytes, at + 1)) << 8;
}

std::uint32_t ReadU32(std::string_view bytes, std::size_t at) {
    return ReadU16(bytes, at) | ReadU16(bytes, at + 2) << 16;
}

std::int32_t ReadI32(std::string_view bytes, std::size_t at) { return static_cast<std::int32_t>(ReadU32(bytes, at)); }

std::string Number(std::uint64_t value) { return std::to_string(value); }

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// The fields of the header as the file states them; those that a short OS/2 2.x header leaves
// out count as 0.
struct HeaderFields {
    HeaderFamily family = HeaderFamily::Windows;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t planes = 0;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
};

Outcome ReadHeaderFamily(std::uint32_t size, HeaderFamily& family) {
    if (size == 12)
        family = HeaderFamily::Os2Version1;
    else if (size == 40 || size == 52 || size == 56 || size == 108 || size == 124)
        family = HeaderFamily::Windows;
    else if (size >= 16 && size <= 64)
        family = HeaderFamily::Os2Version2;
    else
        return Outcome::Failed("a bitmap header of " + Number(size) + " bytes, which no kind of bitmap has");
    return {};
}

bool IsRle(const BitmapLayout& layout) {
    return layout.compression == BitmapCompression::Rle8 || layout.compression == BitmapCompression::Rle4;
}

bool IsEmbeddedStream(const BitmapLayout& layout) {
    return layout.compression == BitmapCompression::Jpeg || layout.compression == BitmapCompression::Png;
}

HeaderFields ReadHeaderFields(std::string_view head, BitmapLayout& layout, HeaderFamily family) {
    HeaderFields fields;
    fields.family = family;
    layout.dataOffset = ReadU32(head, 10);
    if (family == HeaderFamily::Os2Version1) {
        fields.width = ReadU16(head, 18);
        fields.height = ReadU16(head, 20);
        fields.planes = ReadU16(head, 22);
        layout.bitCount = ReadU16(head, 24);
        return fields;
    }
    const auto field = [&](std::size_t at) {
        return at + 4 <= FILE_HEADER_SIZE + layout.headerSize ? ReadU32(head, at) : 0u;
    };
    fields.width = ReadI32(head, 18);
    fields.height = ReadI32(head, 22);
    fields.planes = ReadU16(head, 26);
    layout.bitCount = ReadU16(head, 28);
    fields.compression = field(30);
    fields.colorsUsed = field(46);
    return fields;
}

Outcome ReadCompression(const HeaderFields& fields, BitmapLayout& layout) {
    const std::uint32_t bits = layout.bitCount;
    const auto needs = [&](bool fits, BitmapCompression kind, const char* name) {
        layout.compression = kind;
        return fits ? Outcome()
                    : Outcome::Failed(std::string(name) + " compression with " + Number(bits) + " bits per pixel");
    };
    switch (fields.compression) {
        case 0: layout.compression = BitmapCompression::Uncompressed; return {};
        case 1: return needs(bits == 8, BitmapCompression::Rle8, "RLE8");
        case 2: return needs(bits == 4, BitmapCompression::Rle4, "RLE4");
    }
    if (fields.family == HeaderFamily::Os2Version2) {
        if (fields.compression == 3) return Outcome::Failed("a bitmap compressed with Huffman 1D");
        if (fields.compression == 4) return Outcome::Failed("a bitmap compressed with RLE24");
    } else {
        if (fields.compression == 3 || fields.compression == 6)
            return needs(bits == 16 || bits == 32, BitmapCompression::BitFields, "bit-field");
        // The bit count of a JPEG or PNG stream is the stream's own (Windows writes 0).
        if (fields.compression == 4) return layout.compression = BitmapCompression::Jpeg, Outcome();
        if (fields.compression == 5) return layout.compression = BitmapCompression::Png, Outcome();
        if (fields.compression >= 11 && fields.compression <= 13) return Outcome::Failed("a CMYK bitmap");
    }
    return Outcome::Failed("a bitmap of unknown compression " + Number(fields.compression));
}

Outcome CheckBitCount(HeaderFamily family, std::uint32_t bits) {
    const std::initializer_list<std::uint32_t> os2Depths = {1, 4, 8, 24};
    const std::initializer_list<std::uint32_t> depths = {1, 2, 4, 8, 16, 24, 32};
    const auto& known = family == HeaderFamily::Os2Version1 ? os2Depths : depths;
    if (std::find(known.begin(), known.end(), bits) != known.end()) return {};
    if (bits == 64) return Outcome::Failed("a 64-bit bitmap");
    if (family == HeaderFamily::Os2Version1)
        return Outcome::Failed("an OS/2 1.x bitmap of " + Number(bits) + " bits per pixel");
    return Outcome::Failed("a bitmap of " + Number(bits) + " bits per pixel");
}

std::string PictureSize(std::uint64_t width, std::uint64_t height) {
    return "a picture of " + Number(width) + " x " + Number(height) + " pixels";
}

Outcome CheckPixelCount(const BitmapLayout& layout, std::uint64_t most) {
    if (layout.Pixels() <= most) return {};
    return Outcome::Failed(PictureSize(layout.width, layout.height) + ", more than the " + Number(most) +
                           " pixels the program can hold");
}

Outcome ReadDimensions(const HeaderFields& fields, BitmapLayout& layout) {
    if (fields.width <= 0) return Outcome::Failed("a width of " + std::to_string(fields.width) + " pixels");
    if (fields.height == 0) return Outcome::Failed("a height of 0 pixels");
    layout.width = static_cast<std::uint64_t>(fields.width);
    layout.height = static_cast<std::uint64_t>(fields.height < 0 ? -fields.height : fields.height);
    layout.topDown = fields.height < 0;
    if (layout.width > MAX_BITMAP_SIDE || layout.height > MAX_BITMAP_SIDE)
        return Outcome::Failed(PictureSize(layout.width, layout.height) + ", more than the " + Number(MAX_BITMAP_SIDE) +
                               " a side that a JPEG file can hold");
    return CheckPixelCount(layout, MAX_BITMAP_PIXELS);
}

// The palette of 8 bits or fewer. A Windows header counts its entries (0 for all that the bits
// can index); an OS/2 1.x palette fills the room before the pixel data, up to all of them. A
// palette longer than the bits can index keeps its first entries; one shorter leaves the rest
// unusable, which the pixel checks see to. A palette that the header states longer than the room
// before the pixel data is the whole entries in that room: Java writes 216 entries where its
// header states 256, and its pixels use only those.
Outcome ReadPalette(const HeaderFields& fields, BitmapLayout& layout) {
    const std::uint64_t full = std::uint64_t{1} << layout.bitCount;
    layout.paletteOffset = FILE_HEADER_SIZE + layout.headerSize;
    std::uint64_t declared = fields.colorsUsed == 0 ? full : fields.colorsUsed;
    if (fields.family == HeaderFamily::Os2Version1) {
        layout.paletteEntryBytes = 3;
        declared = layout.dataOffset > OS2_HEADER_END ? (layout.dataOffset - OS2_HEADER_END) / 3 : 0;
    }
    // The pixel data lies within the file and after the header, so the room does too.
    const std::uint64_t room = (layout.dataOffset - layout.paletteOffset) / layout.paletteEntryBytes;
    layout.colors = static_cast<std::uint32_t>(std::min({declared, full, room}));
    if (layout.colors == 0) return Outcome::Failed("a palette of no colours");
    return {};
}

// A mask holds one run of bits, within the pixel's bits; 0 leaves its channel dark.
Outcome CheckMask(std::uint32_t mask, std::uint32_t bits) {
    if (bits == 16 && mask > 0xFFFF) return Outcome::Failed("a bit-field mask (" + Hex(mask) + ") wider than 16 bits");
    if (mask == 0) return {};
    const std::uint32_t run = mask >> std::countr_zero(mask);
    if (!std::has_single_bit(run + 1))
        return Outcome::Failed("a bit-field mask of separate runs of bits (" + Hex(mask) + ")");
    return {};
}

// The masks of 16 and 32 bits: with bit-field compression, after a 40-byte header (with one for
// alpha, unused here, for BI_ALPHABITFIELDS) or inside a longer one; otherwise the default ones.
Outcome ReadMasks(std::string_view head, const HeaderFields& fields, BitmapLayout& layout) {
    if (layout.compression != BitmapCompression::BitFields) {
        if (layout.bitCount == 16)
            layout.redMask = 0x7C00, layout.greenMask = 0x03E0, layout.blueMask = 0x001F;
        else
            layout.redMask = 0xFF0000, layout.greenMask = 0xFF00, layout.blueMask = 0xFF;
        return {};
    }
    if (layout.headerSize == 40) {
        const std::uint64_t masksEnd = WINDOWS_HEADER_END + (fields.compression == 6 ? 16 : 12);
        if (masksEnd > layout.fileLength) return Outcome::Failed("bit-field masks cut short");
        if (masksEnd > layout.dataOffset)
            return Outcome::Failed("pixel data at offset " + Number(layout.dataOffset) +
                                   ", inside the bit-field masks");
    }
    layout.redMask = ReadU32(head, WINDOWS_HEADER_END);
    layout.greenMask = ReadU32(head, WINDOWS_HEADER_END + 4);
    layout.blueMask = ReadU32(head, WINDOWS_HEADER_END + 8);
    for (std::uint32_t mask : {layout.redMask, layout.greenMask, layout.blueMask})
        if (Outcome checked = CheckMask(mask, layout.bitCount); !checked.Done()) return checked;
    const std::string masks = "(red " + Hex(layout.redMask) + ", green " + Hex(layout.greenMask) + ", blue " +
                              Hex(layout.blueMask) + ")";
    if ((layout.redMask | layout.greenMask | layout.blueMask) == 0)
        return Outcome::Failed("bit-field masks that hold no colour " + masks);
    if ((layout.redMask & layout.greenMask) != 0 || (layout.redMask & layout.blueMask) != 0 ||
        (layout.greenMask & layout.blueMask) != 0)
        return Outcome::Failed("bit-field masks that overlap " + masks);
    return {};
}

// Whether DevIL 1.7.8 reads the file to the same picture. It reads the 40-byte Windows header
// and the 12-byte OS/2 one only, and these only at 1, 4, 8, 24 and 32 bits; 16 bits it scales
// by shifting (white 5-bit 31 becomes 248). It reads the palette right after the header: 2 entries
// at 1 bit and 16 at 4 bits whatever the header says, as many as it says (at most 256) at 8
// bits, all of them for OS/2. From an OS/2 file shorter than 54 bytes it cannot step back to
// read the OS/2 header. Its bit fields are right only for 32 bits with one byte a channel, read
// from the 12 bytes just before the pixel data. The pixel checks rule out the RLE streams that
// skip pixels, which it leaves as uninitialised memory.
bool DevILReads(const HeaderFields& fields, const BitmapLayout& layout) {
    if (layout.fileLength < WINDOWS_HEADER_END) return false;
    if (fields.family == HeaderFamily::Os2Version1)
        return layout.bitCount > 8 || layout.colors == 1u << layout.bitCount;
    if (layout.headerSize != 40 || layout.bitCount == 2 || layout.bitCount == 16) return false;
    // RLE rows stored from the top are outside the format; they are read as such, but not by DevIL.
    if (layout.topDown &&
        (layout.compression == BitmapCompression::Rle8 || layout.compression == BitmapCompression::Rle4))
        return false;
    if (layout.bitCount <= 8) {
        const std::uint64_t full = std::uint64_t{1} << layout.bitCount;
        if (fields.colorsUsed > full) return false;
        // A palette cut short by the pixel data: DevIL reads all that the header states.
        if (layout.colors < (fields.colorsUsed == 0 ? full : fields.colorsUsed)) return false;
        const std::uint64_t entriesRead = layout.bitCount == 8 ? layout.colors : full;
        return WINDOWS_HEADER_END + 4 * entriesRead <= layout.fileLength;
    }
    if (layout.compression != BitmapCompression::BitFields) return true;
    return fields.compression == 3 && layout.bitCount == 32 && layout.dataOffset == WINDOWS_HEADER_END + 12 &&
           std::popcount(layout.redMask) == 8 && std::popcount(layout.greenMask) == 8 &&
           std::popcount(layout.blueMask) == 8;
}

// A V5 header names its colour space: an embedded profile ("MBED") lies at an offset from the
// header's start. Linked profiles name a file on the machine that made the bitmap; they are not
// read.
Outcome ReadProfilePlace(std::string_view head, BitmapLayout& layout) {
    constexpr std::uint32_t PROFILE_EMBEDDED = 0x4D424544;  // "MBED"
    if (layout.headerSize < 124 || ReadU32(head, FILE_HEADER_SIZE + 56) != PROFILE_EMBEDDED) return {};
    layout.profileOffset = FILE_HEADER_SIZE + std::uint64_t{ReadU32(head, FILE_HEADER_SIZE + 112)};
    layout.profileSize = ReadU32(head, FILE_HEADER_SIZE + 116);
    if (layout.profileOffset + layout.profileSize > layout.fileLength)
        return Outcome::Failed("an embedded colour profile past the end of the file (" + Number(layout.fileLength) +
                               " bytes)");
    return {};
}

std::uint32_t ReadBigU32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | ByteAt(bytes, at + i);
    return value;
}

// The colorant that an ICC profile's tag names ("rXYZ"), in the profile connection space as
// s15Fixed16 numbers; false when the profile has no such tag of the XYZ type.
bool ReadColorant(std::string_view profile, std::uint32_t signature, double (&xyz)[3]) {
    constexpr std::uint32_t XYZ_TYPE = 0x58595A20;  // "XYZ "
    const std::uint64_t tags = ReadBigU32(profile, 128);
    for (std::uint64_t i = 0; i < tags && 132 + 12 * (i + 1) <= profile.size(); ++i) {
        const std::size_t entry = static_cast<std::size_t>(132 + 12 * i);
        if (ReadBigU32(profile, entry) != signature) continue;
        const std::uint64_t offset = ReadBigU32(profile, entry + 4);
        if (ReadBigU32(profile, entry + 8) < 20 || offset + 20 > profile.size()) return false;
        const auto at = static_cast<std::size_t>(offset);
        if (ReadBigU32(profile, at) != XYZ_TYPE) return false;
        for (std::size_t c = 0; c < 3; ++c)
            xyz[c] = static_cast<std::int32_t>(ReadBigU32(profile, at + 8 + 4 * c)) / 65536.0;
        return true;
    }
    return false;
}

// A JPEG without a profile is shown as sRGB, so a picture converts right only when its profile
// describes sRGB's primaries: the bitmap's colours are then what it means. A profile of other
// primaries (a wider gamut, or channels that it swaps back, as some test pictures do) would give a
// picture of wrong colours, so such a bitmap is refused; the program applies no profile.
Outcome CheckEmbeddedProfile(std::string_view profile) {
    constexpr std::uint32_t RGB_SPACE = 0x52474220;  // "RGB "
    const Outcome refused = Outcome::Failed("a bitmap with an embedded colour profile other than sRGB");
    if (profile.size() < 132 || ReadBigU32(profile, 16) != RGB_SPACE) return refused;
    // sRGB's red, green and blue in the D50 connection space, as every sRGB profile states them.
    const std::uint32_t signatures[3] = {0x7258595A, 0x6758595A, 0x6258595A};  // rXYZ, gXYZ, bXYZ
    const double srgb[3][3] = {{0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}};
    for (std::size_t i = 0; i < 3; ++i) {
        double xyz[3] = {};
        if (!ReadColorant(profile, signatures[i], xyz)) return refused;
        for (std::size_t c = 0; c < 3; ++c)
            if (xyz[c] < srgb[i][c] - 0.01 || xyz[c] > srgb[i][c] + 0.01) return refused;
    }
    return {};
}

Outcome ReadLayout(std::string_view head, std::uint64_t fileLength, BitmapLayout& layout) {
    layout.fileLength = fileLength;
    if (fileLength < FILE_HEADER_SIZE + 4)
        return Outcome::Failed("too short for a bitmap (" + Number(fileLength) + " bytes)");
    if (head[0] == 'B' && head[1] == 'A') return Outcome::Failed("an OS/2 bitmap array");
    if (head[0] != 'B' || head[1] != 'M') return Outcome::Failed("no BMP signature (\"BM\") at its start");
    layout.headerSize = ReadU32(head, FILE_HEADER_SIZE);
    HeaderFamily family{};
    if (Outcome checked = ReadHeaderFamily(layout.headerSize, family); !checked.Done()) return checked;
    const std::uint64_t headerEnd = FILE_HEADER_SIZE + layout.headerSize;
    if (fileLength < headerEnd)
        return Outcome::Failed("a header cut short (" + Number(fileLength) + " of " + Number(headerEnd) + " bytes)");

    const HeaderFields fields = ReadHeaderFields(head, layout, family);
    if (fields.planes != 1) return Outcome::Failed(Number(fields.planes) + " colour planes (a bitmap has 1)");
    if (Outcome checked = ReadCompression(fields, layout); !checked.Done()) return checked;
    const bool embedded = IsEmbeddedStream(layout);
    if (!embedded) {
        if (Outcome checked = CheckBitCount(family, layout.bitCount); !checked.Done()) return checked;
    }
    if (Outcome checked = ReadDimensions(fields, layout); !checked.Done()) return checked;
    if (layout.dataOffset < headerEnd)
        return Outcome::Failed("pixel data at offset " + Number(layout.dataOffset) + ", inside the header");
    if (layout.dataOffset > fileLength)
        return Outcome::Failed("pixel data at offset " + Number(layout.dataOffset) + ", past the end of the file (" +
                               Number(fileLength) + " bytes)");
    if (embedded) {
        // The stream is checked with its bytes (CheckEmbeddedStream); DevIL's bitmap reader
        // knows no such stream.
        return ReadProfilePlace(head, layout);
    }
    if (layout.bitCount <= 8) {
        if (Outcome checked = ReadPalette(fields, layout); !checked.Done()) return checked;
    } else if (layout.bitCount != 24) {
        if (Outcome checked = ReadMasks(head, fields, layout); !checked.Done()) return checked;
    }
    if (Outcome checked = ReadProfilePlace(head, layout); !checked.Done()) return checked;
    layout.readByDevIL = DevILReads(fields, layout);

    if (layout.compression == BitmapCompression::Rle8 || layout.compression == BitmapCompression::Rle4) return {};
    // Each row but the last is read with its padding; the last row's padding may be missing.
    const std::uint64_t needed = (layout.height - 1) * layout.Stride() + layout.RowBytes();
    const std::uint64_t present = fileLength - layout.dataOffset;
    if (present < needed)
        return Outcome::Failed("pixel data cut short (" + Number(present) + " of " + Number(needed) + " bytes)");
    return {};
}

// How much of the file the pixel checks read: nothing when every index that the pixels can hold
// is in the palette; all of it for a JPEG or PNG stream, whose end is found by reading it.
std::uint64_t BytesToScan(const BitmapLayout& layout) {
    if (IsEmbeddedStream(layout)) return layout.fileLength;
    if (IsRle(layout)) return layout.BytesRead();
    if (layout.compression == BitmapCompression::Uncompressed && layout.bitCount <= 8 &&
        layout.colors < (1u << layout.bitCount))
        return layout.BytesRead();
    return 0;
}

Outcome IndexBeyondPalette(std::uint32_t index, std::uint32_t colors) {
    return Outcome::Failed("pixels of colour " + Number(index) + " in a palette of " + Number(colors) +
                           (colors == 1 ? " colour" : " colours"));
}

Outcome CheckPaletteIndices(const BitmapLayout& layout, std::string_view bytes) {
    const std::uint32_t bits = layout.bitCount;
    const std::uint32_t mask = (1u << bits) - 1;
    for (std::uint64_t row = 0; row < layout.height; ++row) {
        const std::string_view line = bytes.substr(static_cast<std::size_t>(layout.dataOffset + row * layout.Stride()),
                                                   static_cast<std::size_t>(layout.RowBytes()));
        for (std::uint64_t column = 0; column < layout.width; ++column) {
            const std::uint64_t bit = column * bits;
            const std::uint32_t byte = ByteAt(line, bit / 8);
            const std::uint32_t index = (byte >> (8 - bits - bit % 8)) & mask;
            if (index >= layout.colors) return IndexBeyondPalette(index, layout.colors);
        }
    }
    return {};
}

// Follows an RLE stream as DecodeBitmapPixels decodes it. Each line of the file is written from
// its start; the pixels that a line writes past the width are dropped, as Windows draws them
// (ImageMagick and GraphicsMagick pad each line to the 4-byte stride, GIMP's RLE4 writes one
// pixel too many at odd widths). An end of line moves to the start of the next line, an end of
// bitmap to the picture's end, and a delta right and down; the pixels that these skip take colour
// 0, as Windows draws them. Decoding stops once the last line is full. Refused are the streams
// that would leave the picture (a delta after a line ran past the width, past a line's end or the
// last line, one that moves nowhere), indices outside the palette among the pixels that are
// written, a stream that ends before the picture does, and one that skips pixels that a line
// before it ran into: readers that run a line on into the next (DevIL, ImageMagick) would show
// those where Windows shows colour 0. DevIL reads only the streams that skip and drop no pixel:
// it leaves skipped pixels as uninitialised memory and runs on into the next line where Windows
// drops.
class RleStream {
public:
    RleStream(const BitmapLayout& layout, std::string_view bytes)
        : m_layout(layout), m_bytes(bytes), m_position(layout.dataOffset) {}

    Outcome Check() {
        while (!Complete()) {
            if (m_layout.compression == BitmapCompression::Rle8) RunsInsideTheLine();
            if (Complete()) break;
            std::uint32_t first = 0, second = 0;
            if (!Next(first) || !Next(second)) return Incomplete();
            if (Outcome checked = first != 0 ? EncodedRun(first, second) : Escape(second); !checked.Done())
                return checked;
        }
        return {};
    }

    bool SkipsOrDropsPixels() const { return m_skips || m_drops; }

private:
    // RLE8's runs that lie inside the current line and hold no colour outside the palette, one
    // after another, where they change nothing but where the stream and the line stand: most of
    // a photo's codes. Ends before the first code of another kind, which the codes' own functions
    // then read and, where it is wrong, name.
    void RunsInsideTheLine() {
        const auto* data = reinterpret_cast<const std::uint8_t*>(m_bytes.data());
        const std::uint64_t size = m_bytes.size(), width = m_layout.width;
        const std::uint32_t colors = m_layout.colors;
        std::uint64_t position = m_position, column = m_column;
        while (column < width && position + 2 <= size) {
            const std::uint32_t count = data[position], value = data[position + 1];
            if (count != 0) {
                if (column + count > width || value >= colors) break;
                column += count;
                position += 2;
                continue;
            }
            if (value < 3 || column + value > width || size - position - 2 < value + (value & 1)) break;
            if (colors < 256 && std::any_of(data + position + 2, data + position + 2 + value,
                                            [&](std::uint8_t index) { return index >= colors; }))
                break;
            column += value;
            position += 2 + value + (value & 1);  // the padding byte after an odd count
        }
        m_position = position;
        m_column = column;
    }

    bool Complete() const {
        return m_line >= m_layout.height || (m_line + 1 == m_layout.height && m_column == m_layout.width);
    }

    bool LastLine() const { return m_line + 1 == m_layout.height; }

    bool Next(std::uint32_t& byte) {
        if (m_position >= m_bytes.size()) return false;
        byte = ByteAt(m_bytes, m_position++);
        return true;
    }

    bool Skip(std::uint64_t count) {
        if (m_bytes.size() - m_position < count) return false;
        m_position += count;
        return true;
    }

    Outcome Incomplete() const {
        const std::uint64_t done = std::min(m_line, m_layout.height) * m_layout.width + m_column;
        // The stream was read as far as the most that a picture of this size can need.
        if (m_bytes.size() < m_layout.fileLength && m_position >= m_bytes.size())
            return Outcome::Failed("RLE data longer than its picture can need (" +
                                   Number(m_bytes.size() - m_layout.dataOffset) + " bytes for " + Number(done) +
                                   " of " + Number(m_layout.Pixels()) + " pixels)");
        return Outcome::Failed("RLE data cut short after " + Number(done) + " of " + Number(m_layout.Pixels()) +
                               " pixels");
    }

    Outcome CheckIndex(std::uint32_t index) const {
        return index < m_layout.colors ? Outcome() : IndexBeyondPalette(index, m_layout.colors);
    }

    // How many of count pixels from the current one lie inside the line; the rest are dropped.
    // Past the end of the last line the picture is complete, which drops nothing that DevIL keeps.
    std::uint64_t Inside(std::uint32_t count) {
        const std::uint64_t inside = std::min<std::uint64_t>(count, m_layout.width - m_column);
        if (inside < count && !LastLine()) {
            m_overran = m_drops = true;
            m_droppedInLine += count - inside;
            m_ranInto = std::max(m_ranInto,
                                 std::min(m_layout.Pixels(), (m_line + 1) * m_layout.width + m_droppedInLine));
        }
        return inside;
    }

    // A reader that runs a line on into the next (DevIL, ImageMagick) leaves there the pixels that
    // Windows drops until the next lines write over them: a skip before that would show them.
    Outcome CheckSkip() const {
        if (m_line * m_layout.width + m_column >= m_ranInto) return {};
        return Outcome::Failed(
            "an RLE stream that skips pixels that a line before it ran into, past the picture's width");
    }

    Outcome NextLine() {
        if (m_column < m_layout.width) {
            if (Outcome checked = CheckSkip(); !checked.Done()) return checked;
            m_skips = true;
        }
        ++m_line;
        m_column = 0;
        m_overran = false;
        m_droppedInLine = 0;
        return {};
    }

    // A run of one index (RLE8), or of two alternating indices (RLE4).
    Outcome EncodedRun(std::uint32_t count, std::uint32_t value) {
        const std::uint64_t inside = Inside(count);
        Outcome checked;
        if (m_layout.compression == BitmapCompression::Rle8) {
            if (inside > 0) checked = CheckIndex(value);
        } else {
            if (inside > 0) checked = CheckIndex(value >> 4);
            if (checked.Done() && inside > 1) checked = CheckIndex(value & 0x0F);
        }
        m_column += inside;
        return checked;
    }

    Outcome Escape(std::uint32_t code) {
        switch (code) {
            case 0: return NextLine();
            case 1:
                if (Outcome checked = CheckSkip(); !checked.Done()) return checked;
                m_skips = true;  // the picture is not complete yet
                m_line = m_layout.height;
                m_column = 0;
                return {};
            case 2: return Delta();
            default: return AbsoluteRun(code);
        }
    }

    Outcome Delta() {
        std::uint32_t right = 0, down = 0;
        if (!Next(right) || !Next(down)) return Incomplete();
        if (m_overran) return Outcome::Failed("an RLE delta after a line that ran past the picture's width");
        if (right == 0 && down == 0) return Outcome::Failed("an RLE delta that moves nowhere");
        if (m_column + right > m_layout.width) return Outcome::Failed("an RLE delta past the end of a line");
        if (m_line + down >= m_layout.height) return Outcome::Failed("an RLE delta past the last line");
        if (Outcome checked = CheckSkip(); !checked.Done()) return checked;
        m_skips = true;
        if (down > 0) m_droppedInLine = 0;
        m_line += down;
        m_column += right;
        return {};
    }

    // A run of literal indices, padded to an even number of bytes. The run that completes the
    // picture is read as far as its last pixel inside it, with the padding that DevIL reads: by
    // the count it writes for RLE8, by the count in the stream for RLE4.
    // The indices are looked at only where the palette leaves some out, and then in one pass over
    // the run's bytes: most of an RLE photo's bytes lie in such runs.
    Outcome AbsoluteRun(std::uint32_t count) {
        const bool rle8 = m_layout.compression == BitmapCompression::Rle8;
        const std::uint64_t inside = Inside(count);
        const bool completes = LastLine() && m_column + inside == m_layout.width;
        const std::uint64_t read = completes ? inside : count;
        const std::uint64_t runBytes = rle8 ? read : (read + 1) / 2;
        const std::uint64_t present = std::min<std::uint64_t>(runBytes, m_bytes.size() - m_position);
        const auto* run = reinterpret_cast<const std::uint8_t*>(m_bytes.data()) + m_position;
        if (m_layout.colors < (rle8 ? 256u : 16u)) {
            // The pixels up to where the stream ends, in their order: a wrong index among them is
            // named before the end.
            const std::uint64_t checked = std::min(inside, rle8 ? present : present * 2);
            for (std::uint64_t i = 0; i < checked; ++i) {
                const std::uint32_t index = rle8 ? run[i] : (i % 2 == 0 ? run[i / 2] >> 4 : run[i / 2] & 0x0F);
                if (index >= m_layout.colors) return IndexBeyondPalette(index, m_layout.colors);
            }
        }
        m_position += present;
        if (present < runBytes) return Incomplete();
        m_column += inside;
        const bool padded = rle8 ? read % 2 == 1 : (count % 4 == 1 || count % 4 == 2);
        return padded && !Skip(1) ? Incomplete() : Outcome();
    }

    const BitmapLayout& m_layout;
    std::string_view m_bytes;
    std::uint64_t m_position;
    std::uint64_t m_line = 0;  // in the file's order of lines
    std::uint64_t m_column = 0;  // at most the width
    bool m_overran = false;  // the current line wrote pixels past the width
    std::uint64_t m_droppedInLine = 0;
    std::uint64_t m_ranInto = 0;  // the end of the pixels that lines ran into, counted from the first
    bool m_skips = false;
    bool m_drops = false;
};

std::uint32_t ReadBigU16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(ByteAt(bytes, at)) << 8 | ByteAt(bytes, at + 1);
}

Outcome CheckStreamSize(const char* kind, std::uint64_t width, std::uint64_t height, const BitmapLayout& layout) {
    if (width == layout.width && height == layout.height) return {};
    return Outcome::Failed(std::string("an embedded ") + kind + " picture of " + Number(width) + " x " +
                           Number(height) + " pixels in a bitmap of " + Number(layout.width) + " x " +
                           Number(layout.height) + " pixels");
}

Outcome StreamCutShort(const char* kind, const char* missing) {
    return Outcome::Failed(std::string("an embedded ") + kind + " stream cut short: " + missing + " is missing");
}

// The frame headers of JPEG's coding processes: every SOFn but DHT (C4), JPG (C8) and DAC (CC).
bool IsFrameMarker(std::uint32_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// A JPEG stream, marker by marker up to its end of image: its frame header must state the
// bitmap's size, with one component (grey) or three (colour), and every segment and scan must
// lie in the file. Bytes between segments are skipped, as libjpeg skips them.
Outcome CheckJpegStream(std::string_view stream, BitmapLayout& layout) {
    const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(stream[at]); };
    if (stream.size() < 2 || byte(0) != 0xFF || byte(1) != 0xD8)
        return Outcome::Failed("pixel data that is no JPEG stream, in a bitmap that states one");
    bool framed = false;
    for (std::size_t at = 2;;) {
        while (at < stream.size() && byte(at) != 0xFF) ++at;
        while (at < stream.size() && byte(at) == 0xFF) ++at;
        if (at >= stream.size()) return StreamCutShort("JPEG", framed ? "its end of image marker" : "its frame header");
        const std::uint32_t marker = byte(at++);
        if (marker == 0xD9) {
            if (!framed) return Outcome::Failed("an embedded JPEG stream without a frame header");
            layout.streamLength = at;
            return {};
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // markers without a segment
        if (stream.size() - at < 2)
            return StreamCutShort("JPEG", framed ? "its end of image marker" : "its frame header");
        const std::size_t length = ReadBigU16(stream, at);
        if (length < 2)
            return Outcome::Failed("an embedded JPEG stream with a segment of " + Number(length) + " bytes");
        if (stream.size() - at < length)
            return StreamCutShort("JPEG", framed ? "its end of image marker" : "its frame header");
        if (IsFrameMarker(marker) && !framed) {
            if (length < 8)
                return Outcome::Failed("an embedded JPEG stream with a frame header of " + Number(length) + " bytes");
            const std::uint32_t components = byte(at + 7);
            if (Outcome checked = CheckStreamSize("JPEG", ReadBigU16(stream, at + 5), ReadBigU16(stream, at + 3),
                                                  layout);
                !checked.Done())
                return checked;
            if (components != 1 && components != 3)
                return Outcome::Failed("an embedded JPEG picture of " + Number(components) + " colour components" +
                                       (components == 4 ? " (CMYK)" : ""));
            framed = true;
        }
        if (marker == 0xDA && !framed)
            return Outcome::Failed("an embedded JPEG stream with a scan before its frame header");
        at += length;
        if (marker != 0xDA) continue;
        // The scan's coded data, up to the next marker: FF 00 is a coded FF, FF D0 to FF D7 restart.
        for (;;) {
            const void* found = std::memchr(stream.data() + at, 0xFF, stream.size() - at);
            if (found == nullptr) return StreamCutShort("JPEG", "its end of image marker");
            at = static_cast<std::size_t>(static_cast<const char*>(found) - stream.data());
            if (at + 1 >= stream.size()) return StreamCutShort("JPEG", "its end of image marker");
            const std::uint32_t next = byte(at + 1);
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7))
                at += 2;
            else if (next == 0xFF)
                at += 1;
            else
                break;
        }
    }
}

// A PNG stream, chunk by chunk up to its IEND: it begins with its signature and its IHDR, which
// must state the bitmap's size. Channels of 16 bits the image library holds as such.
Outcome CheckPngStream(std::string_view stream, BitmapLayout& layout) {
    constexpr std::string_view SIGNATURE("\x89PNG\r\n\x1A\n", 8);
    constexpr std::uint32_t IHDR = 0x49484452, IEND = 0x49454E44;
    if (stream.substr(0, SIGNATURE.size()) != SIGNATURE)
        return Outcome::Failed("pixel data that is no PNG stream, in a bitmap that states one");
    bool headed = false;
    for (std::size_t at = SIGNATURE.size();;) {
        if (stream.size() - at < 12) return StreamCutShort("PNG", headed ? "its IEND chunk" : "its IHDR chunk");
        const std::uint64_t length = ReadBigU32(stream, at);
        const std::uint32_t type = ReadBigU32(stream, at + 4);
        if (length > 0x7FFFFFFF)
            return Outcome::Failed("an embedded PNG stream with a chunk of " + Number(length) + " bytes");
        if (stream.size() - at - 12 < length)
            return StreamCutShort("PNG", headed ? "its IEND chunk" : "its IHDR chunk");
        if (!headed) {
            if (type != IHDR || length != 13)
                return Outcome::Failed("an embedded PNG stream that does not begin with its IHDR chunk");
            if (Outcome checked = CheckStreamSize("PNG", ReadBigU32(stream, at + 8), ReadBigU32(stream, at + 12),
                                                  layout);
                !checked.Done())
                return checked;
            if (static_cast<std::uint8_t>(stream[at + 16]) == 16) layout.streamPixelBytes = 8;
            headed = true;
        }
        at += 12 + static_cast<std::size_t>(length);
        if (type == IEND) {
            layout.streamLength = at;
            return {};
        }
    }
}

// The JPEG or PNG stream that begins at the pixel data, and that the image library holds at up
// to 8 bytes a pixel, which it counts in 32 bits.
Outcome CheckEmbeddedStream(BitmapLayout& layout, std::string_view bytes) {
    const std::string_view stream = bytes.substr(static_cast<std::size_t>(layout.dataOffset));
    Outcome checked = layout.compression == BitmapCompression::Jpeg ? CheckJpegStream(stream, layout)
                                                                    : CheckPngStream(stream, layout);
    if (!checked.Done()) return checked;
    if (layout.streamLength > 0xFFFFFFFF)
        return Outcome::Failed("an embedded stream of " + Number(layout.streamLength) +
                               " bytes, more than the image library can read");
    return CheckPixelCount(layout, (std::uint64_t{1} << 32) / layout.streamPixelBytes - 1);
}

Outcome CheckPixels(BitmapLayout& layout, std::string_view bytes) {
    if (IsEmbeddedStream(layout)) return CheckEmbeddedStream(layout, bytes);
    if (!IsRle(layout)) return CheckPaletteIndices(layout, bytes);
    RleStream stream(layout, bytes);
    Outcome checked = stream.Check();
    if (stream.SkipsOrDropsPixels()) layout.readByDevIL = false;
    return checked;
}

// Up to count bytes from offset on; fewer when the file is shorter.
std::string ReadPart(std::ifstream& file, std::uint64_t offset, std::uint64_t count) {
    // More than memory can be asked for at all, where a size_t has 32 bits.
    if (count > std::string().max_size()) throw std::bad_alloc();
    std::string bytes(static_cast<std::size_t>(count), '\0');
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    file.clear();
    return bytes;
}

// Up to count bytes from the file's start.
std::string ReadStart(std::ifstream& file, std::uint64_t count) { return ReadPart(file, 0, count); }

// The check's outcome; the layout found is handed out only for a file that passes.
Outcome Checked(Outcome checked, const BitmapLayout& found, BitmapLayout* layout) {
    if (checked.Done() && layout != nullptr) *layout = found;
    return checked;
}

}  // namespace

// A delta moves on by at least one pixel for its 4 bytes, and every other code writes a pixel for
// at most 2, but for a line's end and one run past the width, 2 bytes each a line.
std::uint64_t BitmapLayout::BytesRead() const {
    if (compression == BitmapCompression::Jpeg || compression == BitmapCompression::Png)
        return dataOffset + streamLength;
    if (IsRle(*this)) return std::min(fileLength, dataOffset + 4 * Pixels() + 4 * height + 4);
    return dataOffset + (height - 1) * Stride() + RowBytes();
}

Outcome CheckBitmapBytes(std::string_view bytes, BitmapLayout* layout) {
    BitmapLayout found;
    if (Outcome checked = ReadLayout(bytes, bytes.size(), found); !checked.Done()) return checked;
    if (found.profileSize > 0) {
        const std::string_view profile = bytes.substr(static_cast<std::size_t>(found.profileOffset),
                                                      static_cast<std::size_t>(found.profileSize));
        if (Outcome checked = CheckEmbeddedProfile(profile); !checked.Done()) return checked;
    }
    const std::uint64_t scanned = BytesToScan(found);
    if (scanned == 0) return Checked(Outcome(), found, layout);
    return Checked(CheckPixels(found, bytes.substr(0, static_cast<std::size_t>(scanned))), found, layout);
}

std::uint64_t BitmapLayout::BytesToLoad() const {
    if (RowsReadByLoad()) return 0;
    const std::uint64_t read = BytesRead();
    if (!LoadedByDevIL()) return read;
    return std::min(std::max({read, WINDOWS_HEADER_END, dataOffset + height * Stride()}), fileLength);
}

std::string_view BitmapBytes::View() const { return {block.get(), size}; }

Outcome CheckBitmapFile(const std::string& fileName, BitmapLayout* layout, BitmapBytes* bytes) {
    if (!EndsWithIgnoringCase(fileName, ".bmp")) return Outcome::Failed("a name that does not end in \".bmp\"");
    // Only a regular file: reading a named pipe called "x.bmp" would wait for ever.
    std::error_code error;
    const std::filesystem::path path = FilePath(fileName);
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) return Outcome::Failed("no such file");
    if (!std::filesystem::is_regular_file(status)) return Outcome::Failed("not a regular file");
    const std::uint64_t fileLength = std::filesystem::file_size(path, error);
    std::ifstream file(path, std::ios::binary);
    if (error || !file) return Outcome::Failed("a file that cannot be opened");

    // The headers and the bit-field masks all lie in the first 138 bytes.
    const std::string head = ReadStart(file, std::min<std::uint64_t>(fileLength, 2048));
    if (head.size() != std::min<std::uint64_t>(fileLength, 2048)) return Outcome::Failed("a file that cannot be read");
    BitmapLayout found;
    if (Outcome checked = ReadLayout(head, fileLength, found); !checked.Done()) return checked;
    // Every byte that a reader of the picture will read, read once: the pixel checks look at
    // them, and the picture is made of them (LoadCurrentImage). The head is not read again.
    const std::uint64_t loaded = std::max(found.BytesToLoad(), BytesToScan(found));
    BitmapBytes read;
    read.block.reset(static_cast<char*>(TakePictureMemory(static_cast<std::size_t>(loaded))));
    if (read.block == nullptr && loaded > 0)
        return Outcome::Failed("needs " + Number((loaded + (1 << 20) - 1) >> 20) +
                               " MB to be checked, more than is available");
    const std::uint64_t fromHead = std::min<std::uint64_t>(loaded, head.size());
    std::memcpy(read.block.get(), head.data(), static_cast<std::size_t>(fromHead));
    file.seekg(static_cast<std::streamoff>(fromHead));
    file.read(read.block.get() + fromHead, static_cast<std::streamsize>(loaded - fromHead));
    if (static_cast<std::uint64_t>(file.gcount()) != loaded - fromHead)
        return Outcome::Failed("a file that cannot be read");
    read.size = static_cast<std::size_t>(loaded);
    file.clear();
    if (found.profileSize > 0) {
        // Profiles hold a few kilobytes; one of many megabytes is no sRGB profile.
        if (found.profileSize > (std::uint64_t{1} << 24)) return CheckEmbeddedProfile({});
        const std::string profile = ReadPart(file, found.profileOffset, found.profileSize);
        if (profile.size() != found.profileSize) return Outcome::Failed("a file that cannot be read");
        if (Outcome checked = CheckEmbeddedProfile(profile); !checked.Done()) return checked;
    }
    const std::uint64_t scanned = BytesToScan(found);
    Outcome checked = scanned == 0 ? Outcome()
                                   : CheckPixels(found, read.View().substr(0, static_cast<std::size_t>(scanned)));
    if (checked.Done() && bytes != nullptr) {
        if (found.RowsReadByLoad()) read.rowsFile = std::make_unique<std::ifstream>(std::move(file));
        *bytes = std::move(read);
    }
    return Checked(std::move(checked), found, layout);
}
