#pragma once
// The tools that the tests compare the program with: ImageMagick's convert, which writes bitmaps
// as the most common tool on Linux writes them and reads the pictures they are compared with (PNG
// references, and its own reading of a bitmap; colours only, alpha dropped), GraphicsMagick's gm,
// which writes and reads them its own way, libjpeg-turbo's cjpeg, whose JPEG of a picture
// DevIL's save matches, and Java, whose ImageIO writes bitmaps of yet another kind.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/bitmap_files.h"

// The picture of any file that ImageMagick reads, as RGB; nothing when it cannot.
std::optional<Picture> ReadWithImageMagick(const std::filesystem::path& file);

// Which of its pixels are not wholly transparent, row by row from the top left: a picture's
// hidden colours under alpha 0 are anybody's.
std::vector<bool> VisiblePixelsWithImageMagick(const std::filesystem::path& file);

// Writes the picture as a binary PPM, which every tool reads as it stands.
void WritePpm(const std::filesystem::path& file, const Picture& picture);

// Runs "convert" with the arguments (quoted by the caller where needed); whether it succeeded.
bool RunConvert(const std::string& arguments);

// The picture of a file as GraphicsMagick reads it, as RGB; nothing when it cannot.
std::optional<Picture> ReadWithGraphicsMagick(const std::filesystem::path& file);

// Runs "gm convert" with the arguments (quoted by the caller where needed); whether it succeeded.
bool RunGraphicsMagick(const std::string& arguments);

// Runs a Java program from its source file (the JDK's source launcher) with the arguments, its
// standard output dropped; whether it succeeded.
bool RunJava(const std::filesystem::path& source, const std::vector<std::filesystem::path>& arguments);

// The JPEG file that cjpeg -quality 99 makes of the picture, as DevIL's save makes it (the same
// bytes from byte 20 on); false when cjpeg fails.
bool WriteJpegWithCjpeg(const Picture& picture, const std::filesystem::path& file);
