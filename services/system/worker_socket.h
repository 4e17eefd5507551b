#pragma once
// The messages of worker_protocol.h over the channel between a worker and its parent: a socket
// on Linux; on Windows a pipe's end, whose handle the descriptor holds (one pipe each way).
#include <optional>
#include <string_view>

#include "services/system/worker_protocol.h"

// Sends the bytes whole, however many writes the socket takes: false when the other end is gone.
bool SendToWorkerSocket(int socket, std::string_view bytes);

// Reads one message whole; nullopt when the other end is gone or what it sent is no message.
std::optional<WorkerMessage> ReceiveWorkerMessage(int socket);
