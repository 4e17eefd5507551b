#pragma once
// The pixels of a checked bitmap, read exactly: for the bitmaps that DevIL 1.7.8 cannot read
// right from their file (V4 and V5 headers, OS/2 2.x, 2 bits, palettes longer or shorter than
// the bits allow or the header states, RLE that skips pixels or writes past a line's width, 16
// bits and any bit-field masks), and for every bitmap of a palette, which it reads faster and in
// less memory than DevIL does. JPEG and PNG streams are not among them: DevIL reads those.
#include <cstdint>
#include <span>
#include <string_view>

#include "services/image/bitmap_check.h"

// Writes the picture of a bitmap file that CheckBitmapBytes accepted with layout, from its bytes
// (its first layout.BytesRead() at least), as 8-bit RGB: width x height pixels of 3 bytes, rows
// from the top, or from the bottom when bottomRowFirst. A channel of n bits with value v becomes
// the nearest integer to v x 255 / (2^n - 1); alpha is dropped; pixels that an RLE stream skips
// take palette colour 0, and those it writes past a line's width are dropped. False, with rgb partly written, when the bytes are not the ones checked
// (the file changed in between) or rgb has another size.
bool DecodeBitmapPixels(const BitmapLayout& layout, std::string_view bytes, std::span<std::uint8_t> rgb,
                        bool bottomRowFirst = false);
