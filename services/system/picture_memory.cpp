#include "services/system/picture_memory.h"

#include <malloc.h>

#include <climits>

namespace {

// glibc's largest mmap threshold on a 64-bit system (its DEFAULT_MMAP_THRESHOLD_MAX).
constexpr int LARGEST_HEAP_BLOCK = 32 * 1024 * 1024;
// The free top of the heap is given back once it passes this; a run of pictures stays below it.
constexpr int KEPT_FREE_TOP = 256 * 1024 * 1024;

}  // namespace

void KeepPictureMemoryForReuse() {
    // Either setting failing leaves glibc's defaults, which are only slower.
    mallopt(M_MMAP_THRESHOLD, LARGEST_HEAP_BLOCK);
    mallopt(M_TRIM_THRESHOLD, KEPT_FREE_TOP);
}

void KeepFreedMemoryInWorker() {
    // Without mappings of their own, large blocks are carved from the heap and coalesce back into
    // it when freed; a heap that cannot grow still maps memory, as glibc falls back to that.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
}
