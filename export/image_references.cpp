#include "export/image_references.h"

#include <cstring>

#include "services/files/text_services.h"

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

// The rewriting itself: hands the rewritten line to `put` in pieces, the stretches between the
// ".bmp" as they lie in the line and a ".jpeg" for each ".bmp".
//
// Replacing each ".bmp" and then searching the new line again from its start, as often as one
// is found, gives the same line as this one pass from left to right, because a ".jpeg" put in
// can never form a new ".bmp" with the bytes around it. A ".bmp" that took in part of a
// ".jpeg" would either begin before it, and then one of its letters b, m, p would have to be
// the '.' of ".jpeg", or begin with that '.', and then its 'b' would have to be the 'j'.
// An empty replacement would not have that property: ".b.bmpmp" would lose its ".bmp" and
// become ".bmp" again. With ".jpeg" it becomes ".b.jpegmp", in which no ".bmp" is left.
// Two ".bmp" cannot overlap either, for "bmp" holds no '.'.
template <class Put>
void PutRewritten(std::string_view line, Put put) {
    std::size_t copied = 0;
    for (std::size_t dot = FindBitmapExtension(line, 0); dot != std::string_view::npos;
         dot = FindBitmapExtension(line, copied)) {
        put(line.substr(copied, dot - copied));
        put(JPEG_EXTENSION);
        copied = dot + BITMAP_EXTENSION.size();
    }
    put(line.substr(copied));
}

// How many bytes at the end of the piece may begin a ".bmp" that the next piece ends: ".", ".b"
// or ".bm" in any case, else 0. A ".bmp" holds only one '.', so at most one such end exists.
std::size_t UnfinishedExtensionAtEnd(std::string_view piece) {
    for (std::size_t length = BITMAP_EXTENSION.size() - 1; length > 0; --length) {
        if (piece.size() < length) continue;
        const std::string_view end = piece.substr(piece.size() - length);
        bool begins = true;
        for (std::size_t i = 0; i < length && begins; ++i)
            begins = AsciiUpper(end[i]) == AsciiUpper(BITMAP_EXTENSION[i]);
        if (begins) return length;
    }
    return 0;
}

}  // namespace

void RewritingAppender::RewriteImageReferences(LineTable& table, std::string_view piece) {
    const auto put = [&table](std::string_view part) { table.AppendPart(part); };
    if (!m_held.empty()) {
        const std::size_t needed = BITMAP_EXTENSION.size() - m_held.size();
        if (piece.size() < needed) {
            // Too short to tell: the held bytes and the piece go through once more, as one piece.
            std::string joined = m_held + std::string(piece);
            m_held.clear();
            RewriteImageReferences(table, joined);
            return;
        }
        // The held bytes begin with the '.', and hold no other: either they and the piece's first
        // bytes make a ".bmp", or no ".bmp" begins among them.
        const std::string head = m_held + std::string(piece.substr(0, needed));
        if (IsBitmapExtensionAt(head, 0)) {
            put(JPEG_EXTENSION);
            piece.remove_prefix(needed);
        } else {
            put(m_held);
        }
        m_held.clear();
    }
    const std::size_t held = UnfinishedExtensionAtEnd(piece);
    PutRewritten(piece.substr(0, piece.size() - held), put);
    m_held.assign(piece.substr(piece.size() - held));
}

void RewritingAppender::EndLine(LineTable& table) {
    table.AppendPart(m_held);
    m_held.clear();
    table.EndLine();
}
