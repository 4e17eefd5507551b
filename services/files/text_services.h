#pragma once
// String operations of the runtime services. Strings are byte strings: one byte is one
// character, no character-set conversion, and a NUL byte is data like any other.
#include <cstdint>
#include <string>
#include <string_view>

// Bytes in the string.
std::size_t TextLength(std::string_view s);

// The first n characters; n < 0 gives "", n beyond the length gives all of s.
std::string LeftText(std::string_view s, std::int64_t n);

// The one-character string of that byte.
std::string CharToText(unsigned char code);

// ASCII upper case of one byte; other bytes stay as they are.
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// True when s ends with suffix, letters compared without case (ASCII only).
bool EndsWithIgnoringCase(std::string_view s, std::string_view suffix);
