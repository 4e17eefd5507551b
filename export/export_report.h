#pragma once
// What an export run could not do, and the message that tells the user.
#include <cstddef>
#include <string>
#include <vector>

struct ExportFailure {
    std::string item;  // relative to the project, e.g. "images/logo.bmp"; "" when the reason names it
    std::string reason;  // e.g. "cannot read: Permission denied"
};

struct ExportReport {
    std::vector<ExportFailure> failures;

    void Clear() { failures.clear(); }
    void Record(std::string item, std::string reason);
    bool Complete() const { return failures.empty(); }
    // "Finished!" when nothing failed; else a heading with the count, then one line for every
    // item that failed ("images/logo.bmp: cannot read: Permission denied"), however many, its
    // names written as ShownText writes them, so that each item keeps to its line.
    std::string MessageText(const std::string& pathSeparator) const;
};
