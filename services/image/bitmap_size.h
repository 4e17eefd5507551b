#pragma once
// The size of a bitmap's picture as its header states it, read without loading the picture.
#include <cstdint>
#include <string>

// Width times height as the file's header gives them (a negative height, for rows from the top,
// counted as its size); 0 when the file cannot be read or is no bitmap. Nothing is checked
// beyond the header: the figure is for planning memory, not a promise about the file.
std::uint64_t BitmapPixelCount(const std::string& fileName);
