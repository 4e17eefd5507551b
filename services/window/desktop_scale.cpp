/*
 * Reads the desktop's density from resource text and scales sizes by it, in integer arithmetic
 * that rounds to the nearest.
 */
#include "services/window/desktop_scale.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace {

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // Blank text ends here, since substr would throw for a start of npos.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

int XftDpiFromResources(const std::string& resources) {
    std::istringstream lines(resources);
    std::string line;
    int dpi = 0;
    // The last line that names it wins, as xrdb's merge leaves one anyway.
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos || Trimmed(line.substr(0, colon)) != "Xft.dpi") continue;
        const std::string value = Trimmed(line.substr(colon + 1));
        char* end = nullptr;
        const double parsed = std::strtod(value.c_str(), &end);
        // The whole value must be a number, so "120dpi" is refused; the range keeps the rounded
        // value within an int. An unusable later line resets an earlier good one to 0.
        const bool usable = end != value.c_str() && *end == '\0' && parsed >= 1 && parsed <= 10000;
        dpi = usable ? static_cast<int>(std::lround(parsed)) : 0;
    }
    return dpi;
}

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    long long product = static_cast<long long>(number) * numerator;
    long long divisor = denominator;
    if (divisor < 0) {
        product = -product;
        divisor = -divisor;
    }
    // Division cuts towards zero, so half the divisor is added to the magnitude and the sign put
    // back: -5 * 1 / 2 gives -((5 + 1) / 2) = -3.
    const long long quotient = product >= 0 ? (product + divisor / 2) / divisor : -((-product + divisor / 2) / divisor);
    if (quotient > std::numeric_limits<int>::max() || quotient < std::numeric_limits<int>::min()) return -1;
    return static_cast<int>(quotient);
}

int ScaleToDpi(int size, int dpi) { return MulDiv(size, dpi, 96); }
