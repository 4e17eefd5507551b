#include "services/image/memory_streams.h"

#include <algorithm>
#include <cstring>

#include <IL/il.h>

// Windows has no stdio streams over memory or over a writer of the program's own, so DevIL is
// given read and write callbacks of ours for the one call that reads or writes (ilLoadF,
// ilSaveF), and its own again right after. Its reader of a memory lump (ilLoadL) would do for the
// bitmap too, but copies the pixel data one byte at a time.

namespace {

// The bytes of a bitmap file, read as a file is: the callbacks keep fread's and fseek's rules.
struct MemoryFile {
    const char* bytes = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
};

MemoryFile& FileOf(ILHANDLE handle) { return *static_cast<MemoryFile*>(handle); }

// DevIL opens and closes nothing itself in ilLoadF and ilSaveF; these stand in for its own
// opening calls while ours are set.
ILHANDLE ILAPIENTRY OpenNothing(ILconst_string) { return nullptr; }
void ILAPIENTRY CloseNothing(ILHANDLE) {}

ILboolean ILAPIENTRY AtEnd(ILHANDLE handle) { return FileOf(handle).at >= FileOf(handle).size; }

ILint ILAPIENTRY ReadByte(ILHANDLE handle) {
    MemoryFile& file = FileOf(handle);
    if (file.at >= file.size) return IL_EOF;
    return static_cast<unsigned char>(file.bytes[file.at++]);
}

// As fread: as many bytes as there are, up to the items asked for; the count of whole items.
ILint ILAPIENTRY ReadItems(void* buffer, ILuint itemSize, ILuint items, ILHANDLE handle) {
    MemoryFile& file = FileOf(handle);
    if (itemSize == 0) return 0;
    const std::size_t wanted = static_cast<std::size_t>(itemSize) * items;
    const std::size_t bytes = std::min(wanted, file.size - file.at);
    std::memcpy(buffer, file.bytes + file.at, bytes);
    file.at += bytes;
    return static_cast<ILint>(bytes / itemSize);
}

// As fseek over memory: anywhere from the start to the end, nowhere else.
ILint ILAPIENTRY SeekIn(ILHANDLE handle, ILint offset, ILint origin) {
    MemoryFile& file = FileOf(handle);
    const std::int64_t base = origin == IL_SEEK_SET   ? 0
                              : origin == IL_SEEK_CUR ? static_cast<std::int64_t>(file.at)
                                                      : static_cast<std::int64_t>(file.size);
    const std::int64_t target = base + offset;
    if (target < 0 || target > static_cast<std::int64_t>(file.size)) return -1;
    file.at = static_cast<std::size_t>(target);
    return 0;
}

ILint ILAPIENTRY TellIn(ILHANDLE handle) { return static_cast<ILint>(FileOf(handle).at); }

// The new file that DevIL writes its JPEG into: every failure of the system's writes is kept
// with its errno in the file, which DevIL itself neither checks nor passes on.
ReplacingFile& CopyOf(ILHANDLE handle) { return *static_cast<ReplacingFile*>(handle); }

ILint ILAPIENTRY WriteByte(ILubyte byte, ILHANDLE handle) {
    const char written = static_cast<char>(byte);
    return WriteReplacing(CopyOf(handle), &written, 1) ? byte : IL_EOF;
}

ILint ILAPIENTRY WriteItems(const void* buffer, ILuint itemSize, ILuint items, ILHANDLE handle) {
    const std::size_t bytes = static_cast<std::size_t>(itemSize) * items;
    return WriteReplacing(CopyOf(handle), static_cast<const char*>(buffer), bytes) ? static_cast<ILint>(items) : 0;
}

// DevIL asks where it stands in the file to tell how much it wrote; its JPEG writer never moves.
ILint ILAPIENTRY SeekInCopy(ILHANDLE, ILint offset, ILint origin) {
    return origin == IL_SEEK_CUR && offset == 0 ? 0 : -1;
}

ILint ILAPIENTRY TellInCopy(ILHANDLE handle) { return static_cast<ILint>(CopyOf(handle).written); }

}  // namespace

MemoryRead ReadBitmapFromMemory(const char* bytes, std::size_t size) {
    MemoryFile file{bytes, size, 0};
    ilSetRead(OpenNothing, CloseNothing, AtEnd, ReadByte, ReadItems, SeekIn, TellIn);
    const bool loaded = ilLoadF(IL_BMP, &file);
    ilResetRead();
    return loaded ? MemoryRead::Done : MemoryRead::Refused;
}

int WriteJpegInto(ReplacingFile& copy) {
    ilSetWrite(OpenNothing, CloseNothing, WriteByte, SeekInCopy, TellInCopy, WriteItems);
    // What ilSaveF returns is not looked at (image_library.cpp has the why).
    ilSaveF(IL_JPG, &copy);
    ilResetWrite();
    return 0;
}
