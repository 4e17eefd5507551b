/*
 * Keeps an export's failures in the order they were recorded and joins them into one message for
 * the user.
 */
#include "export/export_report.h"

#include <utility>

#include "export/shown_text.h"

void ExportReport::Record(std::string item, std::string reason) {
    failures.push_back({std::move(item), std::move(reason)});
}

std::string ExportReport::MessageText(const std::string& pathSeparator) const {
    if (failures.empty()) return "Finished!";
    std::string text = "The export is incomplete: " + std::to_string(failures.size()) +
                       (failures.size() == 1 ? " item" : " items") + " could not be exported.\n";
    // Each line brings its own break in front, so after the heading's "\n" the first leaves a
    // blank line and the text ends without one.
    for (const auto& failure : failures)
        text += "\n" +
                ShownText(failure.item.empty() ? failure.reason : failure.item + ": " + failure.reason, pathSeparator);
    return text;
}
