// Writes the program's icon as PNG files into an icon theme folder, for its desktop entry:
// <folder>/32x32/apps/pictrim.png from the icon itself, and 64, 128 and 256 pixels square from
// the same pixels, each one a square of 2, 4 or 8 pixels, so that none is blurred. Or writes it
// as a Windows icon file, for the Windows program's icon resource: the one 32 x 32 picture in 16
// colours, the corners transparent through its mask.
//
//   make_icon_files FOLDER                   (scripts/install gives ~/.local/share/icons/hicolor)
//   make_icon_files --windows-icon FILE      (the Windows build's resources)
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "resources/program_icon.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutBigEndian(Bytes& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t Crc32(const Bytes& bytes, std::size_t from) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A chunk: its length, its type and data, and the CRC of those two.
void PutChunk(Bytes& png, const char* type, const Bytes& data) {
    PutBigEndian(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    PutBigEndian(png, Crc32(png, start));
}

// A zlib stream of stored (uncompressed) blocks: an icon of a few colours needs no more.
Bytes StoredZlib(const Bytes& raw) {
    Bytes out = {0x78, 0x01};
    std::size_t at = 0;
    do {
        const std::size_t length = std::min<std::size_t>(raw.size() - at, 65535);
        const bool last = at + length == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(length & 0xFF));
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        out.push_back(static_cast<std::uint8_t>(~length & 0xFF));
        out.push_back(static_cast<std::uint8_t>((~length >> 8) & 0xFF));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                   raw.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    } while (at < raw.size());
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBigEndian(out, (b << 16) | a);
    return out;
}

// An RGBA PNG of the pixels (0xAARRGGBB, row by row).
Bytes Png(const std::vector<std::uint32_t>& pixels, int side) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBigEndian(header, static_cast<std::uint32_t>(side));
    PutBigEndian(header, static_cast<std::uint32_t>(side));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
    PutChunk(png, "IHDR", header);
    Bytes raw;
    for (int y = 0; y < side; ++y) {
        raw.push_back(0);  // the row is not filtered
        for (int x = 0; x < side; ++x) {
            const std::uint32_t pixel = pixels[static_cast<std::size_t>(y * side + x)];
            for (const int shift : {16, 8, 0, 24}) raw.push_back(static_cast<std::uint8_t>(pixel >> shift));
        }
    }
    PutChunk(png, "IDAT", StoredZlib(raw));
    PutChunk(png, "IEND", {});
    return png;
}

void PutLittleEndian(Bytes& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The 16 colours of Windows' standard palette (0xRRGGBB), in its order.
constexpr std::uint32_t STANDARD_COLOURS[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                                0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                                0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// The index of a colour in the standard palette; -1 when it has none.
int PaletteIndex(std::uint32_t rgb) {
    for (int i = 0; i < 16; ++i)
        if (STANDARD_COLOURS[i] == rgb) return i;
    return -1;
}

// An icon file of one picture (0xAARRGGBB, row by row, transparent is 0) in 16 colours: its
// directory, then a bitmap of twice its height, the colours' rows and the mask's, bottom row
// first. Empty when a colour of the picture is not in the palette.
Bytes WindowsIcon(const std::vector<std::uint32_t>& pixels, int side) {
    const std::uint32_t colourRow = static_cast<std::uint32_t>(side) / 2,
                        maskRow = (static_cast<std::uint32_t>(side) + 31) / 32 * 4;
    const std::uint32_t imageSize = 40 + 16 * 4 + (colourRow + maskRow) * static_cast<std::uint32_t>(side);
    Bytes icon;
    PutLittleEndian(icon, 0, 2);  // reserved
    PutLittleEndian(icon, 1, 2);  // an icon
    PutLittleEndian(icon, 1, 2);  // of one picture
    icon.insert(icon.end(), {static_cast<std::uint8_t>(side), static_cast<std::uint8_t>(side), 16, 0});
    PutLittleEndian(icon, 1, 2);  // planes
    PutLittleEndian(icon, 4, 2);  // bits a pixel
    PutLittleEndian(icon, imageSize, 4);
    PutLittleEndian(icon, 6 + 16, 4);  // where the picture begins
    // BITMAPINFOHEADER: the height counts the colours' rows and the mask's.
    for (const std::uint32_t field : {40u, static_cast<std::uint32_t>(side), 2u * static_cast<std::uint32_t>(side)})
        PutLittleEndian(icon, field, 4);
    PutLittleEndian(icon, 1, 2);
    PutLittleEndian(icon, 4, 2);
    for (const std::uint32_t field : {0u, (colourRow + maskRow) * static_cast<std::uint32_t>(side), 0u, 0u, 16u, 0u})
        PutLittleEndian(icon, field, 4);
    for (const std::uint32_t colour : STANDARD_COLOURS)  // RGBQUAD: blue, green, red, 0
        icon.insert(icon.end(), {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                                 static_cast<std::uint8_t>(colour >> 16), 0});
    const auto pixel = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * side + x)]; };
    for (int y = side - 1; y >= 0; --y)
        for (int x = 0; x < side; x += 2) {
            int pair[2] = {0, 0};
            for (int i = 0; i < 2; ++i) {
                const std::uint32_t argb = pixel(x + i, y);
                if ((argb >> 24) == 0) continue;  // transparent: black under a set mask bit
                pair[i] = PaletteIndex(argb & 0xFFFFFF);
                if (pair[i] < 0) return {};
            }
            icon.push_back(static_cast<std::uint8_t>(pair[0] << 4 | pair[1]));
        }
    for (int y = side - 1; y >= 0; --y) {
        Bytes row(maskRow, 0);
        for (int x = 0; x < side; ++x)
            if ((pixel(x, y) >> 24) == 0)
                row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        icon.insert(icon.end(), row.begin(), row.end());
    }
    return icon;
}

bool WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--windows-icon") {
        const Bytes icon = WindowsIcon(ProgramIconPixels(1), PROGRAM_ICON_SIZE);
        if (icon.empty()) {
            std::fprintf(stderr, "make_icon_files: the icon has a colour outside the 16 of a Windows icon\n");
            return 1;
        }
        if (!WriteFile(argv[2], icon)) {
            std::fprintf(stderr, "make_icon_files: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon_files FOLDER | make_icon_files --windows-icon FILE\n");
        return 2;
    }
    for (const int scale : {1, 2, 4, 8}) {
        const int side = PROGRAM_ICON_SIZE * scale;
        const std::string size = std::to_string(side) + "x" + std::to_string(side);
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / size / "apps";
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        const Bytes png = Png(ProgramIconPixels(scale), side);
        std::ofstream file(folder / "pictrim.png", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        file.close();
        if (error || !file) {
            std::fprintf(stderr, "make_icon_files: cannot write %s\n", (folder / "pictrim.png").c_str());
            return 1;
        }
    }
    return 0;
}
