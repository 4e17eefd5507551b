#pragma once
// One case of the bitmap fuzzer and of its replay: bytes of unknown origin taken through the
// program's own path for a bitmap, as LoadBitmapFile and SaveJpegFile take them: the bitmap
// check, then DevIL's load with its X pixmap, then the JPEG save.
#include <filesystem>
#include <string_view>

#include "services/window/window_toolkit.h"

class BitmapFuzzCase {
public:
    // checked false leaves the check out, so that DevIL sees every case: that is how its own
    // faults are found (scripts/fuzz --unchecked). Needs an X display; throws without one.
    explicit BitmapFuzzCase(bool checked = true);
    ~BitmapFuzzCase();
    BitmapFuzzCase(const BitmapFuzzCase&) = delete;
    BitmapFuzzCase& operator=(const BitmapFuzzCase&) = delete;

    // Whether the bytes were converted to a JPEG file.
    bool Run(std::string_view bytes);

private:
    bool m_checked;
    DeviceContext m_context;
    std::filesystem::path m_folder;
};
