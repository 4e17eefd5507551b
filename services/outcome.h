#pragma once
// What became of an operation that can fail: done, or why not. Every service and every step of
// the program that can fail gives one, so that a failure always travels with its reason.
#include <optional>
#include <ostream>
#include <string>
#include <utility>

class Outcome {
public:
    // Done.
    Outcome() = default;
    // Not done, for the reason given as the user reads it: "cannot read: Permission denied".
    static Outcome Failed(std::string reason) {
        Outcome outcome;
        outcome.m_reason = std::move(reason);
        return outcome;
    }

    bool Done() const { return !m_reason.has_value(); }
    // Why not; "" when done.
    const std::string& Reason() const {
        static const std::string none;
        return m_reason ? *m_reason : none;
    }
    // The failure with its reason led in by `lead` ("cannot save: "); done stays done.
    Outcome LedBy(const std::string& lead) const { return Done() ? *this : Failed(lead + *m_reason); }

    friend bool operator==(const Outcome&, const Outcome&) = default;
    // "done", or "failed: " and the reason: for messages that show an outcome.
    friend std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
        return outcome.Done() ? out << "done" : out << "failed: " << outcome.Reason();
    }

private:
    std::optional<std::string> m_reason;
};
