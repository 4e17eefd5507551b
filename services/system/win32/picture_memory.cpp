#include "services/system/picture_memory.h"

#include <cstdlib>

// On Windows the C runtime's heap serves the pictures as it is: its large blocks come straight
// from the system's virtual memory, and nothing is kept from one picture to the next.

void KeepPictureMemoryForReuse() {}

void KeepFreedMemoryInWorker() {}

void* TakePictureMemory(std::size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

void GivePictureMemoryBack(const void* block) { std::free(const_cast<void*>(block)); }

void ReleaseKeptPictureMemory() {}

std::size_t KeptPictureMemoryBytes() { return 0; }
