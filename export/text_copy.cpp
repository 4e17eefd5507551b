#include "export/text_copy.h"

#include <limits>
#include <new>

#include "export/image_references.h"
#include "services/text_file.h"

namespace {

// Makes room in the table for the whole file at once. Growing it line by line would double it
// again and again, moving the lines each time, and at its peak hold the file nearly three times
// over. The table holds the file with CR LF for its line ends, one byte more for each line
// that ended in a lone CR or LF, and one more for each ".bmp"; room reserved but not used
// costs no memory, so an eighth more than the file is reserved for them.
void ReserveRoomForLines(LineTable& table, const TextFile& file) {
    const std::uint64_t size = TextFileSize(file);
    if (size < std::numeric_limits<std::size_t>::max() / 2)
        table.Reserve(static_cast<std::size_t>(size + size / 8));
}

// The messages that the export run shows with the file's name.
Outcome ReadFailure(const TextFile& file) { return TextFileOutcome(file).LedBy("cannot read: "); }
Outcome WriteFailure(const TextFile& file) { return TextFileOutcome(file).LedBy("cannot write: "); }

}  // namespace

// Reads the source into the line table, each line rewritten. A source that cannot be opened,
// whose reading fails before its end, or that does not fit in memory leaves the table empty
// and the outcome failed, so that SaveTextFile writes nothing and an earlier copy stays as it was.
void TextCopy::LoadTextFile() {
    lineTable.Clear();
    lineBuffer.clear();
    outcome = Outcome();

    TextFile file;
    if (OpenTextFile(file, fileNames.sourceFileName, "R") != 0) {
        outcome = ReadFailure(file);
        return;
    }
    try {
        ReserveRoomForLines(lineTable, file);
        // Each line is taken where it lies in the file's buffer; only a line that crosses
        // reads of it is gathered first, in lineBuffer. Reading stops at the end of the file
        // and at a failed read, which sets file.error.
        std::string_view line;
        while (ReadTextLineView(file, lineBuffer, line) == 0) AppendRewritten(lineTable, line);
    } catch (const std::bad_alloc&) {
        MarkOutOfMemory(file);
    }
    CloseTextFile(file);
    if (!TextFileOutcome(file).Done()) {
        // Nothing of a file read in part is kept. For a file too large for memory this also
        // gives back what it took, so that the run can go on.
        lineTable = LineTable();
        lineBuffer = std::string();
        outcome = ReadFailure(file);
    }
}

// Writes the table to the target, every line ended by CR LF. The copy takes the target's name
// only when all of it has been written; a failure on the way leaves the target as it was.
void TextCopy::SaveTextFile() {
    if (!outcome.Done()) return;  // the load failed, and its outcome stays

    TextFile file;
    if (OpenTextFile(file, fileNames.targetFileName, "W") != 0) {
        outcome = WriteFailure(file);
        return;
    }
    // The table holds the lines with their CR LF already: its bytes go to the file as they are.
    if (WriteTextBytes(file, lineTable.Text()) != 0) {
        DiscardTextFile(file);
        outcome = WriteFailure(file);
        return;
    }
    if (CloseTextFile(file) != 0) outcome = WriteFailure(file);
}
