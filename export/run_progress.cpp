/*
 * Keeps one snapshot of the run's state behind a mutex that each public method holds for its whole
 * body, so a reader gets a copy whose counts and item belong together. Begin and End maintain the
 * list of items at work and pick the shown item anew after each change.
 */
#include "export/run_progress.h"

#include <algorithm>

void RunProgress::Plan(std::int32_t items, std::uint64_t weight) {
    const std::lock_guard<std::mutex> hold(m_lock);
    m_state = ProgressState();
    m_state.itemsTotal = items;
    m_state.weightTotal = weight;
    m_atWork.clear();
}

void RunProgress::Begin(ExportWork work, const std::string& item) {
    const std::lock_guard<std::mutex> hold(m_lock);
    m_atWork.push_back({work, item});
    ShowFirstAtWork();
}

void RunProgress::End(const std::string& item) {
    const std::lock_guard<std::mutex> hold(m_lock);
    const auto found = std::find_if(m_atWork.begin(), m_atWork.end(),
                                    [&](const AtWork& at) { return at.item == item; });
    // One entry goes even if two share the name; an unlisted name changes nothing.
    if (found != m_atWork.end()) m_atWork.erase(found);
    ShowFirstAtWork();
}

void RunProgress::Count(std::uint64_t weight, bool exported) {
    const std::lock_guard<std::mutex> hold(m_lock);
    ++m_state.itemsDone;
    if (exported) ++m_state.itemsExported;
    // Capped at the total: 90 of 100 done plus 20 gives 100.
    m_state.weightDone = std::min(m_state.weightTotal, m_state.weightDone + weight);
}

void RunProgress::Finish() {
    const std::lock_guard<std::mutex> hold(m_lock);
    m_atWork.clear();
    // The counts stay, so they can still be read after the end.
    m_state.work = ExportWork::Done;
    m_state.item.clear();
}

ProgressState RunProgress::Read() {
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_state;
}

// What is shown is always an item at work: none when none is.
void RunProgress::ShowFirstAtWork() {
    // Callers already hold m_lock, which is not recursive: locking again here would deadlock.
    if (m_atWork.empty()) {
        m_state.item.clear();
        return;
    }
    m_state.work = m_atWork.front().work;
    m_state.item = m_atWork.front().item;
}
