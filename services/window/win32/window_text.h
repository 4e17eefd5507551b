#pragma once
// The program's texts are UTF-8; the window calls take and give UTF-16 (the "W" calls), so that
// a project named in any script is listed and read back as it is.
#include <string>
#include <string_view>

// UTF-16 of UTF-8 text; bytes that are no UTF-8 become U+FFFD.
std::wstring Utf16(std::string_view text);

// UTF-8 of UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string Utf8(std::wstring_view text);
