/*
 * Exercises the arena allocator through its public calls: small requests are served from one
 * preallocated region, while larger ones, or ones that no longer fit, go to the heap. Each test
 * starts with an empty arena from the fixture and reads the allocator's counters for bytes used,
 * next slot and heap blocks in use to see where a block went. Freeing an arena block only clears
 * the pointer, so the used bytes keep growing until the whole arena is released, whereas heap
 * blocks must be freed one by one before the fixture's teardown compares the heap count with its
 * starting value.
 */
#include "engine/core/arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/fatal.h"

namespace {

using engine::ArenaAlloc;
using engine::ArenaFree;

// Each test owns a fresh arena and gives it back.
class ArenaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Drops an arena that may be left from before, so the counters start from an empty one.
        engine::ArenaRelease();
        engine::ArenaCreate();
        ASSERT_TRUE(engine::ArenaExists());
        // The arena's own memory is not part of this count: the test that releases the arena still
        // expects exactly heapBefore_ + 1 after one heap allocation.
        heapBefore_ = engine::ArenaHeapBlocksInUse();
    }
    void TearDown() override {
        // Checked while the arena still stands, so a test has to free its heap blocks itself;
        // arena blocks may be left, as the release below takes them all.
        EXPECT_EQ(heapBefore_, engine::ArenaHeapBlocksInUse()) << "a heap block was not freed";
        engine::ArenaRelease();
    }
    int64_t heapBefore_ = 0;
};

static bool AllZero(const void* block, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    for (size_t i = 0; i < size; i++)
        if (bytes[i] != 0) return false;
    return true;
}

// One request size with the place it must come from. arenaBytes is the growth of the used count:
// an 8-byte header plus the size rounded up to a multiple of 8, so 9 bytes take 8 + 16 = 24 and a
// heap block takes 0.
struct AllocCase {
    const char* name;
    int64_t size;
    bool inArena;
    int64_t arenaBytes;  // header and rounded block
};
static const AllocCase kAllocCases[] = {
    {"zero bytes count as one",       0,   true,  16 },
    {"a negative size counts as one", -7,  true,  16 },
    {"one byte",                      1,   true,  16 },
    {"nine bytes round up",           9,   true,  24 },
    {"512 bytes, the largest",        512, true,  520},
    {"513 bytes go to the heap",      513, false, 0  },
};

TEST_F(ArenaTest, SmallBlocksComeZeroedAndAlignedFromTheArenaLargeOnesFromTheHeap) {
    for (const AllocCase& c : kAllocCases) {
        SCOPED_TRACE(c.name);
        // Measured as a difference per case, because freeing the earlier cases' blocks does not
        // lower the used count.
        int64_t usedBefore = engine::ArenaUsedBytes();
        uint8_t* block = nullptr;
        ASSERT_EQ(1, ArenaAlloc(&block, c.size));
        ASSERT_NE(nullptr, block);
        EXPECT_EQ(c.inArena, engine::IsArenaBlock(block));
        EXPECT_EQ(c.arenaBytes, engine::ArenaUsedBytes() - usedBefore);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % engine::kArenaGranule);
        if (c.inArena) {
            // Sizes of zero and below are served as one byte, so one byte is what can be checked.
            // The heap case is left out, since only ArenaAllocZeroed is tested for clearing heap
            // blocks.
            EXPECT_TRUE(AllZero(block, size_t(c.size > 0 ? c.size : 1)));
        }
        ArenaFree(&block);
        EXPECT_EQ(nullptr, block);
    }
}

TEST_F(ArenaTest, ZeroedAllocationClearsHeapBlocksToo) {
    uint8_t* block = nullptr;
    ASSERT_EQ(1, engine::ArenaAllocZeroed(&block, 4000));
    EXPECT_FALSE(engine::IsArenaBlock(block));
    EXPECT_TRUE(AllZero(block, 4000));
    ArenaFree(&block);
}

// The next arena reuses the released one's memory; whatever the last page
// wrote there must read as zero again, as fresh blocks promise.
TEST_F(ArenaTest, TheNextArenaReusesTheMemoryAndHandsItOutZeroedAgain) {
    const int32_t blocks = 3000;
    // Three different sizes in rotation make the block addresses depend on the sizes, so the
    // second pass matches only if it repeats the same sequence.
    const int64_t sizes[] = {512, 40, 8};
    std::vector<void*> first;
    for (int32_t i = 0; i < blocks; i++) {
        void* block = nullptr;
        ASSERT_EQ(1, ArenaAlloc(&block, sizes[i % 3]));
        std::memset(block, 0xA5, size_t(sizes[i % 3]));
        first.push_back(block);
    }
    void* grown = first[1];
    // The 40-byte block cannot hold 300 bytes, so the arena places a new one behind all 3000
    // blocks. That gives the release one more written stretch to clear, reached by a realloc and
    // not by a plain allocation.
    ASSERT_EQ(1, engine::ArenaRealloc(&grown, 300));  // a successor past the written blocks
    std::memset(grown, 0x5A, 300);

    engine::ArenaRelease();
    engine::ArenaCreate();
    ASSERT_TRUE(engine::ArenaExists());
    EXPECT_EQ(0, engine::ArenaUsedBytes());
    EXPECT_EQ(0, engine::ArenaNextSlot());
    for (int32_t i = 0; i <= blocks; i++) {
        SCOPED_TRACE(i);
        // The extra round with i equal to blocks asks for 300 bytes, which must land where the
        // grown block was.
        const int64_t size = i < blocks ? sizes[i % 3] : 300;
        void* block = nullptr;
        ASSERT_EQ(1, ArenaAlloc(&block, size));
        ASSERT_EQ(i < blocks ? first[size_t(i)] : grown, block) << "the released memory is handed out again";
        ASSERT_TRUE(AllZero(block, size_t(size)));
    }
}

TEST_F(ArenaTest, FullArenaSendsRequestsToTheHeapAndServesSmallerOnesThatStillFit) {
    const int64_t step = 8 + 512;  // header and block
    // Integer division leaves a remainder of less than one step, so this many blocks of 512 fit
    // and the next one does not.
    int64_t fullBlocks = engine::kArenaBytes / step;
    for (int64_t i = 0; i < fullBlocks; i++) {
        void* block = nullptr;
        ASSERT_EQ(1, ArenaAlloc(&block, 512));
        ASSERT_TRUE(engine::IsArenaBlock(block)) << "block " << i;
    }
    int64_t used = engine::ArenaUsedBytes();
    ASSERT_EQ(fullBlocks * step, used);
    ASSERT_LT(engine::kArenaBytes - used, step);

    void* overflow = nullptr;
    ASSERT_EQ(1, ArenaAlloc(&overflow, 512));
    EXPECT_FALSE(engine::IsArenaBlock(overflow));
    EXPECT_EQ(used, engine::ArenaUsedBytes()) << "a refused request must leave the arena as it was";

    void* small = nullptr;
    // Needs 8 + 104 = 112 bytes, which the remainder must still offer. A refused large request
    // therefore must not close the arena for smaller ones.
    ASSERT_EQ(1, ArenaAlloc(&small, 100));
    EXPECT_TRUE(engine::IsArenaBlock(small));
    EXPECT_LE(engine::ArenaUsedBytes(), engine::kArenaBytes);
    // IsArenaBlock tests the address range, so a pointer into a block counts as well as its start.
    uint8_t* lastByte = static_cast<uint8_t*>(small) + 99;
    EXPECT_TRUE(engine::IsArenaBlock(lastByte));
    ArenaFree(&overflow);
}

TEST_F(ArenaTest, RunningOutOfSlotsSendsRequestsToTheHeap) {
    // Each block uses one slot whatever its size. One-byte requests take just 16 bytes, so the
    // slots are meant to run out before the bytes do.
    for (int32_t i = 0; i < engine::kArenaSlots; i++) {
        void* block = nullptr;
        ArenaAlloc(&block, 1);
        if (!engine::IsArenaBlock(block)) FAIL() << "slot " << i << " came from the heap";
    }
    EXPECT_EQ(engine::kArenaSlots, engine::ArenaNextSlot());
    void* block = nullptr;
    ASSERT_EQ(1, ArenaAlloc(&block, 1));
    EXPECT_FALSE(engine::IsArenaBlock(block));
    ArenaFree(&block);
}

TEST_F(ArenaTest, FreeForgetsArenaBlocksAndFreesHeapBlocks) {
    void* small = nullptr;
    void* large = nullptr;
    ArenaAlloc(&small, 40);
    ArenaAlloc(&large, 4000);
    int64_t used = engine::ArenaUsedBytes();
    int64_t heap = engine::ArenaHeapBlocksInUse();

    ArenaFree(&small);
    EXPECT_EQ(nullptr, small);
    // The space of a freed arena block is not returned, and the heap count is untouched.
    EXPECT_EQ(used, engine::ArenaUsedBytes());
    EXPECT_EQ(heap, engine::ArenaHeapBlocksInUse());

    ArenaFree(&large);
    EXPECT_EQ(nullptr, large);
    EXPECT_EQ(heap - 1, engine::ArenaHeapBlocksInUse());

    ArenaFree(&large);  // a null block
    ArenaFree(static_cast<void**>(nullptr));
}

TEST_F(ArenaTest, WithoutAnArenaEveryBlockComesFromTheHeap) {
    // Leaves the test without an arena; the teardown's own release then meets one that is already
    // gone.
    engine::ArenaRelease();
    engine::ArenaRelease();  // twice is harmless
    EXPECT_FALSE(engine::ArenaExists());
    EXPECT_EQ(0, engine::ArenaUsedBytes());
    EXPECT_EQ(0, engine::ArenaNextSlot());
    void* block = nullptr;
    ASSERT_EQ(1, ArenaAlloc(&block, 8));
    EXPECT_FALSE(engine::IsArenaBlock(block));
    EXPECT_EQ(heapBefore_ + 1, engine::ArenaHeapBlocksInUse());
    ArenaFree(&block);
}

// Element counts before and after a resize. Elements are 4 bytes, so 100 of them (400 bytes) fit
// the 512-byte limit and 300 (1200 bytes) go to the heap, which makes the middle cases cross
// between the two.
struct ResizeCase {
    const char* name;
    int64_t oldCount, newCount;
};
static const ResizeCase kResizeCases[] = {
    {"shrink 10 to 4",                    10,  4  },
    {"grow 4 to 10",                      4,   10 },
    {"grow from the arena to the heap",   100, 300},
    {"shrink from the heap to the arena", 300, 50 },
    {"to no elements",                    6,   0  },
};

TEST_F(ArenaTest, ResizeArrayKeepsTheLeadingElementsAndZeroesTheRest) {
    for (const ResizeCase& c : kResizeCases) {
        SCOPED_TRACE(c.name);
        int32_t* array = nullptr;
        ASSERT_EQ(1, ArenaAlloc(&array, c.oldCount * 4));
        // Values start at 1 so that a kept element cannot be mistaken for a zeroed one.
        for (int64_t i = 0; i < c.oldCount; i++) array[i] = int32_t(i + 1);
        ASSERT_EQ(1, engine::ArenaResizeArray(&array, 4, c.oldCount, c.newCount));
        // Growing 4 to 10 must give 1, 2, 3, 4 and then six zeros. With no elements left the loop
        // does not run, and the case only checks that the call succeeds and the result can be
        // freed.
        for (int64_t i = 0; i < c.newCount; i++)
            EXPECT_EQ(i < c.oldCount ? i + 1 : 0, array[i]) << "element " << i;
        ArenaFree(&array);
    }
}

TEST_F(ArenaTest, ResizeOfANullArrayIsFatal) {
    int32_t* array = nullptr;
    // Fatal even with an old count of 0, unlike ArenaRealloc, which treats a null block as a new
    // allocation.
    EXPECT_THROW(engine::ArenaResizeArray(&array, 4, 0, 10), engine::EngineFatalError);
}

TEST_F(ArenaTest, ReallocGrowsInPlaceWithinTheCapacityAndMovesBeyondIt) {
    uint8_t* block = nullptr;
    ASSERT_EQ(1, ArenaAlloc(&block, 5));
    std::memcpy(block, "abcde", 5);
    uint8_t* first = block;

    ASSERT_EQ(1, engine::ArenaRealloc(&block, 8));  // capacity 8: stays
    EXPECT_EQ(first, block);

    ASSERT_EQ(1, engine::ArenaRealloc(&block, 200));  // moves within the arena
    EXPECT_NE(first, block);
    EXPECT_TRUE(engine::IsArenaBlock(block));
    EXPECT_EQ(0, std::memcmp(block, "abcde", 5));
    EXPECT_TRUE(AllZero(block + 5, 195)) << "the copy takes the requested size, not the capacity";

    // Marks the last byte of the 200, so the next moves show that the whole block is copied and
    // not just its start.
    block[199] = 'z';
    ASSERT_EQ(1, engine::ArenaRealloc(&block, 3000));  // moves to the heap
    EXPECT_FALSE(engine::IsArenaBlock(block));
    EXPECT_EQ(0, std::memcmp(block, "abcde", 5));
    EXPECT_EQ('z', block[199]);
    EXPECT_TRUE(AllZero(block + 200, 2800));

    ASSERT_EQ(1, engine::ArenaRealloc(&block, 9000));  // the heap's realloc
    EXPECT_EQ('z', block[199]);
    ArenaFree(&block);

    ASSERT_EQ(1, engine::ArenaRealloc(&block, 16));  // a null block is a new one
    EXPECT_TRUE(engine::IsArenaBlock(block));
}

TEST_F(ArenaTest, ReallocOfAPointerInsideABlockIsFatal) {
    uint8_t* block = nullptr;
    ArenaAlloc(&block, 64);
    // Still inside the arena's address range, but not the start of a block, so the range test
    // alone would not catch it.
    uint8_t* inside = block + 16;
    EXPECT_THROW(engine::ArenaRealloc(&inside, 128), engine::EngineFatalError);
}

}  // namespace
