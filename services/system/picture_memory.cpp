#include "services/system/picture_memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "services/tuning.h"

namespace {

// glibc's largest mmap threshold on a 64-bit system (its DEFAULT_MMAP_THRESHOLD_MAX).
constexpr int LARGEST_HEAP_BLOCK = 32 * 1024 * 1024;

}  // namespace

void KeepPictureMemoryForReuse() {
    // Either setting failing leaves glibc's defaults, which are only slower.
    mallopt(M_MMAP_THRESHOLD, LARGEST_HEAP_BLOCK);
    mallopt(M_TRIM_THRESHOLD, KEPT_FREE_TOP);
}

void KeepFreedMemoryInWorker() {
    // Without mappings of their own, large blocks are carved from the heap and coalesce back into
    // it when freed; a heap that cannot grow still maps memory, as glibc falls back to that.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
}

namespace {

constexpr std::size_t LARGE_BLOCK = 1024 * 1024;
constexpr std::size_t HUGE_PAGE = 2 * 1024 * 1024;
// More than a bitmap's headers and palette take, so that its file's bytes and its pixels fall
// into blocks of one size however close to a whole huge page either is.
constexpr std::size_t BLOCK_SLACK = 64 * 1024;

struct LargeBlocks {
    std::mutex lock;
    std::unordered_map<const void*, std::size_t> inUse;  // each block's bytes
    std::vector<std::pair<void*, std::size_t>> kept;  // freed, for the next picture
};

// Never destroyed: the image library may still give blocks back while the program exits.
LargeBlocks& Blocks() {
    static auto* blocks = new LargeBlocks;
    return *blocks;
}

// Huge pages cover only whole, aligned 2 MiB spans; a refusal leaves the block in small pages.
void AskForHugePages(void* block, std::size_t bytes) {
    const auto first = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t start = (first + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t end = (first + bytes) & ~(HUGE_PAGE - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

void FreeKept(LargeBlocks& blocks) {
    for (const auto& [block, bytes] : blocks.kept) std::free(block);
    blocks.kept.clear();
}

}  // namespace

// The smallest kept block that holds the bytes is reused, unless it is more than twice as large.
// Large blocks are made of whole huge pages, aligned to them, with room to spare: blocks that
// differ by a few bytes (a bitmap file's bytes and its picture's pixels) serve each other, and a
// file read into a block
// lies in it as in the page cache. A block 16 bytes past a page's start, as the C library's large
// blocks are, takes the kernel four times as long to copy a file's pages into (26 ms against 6 ms
// for the 72 MB of a photo of 6000 x 4000).
void* TakePictureMemory(std::size_t bytes) {
    if (bytes < LARGE_BLOCK) return std::malloc(bytes);
    if (bytes > SIZE_MAX - HUGE_PAGE - BLOCK_SLACK) return nullptr;
    bytes = (bytes + BLOCK_SLACK + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    LargeBlocks& blocks = Blocks();
    const std::lock_guard<std::mutex> hold(blocks.lock);
    auto best = blocks.kept.end();
    for (auto block = blocks.kept.begin(); block != blocks.kept.end(); ++block)
        if (block->second >= bytes && block->second / 2 <= bytes &&
            (best == blocks.kept.end() || block->second < best->second))
            best = block;
    if (best != blocks.kept.end()) {
        const auto [block, size] = *best;
        blocks.kept.erase(best);
        blocks.inUse.emplace(block, size);
        return block;
    }
    void* block = std::aligned_alloc(HUGE_PAGE, bytes);
    if (block == nullptr && !blocks.kept.empty()) {
        FreeKept(blocks);
        block = std::aligned_alloc(HUGE_PAGE, bytes);
    }
    if (block == nullptr) return nullptr;
    AskForHugePages(block, bytes);
    // The address may be that of a block which other code freed with free(): its entry is stale.
    blocks.inUse.insert_or_assign(block, bytes);
    return block;
}

// Beyond the most kept, the smallest block goes back: pictures grow more often than they shrink.
void GivePictureMemoryBack(const void* block) {
    if (block == nullptr) return;
    LargeBlocks& blocks = Blocks();
    const std::lock_guard<std::mutex> hold(blocks.lock);
    const auto large = blocks.inUse.find(block);
    if (large == blocks.inUse.end()) {
        std::free(const_cast<void*>(block));
        return;
    }
    blocks.kept.emplace_back(const_cast<void*>(block), large->second);
    blocks.inUse.erase(large);
    if (blocks.kept.size() > MOST_KEPT_BLOCKS) {
        const auto smallest = std::min_element(blocks.kept.begin(), blocks.kept.end(),
                                               [](const auto& a, const auto& b) { return a.second < b.second; });
        std::free(smallest->first);
        blocks.kept.erase(smallest);
    }
}

void ReleaseKeptPictureMemory() {
    LargeBlocks& blocks = Blocks();
    const std::lock_guard<std::mutex> hold(blocks.lock);
    FreeKept(blocks);
}

std::size_t KeptPictureMemoryBytes() {
    LargeBlocks& blocks = Blocks();
    const std::lock_guard<std::mutex> hold(blocks.lock);
    std::size_t bytes = 0;
    for (const auto& kept : blocks.kept) bytes += kept.second;
    return bytes;
}
