#pragma once
// What a worker process and the process that forked it say to each other over their socket,
// and how it is written: each message is its length (8 bytes), its kind (1 byte), then its
// fields, a number as 8 bytes and a text as its length (8 bytes) and its bytes, in the byte
// order of the machine (both ends are the same program on the same machine).
//
//     worker -> parent   WorkerGreeting    once, as it starts: ready, or why it cannot work
//     parent -> worker   WorkerRequest     a job, one after another
//     worker -> parent   WorkerAnswer      for each request, in the order they came
//
// A message that is cut short, of an unknown kind or with fields left over is no message:
// reading it fails, as a worker that has gone away does. The messages are bytes, the same on
// every system; worker_socket.h sends and receives them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "services/outcome.h"

struct WorkerGreeting {
    Outcome started;  // done, or why the worker cannot work ("no display connection ...")
    friend bool operator==(const WorkerGreeting&, const WorkerGreeting&) = default;
};

// A job: a file to be made from another.
struct WorkerRequest {
    std::uint64_t job = 0;
    std::string source;
    std::string target;
    friend bool operator==(const WorkerRequest&, const WorkerRequest&) = default;
};

struct WorkerAnswer {
    std::uint64_t job = 0;  // the request's
    Outcome outcome;
    friend bool operator==(const WorkerAnswer&, const WorkerAnswer&) = default;
};

using WorkerMessage = std::variant<WorkerGreeting, WorkerRequest, WorkerAnswer>;

// The message with its length in front, ready to be sent; several may go out in one write.
std::string EncodeWorkerMessage(const WorkerMessage& message);

// The message whose bytes (after the length) are given; nullopt when they hold none.
std::optional<WorkerMessage> DecodeWorkerMessage(std::string_view bytes);
