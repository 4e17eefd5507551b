#include "export/image_references.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "services/text_file.h"
#include "services/text_services.h"

namespace {

constexpr std::string_view LINE_END = "\r\n";

}  // namespace

void LineTable::Clear() {
    m_bytes.clear();
    m_ends.clear();
}

void LineTable::Reserve(std::size_t bytes) { m_bytes.reserve(bytes); }

void LineTable::AppendPart(std::string_view bytes) { m_bytes.append(bytes); }

void LineTable::EndLine() {
    m_bytes.append(LINE_END);
    m_ends.push_back(m_bytes.size() - LINE_END.size());
}

void LineTable::Append(std::string_view line) {
    AppendPart(line);
    EndLine();
}

std::string_view LineTable::Line(std::size_t index) const {
    std::size_t begin = index == 0 ? 0 : m_ends[index - 1] + LINE_END.size();
    return Text().substr(begin, m_ends[index] - begin);
}

namespace {

constexpr std::string_view BITMAP_EXTENSION = ".bmp";
constexpr std::string_view JPEG_EXTENSION = ".jpeg";

// True when ".bmp" stands at `dot`, its letters in any case: ".bmp", ".BMP", ".Bmp". The
// image conversion names every JPEG after its bitmap whatever the case of the bitmap's
// extension (B.BMP gives B.jpeg), so a page that names B.BMP must come to name B.jpeg.
bool IsBitmapExtensionAt(std::string_view line, std::size_t dot) {
    if (line.size() - dot < BITMAP_EXTENSION.size()) return false;
    for (std::size_t i = 1; i < BITMAP_EXTENSION.size(); ++i)
        if (AsciiUpper(line[dot + i]) != AsciiUpper(BITMAP_EXTENSION[i])) return false;
    return true;
}

// Where the next ".bmp" in any case begins at or after `from`; npos when there is none.
std::size_t FindBitmapExtension(std::string_view line, std::size_t from) {
    while (from < line.size()) {
        const void* found = std::memchr(line.data() + from, '.', line.size() - from);
        if (!found) break;
        std::size_t dot = static_cast<std::size_t>(static_cast<const char*>(found) - line.data());
        if (IsBitmapExtensionAt(line, dot)) return dot;
        from = dot + 1;
    }
    return std::string_view::npos;
}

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

// Adds the line to the table rewritten, as RewriteImageReferences would give it, without
// gathering the rewritten line anywhere first: the stretches between the ".bmp" go to the
// table from where they are read.
void AppendRewritten(LineTable& table, std::string_view line) {
    std::size_t copied = 0;
    for (std::size_t dot = FindBitmapExtension(line, 0); dot != std::string_view::npos;
         dot = FindBitmapExtension(line, copied)) {
        table.AppendPart(line.substr(copied, dot - copied));
        table.AppendPart(JPEG_EXTENSION);
        copied = dot + BITMAP_EXTENSION.size();
    }
    table.AppendPart(line.substr(copied));
    table.EndLine();
}

// The messages that the export run shows with the file's name.
std::string ReadFailure(int error) { return "cannot read: " + DescribeFileError(error); }
std::string WriteFailure(int error) { return "cannot write: " + DescribeFileError(error); }

}  // namespace

// Replacing each ".bmp" and then searching the new line again from its start, as often as one
// is found, gives the same line as this one pass from left to right, because a ".jpeg" put in
// can never form a new ".bmp" with the bytes around it. A ".bmp" that took in part of a
// ".jpeg" would either begin before it, and then one of its letters b, m, p would have to be
// the '.' of ".jpeg", or begin with that '.', and then its 'b' would have to be the 'j'.
// An empty replacement would not have that property: ".b.bmpmp" would lose its ".bmp" and
// become ".bmp" again. With ".jpeg" it becomes ".b.jpegmp", in which no ".bmp" is left.
// Two ".bmp" cannot overlap either, for "bmp" holds no '.'.
void TextCopy::RewriteImageReferences(std::string& line) {
    std::size_t dot = FindBitmapExtension(line, 0);
    if (dot == std::string::npos) return;  // most lines name no bitmap: left as they are

    // Kept from line to line, so that rewriting allocates only while lines grow longer.
    thread_local std::string rewritten;
    rewritten.clear();
    std::size_t copied = 0;
    for (; dot != std::string::npos; dot = FindBitmapExtension(line, copied)) {
        rewritten.append(line, copied, dot - copied);
        rewritten.append(JPEG_EXTENSION);
        copied = dot + BITMAP_EXTENSION.size();
    }
    rewritten.append(line, copied);
    line.swap(rewritten);
}

// Reads the source into the line table, each line rewritten. A source that cannot be opened,
// whose reading fails before its end, or that does not fit in memory leaves the table empty
// and `loaded` false, so that SaveTextFile writes nothing and an earlier copy stays as it was.
void TextCopy::LoadTextFile() {
    lineTable.Clear();
    lineBuffer.clear();
    loaded = false;
    loadFailure.clear();

    TextFile file;
    if (OpenTextFile(file, fileNames.sourceFileName, "R") != 0) {
        loadFailure = ReadFailure(file.error);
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
        file.error = ENOMEM;
    }
    CloseTextFile(file);
    if (file.error != 0) {
        // Nothing of a file read in part is kept. For a file too large for memory this also
        // gives back what it took, so that the run can go on.
        lineTable = LineTable();
        lineBuffer = std::string();
        loadFailure = ReadFailure(file.error);
        return;
    }
    loaded = true;
}

// Writes the table to the target, every line ended by CR LF. The copy takes the target's name
// only when all of it has been written; a failure on the way leaves the target as it was.
void TextCopy::SaveTextFile() {
    saveFailure.clear();
    if (!loaded) return;

    TextFile file;
    if (OpenTextFile(file, fileNames.targetFileName, "W") != 0) {
        saveFailure = WriteFailure(file.error);
        return;
    }
    // The table holds the lines with their CR LF already: its bytes go to the file as they are.
    if (WriteTextBytes(file, lineTable.Text()) != 0) {
        DiscardTextFile(file);
        saveFailure = WriteFailure(file.error);
        return;
    }
    if (CloseTextFile(file) != 0) saveFailure = WriteFailure(file.error);
}
