#include "export/line_table.h"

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
