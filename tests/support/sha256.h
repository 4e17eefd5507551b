#pragma once
// SHA-256 of bytes, as lowercase hex: for tests that compare files written by different builds
// of the program against the same fingerprints.
#include <string>
#include <string_view>

std::string Sha256Hex(std::string_view bytes);
