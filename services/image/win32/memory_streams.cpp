#include "services/image/memory_streams.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <IL/il.h>

// Windows has no stdio streams over memory or over a writer of the program's own, so DevIL is
// given read and write callbacks of ours for the one call that reads or writes (ilLoadF,
// ilSaveF), and its own again right after. Its reader of a memory lump (ilLoadL) would do for the
// bitmap too, but copies the pixel data one byte at a time.

namespace {

constexpr std::size_t JPEG_WRITE_BLOCK = 256 * 1024;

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

// The new file that DevIL writes its JPEG into, through a block of ours: DevIL's JPEG writer
// hands over 4 KB at a time, and each write of the system costs a call into the wineserver under
// Wine. Every failure of the system's writes is kept with its errno in the file, which DevIL
// itself neither checks nor passes on.
struct BlockedCopy {
    ReplacingFile& file;
    std::vector<char> block;
    std::size_t held = 0;

    void Write(const char* bytes, std::size_t size) {
        if (held + size > block.size()) Flush();
        if (size >= block.size()) {
            WriteReplacing(file, bytes, size);
            return;
        }
        std::memcpy(block.data() + held, bytes, size);
        held += size;
    }
    void Flush() {
        if (held > 0) WriteReplacing(file, block.data(), held);
        held = 0;
    }
    std::size_t Written() const { return file.written + held; }
};

BlockedCopy& CopyOf(ILHANDLE handle) { return *static_cast<BlockedCopy*>(handle); }

ILint ILAPIENTRY WriteByte(ILubyte byte, ILHANDLE handle) {
    const char written = static_cast<char>(byte);
    CopyOf(handle).Write(&written, 1);
    return CopyOf(handle).file.writeError == 0 ? byte : IL_EOF;
}

ILint ILAPIENTRY WriteItems(const void* buffer, ILuint itemSize, ILuint items, ILHANDLE handle) {
    CopyOf(handle).Write(static_cast<const char*>(buffer), static_cast<std::size_t>(itemSize) * items);
    return CopyOf(handle).file.writeError == 0 ? static_cast<ILint>(items) : 0;
}

// DevIL asks where it stands in the file to tell how much it wrote; its JPEG writer never moves.
ILint ILAPIENTRY SeekInCopy(ILHANDLE, ILint offset, ILint origin) {
    return origin == IL_SEEK_CUR && offset == 0 ? 0 : -1;
}

ILint ILAPIENTRY TellInCopy(ILHANDLE handle) { return static_cast<ILint>(CopyOf(handle).Written()); }

}  // namespace

MemoryRead ReadBitmapFromMemory(const char* bytes, std::size_t size) {
    MemoryFile file{bytes, size, 0};
    ilSetRead(OpenNothing, CloseNothing, AtEnd, ReadByte, ReadItems, SeekIn, TellIn);
    const bool loaded = ilLoadF(IL_BMP, &file);
    ilResetRead();
    return loaded ? MemoryRead::Done : MemoryRead::Refused;
}

int WriteJpegInto(ReplacingFile& copy) {
    BlockedCopy blocked{copy, std::vector<char>(JPEG_WRITE_BLOCK)};
    ilSetWrite(OpenNothing, CloseNothing, WriteByte, SeekInCopy, TellInCopy, WriteItems);
    // What ilSaveF returns is not looked at (image_library.cpp has the why).
    ilSaveF(IL_JPG, &blocked);
    ilResetWrite();
    blocked.Flush();
    return 0;
}
