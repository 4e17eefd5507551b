#pragma once
// What the main window shows while an export runs: in the place of the emptied project list,
// the file at work and the count done of the total, such as
//
//     Converting
//     images/photo037.bmp
//     36 of 320 done
//
// The export runs inside the window's handler, so nothing is drawn unless this draws it; it
// draws only (UpdateWindow), so no input is taken and no handler runs meanwhile. Drawing costs
// time, so it draws at the first file and then whenever DRAW_INTERVAL has passed at a file: at
// least every DRAW_INTERVAL plus one file's work, and at every file when a file takes longer.
// The display goes when the run is done, before its closing message comes up.
#include <chrono>
#include <cstdint>
#include <string>

#include "export/project_export.h"
#include "services/window_toolkit.h"

inline constexpr int PROGRESS_TEXT_ID = 7;

struct ExportProgress {
    WindowRecord& mainWindow;

    std::string shownText;  // what the display shows, "" while it is hidden
    std::chrono::steady_clock::time_point lastDrawn;

    // ProjectExport::reportProgress.
    void Report(ExportWork work, std::int32_t done, std::int32_t total, const std::string& item);

    static constexpr std::chrono::milliseconds DRAW_INTERVAL{100};

private:
    void Show(const std::string& text);
    void Hide();
};

// "Copying\npage12.html\n11 of 1600 done". done counts the files of the kind finished; the file
// at work need not be the next of them: worker processes convert several bitmaps at once.
std::string ProgressText(ExportWork work, std::int32_t done, std::int32_t total, const std::string& item);
