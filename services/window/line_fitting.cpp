#include "services/window/line_fitting.h"

#include <algorithm>
#include <vector>

namespace {

const std::string ELLIPSIS = "\u2026";

// True where a character begins, or the text ends: UTF-8 continues a character in bytes
// 10xxxxxx only.
bool StartsCharacter(const std::string& text, std::size_t at) {
    return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// The largest count from low to high for which fits holds, where it holds for every count below
// one for which it holds (a shorter text is never wider); low - 1 when it holds for none. The
// widths are measured O(log n) times, not n: a list draws its shortened entries at every redraw.
template <class Fits>
long LargestFitting(long low, long high, Fits fits) {
    long found = low - 1;
    while (low <= high) {
        const long middle = low + (high - low) / 2;
        if (fits(middle)) {
            found = middle;
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return found;
}

// The text with kept of its bytes, as many of its beginning as of its end (one more of the end
// when odd) with "…" between, moved outwards to whole characters; "" when that keeps none.
std::string KeptInMiddle(const std::string& text, std::size_t kept) {
    std::size_t head = kept / 2, tail = text.size() - (kept - head);
    while (head > 0 && !StartsCharacter(text, head)) --head;
    while (tail < text.size() && !StartsCharacter(text, tail)) ++tail;
    if (head == 0 && tail == text.size()) return "";
    return text.substr(0, head) + ELLIPSIS + text.substr(tail);
}

// prefix, then as much of the text as fits in room beside it, shortened in its middle; "" when
// not one character of the text fits.
std::string FitInMiddle(const std::string& prefix, const std::string& text, double room, const TextWidth& width) {
    const auto fits = [&](long kept) {
        const std::string shortened = KeptInMiddle(text, static_cast<std::size_t>(kept));
        return !shortened.empty() && width(prefix + shortened) <= room;
    };
    const long kept = LargestFitting(1, static_cast<long>(text.size()) - 1, fits);
    return kept < 1 ? "" : prefix + KeptInMiddle(text, static_cast<std::size_t>(kept));
}

}  // namespace

std::string FitLineToWidth(const std::string& line, double room, std::size_t wholeEnd, const TextWidth& width) {
    if (width(line) <= room) return line;
    std::size_t split = line.size() - std::min(wholeEnd, line.size());
    while (split > 0 && !StartsCharacter(line, split)) --split;
    if (split == 0) {
        const std::string shortened = FitInMiddle("", line, room, width);
        return shortened.empty() ? ELLIPSIS : shortened;
    }
    // What stands before the end gives way first, a character at a time from its end, down to
    // none of it: "…" and the end.
    const std::string end = line.substr(split);
    std::vector<std::size_t> cuts{0};
    for (std::size_t at = 1; at < split; ++at)
        if (StartsCharacter(line, at)) cuts.push_back(at);
    const auto fits = [&](long cut) {
        return width(line.substr(0, cuts[static_cast<std::size_t>(cut)]) + ELLIPSIS + end) <= room;
    };
    const long cut = LargestFitting(0, static_cast<long>(cuts.size()) - 1, fits);
    if (cut >= 0) return line.substr(0, cuts[static_cast<std::size_t>(cut)]) + ELLIPSIS + end;
    const std::string shortened = FitInMiddle(ELLIPSIS, end, room, width);
    return shortened.empty() ? ELLIPSIS : shortened;
}
