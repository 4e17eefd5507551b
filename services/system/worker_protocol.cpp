#include "services/system/worker_protocol.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <type_traits>

namespace {

// The kinds, as their first byte says.
enum : unsigned char { GREETING = 1, REQUEST = 2, ANSWER = 3 };

// A message's length beyond which it is taken for garbage: a path of the system's greatest
// length, twice, is a few kilobytes.
constexpr std::uint64_t LONGEST_MESSAGE = std::uint64_t{1} << 24;

void PutNumber(std::string& bytes, std::uint64_t number) { bytes.append(reinterpret_cast<const char*>(&number), sizeof number); }

void PutText(std::string& bytes, std::string_view text) {
    PutNumber(bytes, text.size());
    bytes.append(text);
}

// An outcome as a flag (1 done, 0 failed) and its reason.
void PutOutcome(std::string& bytes, const Outcome& outcome) {
    PutNumber(bytes, outcome.Done() ? 1 : 0);
    PutText(bytes, outcome.Reason());
}

// Reads the fields of a message in turn; once one is missing, every later one fails too.
class FieldReader {
public:
    explicit FieldReader(std::string_view bytes) : m_bytes(bytes) {}

    std::optional<std::uint64_t> Number() {
        std::uint64_t number = 0;
        if (m_bytes.size() < sizeof number) return std::nullopt;
        std::memcpy(&number, m_bytes.data(), sizeof number);
        m_bytes.remove_prefix(sizeof number);
        return number;
    }
    std::optional<std::string> Text() {
        const std::optional<std::uint64_t> size = Number();
        if (!size || *size > m_bytes.size()) return std::nullopt;
        std::string text(m_bytes.substr(0, *size));
        m_bytes.remove_prefix(*size);
        return text;
    }
    std::optional<Outcome> TakeOutcome() {
        const std::optional<std::uint64_t> done = Number();
        const std::optional<std::string> reason = Text();
        if (!done || !reason || *done > 1) return std::nullopt;
        return *done == 1 ? Outcome() : Outcome::Failed(*reason);
    }
    bool AllRead() const { return m_bytes.empty(); }

private:
    std::string_view m_bytes;
};

}  // namespace

std::string EncodeWorkerMessage(const WorkerMessage& message) {
    std::string body;
    std::visit(
        [&](const auto& part) {
            using Part = std::decay_t<decltype(part)>;
            if constexpr (std::is_same_v<Part, WorkerGreeting>) {
                body += static_cast<char>(GREETING);
                PutOutcome(body, part.started);
            } else if constexpr (std::is_same_v<Part, WorkerRequest>) {
                body += static_cast<char>(REQUEST);
                PutNumber(body, part.job);
                PutText(body, part.source);
                PutText(body, part.target);
            } else {
                body += static_cast<char>(ANSWER);
                PutNumber(body, part.job);
                PutOutcome(body, part.outcome);
            }
        },
        message);
    std::string bytes;
    PutNumber(bytes, body.size());
    return bytes + body;
}

std::optional<WorkerMessage> DecodeWorkerMessage(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    const unsigned char kind = static_cast<unsigned char>(bytes.front());
    FieldReader fields(bytes.substr(1));
    std::optional<WorkerMessage> message;
    if (kind == GREETING) {
        if (std::optional<Outcome> started = fields.TakeOutcome()) message = WorkerGreeting{*started};
    } else if (kind == REQUEST) {
        const std::optional<std::uint64_t> job = fields.Number();
        std::optional<std::string> source = fields.Text();
        std::optional<std::string> target = fields.Text();
        if (job && source && target) message = WorkerRequest{*job, std::move(*source), std::move(*target)};
    } else if (kind == ANSWER) {
        const std::optional<std::uint64_t> job = fields.Number();
        std::optional<Outcome> outcome = fields.TakeOutcome();
        if (job && outcome) message = WorkerAnswer{*job, std::move(*outcome)};
    }
    if (!fields.AllRead()) return std::nullopt;
    return message;
}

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

namespace {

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

std::optional<WorkerMessage> ReceiveWorkerMessage(int socket) {
    std::uint64_t size = 0;
    if (!ReceiveAll(socket, reinterpret_cast<char*>(&size), sizeof size) || size > LONGEST_MESSAGE) return std::nullopt;
    std::string bytes(size, '\0');
    if (!ReceiveAll(socket, bytes.data(), bytes.size())) return std::nullopt;
    return DecodeWorkerMessage(bytes);
}
