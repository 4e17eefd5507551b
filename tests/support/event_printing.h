#pragma once
// How GoogleTest shows event values in a failure: {code 0x8004, id 1, notify 2}.
#include <ostream>

#include "services/window/window_toolkit.h"

void PrintTo(const EventValues& values, std::ostream* out);
