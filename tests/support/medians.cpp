/*
 * Sorts its own copy, so the caller's measurements keep their order.
 */
#include "tests/support/medians.h"

#include <algorithm>

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
