/*
 * Holds the icon as XPM text and turns it into 32-bit pixels at a whole-number scale. The colour
 * count and the palette are read from the picture itself, so a colour can be changed or added
 * there alone. The side is taken from PROGRAM_ICON_SIZE and not from the header, so the two must
 * agree.
 */
#include "resources/program_icon.h"

#include <cstdlib>
#include <cstring>
#include <map>

const char* const* ProgramIcon() {
    // '.' is transparent; 'k' the outline, 'g' the grey of the frame and the caption buttons,
    // 'd' their shadow and the sunken edge of the client area, 'b' the title bar, 'w' the client area.
    static const char* const picture[] = {
        "32 32 6 1",
        ". c None",
        "k c #000000",
        "g c #C0C0C0",
        "d c #808080",
        "b c #000080",
        "w c #FFFFFF",
        "................................",
        "................................",
        ".kkkkkkkkkkkkkkkkkkkkkkkkkkkkkk.",
        ".kggggggggggggggggggggggggggggk.",
        ".kggbbbbbbbbbbbbbbbbbbbbbbbbggk.",
        ".kggbbbbbbggggdbggggdbggggdbggk.",
        ".kggbbbbbbggggdbggggdbggggdbggk.",
        ".kggbbbbbbggggdbggggdbggggdbggk.",
        ".kggbbbbbbdddddbdddddbdddddbggk.",
        ".kggbbbbbbbbbbbbbbbbbbbbbbbbggk.",
        ".kggggggggggggggggggggggggggggk.",
        ".kggddddddddddddddddddddddddggk.",
        ".kggdwwwwwwwwwwwwwwwwwwwwwwwggk.",
        ".kggdwwwwwwwwwwwwwwwwwwwwwwwggk.",
        ".kggdwwwwwwwwwwwwwwwwwwwwwwwggk.",
        ".kggdwwwwwwwwwwwwwwwwwwwwwwwggk.",
        ".kggdwwwwwwwwwwwwwwwwwwwwwwwggk.",
        ".kggdwwwwwwwwwwwwwwwwwwwwwwwggk.",
        ".kggdwwwwwwwwwwwwwwwwwwwwwwwggk.",
        ".kggdwwwwwwwwwwwwwwwwwwwwwwwggk.",
        ".kggdwwwwwwwwwwwwwwwwwwwwwwwggk.",
        ".kggdwwwwwwwwwwwwwwwwwwwwwwwggk.",
        ".kggdwwwwwwwwwwwwwwwwwwwwwwwggk.",
        ".kggdwwwwwwwwwwwwwwwwwwwwwwwggk.",
        ".kggdwwwwwwwwwwwwwwwwwwwwwwwggk.",
        ".kggdwwwwwwwwwwwwwwwwwwwwwwwggk.",
        ".kggdwwwwwwwwwwwwwwwwwwwwwwwggk.",
        ".kggggggggggggggggggggggggggggk.",
        ".kggggggggggggggggggggggggggggk.",
        ".kkkkkkkkkkkkkkkkkkkkkkkkkkkkkk.",
        "................................",
        "................................",
    };
    // The array is static, so the pointer stays valid after the return and callers must not free
    // it.
    return picture;
}

std::vector<std::uint32_t> ProgramIconPixels(int scale) {
    const char* const* picture = ProgramIcon();
    // The header says how many colour rows follow; each is "<char> c <#RRGGBB or None>".
    const int colours = std::atoi(std::strchr(std::strchr(picture[0], ' ') + 1, ' ') + 1);
    std::map<char, std::uint32_t> palette;
    for (int i = 1; i <= colours; ++i) {
        // The value is what follows the last space: "#C0C0C0" becomes the opaque 0xFFC0C0C0,
        // "None" becomes 0. The '#' is stepped over because strtoul would stop at it and return 0.
        const char* value = std::strrchr(picture[i], ' ') + 1;
        palette[picture[i][0]] = *value == '#'
                                     ? 0xFF000000u | static_cast<std::uint32_t>(std::strtoul(value + 1, nullptr, 16))
                                     : 0u;
    }
    const int side = PROGRAM_ICON_SIZE * scale;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(side * side));
    // Integer division repeats each source pixel scale times both ways. At scale 2 with 6 colours,
    // x = 5 and y = 5 read character 2 of picture[9], the third pixel row: a 'k', so 0xFF000000. A
    // character without a colour row would come out as 0, transparent, since the map's operator[]
    // inserts a zero.
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            pixels[static_cast<std::size_t>(y * side + x)] = palette[picture[1 + colours + y / scale][x / scale]];
    return pixels;
}
