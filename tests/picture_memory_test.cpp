// The blocks kept from picture to picture: a freed large block is the next picture's, what is
// kept stays bounded, and blocks that are not picture-sized are the C library's alone.
#include "services/system/picture_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t MB = std::size_t{1} << 20;

class PictureMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { ReleaseKeptPictureMemory(); }
    void TearDown() override { ReleaseKeptPictureMemory(); }

    // A block written all through, as a picture is, so that a block too small would be caught
    // by the allocator's own checks or the sanitizer.
    static void* Filled(std::size_t bytes) {
        void* block = TakePictureMemory(bytes);
        if (block != nullptr) std::memset(block, 0x5A, bytes);
        return block;
    }
};

TEST_F(PictureMemoryTest, TheNextPictureOfTheSameSizeOrABitSmallerGetsTheFreedBlock) {
    void* first = Filled(24 * MB);
    ASSERT_NE(first, nullptr);
    GivePictureMemoryBack(first);
    EXPECT_EQ(KeptPictureMemoryBytes(), 26 * MB) << "whole huge pages of 2 MiB, with room to spare";

    void* same = Filled(24 * MB);
    EXPECT_EQ(same, first);
    EXPECT_EQ(KeptPictureMemoryBytes(), 0u);
    GivePictureMemoryBack(same);

    void* smaller = Filled(13 * MB);
    EXPECT_EQ(smaller, first) << "a block of at most twice the size asked for is reused";
    GivePictureMemoryBack(smaller);

    void* muchSmaller = Filled(11 * MB);
    EXPECT_NE(muchSmaller, first) << "a block of more than twice the size asked for stays kept";
    EXPECT_EQ(KeptPictureMemoryBytes(), 26 * MB);
    void* larger = Filled(26 * MB);
    EXPECT_NE(larger, first);
    GivePictureMemoryBack(muchSmaller);
    GivePictureMemoryBack(larger);
}

// A bitmap file's bytes and its picture's pixels differ by the file's headers: each takes the
// block that the other gave back, in whole huge pages that start at one, where a file's pages
// are copied fastest.
TEST_F(PictureMemoryTest, BlocksThatDifferByAFewBytesServeEachOther) {
    const struct {
        std::size_t first, next;
    } cases[] = {{24 * MB + 54, 24 * MB}, {24 * MB, 24 * MB + 54}, {24 * MB - 1078, 24 * MB - 3}};
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.first) + " then " + std::to_string(test.next) + " bytes");
        void* first = Filled(test.first);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % (2 * MB), 0u);
        GivePictureMemoryBack(first);

        void* next = Filled(test.next);

        EXPECT_EQ(next, first);
        GivePictureMemoryBack(next);
        ReleaseKeptPictureMemory();
    }
}

TEST_F(PictureMemoryTest, AtMostFourBlocksAreKeptAndTheSmallestGoesFirst) {
    std::vector<void*> blocks;
    for (std::size_t size : {2, 4, 6, 8, 10}) blocks.push_back(Filled(size * MB));
    for (void* block : blocks) GivePictureMemoryBack(block);

    EXPECT_EQ(KeptPictureMemoryBytes(), (6 + 8 + 10 + 12) * MB);
    ReleaseKeptPictureMemory();
    EXPECT_EQ(KeptPictureMemoryBytes(), 0u);
}

TEST_F(PictureMemoryTest, SmallBlocksAndBlocksFromElsewhereAreFreedNotKept) {
    void* small = Filled(MB - 1);
    ASSERT_NE(small, nullptr);
    GivePictureMemoryBack(small);
    void* elsewhere = std::malloc(8 * MB);
    ASSERT_NE(elsewhere, nullptr);
    GivePictureMemoryBack(elsewhere);
    GivePictureMemoryBack(nullptr);

    EXPECT_EQ(KeptPictureMemoryBytes(), 0u);
}

// A large block that other code frees with free() is still freed correctly, only not kept.
TEST_F(PictureMemoryTest, ALargeBlockFreedByTheCLibraryIsForgotten) {
    void* freed = Filled(8 * MB);
    std::free(freed);
    EXPECT_EQ(KeptPictureMemoryBytes(), 0u);
    void* next = Filled(4 * MB);
    ASSERT_NE(next, nullptr);
    GivePictureMemoryBack(next);
    EXPECT_EQ(KeptPictureMemoryBytes(), 6 * MB);
}

}  // namespace
