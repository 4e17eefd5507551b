#pragma once
// What an export run could not do, and the message that tells the user.
#include <cstddef>
#include <string>
#include <vector>

struct ExportFailure {
    std::string item;    // relative to the project, e.g. "images/logo.bmp"; "" when the reason names it
    std::string reason;  // e.g. "cannot read: Permission denied"
};

struct ExportReport {
    std::vector<ExportFailure> failures;

    void Clear() { failures.clear(); }
    void Record(std::string item, std::string reason);
    // "Finished!" when nothing failed; else the count and the first few items with their reasons.
    std::string MessageText() const;

    static constexpr std::size_t LISTED_FAILURES = 12;
};
