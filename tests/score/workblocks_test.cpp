#include "score/workblocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace workblocks_test {

// Sizes no other test of this process takes, so that kept blocks of other
// tests never answer these requests.
const size_t kTableBytes = 81 * 1024 + 3;
const size_t kOtherBytes = 81 * 1024 + 5;

TEST(WorkBlocks, AGivenBlockAnswersTheNextRequestOfItsSizeOnly) {
    void* first = TakeWorkBlock(kTableBytes);
    ASSERT_NE(nullptr, first);
    std::memset(first, 0x5a, kTableBytes);  // the whole block is the caller's
    GiveWorkBlock(first, kTableBytes);

    void* other = TakeWorkBlock(kOtherBytes);
    EXPECT_NE(first, other);
    void* again = TakeWorkBlock(kTableBytes);
    EXPECT_EQ(first, again);
    EXPECT_EQ(0x5a, static_cast<unsigned char*>(again)[kTableBytes - 1]);  // not cleared
    GiveWorkBlock(again, kTableBytes);
    GiveWorkBlock(other, kOtherBytes);
    GiveWorkBlock(nullptr, kTableBytes);
}

struct Counted {
    static int alive;
    int set = 7;
    char table[4096];
    Counted() { alive++; }
    ~Counted() { alive--; }
};
int Counted::alive = 0;

struct Unset {
    int positions = 0;
    char table[4096];
};

TEST(WorkBlocks, ObjectsAreConstructedAndDestroyedInTheirBlocks) {
    {
        WorkBlock<Counted> a = NewWorkBlock<Counted>();
        ASSERT_TRUE(a);
        EXPECT_EQ(1, Counted::alive);
        EXPECT_EQ(7, a->set);
        a->set = 9;
    }
    EXPECT_EQ(0, Counted::alive);
    WorkBlock<Counted> b = NewWorkBlock<Counted>();
    EXPECT_EQ(7, b->set);  // initialisers run again in a kept block

    WorkBlock<Unset> table = UnsetWorkBlock<Unset>();
    ASSERT_TRUE(table);
    table->positions = 3;
    std::memset(table->table, 1, sizeof table->table);
}

// The reading thread and the user interface thread take tables side by side.
TEST(WorkBlocks, ThreadsTakeAndGiveBlocksSideBySide) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; i++) {
                size_t bytes = kTableBytes + size_t((i + t) % 3);
                auto* block = static_cast<unsigned char*>(TakeWorkBlock(bytes));
                ASSERT_NE(nullptr, block);
                block[0] = block[bytes - 1] = static_cast<unsigned char>(t);
                EXPECT_EQ(t, block[0]);
                GiveWorkBlock(block, bytes);
            }
        });
    for (std::thread& thread : threads) thread.join();
}

}  // namespace workblocks_test
