#pragma once
// A line of text made to fit a width, for the window toolkit: what a control shows of a line too
// long for it, with "…" (U+2026) where characters are left out.
#include <cstddef>
#include <functional>
#include <string>

// The width in pixels of a text in the font it is drawn in.
using TextWidth = std::function<double(const std::string& text)>;

// The line as it fits in room pixels on one line, as width measures it. A line that fits comes back as it is. A longer one keeps its last wholeEnd
// bytes whole while what stands before them gives way from its end to "…": "images/photo09.bmp"
// with the 12 bytes of "/photo09.bmp" kept becomes "imag…/photo09.bmp", then "…/photo09.bmp".
// When even those bytes do not fit after "…", they lose characters in their middle too, as many
// of their beginning as of their end, one more of the end when odd: "…/photo_f…0001.bmp". With
// wholeEnd the line's whole size, the line itself loses characters in its middle
// ("photo_from_the_…0001.bmp"). Characters are kept or left out whole, as UTF-8 encodes them;
// "…" alone when not even one character fits beside it.
std::string FitLineToWidth(const std::string& line, double room, std::size_t wholeEnd, const TextWidth& width);
