/*
 * Encodes a Picture in memory as a JPEG or a PNG stream. The JPEG goes row by row through
 * libjpeg's compressor. The PNG is put together by hand: its scanlines are gathered in one string,
 * wrapped in a zlib stream that compresses nothing, and framed in chunks with length and checksum.
 */
#include "tests/support/picture_streams.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

void AppendBig32(std::string& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// CRC-32 as PNG defines it, lowest bit first, over the bytes from the given index to the end. The
// table is built once, on the first call.
std::uint32_t Crc32(const std::string& bytes, std::size_t from) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = from; i < bytes.size(); ++i)
        crc = table[(crc ^ static_cast<std::uint8_t>(bytes[i])) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void AppendChunk(std::string& png, const char* type, const std::string& data) {
    AppendBig32(png, static_cast<std::uint32_t>(data.size()));
    // Taken after the length, because the checksum covers type and data but not the length. For
    // IEND's empty data it covers the four letters alone.
    const std::size_t start = png.size();
    png += type;
    png += data;
    AppendBig32(png, Crc32(png, start));
}

// A zlib stream of stored blocks, each of at most 65535 bytes, with its Adler-32.
std::string StoredZlib(const std::string& data) {
    std::string stream = "\x78\x01";
    std::size_t at = 0;
    // The body runs at least once, so empty data still gets its final block. 70000 bytes make two
    // blocks: 65535 with flag 0, then 4465 with flag 1.
    do {
        const std::size_t length = std::min<std::size_t>(65535, data.size() - at);
        stream.push_back(at + length == data.size() ? '\1' : '\0');
        // The length and its complement go low byte first, unlike the checksum at the end: 4
        // becomes 04 00 FB FF.
        for (std::uint32_t value : {static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(~length & 0xFFFF)}) {
            stream.push_back(static_cast<char>(value & 0xFF));
            stream.push_back(static_cast<char>((value >> 8) & 0xFF));
        }
        stream.append(data, at, length);
        at += length;
    } while (at < data.size());
    // A single byte 97 gives a = 98 and b = 98, stored as 00 62 00 62.
    std::uint32_t a = 1, b = 0;
    for (char c : data) {
        a = (a + static_cast<std::uint8_t>(c)) % 65521;
        b = (b + a) % 65521;
    }
    AppendBig32(stream, b << 16 | a);
    return stream;
}

}  // namespace

std::string EncodeJpeg(const Picture& picture, int quality, bool grey) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    // The standard handler ends the process on a fatal error, so there is no failure to return.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates the memory itself; buffer and size are final only
    // after jpeg_finish_compress, and freeing is left to this function.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(picture.width) * 3);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const Rgb pixel = picture.At(x, y);
            // The weights add up to 256, so white stays 255 after the shift.
            if (grey)
                row[static_cast<std::size_t>(x)] = static_cast<JSAMPLE>(
                    (pixel.red * 77 + pixel.green * 150 + pixel.blue * 29) >> 8);
            else
                row[static_cast<std::size_t>(x) * 3] = pixel.red,
                                                  row[static_cast<std::size_t>(x) * 3 + 1] = pixel.green,
                                                  row[static_cast<std::size_t>(x) * 3 + 2] = pixel.blue;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string stream(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return stream;
}

std::string EncodePng(const Picture& picture, bool wide) {
    std::string png("\x89PNG\r\n\x1A\n", 8);
    std::string header;
    AppendBig32(header, static_cast<std::uint32_t>(picture.width));
    AppendBig32(header, static_cast<std::uint32_t>(picture.height));
    header += wide ? '\x10' : '\x08';
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    header += std::string("\x02\0\0\0", 4);  // RGB, deflate, no filter choice, not interlaced
    AppendChunk(png, "IHDR", header);
    std::string scanlines;
    for (int y = 0; y < picture.height; ++y) {
        scanlines.push_back('\0');  // filter: none
        for (int x = 0; x < picture.width; ++x) {
            const Rgb pixel = picture.At(x, y);
            for (std::uint8_t channel : {pixel.red, pixel.green, pixel.blue}) {
                scanlines.push_back(static_cast<char>(channel));
                // Doubling multiplies the value by 257, so 255 becomes 65535, full scale again.
                if (wide) scanlines.push_back(static_cast<char>(channel));
            }
        }
    }
    AppendChunk(png, "IDAT", StoredZlib(scanlines));
    AppendChunk(png, "IEND", "");
    return png;
}
