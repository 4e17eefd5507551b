#pragma once
// Lines of text as a screen capture shows them, for tests that look at how a text is laid out:
// where each line's ink begins and ends.
#include <vector>

#include "tests/support/x_input.h"

// A line of text in a capture: the rows one after another that hold ink, and the leftmost and
// rightmost column of its ink.
struct InkLine {
    int top = 0, bottom = 0, left = 0, right = 0;
};

// The lines of ink in the part of the image from column fromX on and above row toY; ink is what
// differs from the colour at the image's top right corner.
std::vector<InkLine> InkLines(const ScreenImage& image, int fromX, int toY);
