#pragma once
// A new file that takes the place of a target file only once it is complete, so that the target
// name holds either the whole earlier file or the whole new one at every moment, whatever
// happens on the way: a failed write, a full disk, a crash or a kill.
//
// The bytes go to a file without a name in the target's folder (O_TMPFILE), which the system
// removes by itself when the process ends before it is complete. Once complete it is linked
// under the target name when that is free; when a file stands there already, it is linked under
// a hidden name first (".pictrim-4711-3.tmp", as linkat cannot replace a name) and renamed over
// the target in one step. Where the file system has no unnamed files, it is written under such a
// hidden name from the start. A kill can leave a hidden name behind in both cases, for the whole
// write in the second, for the moment between the link and the rename in the first: the next
// export removes such leftovers (RemoveStaleTemporaries), by their pattern, once their process
// no longer runs.
//
// Windows has no unnamed files: there the file is written under its hidden name (with the hidden
// attribute) from the start and put over the target with MoveFileExW (win32/replacing_file.cpp).
//
// There is no fsync, as cp has none: only a crash of the whole system soon after the rename could
// lose data that had not reached the disk yet.
#include <cstddef>
#include <string>
#include <vector>

struct ReplacingFile {
    int descriptor = -1;  // open for writing while the file is being written
    std::string targetPath;  // the name it takes when complete
    std::string temporaryPath;  // the hidden name it is written under; "" for a file without a name
    int writeError = 0;  // errno of the first failed write, 0 while none failed
    std::size_t written = 0;  // bytes written so far
    unsigned char lastBytes[2] = {0, 0};  // the last two bytes written, for a check of the file's end
};

// Creates the new, empty file for targetPath in the target's folder. 0, or the errno of why not
// (the folder is missing, may not be written, is full, ...). Mode 0666 less the umask, as a file
// created in place would have.
int BeginReplacing(ReplacingFile& file, const std::string& targetPath);

// Writes all the bytes, however many calls the system takes for them. False on a failure, whose
// errno is kept in writeError; nothing more is written after it.
bool WriteReplacing(ReplacingFile& file, const char* bytes, std::size_t size);

// Closes the file and puts it in place of the target: 0, or the errno of the first failure (of a
// write, of the close, of the link or the rename), and then the target is as it was and nothing
// of the new file is left.
int FinishReplacing(ReplacingFile& file);

// Closes the file without putting it in place: the target stays as it was, nothing is left.
void AbandonReplacing(ReplacingFile& file);

// Makes a write beyond the process's file-size limit (ulimit -f) fail with EFBIG ("File too
// large"), so that the file is named with that reason, instead of the system ending the process
// by SIGXFSZ with no word. For the whole process and the workers it forks; called at start-up.
void IgnoreFileSizeSignal();

// From now on no file of this process is put in place: FinishReplacing gives ECANCELED and leaves
// nothing, and the hidden names of the files still being written are removed at once. For an
// export that is stopped while another thread writes: once this returns, every target name
// holds a whole file, and nothing of this process's is left to clean up, whenever it ends.
void StopPuttingFilesInPlace();

// Around a fork of the process: no file is being put in place by another thread as it forks,
// so that the new process does not start with that thread's lock held. Called on the forking
// thread right before the fork, and right after it in both processes.
void HoldFilePlacingForFork();
void ReleaseFilePlacingAfterFork();

// A hidden file that a killed run of the program left in a folder, and could not be removed.
struct StaleTemporary {
    std::string name;
    std::string reason;  // the system's words: "Permission denied"
};

// Removes from the folder the hidden files of the program's own pattern (".pictrim-PID-N.tmp"
// and the ".pictrim-PID-N.jpeg" of earlier versions) whose process no longer runs. Gives those
// that could not be removed; a folder that cannot be read gives none.
std::vector<StaleTemporary> RemoveStaleTemporaries(const std::string& folder);
