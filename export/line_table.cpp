/*
 * Cuts a line out of the block without copying.
 */
#include "export/line_table.h"

std::string_view LineTable::Line(std::size_t index) const {
    std::size_t begin = index == 0 ? 0 : m_ends[index - 1] + LINE_END.size();
    return Text().substr(begin, m_ends[index] - begin);
}
