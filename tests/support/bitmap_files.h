#pragma once
// Pictures, and the bytes of BMP files of every kind that show them, for the tests, the
// benchmarks, the fuzzer's seeds and the demo project.
//
// A picture is kept as RGB rows from the top. Each writer lays it out as its kind of file does:
// rows from the bottom (or from the top when asked), each padded to 4 bytes, colours as BGR.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
    std::uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;  // row by row, from the top left

    Rgb At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

// A picture that tells its orientation and its channels apart: red grows to the right, green
// downwards, blue stays in the middle, with a few solid shapes and a fine grain on top, so that
// a flipped, mirrored or BGR-swapped copy of it looks nothing like it. The seed varies the shapes.
Picture MakeTestPicture(int width, int height, unsigned seed = 0);

// A picture of squares of 8 x 8 pixels in colours of the palette, so that JPEG's halved colour
// resolution keeps it close to its source. The palette must hold at least one colour.
Picture MakePalettePicture(int width, int height, const std::vector<Rgb>& palette);

// A palette of count different colours (count at most 256).
std::vector<Rgb> MakePalette(int count);

enum class BitmapKind {
    Palette1,  // Windows 3.x, 1 bit per pixel
    Palette4,  // 4 bits
    Palette8,  // 8 bits
    Rle4,  // 4 bits, RLE4 compression
    Rle8,  // 8 bits, RLE8 compression
    Rgb16,  // 16 bits, 5 bits a channel
    Rgb16Masks565,  // 16 bits with bit-field masks 5-6-5
    Rgb24,  // 24 bits
    Rgb32,  // 32 bits, one byte unused
    Rgb32Masks,  // 32 bits with bit-field masks
    Os2Palette1,  // OS/2 1.x, 12-byte header, 3-byte palette entries
    Os2Palette4,
    Os2Palette8,
    Os2Rgb24,
    V4Rgb24,  // 24 bits behind a 108-byte V4 header
    V5Rgb24,  // 24 bits behind a 124-byte V5 header
};

// Every kind, in the order above.
std::vector<BitmapKind> AllBitmapKinds();
// The kind's name, for test messages and file names: "palette1", "rle8", "os2-rgb24".
std::string BitmapKindName(BitmapKind kind);
// The bits per pixel of the kind; the palette kinds hold at most 2 to the power of this colours.
int BitmapKindBits(BitmapKind kind);
// Whether the kind stores colours through a palette.
bool IsPaletteKind(BitmapKind kind);

// The bytes of a bitmap file of the kind showing the picture. A palette kind takes its palette
// from the picture's colours in order of first appearance, filled up to 2 or 16 entries at 1 and
// 4 bits and kept as short as the picture allows at 8 bits; the picture must not hold more
// colours than the kind can index. topDown stores the rows from the top (a negative height) and is ignored by
// the OS/2 kinds, which cannot.
std::string WriteBitmap(const Picture& picture, BitmapKind kind, bool topDown = false);

// How a bitmap file is written, for every header, bit depth, compression and mask that bitmaps
// come in: what WriteBitmapFile makes of a picture.
enum class PixelStorage { Plain, Rle, BitFields, AlphaBitFields };
enum class ColorProfile { Srgb, Embedded, Linked };
// How RLE ends each line: exactly at the width; padded to the 4-byte stride with pixels of colour
// 0, as ImageMagick and GraphicsMagick write it; or with its last pixel written by a run of two,
// one pixel too many, as GIMP writes RLE4 at odd widths.
enum class RleLineEnd { Exact, PaddedToStride, OnePixelTooMany };

struct BitmapFormat {
    // 12 (OS/2 1.x), 16 to 64 (OS/2 2.x, but for 40, 52 and 56: Windows), 108 (V4) or 124 (V5).
    std::uint32_t headerSize = 40;
    int bits = 24;  // 1, 2, 4 or 8 with a palette; 16, 24 or 32
    PixelStorage storage = PixelStorage::Plain;
    // The masks of BitFields and AlphaBitFields; for Plain, 16 bits are 5-5-5 and 32 bits 8-8-8.
    std::uint32_t red = 0, green = 0, blue = 0, alpha = 0;
    // Palette entries written: 0 for as many as the picture uses (all that the bits can index in
    // an OS/2 1.x file or a header too short to count them); more adds colours that no pixel uses.
    int paletteEntries = 0;
    bool colorCountZero = false;  // the header counts 0 colours, which means all: needs a full palette
    bool topDown = false;
    // RLE that skips the pixels of palette colour 0: deltas over runs of it, an end of line for a
    // run that ends its line, a delta down over a line of it, an end of bitmap for the rest.
    bool rleSkips = false;
    RleLineEnd rleLineEnd = RleLineEnd::Exact;
    // The header counts 0 colours, which means all, but the palette holds only the picture's
    // colours and the pixel data follows it: as Java writes its 216-colour pictures.
    bool shortPalette = false;
    ColorProfile profile = ColorProfile::Srgb;  // V5 only, written after the pixels

    // For test messages and file names: "v5-rle8-skips", "h40-16bit-masks-3-10-3".
    std::string Name() const;
};

// The bytes of the bitmap file of the picture in that format. A palette holds the picture's
// colours in order of first appearance, so the top left pixel has colour 0; the picture must not
// hold more colours than the bits can index.
std::string WriteBitmapFile(const Picture& picture, const BitmapFormat& format);

// A bitmap whose pixel data is a whole JPEG (compression 4, BI_JPEG) or PNG (5, BI_PNG) stream,
// with a header of headerSize bytes that states width x height and 0 bits a pixel, as Windows
// defines them and Java writes them.
enum class StreamKind { Jpeg, Png };
std::string WriteStreamBitmap(const std::string& stream, StreamKind kind, int width, int height,
                              std::uint32_t headerSize = 40);

// The red, green and blue primaries of an RGB colour profile, each as X, Y and Z in the D50
// connection space; sRGB's, and the same with red and green swapped.
using Primaries = std::array<std::array<double, 3>, 3>;
inline constexpr Primaries SRGB_PRIMARIES = {
    {{0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}}};
inline constexpr Primaries SWAPPED_PRIMARIES = {
    {{0.3851, 0.7169, 0.0971}, {0.4361, 0.2225, 0.0139}, {0.1431, 0.0606, 0.7141}}};
// The least ICC profile that states its primaries: a header and the rXYZ, gXYZ and bXYZ tags.
std::string IccProfileOfPrimaries(const Primaries& primaries);

// The picture that a faithful reader shows for that file: each channel of n bits stored as the
// nearest of its 2^n levels and read back as the nearest of 256.
Picture ExpectedPicture(const Picture& picture, const BitmapFormat& format);

// One format of every header size, bit depth, compression and kind of mask and palette that
// bitmaps come in, each with the colours its picture may use (0 for any).
struct FormatCase {
    BitmapFormat format;
    int colors = 0;
};
std::vector<FormatCase> FormatsOfEveryKind();

// A picture for the format case: MakeTestPicture for colours, MakePalettePicture with the case's
// colours for a palette, with runs and lines of colour 0 for RLE that skips pixels.
Picture MakePictureFor(const FormatCase& test, int width, int height, unsigned seed = 0);

// The fields of a Windows bitmap, written exactly as given: for making bitmaps that lie.
struct BitmapFields {
    std::uint32_t headerSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    std::vector<Rgb> palette{};  // written after the header, 4 bytes an entry
    std::string masks{};  // written between the palette and the pixel data
    std::string pixelData{};  // written at the data offset
    std::int64_t dataOffset = -1;  // -1: right after the masks
};
std::string AssembleBitmap(const BitmapFields& fields);

// Little-endian stores into a file's bytes, for changing one field of a written bitmap.
void PutU16(std::string& bytes, std::size_t at, std::uint32_t value);
void PutU32(std::string& bytes, std::size_t at, std::uint32_t value);
