#include "tests/fuzz/bitmap_seeds.h"

#include <algorithm>

namespace {

bool CanBeTopDown(BitmapKind kind) {
    return kind != BitmapKind::Os2Palette1 && kind != BitmapKind::Os2Palette4 && kind != BitmapKind::Os2Palette8 &&
           kind != BitmapKind::Os2Rgb24;
}

}  // namespace

std::vector<BitmapSeed> MakeBitmapSeeds() {
    std::vector<BitmapSeed> seeds;
    const int sizes[][2] = {{1, 1}, {7, 3}, {16, 9}};
    for (BitmapKind kind : AllBitmapKinds()) {
        for (const auto& size : sizes) {
            for (bool topDown : {false, true}) {
                if (topDown && !CanBeTopDown(kind)) continue;
                const int colors = std::min(1 << std::min(BitmapKindBits(kind), 8), 40);
                const Picture picture = IsPaletteKind(kind) ? MakePalettePicture(size[0], size[1], MakePalette(colors))
                                                            : MakeTestPicture(size[0], size[1], 7);
                const std::string name = BitmapKindName(kind) + "-" + std::to_string(size[0]) + "x" +
                                         std::to_string(size[1]) + (topDown ? "-top-down" : "") + ".bmp";
                seeds.push_back({name, WriteBitmap(picture, kind, topDown), kind});
            }
        }
    }
    return seeds;
}
