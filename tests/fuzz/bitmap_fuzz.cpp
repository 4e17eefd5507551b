// The libFuzzer target: every input is a bitmap file that goes through the check, DevIL's load
// with its X pixmap, and the JPEG save. Built by scripts/fuzz with clang's -fsanitize=fuzzer,address
// and run under a virtual X server. Compiled with PICTRIM_FUZZ_UNCHECKED, it leaves the check
// out and finds DevIL's own faults.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tests/fuzz/bitmap_fuzz_case.h"

#ifdef PICTRIM_FUZZ_UNCHECKED
constexpr bool CHECKED = false;
#else
constexpr bool CHECKED = true;
#endif

namespace {

// How many cases this process ran and how many of them became JPEG files, printed at its end:
// the share of cases that got through to DevIL's save.
unsigned long g_cases = 0, g_converted = 0;

void PrintCounts() { std::fprintf(stderr, "bitmap cases: %lu, converted: %lu\n", g_cases, g_converted); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static BitmapFuzzCase fuzzCase(CHECKED);
    static const int counting = std::atexit(PrintCounts);
    (void)counting;
    ++g_cases;
    if (fuzzCase.Run(std::string_view(reinterpret_cast<const char*>(data), size))) ++g_converted;
    return 0;
}
