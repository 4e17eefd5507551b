#pragma once
// Pictures as JPEG and PNG streams, for the bitmaps that hold one in place of their pixels
// (BI_JPEG and BI_PNG): JPEG through libjpeg, PNG written here with stored (uncompressed) deflate
// blocks, which every PNG reader takes.
#include <string>

#include "tests/support/bitmap_files.h"

// The picture as a baseline JPEG stream of the quality (1 to 100), or of one grey channel.
std::string EncodeJpeg(const Picture& picture, int quality = 95, bool grey = false);

// The picture as a PNG stream of 8-bit RGB, or of 16-bit RGB (each byte repeated, the same
// colours) when wide.
std::string EncodePng(const Picture& picture, bool wide = false);
