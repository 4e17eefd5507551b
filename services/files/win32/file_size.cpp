/*
 * Asks for a file's size by path; a failed query gives 0, as an empty file does.
 */
#include "services/files/file_size.h"

#include <windows.h>

#include "services/win32/wide_text.h"

std::uint64_t FileByteCount(const std::string& fileName) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(WideText(fileName).c_str(), GetFileExInfoStandard, &data)) return 0;
    // Widened before the shift to keep the high half: high 1, low 5 gives 4294967301.
    return std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
}
