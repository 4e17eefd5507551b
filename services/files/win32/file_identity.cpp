#include "services/files/file_identity.h"

#include <windows.h>

#include "services/win32/wide_text.h"

// The volume's serial number and the file's index on it, which NTFS keeps for the file's life.
// Opened without any access right and with every sharing, so that a file open elsewhere, even
// for writing, can be looked at; a link is looked at itself.
FileIdentity IdentifyFile(const std::string& path) {
    const HANDLE file = CreateFileW(WideText(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    if (!known) return {};
    return {true, information.dwVolumeSerialNumber,
            std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
}
