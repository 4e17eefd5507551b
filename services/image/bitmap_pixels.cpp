#include "services/image/bitmap_pixels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <initializer_list>
#include <vector>

namespace {

// The byte at a position in bytes held in memory, which a size_t always reaches, also where
// positions in a file are counted in 64 bits and a size_t has 32.
std::uint8_t ByteAt(std::string_view bytes, std::uint64_t at) {
    return static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(at)]);
}

using Color = std::array<std::uint8_t, 3>;  // red, green, blue

std::uint32_t ReadU16(std::string_view bytes, std::uint64_t at) {
    return ByteAt(bytes, at) | static_cast<std::uint32_t>(ByteAt(bytes, at + 1)) << 8;
}

std::uint32_t ReadU32(std::string_view bytes, std::uint64_t at) {
    return ReadU16(bytes, at) | ReadU16(bytes, at + 2) << 16;
}

// Where each of the file's rows goes in the picture that is written.
class PictureRows {
public:
    // File and picture run the same way when exactly one of topDown and bottomRowFirst holds: a
    // bottom-up file written bottom row first needs no flip.
    PictureRows(const BitmapLayout& layout, std::span<std::uint8_t> rgb, bool bottomRowFirst)
        : m_rgb(rgb), m_width(layout.width), m_height(layout.height), m_sameOrder(layout.topDown != bottomRowFirst) {}

    // The row that the file stores as its fileRow-th.
    std::uint8_t* Row(std::uint64_t fileRow) const {
        const std::uint64_t row = m_sameOrder ? fileRow : m_height - 1 - fileRow;
        // Rows lie without padding here, unlike the file's, so the step is width x 3 and not
        // Stride().
        return m_rgb.data() + row * m_width * 3;
    }

private:
    std::span<std::uint8_t> m_rgb;
    std::uint64_t m_width;
    std::uint64_t m_height;
    bool m_sameOrder;
};

void Put(std::uint8_t* pixel, const Color& color) { std::copy(color.begin(), color.end(), pixel); }

// The usable palette entries, stored blue, green, red (and one unused byte but for OS/2 1.x).
std::vector<Color> ReadPalette(const BitmapLayout& layout, std::string_view bytes) {
    std::vector<Color> palette;
    for (std::uint64_t i = 0; i < layout.colors; ++i) {
        const std::uint64_t at = layout.paletteOffset + i * layout.paletteEntryBytes;
        palette.push_back({ByteAt(bytes, at + 2), ByteAt(bytes, at + 1), ByteAt(bytes, at)});
    }
    return palette;
}

// One channel of a bit-field pixel scaled to 8 bits: v of n bits becomes round(v x 255 / (2^n - 1)),
// which is exact in integers because 2^n - 1 is odd. Tabled up to 16 bits.
class ChannelScale {
public:
    // The members are initialised in the order they are declared, and the later ones use m_shift
    // and m_mask. A mask of 0x07E0 gives shift 5 and maximum 63. The zero mask is set apart
    // because countr_zero would return 32, and a shift that wide is undefined.
    explicit ChannelScale(std::uint32_t mask)
        : m_shift(mask == 0 ? 0 : std::countr_zero(mask)), m_mask(mask >> m_shift), m_maximum(m_mask) {
        if (m_maximum == 0 || m_maximum > 0xFFFF) return;
        for (std::uint64_t value = 0; value <= m_maximum; ++value) m_table.push_back(Scale(value));
    }

    std::uint8_t operator()(std::uint32_t pixel) const {
        const std::uint32_t value = (pixel >> m_shift) & m_mask;
        if (!m_table.empty()) return m_table[value];
        return m_maximum == 0 ? 0 : Scale(value);
    }

private:
    std::uint8_t Scale(std::uint64_t value) const {
        // Adding m_maximum before dividing by twice it rounds to nearest: 10 of 5 bits gives (5100
        // + 31) / 62 = 82. The 64-bit value keeps the product from overflowing for wide masks, and
        // the caller keeps a zero maximum out.
        return static_cast<std::uint8_t>((value * 255 * 2 + m_maximum) / (2 * m_maximum));
    }

    int m_shift;
    std::uint32_t m_mask;
    std::uint64_t m_maximum;
    std::vector<std::uint8_t> m_table;
};

// Each byte of a row holds 8 / bits indices, the first in its highest bits.
void DecodeIndices(const BitmapLayout& layout, std::string_view bytes, const PictureRows& rows,
                   const std::vector<Color>& palette, bool& valid) {
    const std::uint32_t bits = layout.bitCount;
    const std::uint32_t mask = (1u << bits) - 1;
    const std::uint32_t perByte = 8 / bits;
    const std::size_t colors = palette.size();
    for (std::uint64_t fileRow = 0; fileRow < layout.height; ++fileRow) {
        const auto* line = reinterpret_cast<const std::uint8_t*>(bytes.data() + layout.dataOffset +
                                                                 fileRow * layout.Stride());
        std::uint8_t* out = rows.Row(fileRow);
        for (std::uint64_t column = 0; column < layout.width; ++line) {
            const std::uint32_t byte = *line;
            for (std::uint32_t k = 1; k <= perByte && column < layout.width; ++k, ++column, out += 3) {
                const std::uint32_t index = (byte >> (8 - bits * k)) & mask;
                if (index >= colors) {
                    valid = false;
                    return;
                }
                const Color& color = palette[index];
                out[0] = color[0];
                out[1] = color[1];
                out[2] = color[2];
            }
        }
    }
}

void DecodeColors(const BitmapLayout& layout, std::string_view bytes, const PictureRows& rows) {
    const ChannelScale red(layout.redMask), green(layout.greenMask), blue(layout.blueMask);
    const std::uint64_t pixelBytes = layout.bitCount / 8;
    for (std::uint64_t fileRow = 0; fileRow < layout.height; ++fileRow) {
        const std::uint64_t start = layout.dataOffset + fileRow * layout.Stride();
        std::uint8_t* out = rows.Row(fileRow);
        for (std::uint64_t column = 0; column < layout.width; ++column, out += 3) {
            const std::uint64_t at = start + column * pixelBytes;
            if (layout.bitCount == 24) {
                out[0] = ByteAt(bytes, at + 2);
                out[1] = ByteAt(bytes, at + 1);
                out[2] = ByteAt(bytes, at);
                continue;
            }
            const std::uint32_t pixel = layout.bitCount == 16 ? ReadU16(bytes, at) : ReadU32(bytes, at);
            out[0] = red(pixel);
            out[1] = green(pixel);
            out[2] = blue(pixel);
        }
    }
}

// An RLE stream decoded as the bitmap check follows it (see RleStream there): each line is
// written from its start, pixels past the width are dropped, and an end of line, an end of bitmap
// and a delta skip pixels, which take colour 0.
class RleDecoder {
public:
    RleDecoder(const BitmapLayout& layout, std::string_view bytes, const PictureRows& rows,
               const std::vector<Color>& palette)
        : m_layout(layout), m_bytes(bytes), m_rows(rows), m_palette(palette), m_position(layout.dataOffset) {}

    bool Decode() {
        while (!Complete()) {
            if (IsRle8()) RunsInsideTheLine();
            if (Complete()) break;
            std::uint32_t first = 0, second = 0;
            if (!Next(first) || !Next(second)) return false;
            if (!(first != 0 ? EncodedRun(first, second) : Escape(second))) return false;
        }
        return true;
    }

private:
    // RLE8's runs that lie inside the current line, one after another, with where the stream
    // stands in locals: stores of pixels through a byte pointer may change any member as far as
    // the compiler knows, which would have it read them all again after every pixel. Ends before
    // the first code of another kind (an escape, a run past the line's end, a colour outside the
    // palette, the stream's end), which the codes' own functions then read.
    void RunsInsideTheLine() {
        if (m_line >= m_layout.height) return;
        const auto* data = reinterpret_cast<const std::uint8_t*>(m_bytes.data());
        const std::uint64_t size = m_bytes.size(), width = m_layout.width;
        const Color* palette = m_palette.data();
        const std::size_t colors = m_palette.size();
        std::uint8_t* const line = m_rows.Row(m_line);
        std::uint64_t position = m_position, column = m_column;
        while (column < width && position + 2 <= size) {
            const std::uint32_t count = data[position], value = data[position + 1];
            if (count != 0) {
                if (column + count > width || value >= colors) break;
                const Color color = palette[value];
                for (std::uint8_t *out = line + column * 3, *end = out + count * 3; out != end; out += 3) {
                    out[0] = color[0];
                    out[1] = color[1];
                    out[2] = color[2];
                }
                column += count;
                position += 2;
                continue;
            }
            if (value < 3 || column + value > width || size - position - 2 < value) break;
            const std::uint8_t* run = data + position + 2;
            std::uint8_t* out = line + column * 3;
            std::uint32_t done = 0;
            for (; done < value && run[done] < colors; ++done, out += 3) {
                const Color& color = palette[run[done]];
                out[0] = color[0];
                out[1] = color[1];
                out[2] = color[2];
            }
            if (done < value) break;
            column += value;
            position += 2 + value + (value & 1);  // the padding byte after an odd count
        }
        m_position = position;
        m_column = column;
    }

    bool Complete() const {
        return m_line >= m_layout.height || (m_line + 1 == m_layout.height && m_column == m_layout.width);
    }

    bool Next(std::uint32_t& byte) {
        if (m_position >= m_bytes.size()) return false;
        byte = ByteAt(m_bytes, m_position++);
        return true;
    }

    std::uint64_t Inside(std::uint32_t count) {
        // m_column never exceeds the width, so this cannot wrap. With width 5 and column 3, a run
        // of 4 keeps 2 pixels and, except on the last line, marks the line as overrun.
        const std::uint64_t inside = std::min<std::uint64_t>(count, m_layout.width - m_column);
        if (inside < count && m_line + 1 < m_layout.height) m_overran = true;
        return inside;
    }

    bool Write(std::uint32_t index) {
        if (index >= m_palette.size()) return false;
        Put(m_rows.Row(m_line) + m_column * 3, m_palette[index]);
        ++m_column;
        return true;
    }

    // Colour 0 up to the column of the line, from the current pixel on.
    void SkipTo(std::uint64_t line, std::uint64_t column) {
        for (; m_line < line; ++m_line, m_column = 0)
            while (m_column < m_layout.width) Write(0);
        while (m_column < column) Write(0);
    }

    bool IsRle8() const { return m_layout.compression == BitmapCompression::Rle8; }

    // The run's one or two colours, checked once, then written along the line.
    bool EncodedRun(std::uint32_t count, std::uint32_t value) {
        const std::uint64_t inside = Inside(count);
        const std::uint32_t first = IsRle8() ? value : value >> 4, second = IsRle8() ? value : value & 0x0F;
        if (inside == 0) return true;
        if (first >= m_palette.size() || (inside > 1 && second >= m_palette.size())) return false;
        std::uint8_t* out = m_rows.Row(m_line) + m_column * 3;
        for (std::uint64_t i = 0; i < inside; ++i, out += 3) Put(out, m_palette[i % 2 == 0 ? first : second]);
        m_column += inside;
        return true;
    }

    bool Escape(std::uint32_t code) {
        switch (code) {
            case 0:
                SkipTo(m_line, m_layout.width);
                ++m_line;
                m_column = 0;
                m_overran = false;
                return true;
            case 1: SkipTo(m_layout.height, 0); return true;
            case 2: return Delta();
            default: return AbsoluteRun(code);
        }
    }

    bool Delta() {
        std::uint32_t right = 0, down = 0;
        if (!Next(right) || !Next(down) || m_overran || (right == 0 && down == 0)) return false;
        // Landing just past the last column is allowed, but the target line must exist.
        if (m_column + right > m_layout.width || m_line + down >= m_layout.height) return false;
        SkipTo(m_line + down, m_column + right);
        return true;
    }

    // The run's indices straight from the bytes into the line.
    bool AbsoluteRun(std::uint32_t count) {
        const std::uint64_t inside = Inside(count);
        const bool completes = m_line + 1 == m_layout.height && m_column + inside == m_layout.width;
        const std::uint64_t read = completes ? inside : count;
        const std::uint64_t runBytes = IsRle8() ? read : (read + 1) / 2;
        if (m_bytes.size() - m_position < runBytes) return false;
        const auto* run = reinterpret_cast<const std::uint8_t*>(m_bytes.data()) + m_position;
        const std::size_t colors = m_palette.size();
        std::uint8_t* out = m_rows.Row(m_line) + m_column * 3;
        for (std::uint64_t i = 0; i < inside; ++i, out += 3) {
            const std::uint32_t index = IsRle8() ? run[i] : (i % 2 == 0 ? run[i / 2] >> 4 : run[i / 2] & 0x0F);
            if (index >= colors) return false;
            Put(out, m_palette[index]);
        }
        m_column += inside;
        m_position += runBytes;
        // The padding byte after an odd count of bytes; the check has made sure it is there.
        const bool padded = IsRle8() ? read % 2 == 1 : (count % 4 == 1 || count % 4 == 2);
        if (padded) ++m_position;
        return true;
    }

    // Held by reference, so layout, rows and palette must outlive the decoder.
    const BitmapLayout& m_layout;
    std::string_view m_bytes;
    const PictureRows& m_rows;
    const std::vector<Color>& m_palette;
    std::uint64_t m_position;
    std::uint64_t m_line = 0;
    std::uint64_t m_column = 0;
    bool m_overran = false;
};

// Whether every byte that the layout names lies inside bytes: the decoder must not read beyond
// them even when it is handed a layout that does not belong to them.
bool FitsBytes(const BitmapLayout& layout, std::string_view bytes) {
    if (layout.width == 0 || layout.height == 0 || layout.dataOffset > layout.fileLength ||
        bytes.size() < layout.BytesRead())
        return false;
    if (layout.bitCount <= 8) {
        if (layout.colors == 0 || layout.colors > (1u << layout.bitCount)) return false;
        if (layout.paletteOffset + std::uint64_t{layout.paletteEntryBytes} * layout.colors > bytes.size()) return false;
    }
    if (layout.compression == BitmapCompression::Rle8 || layout.compression == BitmapCompression::Rle4) return true;
    return (layout.height - 1) * layout.Stride() + layout.RowBytes() <= bytes.size() - layout.dataOffset;
}

}  // namespace

bool DecodeBitmapPixels(const BitmapLayout& layout, std::string_view bytes, std::span<std::uint8_t> rgb,
                        bool bottomRowFirst) {
    if (layout.compression == BitmapCompression::Jpeg || layout.compression == BitmapCompression::Png) return false;
    const std::initializer_list<std::uint32_t> depths = {1, 2, 4, 8, 16, 24, 32};
    if (std::find(depths.begin(), depths.end(), layout.bitCount) == depths.end()) return false;
    if (!FitsBytes(layout, bytes) || rgb.size() != layout.Pixels() * 3) return false;
    const PictureRows rows(layout, rgb, bottomRowFirst);
    if (layout.bitCount > 8) {
        DecodeColors(layout, bytes, rows);
        return true;
    }
    const std::vector<Color> palette = ReadPalette(layout, bytes);
    if (layout.compression == BitmapCompression::Rle8 || layout.compression == BitmapCompression::Rle4)
        return RleDecoder(layout, bytes, rows, palette).Decode();
    bool valid = true;
    DecodeIndices(layout, bytes, rows, palette, valid);
    return valid;
}
