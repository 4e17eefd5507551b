/*
 * Scans a capture row by row and joins neighbouring rows that hold ink into one line.
 */
#include "tests/support/screen_ink.h"

#include <algorithm>

std::vector<InkLine> InkLines(const ScreenImage& image, int fromX, int toY) {
    const std::uint32_t background = image.At(image.width - 1, 0);
    std::vector<InkLine> lines;
    bool inLine = false;
    for (int y = 0; y < std::min(toY, image.height); ++y) {
        int left = image.width, right = -1;
        for (int x = fromX; x < image.width; ++x)
            if (image.At(x, y) != background) {
                left = std::min(left, x);
                right = x;
            }
        if (right < 0) {
            inLine = false;
            continue;
        }
        if (!inLine) lines.push_back({y, y, left, right});
        InkLine& line = lines.back();
        line.bottom = y;
        line.left = std::min(line.left, left);
        line.right = std::max(line.right, right);
        inLine = true;
    }
    return lines;
}
