#pragma once
// How far an export run has come, told by the thread that does the run's work and read by the
// thread that shows it: the item at work and the share of the whole work that is done.
//
// The work is weighed so that the share is one of the time it takes: a page by its bytes, a
// bitmap by its pixels, PIXEL_WEIGHT bytes of page each (loading, converting and encoding a pixel
// takes about as long as copying that many bytes of page).
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// What the export run is at.
enum class ExportWork { CopyingText, ConvertingBitmap, Done };

struct ProgressState {
    ExportWork work = ExportWork::CopyingText;
    std::string item;  // the item at work ("images/logo.bmp"), "" while none is
    std::int32_t itemsDone = 0;  // items of the whole run that are dealt with
    std::int32_t itemsTotal = 0;
    std::int32_t itemsExported = 0;  // of those dealt with, the ones written whole
    std::uint64_t weightDone = 0;  // the same, weighed
    std::uint64_t weightTotal = 0;

    friend bool operator==(const ProgressState&, const ProgressState&) = default;
};

class RunProgress {
public:
    static constexpr std::uint64_t PIXEL_WEIGHT = 4;

    // Before the run's items: how many there are and what they weigh together.
    void Plan(std::int32_t items, std::uint64_t weight);
    // An item is at work now. Several can be, in worker processes: the one begun first is shown.
    void Begin(ExportWork work, const std::string& item);
    // The item is no longer at work (done, failed or given up).
    void End(const std::string& item);
    // An item is dealt with, with its weight: counted as done, and as exported when it was.
    void Count(std::uint64_t weight, bool exported);
    // The run is over.
    void Finish();
    ProgressState Read();

private:
    struct AtWork {
        ExportWork work;
        std::string item;
    };
    void ShowFirstAtWork();

    std::mutex m_lock;
    ProgressState m_state;
    std::vector<AtWork> m_atWork;  // in the order they began
};
