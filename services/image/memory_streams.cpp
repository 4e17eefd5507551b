#include "services/image/memory_streams.h"

#include <cerrno>
#include <cstdio>

#include <IL/il.h>

namespace {

// A stdio stream whose writes go to a new file that replaces the target once complete: DevIL
// writes its JPEG through it (ilSaveF), and every failure of the system's writes is kept with
// its errno, which DevIL itself neither checks nor passes on.
ssize_t WriteToCopy(void* copy, const char* bytes, std::size_t size) {
    return WriteReplacing(*static_cast<ReplacingFile*>(copy), bytes, size) ? static_cast<ssize_t>(size) : -1;
}

// DevIL asks where it stands in the file (ftell) to tell how much it wrote.
int SeekInCopy(void* copy, off64_t* offset, int whence) {
    const auto& file = *static_cast<ReplacingFile*>(copy);
    if (whence != SEEK_CUR || *offset != 0) return -1;  // DevIL's JPEG writer never moves
    *offset = static_cast<off64_t>(file.written);
    return 0;
}

FILE* OpenStreamTo(ReplacingFile& copy) {
    cookie_io_functions_t functions{};
    functions.write = WriteToCopy;
    functions.seek = SeekInCopy;
    return fopencookie(&copy, "w", functions);
}

}  // namespace

// DevIL's reader of a memory lump (ilLoadL) copies its pixel data one byte at a time: 83 ms for
// the 72 MB of a photo of 6000 x 4000, where a stdio stream's reads over the same bytes take
// 7 ms, as from the file.
MemoryRead ReadBitmapFromMemory(const char* bytes, std::size_t size) {
    FILE* stream = fmemopen(const_cast<char*>(bytes), size, "rb");
    if (stream == nullptr) return MemoryRead::NoStream;
    const bool loaded = ilLoadF(IL_BMP, stream);
    std::fclose(stream);
    return loaded ? MemoryRead::Done : MemoryRead::Refused;
}

int WriteJpegInto(ReplacingFile& copy) {
    FILE* stream = OpenStreamTo(copy);
    if (stream == nullptr) return errno;
    // What ilSaveF returns is not looked at (image_library.cpp has the why).
    ilSaveF(IL_JPG, stream);
    // The close sends stdio's last block, whose failure is kept in the copy like the others.
    std::fclose(stream);
    return 0;
}
