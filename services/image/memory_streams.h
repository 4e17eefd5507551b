#pragma once
// DevIL's readers and writers over the program's own memory and files, the platform's part of
// the image library: a bitmap read from the bytes that the check read, and a JPEG written into a
// new file that replaces its target once complete (services/files/replacing_file.h).
//
// On Linux through stdio streams of the C library's own (fmemopen, fopencookie) handed to
// ilLoadF and ilSaveF; on Windows, which has neither, through DevIL's own read and write
// callbacks (ilSetRead, ilSetWrite) over the same memory and file.
#include <cstddef>
#include <cstdint>

#include "services/files/replacing_file.h"

enum class MemoryRead {
    Done,  // the bytes are DevIL's current picture
    Refused,  // DevIL's reader failed, and its error says why
    NoStream,  // no stream over the bytes could be made: the memory for it is missing
};

// DevIL's bitmap reader over size bytes of a bitmap file in memory, read as it reads a file.
MemoryRead ReadBitmapFromMemory(const char* bytes, std::size_t size);

// DevIL's JPEG writer writes its current picture into the new file, every write's failure kept
// in the file's writeError. 0, or the errno of why no stream to the file could be made.
int WriteJpegInto(ReplacingFile& copy);
