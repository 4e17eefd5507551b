#pragma once
// Copies of text and HTML files in which every ".bmp" reads ".jpeg".
//
// LoadTextFile reads the source file line by line into the line table, each line rewritten;
// SaveTextFile writes the table to the target file, every line ended by CR LF. A source that
// cannot be read writes nothing, and a copy reaches the target name only when it is complete.
#include <string>

#include "export/file_names.h"
#include "export/line_table.h"
#include "services/outcome.h"

struct TextCopy {
    explicit TextCopy(const ExportFileNames& names) : fileNames(names) {}

    const ExportFileNames& fileNames;

    LineTable lineTable;
    std::string lineBuffer;
    // What became of the copy: the load's outcome after LoadTextFile, the save's after a
    // SaveTextFile that followed a load that was done.
    Outcome outcome;

    void LoadTextFile();
    void SaveTextFile();
};
