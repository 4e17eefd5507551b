#pragma once
// The check that a bitmap file passes before any reader sees it, and what it found the file to
// hold.
//
// DevIL 1.7.8 trusts the header of a BMP file: a header that declares more than the file holds
// makes it read out of bounds, allocate gigabytes, overflow 32-bit sizes, work for minutes or
// write a JPEG of memory that the file never contained. This check reads every byte that a reader
// will read and names what is wrong before one is asked to. It accepts every Windows and OS/2
// bitmap whose pixels can be read exactly: headers of 12, 16 to 64, 108 and 124 bytes; 1, 2, 4 and
// 8 bits with a palette (RLE4 and RLE8 too, with skipped pixels and rows that run past the
// width), also one shorter than the header states; 16 and 32 bits with any bit-field masks; 24
// bits; a whole JPEG or PNG stream in place of the pixels; an embedded colour profile only when
// it states sRGB's primaries, since no profile is applied and a JPEG is shown as sRGB. It also
// tells which of these DevIL reads right from the file itself; the others are read by
// DecodeBitmapPixels (services/image/bitmap_pixels.h), or for a JPEG or PNG stream by DevIL from
// memory. It makes no DevIL call. It reads each byte of the file that a load takes in once, and
// hands them on for the picture to be made of them.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "services/outcome.h"
#include "services/system/picture_memory.h"

// No side may be longer than JPEG allows.
inline constexpr std::uint64_t MAX_BITMAP_SIDE = 65500;

// DevIL counts a picture's bytes in an unsigned 32-bit integer, and holds up to 4 bytes a pixel
// (a 32-bit bitmap as it reads it, the copies it converts): 2^32 / 4 - 1 pixels is the most it
// can count, for instance 32767 x 32767, which converts (at 6.3 GB). The X server refuses pixmaps
// with a side over 32767, which leaves such a picture without a bitmap handle, not unconverted.
inline constexpr std::uint64_t MAX_BITMAP_PIXELS = (std::uint64_t{1} << 32) / 4 - 1;

// Jpeg and Png: the pixel data is a whole JPEG or PNG stream of the picture (BI_JPEG, BI_PNG).
enum class BitmapCompression { Uncompressed, Rle8, Rle4, BitFields, Jpeg, Png };

// Where a bitmap's pixels lie and how they are stored, as the check found them.
struct BitmapLayout {
    std::uint64_t fileLength = 0;
    std::uint32_t headerSize = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool topDown = false;  // rows stored from the top
    std::uint32_t bitCount = 0;
    BitmapCompression compression = BitmapCompression::Uncompressed;
    std::uint64_t dataOffset = 0;
    // The palette, for 8 bits or fewer: where it starts, 3 or 4 bytes an entry, and how many of
    // its entries the pixels may use (at most 2 to the power of bitCount).
    std::uint64_t paletteOffset = 0;
    std::uint32_t paletteEntryBytes = 4;
    std::uint32_t colors = 0;
    // The bits of a pixel that hold each channel, for 16 and 32 bits; 0 leaves that channel dark.
    std::uint32_t redMask = 0, greenMask = 0, blueMask = 0;
    // The length of a JPEG or PNG stream from dataOffset on, up to its end marker or chunk, and
    // the most bytes a pixel that the image library holds its picture in (8 for a PNG of 16-bit
    // channels, else 4).
    std::uint64_t streamLength = 0;
    std::uint32_t streamPixelBytes = 4;
    // Where a V5 header's embedded colour profile lies in the file, and its size; 0 for none.
    std::uint64_t profileOffset = 0;
    std::uint64_t profileSize = 0;
    // DevIL 1.7.8 reads the file itself to exactly this picture.
    bool readByDevIL = false;

    std::uint64_t RowBytes() const { return (width * bitCount + 7) / 8; }
    std::uint64_t Stride() const { return (RowBytes() + 3) / 4 * 4; }
    std::uint64_t Pixels() const { return width * height; }
    // How much of the file, from its start, holds all that its readers read: the headers, the
    // palette and the pixels. For RLE the stream ends where it ends, but never beyond 4 bytes a
    // pixel and 4 a line (its end, and a run past the width), the most that a stream the check
    // accepts can spend. For a JPEG or PNG stream, up to its end.
    std::uint64_t BytesRead() const;
    // Whether the load has DevIL read the bitmap itself: of the kinds that it reads right, those
    // without a palette (services/image/image_library.h).
    bool LoadedByDevIL() const { return readByDevIL && bitCount > 8 && !RowsReadByLoad(); }
    // Whether the load reads the pixel rows from the file itself, straight into the picture: 24
    // bits, uncompressed, where every byte is a pixel's and the check has none to look at. The
    // check then reads none of them, and the rows are read once, a part at a time, turned red
    // first as they are placed, rows from the top, as the JPEG writer takes them; no copy of the
    // file's pixels is held beside the picture.
    bool RowsReadByLoad() const { return bitCount == 24 && compression == BitmapCompression::Uncompressed; }
    // How much of the file, from its start, a load takes in: what BytesRead counts and, for a
    // bitmap that DevIL reads, what DevIL reads beside where the file holds it: the 54 bytes of
    // a Windows header whatever the header, and the last row's padding.
    std::uint64_t BytesToLoad() const;
};

// The first bytes of a checked bitmap file, as many as a load takes in (BitmapLayout::BytesToLoad),
// read by the check in one block of the picture memory, for the picture to be made of them; for a
// bitmap whose rows the load reads itself (BitmapLayout::RowsReadByLoad), none, and the file
// that the check read, still open, to read them from.
struct BitmapBytes {
    std::unique_ptr<char, void (*)(const void*)> block{nullptr, GivePictureMemoryBack};
    std::size_t size = 0;
    std::unique_ptr<std::ifstream> rowsFile;
    std::string_view View() const;
};

// Done when the named file can be converted, and then layout, when given, says how its pixels
// are stored, and bytes holds what a load of it takes in; else why not, as a phrase that names
// what it is or what is wrong with it ("a 64-bit bitmap", "pixel data cut short (165 of 384
// bytes)"). DevIL chooses its reader by the name's extension, so a name that does not end in
// ".bmp" (in any case) is refused.
Outcome CheckBitmapFile(const std::string& fileName, BitmapLayout* layout = nullptr, BitmapBytes* bytes = nullptr);

// The same for the whole content of a bitmap file; the name is not looked at.
Outcome CheckBitmapBytes(std::string_view bytes, BitmapLayout* layout = nullptr);
