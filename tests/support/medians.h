#pragma once
// The median of a run's measurements, as every benchmark reports it.
#include <vector>

// The middle value; of an even count, the upper of the two middle ones. At least one value.
double Median(std::vector<double> values);
