#pragma once
// The fuzzer's seeds: small bitmaps of every kind that the tests make, and of the kinds that the
// program refuses.
#include <string>
#include <vector>

#include "tests/support/bitmap_files.h"

struct BitmapSeed {
    std::string name;  // for instance "rle4-7x3.bmp" or "rgb24-16x9-top-down.bmp"
    std::string bytes;
    bool converts = true;  // a bitmap that the program converts; the rest it refuses
};

std::vector<BitmapSeed> MakeBitmapSeeds();
