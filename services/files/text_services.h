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

// The last n characters; n < 0 gives "", n beyond the length gives all of s.
std::string RightText(std::string_view s, std::int64_t n);

// 1-based position of the first sub that begins at or after start (start < 1 counts as 1);
// 0 when absent, when s or sub is empty, or when start lies beyond the length. Case matters.
std::size_t FindInText(std::string_view s, std::string_view sub, std::int64_t start = 1);

// A blank, then the decimal digits of n, a minus sign first when n is negative: " 42", " -7".
std::string NumberToText(std::int64_t n);

// The one-character string of that byte.
std::string CharToText(unsigned char code);

// ASCII upper case of one byte; other bytes stay as they are.
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// True when s ends with suffix, letters compared without case (ASCII only).
bool EndsWithIgnoringCase(std::string_view s, std::string_view suffix);
