#pragma once
// JPEG files read with libjpeg, which the tests trust in place of DevIL, and the measure by
// which a decoded picture is compared with the picture it was made from.
#include <filesystem>
#include <optional>

#include "tests/support/bitmap_files.h"

// The picture of a JPEG file as RGB; nothing when the file is missing or no complete JPEG.
std::optional<Picture> ReadJpegFile(const std::filesystem::path& fileName);

// The peak signal-to-noise ratio of actual against expected over all three channels, in dB:
// about 40 for a faithful JPEG, below 15 for a flipped or colour-swapped one, infinity when the
// two are equal. 0 when their sizes differ.
double PeakSignalToNoise(const Picture& actual, const Picture& expected);

// The peak signal-to-noise ratio of the JPEG file's picture against expected; 0 when the file
// is missing, no complete JPEG or of another size.
double JpegPsnr(const std::filesystem::path& fileName, const Picture& expected);
