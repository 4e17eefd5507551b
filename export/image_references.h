#pragma once
// Copies of text and HTML files in which every ".bmp" reads ".jpeg".
//
// LoadTextFile reads the source file line by line into the line table, each line rewritten;
// SaveTextFile writes the table to the target file, every line ended by CR LF. A source that
// cannot be read writes nothing, and a copy reaches the target name only when it is complete.
#include <string>
#include <string_view>
#include <vector>

#include "export/file_names.h"

// The lines of one file, held in one block: no storage per line once the block has grown.
class LineTable {
public:
    void Clear();
    // Makes room for lines of this many bytes in all, so that loading them moves nothing.
    void Reserve(std::size_t bytes);
    void Append(std::string_view line);
    std::size_t Count() const { return m_ends.size(); }
    std::string_view Line(std::size_t index) const;

private:
    std::string m_bytes;               // the lines, one after another
    std::vector<std::size_t> m_ends;   // where each line ends in m_bytes
};

struct TextCopy {
    explicit TextCopy(const ExportFileNames& names) : fileNames(names) {}

    const ExportFileNames& fileNames;

    LineTable lineTable;
    std::string lineBuffer;
    bool loaded = false;       // the last LoadTextFile read its whole source
    std::string loadFailure;   // why the last LoadTextFile failed, "" when it did not
    std::string saveFailure;   // why the last SaveTextFile failed, "" when it did not

    void LoadTextFile();
    void SaveTextFile();
    // Rewrites every ".bmp", in any case, to ".jpeg", from left to right.
    static void RewriteImageReferences(std::string& line);
};
