#pragma once
// Lines of one file, held in one block: no storage per line once the block has grown. The
// block holds each line followed by CR LF, so that it is the copy's bytes as they go to the
// target file. The text copy holds a whole page in it, or a large page one part after another.
//
// The text copy adds every piece of every line through AppendPart and EndLine, so these are
// defined here, where the copy's loop can have them inline.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class LineTable {
public:
    void Clear() {
        m_bytes.clear();
        m_ends.clear();
    }
    // Makes room for lines of this many bytes in all, CR LF included, so that loading them
    // moves nothing.
    void Reserve(std::size_t bytes) { m_bytes.reserve(bytes); }
    void Append(std::string_view line) {
        AppendPart(line);
        EndLine();
    }
    // Adds bytes to the end of the line being built, which EndLine then ends: a line can be
    // put together from pieces without being gathered anywhere else first.
    void AppendPart(std::string_view bytes) { m_bytes.append(bytes); }
    void EndLine() {
        m_bytes.append(LINE_END);
        m_ends.push_back(m_bytes.size() - LINE_END.size());
    }
    std::size_t Count() const { return m_ends.size(); }
    std::string_view Line(std::size_t index) const;
    // Every line, each followed by CR LF.
    std::string_view Text() const { return m_bytes; }

private:
    static constexpr std::string_view LINE_END = "\r\n";

    std::string m_bytes;  // the lines, one after another, each with CR LF
    std::vector<std::size_t> m_ends;  // where each line ends in m_bytes, before its CR LF
};
