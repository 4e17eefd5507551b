/*
 * Byte-wise helpers that measure, cut, make and compare strings, independent of locale.
 */
#include "services/files/text_services.h"

#include <algorithm>

std::size_t TextLength(std::string_view s) { return s.size(); }

std::string LeftText(std::string_view s, std::int64_t n) {
    // Must precede the cast, which would turn -1 into the largest size and return the whole
    // string.
    if (n < 0) return {};
    return std::string(s.substr(0, static_cast<std::size_t>(n)));
}

std::string CharToText(unsigned char code) { return std::string(1, static_cast<char>(code)); }

bool EndsWithIgnoringCase(std::string_view s, std::string_view suffix) {
    // Keeps the start position below from falling before s.
    if (suffix.size() > s.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), s.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) { return AsciiUpper(a) == AsciiUpper(b); });
}
