#pragma once
// Text in every script that an installed font can draw: a character that the font in use has
// no glyph for is drawn in the font that fontconfig finds for it at the same size (for Chinese,
// Japanese and Korean, WenQuanYi Micro Hei from fonts-wqy-microhei), where FLTK alone would
// draw an empty box. A text whose every character the font has is drawn as before, by FLTK's
// own driver, pixel for pixel.

// Puts the fallback under all of FLTK's text drawing and measuring. Once; the toolkit's display
// must be open.
void UseFontFallback();
