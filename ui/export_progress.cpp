#include "ui/export_progress.h"

namespace {

// Over the project list's entry area, inside its sunken edge, in the list's own colours: the
// list is empty while the run works, and its place is where the user looks. (The list stays:
// hiding it would hand its keyboard focus to CANCEL, where keys pressed meanwhile would land.)
constexpr int X = 250, Y = 20, WIDTH = 177, HEIGHT = 261;
constexpr Color TEXT_COLOR = RGB(255, 252, 252);
constexpr Color BACKGROUND = RGB(28, 128, 28);

}  // namespace

std::string ProgressText(ExportWork work, std::int32_t done, std::int32_t total, const std::string& item) {
    const char* verb = work == ExportWork::ConvertingBitmap ? "Converting\n" : "Copying\n";
    return verb + item + "\n" + std::to_string(done) + " of " + std::to_string(total) + " done";
}

void ExportProgress::Report(ExportWork work, std::int32_t done, std::int32_t total, const std::string& item) {
    if (work == ExportWork::Done) {
        Hide();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!shownText.empty() && now - lastDrawn < DRAW_INTERVAL) return;
    Show(ProgressText(work, done, total, item));
    lastDrawn = now;
}

void ExportProgress::Show(const std::string& text) {
    if (shownText.empty()) {
        // File names are shown as they are: "R&D.html" has no mnemonic. Nothing once it exists.
        AddControl(mainWindow, "STATIC", text, X, Y, WIDTH, HEIGHT, SS_NOPREFIX, PROGRESS_TEXT_ID);
        SetControlColor(mainWindow, PROGRESS_TEXT_ID, TEXT_COLOR, BACKGROUND);
        ShowControl(mainWindow, PROGRESS_TEXT_ID, true);
    }
    SetControlText(mainWindow, PROGRESS_TEXT_ID, text);
    shownText = text;
    UpdateWindow(mainWindow);
}

void ExportProgress::Hide() {
    if (shownText.empty()) return;
    ShowControl(mainWindow, PROGRESS_TEXT_ID, false);
    shownText.clear();
    UpdateWindow(mainWindow);
}
