#include "services/system/worker_socket.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace {

// A message's length beyond which it is taken for garbage: a path of the system's greatest
// length, twice, is a few kilobytes.
constexpr std::uint64_t LONGEST_MESSAGE = std::uint64_t{1} << 24;

bool ReceiveAll(int socket, char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t received = recv(socket, bytes, size, 0);
        if (received < 0 && errno == EINTR) continue;
        if (received <= 0) return false;  // the other end is gone
        bytes += received;
        size -= static_cast<std::size_t>(received);
    }
    return true;
}

}  // namespace

bool SendToWorkerSocket(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a worker that has died gives EPIPE here, not a SIGPIPE that ends the parent.
        const ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::optional<WorkerMessage> ReceiveWorkerMessage(int socket) {
    std::uint64_t size = 0;
    if (!ReceiveAll(socket, reinterpret_cast<char*>(&size), sizeof size) || size > LONGEST_MESSAGE) return std::nullopt;
    std::string bytes(size, '\0');
    if (!ReceiveAll(socket, bytes.data(), bytes.size())) return std::nullopt;
    return DecodeWorkerMessage(bytes);
}
