#include "services/system/worker_socket.h"

#include <windows.h>

#include <cstdint>
#include <string>

// Here the descriptor is the handle of an anonymous pipe's end, which is a 32-bit value.
namespace {

// A message's length beyond which it is taken for garbage: a path of the system's greatest
// length, twice, is a few hundred kilobytes.
constexpr std::uint64_t LONGEST_MESSAGE = std::uint64_t{1} << 24;

HANDLE PipeEnd(int descriptor) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(descriptor)); }

bool ReceiveAll(int pipe, char* bytes, std::size_t size) {
    while (size > 0) {
        DWORD received = 0;
        // A pipe whose writer has ended gives ERROR_BROKEN_PIPE once it is empty.
        if (!ReadFile(PipeEnd(pipe), bytes, static_cast<DWORD>(size), &received, nullptr) || received == 0)
            return false;
        bytes += received;
        size -= received;
    }
    return true;
}

}  // namespace

bool SendToWorkerSocket(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD sent = 0;
        // A reader that has ended gives ERROR_NO_DATA; Windows has no signal for it.
        if (!WriteFile(PipeEnd(socket), bytes.data(), static_cast<DWORD>(bytes.size()), &sent, nullptr) || sent == 0)
            return false;
        bytes.remove_prefix(sent);
    }
    return true;
}

std::optional<WorkerMessage> ReceiveWorkerMessage(int socket) {
    std::uint64_t size = 0;
    if (!ReceiveAll(socket, reinterpret_cast<char*>(&size), sizeof size) || size > LONGEST_MESSAGE) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!ReceiveAll(socket, bytes.data(), bytes.size())) return std::nullopt;
    return DecodeWorkerMessage(bytes);
}
