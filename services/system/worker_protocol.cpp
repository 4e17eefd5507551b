/*
 * Turns worker messages into bytes and back. Encoding appends a kind byte and the fields to a
 * body, then puts the body's size in front; decoding expects that size to be taken off already, so
 * it starts at the kind byte. Nothing in the bytes names a field, so both directions must handle
 * the fields of a kind in the same order.
 */
#include "services/system/worker_protocol.h"

#include <cstring>
#include <type_traits>

namespace {

// The kinds, as their first byte says.
enum : unsigned char { GREETING = 1, REQUEST = 2, ANSWER = 3 };

void PutNumber(std::string& bytes, std::uint64_t number) {
    bytes.append(reinterpret_cast<const char*>(&number), sizeof number);
}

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
        // The size is checked before anything is copied or removed, so a short rest stays as it
        // was. The copy goes through memcpy because a number may start at any address: the first
        // one follows the single kind byte.
        if (m_bytes.size() < sizeof number) return std::nullopt;
        std::memcpy(&number, m_bytes.data(), sizeof number);
        m_bytes.remove_prefix(sizeof number);
        return number;
    }
    std::optional<std::string> Text() {
        const std::optional<std::uint64_t> size = Number();
        // Compared as 64 bits, before the cast, so a huge length cannot shrink into one that seems
        // to fit.
        if (!size || *size > m_bytes.size()) return std::nullopt;
        const auto length = static_cast<std::size_t>(*size);  // no more than the bytes held
        std::string text(m_bytes.substr(0, length));
        m_bytes.remove_prefix(length);
        return text;
    }
    std::optional<Outcome> TakeOutcome() {
        const std::optional<std::uint64_t> done = Number();
        const std::optional<std::string> reason = Text();
        // A flag other than 0 or 1 is refused. The reason is read for a done outcome too, to use
        // up its bytes, and is then dropped.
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
                // Takes whatever alternative is left, so a new one in the variant needs its own
                // branch above.
                body += static_cast<char>(ANSWER);
                PutNumber(body, part.job);
                PutOutcome(body, part.outcome);
            }
        },
        message);
    std::string bytes;
    // The size counts the kind byte but not itself: a request with source "a" and target "bc" has
    // a body of 1 + 8 + 9 + 10 = 28 bytes and is sent as 36.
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
    // Bytes left over discard even a message already built; an unknown kind has left it empty.
    if (!fields.AllRead()) return std::nullopt;
    return message;
}
