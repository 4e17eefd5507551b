#pragma once
// The export run: one project turned into its export folder on the desktop.
#include <cstdint>
#include <string>
#include <vector>

#include "export/export_report.h"
#include "export/file_names.h"
#include "export/image_conversion.h"
#include "export/image_references.h"
#include "export/path_catalogue.h"
#include "services/window_toolkit.h"

struct ProjectExport {
    // Set elsewhere and read here.
    WindowRecord& mainWindow;
    const std::string& selectedProjectName;
    std::int32_t& runFlag;
    PathCatalogue& catalogue;
    ExportFileNames& fileNames;
    TextCopy& textCopy;
    ImageConversion& images;

    std::string projectSearchPattern;
    std::vector<std::string> textFileTable;  // names at 0 .. textFileCount - 1
    std::int32_t textFileCount = 0;
    std::vector<std::string> subfolderTable;  // names at 1 .. subfolderCount - 1
    std::int32_t subfolderCount = 1;
    std::vector<std::string> bitmapTable;  // names at 1 .. bitmapCount - 1
    std::int32_t bitmapCount = 1;
    std::string desktopFolder;
    ExportReport report;

    void ExportProject();
};
