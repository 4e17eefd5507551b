#include "ui/export_progress.h"

#include "export/shown_text.h"

namespace {

// Over the project list's entry area, inside its sunken edge, in the list's own colours: the
// list is empty while the run works, and its place is where the user looks. (The list stays:
// hiding it would hand its keyboard focus to CANCEL, where keys pressed meanwhile would land.)
constexpr int X = 250, Y = 20, WIDTH = 177, HEIGHT = 261;
constexpr Color TEXT_COLOR = RGB(255, 252, 252);
constexpr Color BACKGROUND = RGB(28, 128, 28);
// The bar, below the three lines of text, filled in the text's colour.
constexpr int BAR_X = X + 4, BAR_Y = Y + 66, BAR_WIDTH = WIDTH - 8, BAR_HEIGHT = 12;

}  // namespace

std::string ProgressText(const ProgressState& state, const std::string& item) {
    const char* verb = state.work == ExportWork::ConvertingBitmap ? "Converting\n" : "Copying\n";
    return verb + item + "\n" + std::to_string(state.itemsDone) + " of " + std::to_string(state.itemsTotal) + " done";
}

std::size_t OwnNameBytes(const std::string& item, const std::string& separator) {
    const std::size_t last = separator.empty() ? std::string::npos : item.rfind(separator);
    return last == std::string::npos ? item.size() : item.size() - last;
}

void ExportProgress::Report(const ProgressState& state) {
    if (state.work == ExportWork::Done) {
        Hide();
        return;
    }
    if (state.itemsTotal == 0) return;  // the run is still looking for its items, or has none
    const auto now = std::chrono::steady_clock::now();
    if (!shownText.empty() && now - lastDrawn < DRAW_INTERVAL) return;
    const std::int64_t position = state.weightTotal == 0
                                      ? 0
                                      : static_cast<std::int64_t>(static_cast<double>(state.weightDone) /
                                                                  static_cast<double>(state.weightTotal) *
                                                                  static_cast<double>(BAR_RANGE));
    if (shownText.empty()) Create();
    // Shown is only the item at work, named as the closing box names it (one line, told from
    // every other name), and shortened for the width it has.
    const std::string item = ShownText(state.item, pathSeparator);
    const std::string text = ProgressText(
        state, FitControlLine(mainWindow, PROGRESS_TEXT_ID, item, OwnNameBytes(item, pathSeparator)));
    if (text == shownText && static_cast<std::uint64_t>(position) == shownPosition) return;
    Show(text, position);
    lastDrawn = now;
}

// The display's controls, shown; nothing for those that exist already.
void ExportProgress::Create() {
    // File names are shown as they are: "R&D.html" has no mnemonic.
    AddControl(mainWindow, "STATIC", "", X, Y, WIDTH, HEIGHT, SS_NOPREFIX, PROGRESS_TEXT_ID);
    SetControlColor(mainWindow, PROGRESS_TEXT_ID, TEXT_COLOR, BACKGROUND);
    ShowControl(mainWindow, PROGRESS_TEXT_ID, true);
    AddControl(mainWindow, "msctls_progress32", "", BAR_X, BAR_Y, BAR_WIDTH, BAR_HEIGHT, 0, PROGRESS_BAR_ID);
    SetControlColor(mainWindow, PROGRESS_BAR_ID, TEXT_COLOR, BACKGROUND);
    SendControlMessage(mainWindow, PROGRESS_BAR_ID, PBM_SETRANGE32, 0, BAR_RANGE);
    ShowControl(mainWindow, PROGRESS_BAR_ID, true);
}

void ExportProgress::Show(const std::string& text, std::int64_t position) {
    SetControlText(mainWindow, PROGRESS_TEXT_ID, text);
    SendControlMessage(mainWindow, PROGRESS_BAR_ID, PBM_SETPOS, static_cast<std::intptr_t>(position), 0);
    shownText = text;
    shownPosition = static_cast<std::uint64_t>(position);
    UpdateWindow(mainWindow);
}

void ExportProgress::Hide() {
    if (shownText.empty()) return;
    ShowControl(mainWindow, PROGRESS_TEXT_ID, false);
    ShowControl(mainWindow, PROGRESS_BAR_ID, false);
    shownText.clear();
    UpdateWindow(mainWindow);
}
