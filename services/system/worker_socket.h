#pragma once
// The messages of worker_protocol.h over the socket between a worker and its parent.
#include <optional>
#include <string_view>

#include "services/system/worker_protocol.h"

// Sends the bytes whole, however many writes the socket takes: false when the other end is gone.
bool SendToWorkerSocket(int socket, std::string_view bytes);

// Reads one message whole; nullopt when the other end is gone or what it sent is no message.
std::optional<WorkerMessage> ReceiveWorkerMessage(int socket);
