#include "export/text_copy.h"

#include <algorithm>
#include <new>

namespace {

// Makes room in the table for the file, or for as much of it as it holds, at once. Growing it
// line by line would double it again and again, moving the lines each time. The table holds the
// file with CR LF for its line ends, one byte more for each line that ended in a lone CR or LF,
// and one more for each ".bmp"; room reserved but not used costs no memory, so an eighth more
// than the file is reserved for them.
void ReserveRoomForLines(LineTable& table, const TextFile& file, std::size_t holdBytes) {
    const std::uint64_t size = TextFileSize(file);
    table.Reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(size + size / 8, holdBytes + 2 * TEXT_FILE_BUFFER_SIZE)));
}

// The messages that the export run shows with the file's name.
Outcome ReadFailure(const TextFile& file) { return TextFileOutcome(file).LedBy("cannot read: "); }
Outcome WriteFailure(const TextFile& file) { return TextFileOutcome(file).LedBy("cannot write: "); }

}  // namespace

// Reads the source into the line table, each line rewritten, as far as the table holds it. A
// source that cannot be opened, whose reading fails, or for whose table there is no memory leaves
// the table empty and the outcome failed, so that SaveTextFile writes nothing and an earlier copy
// stays as it was.
void TextCopy::LoadTextFile() {
    lineTable.Clear();
    outcome = Outcome();
    m_rewriting = RewritingAppender();
    m_whole = false;

    if (OpenTextFile(m_source, fileNames.sourceFileName, "R") != 0) {
        outcome = ReadFailure(m_source);
        return;
    }
    try {
        ReserveRoomForLines(lineTable, m_source, holdBytes);
    } catch (const std::bad_alloc&) {
        MarkOutOfMemory(m_source);
    }
    if (TextFileOutcome(m_source).Done()) m_whole = !LoadMore();
    if (!TextFileOutcome(m_source).Done()) {
        // Nothing of a file read in part is kept, and the memory it took is given back.
        lineTable = LineTable();
        outcome = ReadFailure(m_source);
    }
    if (m_whole || !outcome.Done()) CloseTextFile(m_source);
}

// Reads on into the table until it holds holdBytes or the file has ended: true when
// more of the file is left. Each line comes in the pieces in which it lies in the file's buffer,
// so that no line is gathered first. Reading stops at a failed read, which sets the file's error.
bool TextCopy::LoadMore() {
    std::string_view piece;
    bool lineEnded = false;
    try {
        while (lineTable.Text().size() < holdBytes) {
            if (ReadTextPiece(m_source, piece, lineEnded) != 0) return false;
            m_rewriting.RewriteImageReferences(lineTable, piece);
            if (lineEnded) m_rewriting.EndLine(lineTable);
        }
    } catch (const std::bad_alloc&) {
        MarkOutOfMemory(m_source);
        return false;
    }
    return true;
}

// Writes the table to the target, every line ended by CR LF, and then the rest of a source that
// the table could not hold. The copy takes the target's name only when all of it has been
// written; a failure on the way, of a write or of a read, leaves the target as it was.
void TextCopy::SaveTextFile() {
    if (!outcome.Done()) return;  // the load failed, and its outcome stays
    // A file that went through the table in parts is read again from its start for a second save.
    if (!m_whole && !m_source.handle) {
        LoadTextFile();
        if (!outcome.Done()) return;
    }

    TextFile file;
    if (OpenTextFile(file, fileNames.targetFileName, "W") != 0) {
        outcome = WriteFailure(file);
        return;
    }
    // The table holds the lines with their CR LF already: its bytes go to the file as they are.
    bool more = !m_whole;
    for (;;) {
        if (WriteTextBytes(file, lineTable.Text()) != 0) {
            DiscardTextFile(file);
            CloseTextFile(m_source);
            outcome = WriteFailure(file);
            return;
        }
        if (!more) break;
        lineTable.Clear();
        more = LoadMore();
        if (!TextFileOutcome(m_source).Done()) {
            DiscardTextFile(file);
            lineTable = LineTable();
            outcome = ReadFailure(m_source);
            CloseTextFile(m_source);
            return;
        }
    }
    CloseTextFile(m_source);
    if (CloseTextFile(file) != 0) outcome = WriteFailure(file);
}
