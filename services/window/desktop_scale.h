#pragma once
// The desktop's density, and sizes made for it.
//
// Windows draws a program that states no density of its own as at 96 dots per inch, scaled as
// a whole to the desktop's density; here every size of a window, its controls, its fonts and
// its boxes is multiplied by density / 96 instead, so that a window looks at any density as it
// does at 96 dpi, where nothing changes.
#include <string>

// Xft.dpi in the text of the X resources (the RESOURCE_MANAGER property), rounded to whole dots
// per inch: "Xft.dpi:\t120" and "Xft.dpi: 143.9" give 120 and 144; 0 when the text sets no
// usable value.
int XftDpiFromResources(const std::string& resources);

// MulDiv: number * numerator / denominator, with halves rounded away from zero; -1 when the
// result does not fit in an int or the denominator is 0.
int MulDiv(int number, int numerator, int denominator);

// A size given for 96 dpi, made for dpi: MulDiv(size, dpi, 96). 230 pixels at 120 dpi are 288.
int ScaleToDpi(int size, int dpi);
