#pragma once
// The check that a bitmap file passes before DevIL sees it.
//
// DevIL 1.7.8 trusts the header of a BMP file: a header that declares more than the file holds
// makes it read out of bounds, allocate gigabytes, overflow 32-bit sizes, work for minutes or
// write a JPEG of memory that the file never contained. This check reads the file's bytes the
// way DevIL's bitmap reader will read them, and names what is wrong before DevIL is asked to.
// It only accepts the kinds that DevIL reads correctly: Windows 3.x bitmaps (40-byte header;
// 1, 4, 8, 16, 24 and 32 bits; RLE8 and RLE4; 16 and 32 bits with bit-field masks) and OS/2 1.x
// bitmaps (12-byte header; 1, 4, 8 and 24 bits). It does no DevIL call of its own.
#include <cstdint>
#include <string>
#include <string_view>

// No side may be longer than JPEG allows (65500 pixels).
inline constexpr std::uint32_t MaxBitmapSide = 65500;

// At most 32 Mi pixels (for instance 8192 x 4096, or a 24-megapixel photograph of 6000 x 4000).
// A conversion holds about 9 bytes a pixel at its peak (DevIL's picture, its converted copy and
// the X image that the bitmap handle is made from): the largest picture takes about 300 MB and
// 1.4 seconds. The bound also keeps every size that DevIL and its X11 part compute in 32 bits
// (4 bytes a pixel in a signed int) far from overflowing.
inline constexpr std::uint64_t MaxBitmapPixels = std::uint64_t{1} << 25;

// Why DevIL cannot safely read the named file as a bitmap, for instance "unsupported BMP header
// (124 bytes, V5)"; "" when it can. DevIL chooses its reader by the name's extension, so a name
// that does not end in ".bmp" (in any case) is refused: its bytes would reach another reader.
std::string CheckBitmapFile(const std::string& fileName);

// The same for the whole content of a bitmap file; the name is not looked at.
std::string CheckBitmapBytes(std::string_view bytes);
