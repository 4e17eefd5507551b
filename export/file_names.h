#pragma once
#include <string>

// The full paths the export run sets before each load and save of the text copy and the
// image conversion, which read them.
struct ExportFileNames {
    std::string sourceFileName;
    std::string targetFileName;
};
