#pragma once
// What the main window shows while an export runs: in the place of the emptied project list,
// what the run does, the item at work, how many items of the whole run are done, and a bar
// across the whole work (pages weighed by their bytes, bitmaps by their pixels), such as
//
//     Converting
//     images/photo037.bmp
//     36 of 360 done
//     [#######             ]
//
// The run's work goes on on a thread of its own; this is told on the main thread, between the
// window's events, where the run stands (ProjectExport::reportProgress). The item shown is one
// at work: a change of item is drawn at the next report once DRAW_INTERVAL has passed since the
// last drawing, and the main thread reports at least every ProjectExport::PUMP_INTERVAL_MS, so
// an item that has ended is never shown for longer than their sum. A name too long for the
// display keeps the file's own name whole while its folders give way ("imag…/photo037.bmp",
// "…/photo037.bmp"); only a file's own name too long by itself is shortened, in its middle. The
// display goes when the run is done, before its closing message comes up.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "export/run_progress.h"
#include "services/window/window_toolkit.h"

inline constexpr int PROGRESS_TEXT_ID = 7;
inline constexpr int PROGRESS_BAR_ID = 8;

struct ExportProgress {
    WindowRecord& mainWindow;
    const std::string& pathSeparator;  // the catalogue's, which joins an item's folders and name

    std::string shownText;  // what the display shows, "" while it is hidden
    std::uint64_t shownPosition = 0;  // of the bar, out of BAR_RANGE
    std::chrono::steady_clock::time_point lastDrawn;

    // ProjectExport::reportProgress.
    void Report(const ProgressState& state);

    static constexpr std::chrono::milliseconds DRAW_INTERVAL{50};
    static constexpr std::int64_t BAR_RANGE = 1000;

private:
    void Create();
    void Show(const std::string& text, std::int64_t position);
    void Hide();
};

// "Copying\npage12.html\n11 of 1600 done": the item as given; the count is of the whole run's
// items, whatever their kind. Before the first item, and between two, no item is named.
std::string ProgressText(const ProgressState& state, const std::string& item);

// How many bytes at the item's end are the file's own name, counted from the last separator on:
// 13 for "images/photo037.bmp" ("/photo037.bmp"), the whole item for one without a separator.
std::size_t OwnNameBytes(const std::string& item, const std::string& separator);
