#include "export/shown_text.h"

#include <cstdint>

namespace {

void AppendHexEscape(std::string& shown, unsigned char byte) {
    static const char DIGITS[] = "0123456789abcdef";
    shown += "\\x";
    shown += DIGITS[byte >> 4];
    shown += DIGITS[byte & 0xF];
}

// The length of the valid UTF-8 sequence that starts at text[at], and its code point; 0 when
// the byte there starts none (a stray continuation byte, an overlong form, a surrogate, a
// sequence cut short or beyond U+10FFFF).
std::size_t Utf8Sequence(std::string_view text, std::size_t at, std::uint32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t least = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, least = 0x80, codePoint = lead & 0x1Fu;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, least = 0x800, codePoint = lead & 0x0Fu;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, least = 0x10000, codePoint = lead & 0x07u;
    else
        return 0;
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3Fu);
    }
    if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

// Characters that a terminal or a text box does not show as themselves: control characters
// move or end the line, and the separators and bidirectional controls break it or turn what
// follows around, so that "abc.txt" could show where "txt.cba" is.
bool Hidden(std::uint32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) || codePoint == 0x2028 || codePoint == 0x2029 ||
           codePoint == 0x200E || codePoint == 0x200F || (codePoint >= 0x202A && codePoint <= 0x202E) ||
           (codePoint >= 0x2066 && codePoint <= 0x2069);
}

}  // namespace

std::string ShownText(std::string_view text, std::string_view pathSeparator) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == '\\') {
            shown += pathSeparator == "\\" ? "\\" : "\\\\";
            ++at;
            continue;
        }
        std::uint32_t codePoint = 0;
        const std::size_t length = Utf8Sequence(text, at, codePoint);
        if (length == 0) {
            AppendHexEscape(shown, static_cast<unsigned char>(text[at]));
            ++at;
            continue;
        }
        if (!Hidden(codePoint)) {
            shown.append(text, at, length);
        } else if (codePoint == '\n') {
            shown += "\\n";
        } else if (codePoint == '\r') {
            shown += "\\r";
        } else if (codePoint == '\t') {
            shown += "\\t";
        } else {
            for (std::size_t i = 0; i < length; ++i) AppendHexEscape(shown, static_cast<unsigned char>(text[at + i]));
        }
        at += length;
    }
    return shown;
}
