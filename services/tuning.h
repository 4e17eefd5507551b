#pragma once
// The figures that tune how fast the program works and how much it holds, in one place. Each
// is a balance that the benchmarks in bench/ show (scripts/bench prints the program's figures
// beside its peers' for the settings around each); none changes what the program writes.
#include <chrono>
#include <cstddef>
#include <cstdint>

// --- The export run's threads and worker processes ---

// What a conversion worker needs besides its picture: its own display connection and image
// library, and the pages it writes of what it shares with the process that forked it.
inline constexpr std::uint64_t MEMORY_PER_WORKER = std::uint64_t{20} << 20;
// The least work that a conversion worker is started for, in pixels: about as much as it costs
// to start one. On Linux (the fork, its X connection, its first picture's memory) two or three
// bitmaps of 1024 x 768, or seventy of 200 x 150. On Windows a worker is the program started
// anew, which takes 60 to 80 ms under Wine, as long as converting four or five bitmaps of
// 1024 x 768: 40 of them were converted fastest by 7 or 8 workers (3.0 times as fast as by one
// process), and 2.4 times as fast by 14, as twice the Linux figure gave.
#ifdef _WIN32
inline constexpr std::uint64_t PIXELS_PER_WORKER = 4 << 20;
#else
inline constexpr std::uint64_t PIXELS_PER_WORKER = 2 << 20;
#endif
// A bitmap of at most this many pixels (512 x 512) converts in a few milliseconds, less than
// waking a worker for it costs: its worker is handed the next ones ahead.
inline constexpr std::uint64_t SHORT_BITMAP_PIXELS = 256 << 10;
// How many short jobs a worker may be handed beyond the one it works on.
inline constexpr std::size_t JOBS_AHEAD = 2;
// The most threads that copy pages, one for each processor up to this: writing the copies into
// the page cache scales with the threads.
inline constexpr int MOST_PAGE_THREADS = 16;
// What a page thread's copy holds of its page at once. A page goes through it in parts, so that
// the threads together hold less than one copy that holds a large page whole.
inline constexpr std::size_t PAGE_THREAD_HOLD = std::size_t{128} << 10;
// The files that each thread weighs for the progress when a run plans it (a stat of a page or a
// read of a bitmap's header apiece); smaller projects are weighed on the run's thread.
inline constexpr std::size_t FILES_PER_PLANNING_THREAD = 128;
inline constexpr int MOST_PLANNING_THREADS = 8;

// --- Files ---

// What a text copy holds of its page at most, in bytes of the copy (one read of the file more at
// its peak): a page of a few megabytes is held whole, a larger one goes through in parts.
inline constexpr std::size_t TEXT_COPY_HOLD = std::size_t{4} << 20;
// The largest single write of a new file: the system takes writes of this size at an even pace,
// where single writes of many megabytes can stall while it finds room for them in its cache.
inline constexpr std::size_t LARGEST_WRITE = 256 * 1024;

// The bytes taken from a file by one read, and the block in which writes are gathered before they
// go to the file: each open text file has one, many copies run at once, and a larger block reads
// and writes no faster from the page cache.
inline constexpr std::size_t TEXT_FILE_BUFFER_SIZE = 64 * 1024;

// --- Picture memory ---

// The heap's free top is given back to the system once it passes this; a run of pictures stays
// below it.
inline constexpr int KEPT_FREE_TOP = 256 * 1024 * 1024;
// The most large blocks kept for the next picture: a picture in work holds at most three at once
// (its pixels, the JPEG writer's copies, the file's bytes); one more lets a picture of another
// size pass without undoing them.
inline constexpr std::size_t MOST_KEPT_BLOCKS = 4;
// A reading of the memory left serves the next pictures for this long, where each needs at most
// SMALL_PICTURE_NEED and no more than an eighth of what was left: reading it costs a dozen files,
// more than converting a small picture.
inline constexpr std::chrono::seconds MEMORY_READING_FRESH{1};
inline constexpr std::uint64_t SMALL_PICTURE_NEED = std::uint64_t{64} << 20;
// The most that one band of a picture's pixels holds on its way to the X server when its pixmap
// is made: a photo goes in some two dozen bands, where one of the picture's size would take
// 100 MB more for as long as the pixmap is being made.
inline constexpr std::size_t PIXMAP_BAND_BYTES = std::size_t{4} << 20;

// --- The window during an export ---

// The longest the main thread waits for events during the run: the run's thread wakes it
// sooner when it has moved on.
inline constexpr int PUMP_INTERVAL_MS = 50;
// How long a stop waits for the run's thread to end before it leaves it to run: the thread
// ends within a few milliseconds when it is between two items or waits for workers; the window
// goes without its events handled meanwhile, so this stays below 100 ms.
inline constexpr std::chrono::milliseconds STOP_WAIT{80};
