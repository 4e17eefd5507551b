#include "services/image/bitmap_size.h"

#include <cstdlib>

#include "services/files/regular_file.h"

namespace {

std::uint32_t LittleEndian(const unsigned char* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

}  // namespace

std::uint64_t BitmapPixelCount(const std::string& fileName) {
    // "BM", the file's size, 4 reserved bytes, the pixels' offset, then the info header: its
    // size, and the width and height, 16 bits each in an OS/2 1.x header of 12 bytes, else 32.
    unsigned char header[26] = {};
    // Opened as the pages are, so that a named pipe or a device called "x.bmp" is never waited on.
    int error = 0;
    const int file = OpenRegularFile(fileName, error);
    if (file < 0) return 0;
    const std::int64_t count = ReadRegularFileAt(file, reinterpret_cast<char*>(header), sizeof header, 0, error);
    CloseRegularFile(file);
    if (count != static_cast<std::int64_t>(sizeof header) || header[0] != 'B' || header[1] != 'M') return 0;
    if (LittleEndian(header + 14, 4) == 12)
        return std::uint64_t{LittleEndian(header + 18, 2)} * LittleEndian(header + 20, 2);
    const auto width = static_cast<std::int32_t>(LittleEndian(header + 18, 4));
    const auto height = static_cast<std::int32_t>(LittleEndian(header + 22, 4));
    return static_cast<std::uint64_t>(std::llabs(width)) * static_cast<std::uint64_t>(std::llabs(height));
}
