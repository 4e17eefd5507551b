#pragma once
// Text files read byte for byte up to each line end, and written byte for byte.
//
// Reading: a line ends at CR LF, a lone CR, a lone LF or the end of the file, also where a CR
// and its LF straddle two reads of the buffer. The line end is not handed out; every byte
// value, NUL included, is data.
//
// Writing ("W") never exposes a half-written file: the bytes go to a new file that takes the
// target's place only when CloseTextFile finds every write done (services/files/replacing_file.h).
// A failed write, a full disk, a crash or a kill leaves an earlier file under the target name
// as it was.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "services/files/regular_file.h"
#include "services/outcome.h"
#include "services/tuning.h"

// Files are read and written in blocks of TEXT_FILE_BUFFER_SIZE (services/tuning.h); lines of
// any length cross them.

struct OpenedTextFile;  // the open file behind a file variable

// A file variable: empty (0) when no file is open. `error` keeps the errno of the last failure
// of an operation on it (0 when none), so that callers can say why.
struct TextFile {
    std::unique_ptr<OpenedTextFile> handle;
    int error = 0;

    TextFile();
    ~TextFile();
    TextFile(TextFile&&) noexcept;
    TextFile& operator=(TextFile&&) noexcept;
};

// "R": an existing regular file, for reading (see OpenRegularFile in regular_file.h). "W": a new copy of the file at path, for writing; it
// takes the place of any file of that name when CloseTextFile succeeds. 0 on success, 1 on
// failure (the reason in file.error); any file already open in the variable is closed first.
int OpenTextFile(TextFile& file, const std::string& path, std::string_view mode);

// Closes the file and empties the variable; nothing when no file is open. For a file opened
// with "W" this flushes it and puts it in place of the target: 0 when that worked, else the
// errno of the first failure, and then the target is untouched and the temporary file removed.
int CloseTextFile(TextFile& file);

// Closes a file opened with "W" without putting it in place: the target stays as it was.
void DiscardTextFile(TextFile& file);

// The size in bytes of a file opened with "R", as it was when it was opened: room for its
// lines can then be made once. 0 when no file is open for reading.
std::uint64_t TextFileSize(const TextFile& file);

// The text without gathering any of it: `piece` is a view of the bytes from the read position up
// to the next line end or to the end of what one read of the buffer gave, and lineEnded says
// whether a line end (or the end of the file, for a last line without one) ends the line there.
// A line of any length thus comes in pieces of at most a buffer each, the last with lineEnded;
// the end of the file after an unfinished line gives one more, empty, piece with lineEnded. The
// view holds until the next operation on the file. 0, or -1 when nothing was left or the read
// failed (the reason in file.error).
int ReadTextPiece(TextFile& file, std::string_view& piece, bool& lineEnded);

// Writes the bytes as they are, with no line end added; bytes of a buffer's size or more go
// to the file from where they are, without a copy. 0, or -1 when the write failed (file.error
// says why; the failure also makes CloseTextFile fail).
int WriteTextBytes(TextFile& file, std::string_view bytes);

// Done while no operation on the file has failed; else why the last one failed, in the system's
// words ("No space left on device").
Outcome TextFileOutcome(const TextFile& file);

// Records on the file that its reader could not get the memory to hold what it read: the
// file's error then says so, as a failed read would say why it failed.
void MarkOutOfMemory(TextFile& file);
