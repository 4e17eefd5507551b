#pragma once
// Copies of text and HTML files in which every ".bmp" reads ".jpeg".
//
// LoadTextFile reads the source file line by line into the line table, each line rewritten;
// SaveTextFile writes the table to the target file, every line ended by CR LF. A source that
// cannot be read writes nothing, and a copy reaches the target name only when it is complete.
//
// The memory of a copy does not grow with the file: the table holds at most about holdBytes
// of it (TEXT_COPY_HOLD unless the copy is told less). A larger file is loaded as far as that,
// and the save writes the table, then reads and rewrites the rest of the source a table at a
// time, still open from the load; a line longer than a read of the file comes in pieces. The
// copy is byte for byte the same as if the whole file had been held.
#include <cstddef>
#include <string>

#include "export/file_names.h"
#include "export/image_references.h"
#include "export/line_table.h"
#include "services/outcome.h"
#include "services/files/text_file.h"
#include "services/tuning.h"

struct TextCopy {
    explicit TextCopy(const ExportFileNames& names) : fileNames(names) {}

    const ExportFileNames& fileNames;
    // What the table holds of a file at most, in bytes of the copy: a copy that runs beside many
    // others may hold less, and go through a page in more parts.
    std::size_t holdBytes = TEXT_COPY_HOLD;

    LineTable lineTable;
    // What became of the copy: the load's outcome after LoadTextFile, the save's after a
    // SaveTextFile that followed a load that was done.
    Outcome outcome;

    void LoadTextFile();
    void SaveTextFile();

private:
    bool LoadMore();

    TextFile m_source;  // open from the load while the table does not hold all of it
    RewritingAppender m_rewriting;
    bool m_whole = false;  // the table holds the whole file, so that a save may repeat it
};
