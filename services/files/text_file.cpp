#include "services/files/text_file.h"

#include <cerrno>
#include <cstring>

#include "services/files/regular_file.h"
#include "services/files/replacing_file.h"
#include "services/files/system_folders.h"

namespace {

// Marks a cached line-end position that has not been searched for since the buffer was filled.
constexpr std::size_t NOT_SEARCHED = static_cast<std::size_t>(-1);

}  // namespace

// The open file behind a file variable. Its destructor is the discard: it closes the descriptor
// and drops a new copy that was not put in place, so a variable that goes out of scope with a
// half-written copy leaves no trace of it. The splitting into lines and the gathering of writes
// work on bytes and are the same on every system; the system is spoken to through
// regular_file.h and replacing_file.h.
struct OpenedTextFile {
    int descriptor = -1;  // reading
    bool writing = false;
    std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(TEXT_FILE_BUFFER_SIZE);
    std::size_t filled = 0;  // bytes held in the buffer

    // Reading: the unread bytes are buffer[next, filled).
    std::uint64_t size = 0;  // the file's size when it was opened
    std::size_t next = 0;
    std::size_t nextCr = NOT_SEARCHED;  // where the next CR at or after `next` stands, `filled` if none
    bool lineEndedAtCr = false;  // an LF that comes next belongs to that CR
    bool endReached = false;
    bool readFailed = false;
    bool lineOpen = false;  // ReadTextPiece has handed out part of a line whose end is still to come

    // Writing: the bytes go to a new file that takes the target's place on close.
    ReplacingFile copy;

    OpenedTextFile() = default;
    OpenedTextFile(const OpenedTextFile&) = delete;
    OpenedTextFile& operator=(const OpenedTextFile&) = delete;
    ~OpenedTextFile() {
        if (descriptor >= 0) CloseRegularFile(descriptor);
        AbandonReplacing(copy);
    }
};

TextFile::TextFile() = default;
TextFile::~TextFile() = default;
TextFile::TextFile(TextFile&&) noexcept = default;
TextFile& TextFile::operator=(TextFile&&) noexcept = default;

namespace {

// --- Reading ---------------------------------------------------------------------------------

// Reads the next block of the file into the buffer. False at the end of the file and after a
// failed read (its errno in file.error); both are final.
bool FillBuffer(TextFile& file) {
    OpenedTextFile& openFile = *file.handle;
    openFile.next = openFile.filled = 0;
    openFile.nextCr = NOT_SEARCHED;
    if (openFile.endReached || openFile.readFailed) return false;
    int error = 0;
    const std::int64_t count = ReadRegularFile(openFile.descriptor, openFile.buffer.get(), TEXT_FILE_BUFFER_SIZE,
                                               error);
    if (count < 0) {
        file.error = error;
        openFile.readFailed = true;
        return false;
    }
    if (count == 0) {
        openFile.endReached = true;
        return false;
    }
    openFile.filled = static_cast<std::size_t>(count);
    return true;
}

// True when a byte is left to read. Fills the buffer when it has been used up, and steps over
// the LF of a CR LF whose CR ended the last line; that LF may be the first byte of the next
// block ("...text\r" | "\nmore").
bool HasUnreadBytes(TextFile& file) {
    OpenedTextFile& openFile = *file.handle;
    if (openFile.next == openFile.filled && !FillBuffer(file)) return false;
    if (openFile.lineEndedAtCr) {
        openFile.lineEndedAtCr = false;
        if (openFile.buffer[openFile.next] == '\n') ++openFile.next;
        if (openFile.next == openFile.filled && !FillBuffer(file)) return false;
    }
    return true;
}

// Where the line that begins at `next` ends: at its CR or its LF, whichever comes first, or at
// `filled` when it goes on past the buffer. The next CR is searched for once and kept until the
// reading passes it, and the LF only up to that CR: most lines end in LF alone or in CR LF, and
// a file of lone LFs or lone CRs would otherwise have each line search far ahead for the other.
std::size_t FindLineEnd(OpenedTextFile& openFile) {
    const char* buffer = openFile.buffer.get();
    if (openFile.nextCr == NOT_SEARCHED || openFile.nextCr < openFile.next) {
        const void* cr = std::memchr(buffer + openFile.next, '\r', openFile.filled - openFile.next);
        openFile.nextCr = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - buffer) : openFile.filled;
    }
    const void* lf = std::memchr(buffer + openFile.next, '\n', openFile.nextCr - openFile.next);
    return lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - buffer) : openFile.nextCr;
}

// --- Writing ---------------------------------------------------------------------------------

bool FlushBuffer(OpenedTextFile& openFile) {
    std::size_t size = openFile.filled;
    openFile.filled = 0;
    return WriteReplacing(openFile.copy, openFile.buffer.get(), size);
}

// Adds the bytes to the buffer, sending it to the file when it is full. Bytes that would fill
// a buffer by themselves go to the file directly rather than through it.
bool PutBytes(OpenedTextFile& openFile, std::string_view bytes) {
    if (bytes.size() > TEXT_FILE_BUFFER_SIZE - openFile.filled) {
        if (!FlushBuffer(openFile)) return false;
        if (bytes.size() >= TEXT_FILE_BUFFER_SIZE) return WriteReplacing(openFile.copy, bytes.data(), bytes.size());
    }
    std::memcpy(openFile.buffer.get() + openFile.filled, bytes.data(), bytes.size());
    openFile.filled += bytes.size();
    return true;
}

// Puts a finished copy in place of the target; a failure on the way is kept in the copy.
int FinishWriting(OpenedTextFile& openFile) {
    if (openFile.copy.writeError == 0) FlushBuffer(openFile);
    return FinishReplacing(openFile.copy);
}

// --- Opening ---------------------------------------------------------------------------------

int OpenForReading(OpenedTextFile& openFile, const std::string& path) {
    int error = 0;
    openFile.descriptor = OpenRegularFile(path, error);
    if (openFile.descriptor < 0) return error;
    openFile.size = RegularFileSize(openFile.descriptor);
    return 0;
}

// A folder standing under the target name is refused before anything is created: the rename
// at the end could not replace it, and the temporary file would have been written for nothing.
int OpenForWriting(OpenedTextFile& openFile, const std::string& path) {
    if (int error = PathError(path)) return error;
    if (FolderExists(path)) return EISDIR;
    openFile.writing = true;
    return BeginReplacing(openFile.copy, path);
}

}  // namespace

int OpenTextFile(TextFile& file, const std::string& path, std::string_view mode) {
    CloseTextFile(file);
    file.error = 0;
    auto opened = std::make_unique<OpenedTextFile>();
    int error = EINVAL;  // a mode other than "R" and "W"
    if (mode == "R") error = OpenForReading(*opened, path);
    if (mode == "W") error = OpenForWriting(*opened, path);
    if (error != 0) {
        file.error = error;
        return 1;
    }
    file.handle = std::move(opened);
    return 0;
}

int CloseTextFile(TextFile& file) {
    if (!file.handle) return 0;
    std::unique_ptr<OpenedTextFile> openFile = std::move(file.handle);
    if (!openFile->writing) return 0;
    int error = FinishWriting(*openFile);
    if (error != 0) file.error = error;
    return error;
}

void DiscardTextFile(TextFile& file) { file.handle.reset(); }

std::uint64_t TextFileSize(const TextFile& file) {
    return file.handle && !file.handle->writing ? file.handle->size : 0;
}

int ReadTextPiece(TextFile& file, std::string_view& piece, bool& lineEnded) {
    piece = {};
    lineEnded = false;
    if (!file.handle || file.handle->writing) return -1;
    OpenedTextFile& openFile = *file.handle;
    if (!HasUnreadBytes(file)) {
        // The end of the file ends a line that has no line end of its own.
        if (!openFile.lineOpen || openFile.readFailed) return -1;
        openFile.lineOpen = false;
        lineEnded = true;
        return 0;
    }
    const std::size_t end = FindLineEnd(openFile);
    piece = std::string_view(openFile.buffer.get() + openFile.next, end - openFile.next);
    if (end < openFile.filled) {
        openFile.next = end + 1;
        openFile.lineEndedAtCr = openFile.buffer[end] == '\r';
        openFile.lineOpen = false;
        lineEnded = true;
    } else {
        openFile.next = openFile.filled;
        openFile.lineOpen = true;
    }
    return 0;
}

int WriteTextBytes(TextFile& file, std::string_view bytes) {
    if (!file.handle || !file.handle->writing) {
        file.error = EBADF;
        return -1;
    }
    OpenedTextFile& openFile = *file.handle;
    if (openFile.copy.writeError == 0 && PutBytes(openFile, bytes)) return 0;
    file.error = openFile.copy.writeError;
    return -1;
}

Outcome TextFileOutcome(const TextFile& file) {
    return file.error == 0 ? Outcome() : Outcome::Failed(DescribeFileError(file.error));
}

void MarkOutOfMemory(TextFile& file) { file.error = ENOMEM; }
