#include "services/bitmap_check.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>

#include "services/text_services.h"

namespace {

constexpr std::uint64_t FileHeaderSize = 14;
constexpr std::uint64_t WindowsHeaderEnd = FileHeaderSize + 40;  // 54, where DevIL reads the palette
constexpr std::uint64_t Os2HeaderEnd = FileHeaderSize + 12;      // 26
constexpr std::uint64_t BitFieldMasksEnd = WindowsHeaderEnd + 12;

enum class Compression { None, Rle8, Rle4, BitFields };

// What DevIL's bitmap reader makes of a file: the picture's size, where the pixel data starts,
// and the palette it uses.
struct BitmapLayout {
    std::uint64_t fileLength = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint32_t bitCount = 0;
    Compression compression = Compression::None;
    std::uint64_t dataOffset = 0;
    // Palette entries that the file holds and that DevIL reads; 0 when the pixels are colours.
    std::uint32_t colors = 0;

    std::uint64_t RowBytes() const { return (width * bitCount + 7) / 8; }
    std::uint64_t Stride() const { return (RowBytes() + 3) / 4 * 4; }
    std::uint64_t Pixels() const { return width * height; }
};

std::uint32_t ReadU16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 8;
}

std::uint32_t ReadU32(std::string_view bytes, std::size_t at) { return ReadU16(bytes, at) | ReadU16(bytes, at + 2) << 16; }

std::int32_t ReadI32(std::string_view bytes, std::size_t at) { return static_cast<std::int32_t>(ReadU32(bytes, at)); }

std::string Number(std::uint64_t value) { return std::to_string(value); }

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// The name that the bitmap formats give to each header size.
std::string HeaderName(std::uint32_t size) {
    switch (size) {
        case 16:
        case 64: return ", OS/2 2.x";
        case 52: return ", V2";
        case 56: return ", V3";
        case 108: return ", V4";
        case 124: return ", V5";
        default: return "";
    }
}

std::string CheckDimensions(std::int64_t width, std::int64_t height) {
    if (width <= 0) return "a width of " + std::to_string(width) + " pixels";
    if (height == 0) return "a height of 0 pixels";
    const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    const std::uint64_t columns = static_cast<std::uint64_t>(width);
    if (columns > MaxBitmapSide || rows > MaxBitmapSide || columns * rows > MaxBitmapPixels)
        return "a picture of " + Number(columns) + " x " + Number(rows) + " pixels, larger than " +
               Number(MaxBitmapPixels) + " pixels or " + Number(MaxBitmapSide) + " a side";
    return "";
}

std::string CheckBitFieldMasks(std::string_view head, std::uint32_t bitCount) {
    const std::uint32_t red = ReadU32(head, WindowsHeaderEnd);
    const std::uint32_t green = ReadU32(head, WindowsHeaderEnd + 4);
    const std::uint32_t blue = ReadU32(head, WindowsHeaderEnd + 8);
    // DevIL scales each channel to 8 bits by shifting, which works for a run of at most 8 bits.
    const auto convertible = [bitCount](std::uint32_t mask) {
        if (mask == 0 || (bitCount == 16 && mask > 0xFFFF)) return false;
        const std::uint32_t run = mask >> std::countr_zero(mask);
        return std::has_single_bit(run + 1) && std::popcount(run) <= 8;
    };
    if (convertible(red) && convertible(green) && convertible(blue)) return "";
    return "bit-field masks that DevIL cannot convert (red " + Hex(red) + ", green " + Hex(green) + ", blue " +
           Hex(blue) + ")";
}

std::string ReadCompression(std::uint32_t compression, std::uint32_t bitCount, BitmapLayout& layout) {
    const auto needs = [&](std::uint32_t bits, Compression kind, const char* name) -> std::string {
        layout.compression = kind;
        if (bitCount == bits || (kind == Compression::BitFields && bitCount == 32)) return "";
        return std::string(name) + " compression with " + Number(bitCount) + " bits per pixel";
    };
    switch (compression) {
        case 0: layout.compression = Compression::None; return "";
        case 1: return needs(8, Compression::Rle8, "RLE8");
        case 2: return needs(4, Compression::Rle4, "RLE4");
        case 3: return needs(16, Compression::BitFields, "bit-field");
        case 4: return "a JPEG picture inside a BMP file";
        case 5: return "a PNG picture inside a BMP file";
        default: return "unknown compression " + Number(compression);
    }
}

// The palette of a Windows bitmap of 8 bits or fewer: 4 bytes an entry, right after the header,
// as many entries as the header's colour count says (all 2, 16 or 256 when it says 0).
std::string ReadWindowsPalette(std::uint32_t colorsUsed, BitmapLayout& layout) {
    const std::uint32_t most = 1u << layout.bitCount;
    if (colorsUsed > most)
        return "a palette of " + Number(colorsUsed) + " colours, more than " + Number(layout.bitCount) +
               " bits per pixel can use";
    layout.colors = colorsUsed == 0 ? most : colorsUsed;
    // DevIL reads 2 entries at 1 bit and 16 at 4 bits whatever the header says.
    const std::uint64_t entriesRead = layout.bitCount == 8 ? layout.colors : most;
    if (WindowsHeaderEnd + 4 * entriesRead > layout.fileLength) return "a palette that runs past the end of the file";
    if (WindowsHeaderEnd + 4 * layout.colors > layout.dataOffset)
        return "a palette that runs into the pixel data at offset " + Number(layout.dataOffset);
    return "";
}

// The Windows 3.x header: 40 bytes, with the palette after it and bit-field masks in its place.
std::string ReadWindowsHeader(std::string_view head, BitmapLayout& layout) {
    if (layout.fileLength < WindowsHeaderEnd)
        return "a header cut short (" + Number(layout.fileLength) + " of 54 bytes)";
    layout.dataOffset = ReadU32(head, 10);
    const std::int32_t width = ReadI32(head, 18);
    const std::int32_t height = ReadI32(head, 22);
    const std::uint32_t planes = ReadU16(head, 26);
    layout.bitCount = ReadU16(head, 28);
    const std::uint32_t colorsUsed = ReadU32(head, 46);

    if (planes != 1) return Number(planes) + " colour planes (a bitmap has 1)";
    if (std::string reason = ReadCompression(ReadU32(head, 30), layout.bitCount, layout); !reason.empty())
        return reason;
    const std::initializer_list<std::uint32_t> depths = {1, 4, 8, 16, 24, 32};
    if (std::find(depths.begin(), depths.end(), layout.bitCount) == depths.end())
        return Number(layout.bitCount) + " bits per pixel";
    if (std::string reason = CheckDimensions(width, height); !reason.empty()) return reason;
    layout.width = static_cast<std::uint64_t>(width);
    layout.height = static_cast<std::uint64_t>(height < 0 ? -static_cast<std::int64_t>(height) : height);

    if (layout.bitCount <= 8)
        if (std::string reason = ReadWindowsPalette(colorsUsed, layout); !reason.empty()) return reason;
    if (layout.compression == Compression::BitFields) {
        // DevIL reads the masks from the 12 bytes before the pixel data.
        if (layout.dataOffset != BitFieldMasksEnd)
            return "pixel data at offset " + Number(layout.dataOffset) +
                   ", not right after the bit-field masks where DevIL looks for them";
        if (layout.fileLength < BitFieldMasksEnd) return "bit-field masks cut short";
        return CheckBitFieldMasks(head, layout.bitCount);
    }
    if (layout.dataOffset < WindowsHeaderEnd)
        return "pixel data at offset " + Number(layout.dataOffset) + ", inside the header";
    return "";
}

// The OS/2 1.x header: 12 bytes, 16-bit sizes, always a full palette of 3-byte entries.
std::string ReadOs2Header(std::string_view head, BitmapLayout& layout) {
    // DevIL first reads a 54-byte Windows header; from a shorter file it cannot step back to read
    // the OS/2 one (a 1 x 1 bitmap of 30 bytes fails with "invalid file header").
    if (layout.fileLength < WindowsHeaderEnd) return "an OS/2 bitmap shorter than 54 bytes, which DevIL misreads";
    layout.dataOffset = ReadU32(head, 10);
    const std::uint32_t width = ReadU16(head, 18);
    const std::uint32_t height = ReadU16(head, 20);
    const std::uint32_t planes = ReadU16(head, 22);
    layout.bitCount = ReadU16(head, 24);

    if (planes != 1) return Number(planes) + " colour planes (a bitmap has 1)";
    const std::initializer_list<std::uint32_t> depths = {1, 4, 8, 24};
    if (std::find(depths.begin(), depths.end(), layout.bitCount) == depths.end())
        return "an OS/2 bitmap with " + Number(layout.bitCount) + " bits per pixel";
    if (std::string reason = CheckDimensions(width, height); !reason.empty()) return reason;
    layout.width = width;
    layout.height = height;
    if (layout.bitCount <= 8) layout.colors = 1u << layout.bitCount;
    if (Os2HeaderEnd + 3 * layout.colors > layout.dataOffset)
        return "pixel data at offset " + Number(layout.dataOffset) + ", inside the header or the palette";
    return "";
}

std::string ReadLayout(std::string_view head, std::uint64_t fileLength, BitmapLayout& layout) {
    layout.fileLength = fileLength;
    if (fileLength < FileHeaderSize + 4) return "too short for a bitmap (" + Number(fileLength) + " bytes)";
    if (head[0] != 'B' || head[1] != 'M') return "no BMP signature (\"BM\") at its start";
    const std::uint32_t headerSize = ReadU32(head, FileHeaderSize);
    std::string reason;
    if (headerSize == 40)
        reason = ReadWindowsHeader(head, layout);
    else if (headerSize == 12)
        reason = ReadOs2Header(head, layout);
    else
        return "unsupported BMP header (" + Number(headerSize) + " bytes" + HeaderName(headerSize) + ")";
    if (!reason.empty()) return reason;
    if (layout.dataOffset > fileLength)
        return "pixel data at offset " + Number(layout.dataOffset) + ", past the end of the file (" +
               Number(fileLength) + " bytes)";
    if (layout.compression == Compression::Rle8 || layout.compression == Compression::Rle4) return "";
    // DevIL reads each row but the last with its padding; the last row's padding may be missing.
    const std::uint64_t needed = (layout.height - 1) * layout.Stride() + layout.RowBytes();
    const std::uint64_t present = fileLength - layout.dataOffset;
    if (present < needed)
        return "pixel data cut short (" + Number(present) + " of " + Number(needed) + " bytes)";
    return "";
}

// How much of the file the pixel checks read: nothing when every index that the pixels can hold
// is in the palette. An RLE stream that the checks accept spends at most 2 bytes on a pixel and 2
// on the end of each line, so nothing past that bound is ever read.
std::uint64_t BytesToScan(const BitmapLayout& layout) {
    switch (layout.compression) {
        case Compression::Rle8:
        case Compression::Rle4:
            return std::min(layout.fileLength, layout.dataOffset + 2 * layout.Pixels() + 2 * layout.height + 2);
        case Compression::None:
            if (layout.colors != 0 && layout.colors < (1u << layout.bitCount))
                return layout.dataOffset + (layout.height - 1) * layout.Stride() + layout.RowBytes();
            return 0;
        case Compression::BitFields: return 0;
    }
    return 0;
}

std::string IndexBeyondPalette(std::uint32_t index, std::uint32_t colors) {
    return "pixels of colour " + Number(index) + " in a palette of " + Number(colors) + (colors == 1 ? " colour" : " colours");
}

std::string CheckPaletteIndices(const BitmapLayout& layout, std::string_view bytes) {
    const std::uint32_t bits = layout.bitCount;
    const std::uint32_t mask = (1u << bits) - 1;
    for (std::uint64_t row = 0; row < layout.height; ++row) {
        const std::string_view line = bytes.substr(layout.dataOffset + row * layout.Stride(), layout.RowBytes());
        for (std::uint64_t column = 0; column < layout.width; ++column) {
            const std::uint64_t bit = column * bits;
            const std::uint32_t byte = static_cast<std::uint8_t>(line[bit / 8]);
            const std::uint32_t index = (byte >> (8 - bits - bit % 8)) & mask;
            if (index >= layout.colors) return IndexBeyondPalette(index, layout.colors);
        }
    }
    return "";
}

// Follows an RLE stream exactly as DevIL decodes it: pixels are written at an offset into the
// picture, an end of line moves the offset to where DevIL believes the line ends, and decoding
// stops once the offset reaches the picture's end. The stream is accepted only when it writes
// every pixel once, in order, with indices inside the palette: DevIL leaves the pixels that a
// delta, an early end of line or an early end of bitmap skips as uninitialised memory.
class RleStream {
public:
    RleStream(const BitmapLayout& layout, std::string_view bytes)
        : m_layout(layout), m_bytes(bytes), m_position(layout.dataOffset), m_endOfLine(layout.width) {}

    std::string Check() {
        const std::uint64_t total = m_layout.Pixels();
        while (m_offset < total) {
            std::uint32_t first = 0, second = 0;
            if (!Next(first) || !Next(second)) return Incomplete();
            std::string reason = first != 0 ? EncodedRun(first, second) : Escape(second);
            if (!reason.empty()) return reason;
        }
        return "";
    }

private:
    bool Next(std::uint32_t& byte) {
        if (m_position >= m_bytes.size()) return false;
        byte = static_cast<std::uint8_t>(m_bytes[m_position++]);
        return true;
    }

    bool Skip(std::uint64_t count) {
        if (m_bytes.size() - m_position < count) return false;
        m_position += count;
        return true;
    }

    std::string Incomplete() const {
        return "RLE data cut short after " + Number(m_offset) + " of " + Number(m_layout.Pixels()) + " pixels";
    }

    std::uint64_t Clip(std::uint32_t count) const { return std::min<std::uint64_t>(count, m_layout.Pixels() - m_offset); }

    std::string CheckIndex(std::uint32_t index) const {
        return index < m_layout.colors ? "" : IndexBeyondPalette(index, m_layout.colors);
    }

    // A run of one index (RLE8), or of two alternating indices (RLE4).
    std::string EncodedRun(std::uint32_t count, std::uint32_t value) {
        const std::uint64_t written = Clip(count);
        std::string reason;
        if (m_layout.compression == Compression::Rle8)
            reason = CheckIndex(value);
        else {
            reason = CheckIndex(value >> 4);
            if (reason.empty() && written > 1) reason = CheckIndex(value & 0x0F);
        }
        m_offset += written;
        return reason;
    }

    std::string Escape(std::uint32_t code) {
        switch (code) {
            case 0:
                // DevIL moves to the end of the line it counts, which lies behind a line that ran
                // on into the next: that one's pixels would be written twice.
                if (m_offset > m_endOfLine) return "an RLE end of line after a line that ran past the picture's width";
                if (m_offset < m_endOfLine)
                    return "an RLE line that ends after " + Number(m_offset % m_layout.width) + " of " +
                           Number(m_layout.width) + " pixels, leaving the rest unset";
                m_endOfLine += m_layout.width;
                return "";
            case 1: return "an RLE end of bitmap after " + Number(m_offset) + " of " + Number(m_layout.Pixels()) +
                           " pixels, leaving the rest unset";
            case 2: return "an RLE delta, whose skipped pixels DevIL leaves unset";
            default: return AbsoluteRun(code);
        }
    }

    // A run of literal indices, padded to an even number of bytes. DevIL decides the padding of
    // RLE8 by the count it writes, and of RLE4 by the count in the stream.
    std::string AbsoluteRun(std::uint32_t count) {
        const std::uint64_t written = Clip(count);
        if (m_layout.compression == Compression::Rle8) {
            for (std::uint64_t i = 0; i < written; ++i) {
                std::uint32_t index = 0;
                if (!Next(index)) return Incomplete();
                if (std::string reason = CheckIndex(index); !reason.empty()) return reason;
            }
            m_offset += written;
            return written % 2 == 1 && !Skip(1) ? Incomplete() : "";
        }
        std::uint32_t pair = 0;
        for (std::uint64_t i = 0; i < written; ++i) {
            if (i % 2 == 0 && !Next(pair)) return Incomplete();
            if (std::string reason = CheckIndex(i % 2 == 0 ? pair >> 4 : pair & 0x0F); !reason.empty()) return reason;
        }
        m_offset += written;
        return (count % 4 == 1 || count % 4 == 2) && !Skip(1) ? Incomplete() : "";
    }

    const BitmapLayout& m_layout;
    std::string_view m_bytes;
    std::uint64_t m_position;
    std::uint64_t m_offset = 0;
    std::uint64_t m_endOfLine;
};

std::string CheckPixels(const BitmapLayout& layout, std::string_view bytes) {
    if (layout.compression == Compression::Rle8 || layout.compression == Compression::Rle4)
        return RleStream(layout, bytes).Check();
    return CheckPaletteIndices(layout, bytes);
}

// Up to count bytes from the file's start; fewer when the file is shorter.
std::string ReadStart(std::ifstream& file, std::uint64_t count) {
    std::string bytes(count, '\0');
    file.seekg(0);
    file.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    file.clear();
    return bytes;
}

}  // namespace

std::string CheckBitmapBytes(std::string_view bytes) {
    BitmapLayout layout;
    if (std::string reason = ReadLayout(bytes, bytes.size(), layout); !reason.empty()) return reason;
    if (BytesToScan(layout) == 0) return "";
    return CheckPixels(layout, bytes);
}

std::string CheckBitmapFile(const std::string& fileName) {
    if (!EndsWithIgnoringCase(fileName, ".bmp")) return "a name that does not end in \".bmp\", which DevIL would read as another format";
    // Only a regular file: reading a named pipe called "x.bmp" would wait for ever.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(fileName, error);
    if (!std::filesystem::exists(status)) return "no such file";
    if (!std::filesystem::is_regular_file(status)) return "not a regular file";
    const std::uint64_t fileLength = std::filesystem::file_size(fileName, error);
    std::ifstream file(fileName, std::ios::binary);
    if (error || !file) return "a file that cannot be opened";

    // The headers, the palette and the bit-field masks all lie in the first 1078 bytes.
    const std::string head = ReadStart(file, std::min<std::uint64_t>(fileLength, 2048));
    if (head.size() != std::min<std::uint64_t>(fileLength, 2048)) return "a file that cannot be read";
    BitmapLayout layout;
    if (std::string reason = ReadLayout(head, fileLength, layout); !reason.empty()) return reason;
    const std::uint64_t scanned = BytesToScan(layout);
    if (scanned == 0) return "";
    const std::string bytes = ReadStart(file, scanned);
    if (bytes.size() != scanned) return "a file that cannot be read";
    return CheckPixels(layout, bytes);
}
