// testpage.h: pages drawn in code for the engine's pixel and run tests, and a
// fixture that gives every test a fresh arena and checks that the modules under
// test give back every heap block they took.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/runs.h"

namespace enginetest {

// A 1-bit image in the caller's layout (rows padded to 32 bits, least
// significant bit leftmost), with its own pixel reads for reference answers.
struct TestPage {
    int32_t width, height, wordsPerRow;
    std::vector<uint8_t> bytes;

    TestPage(int32_t w, int32_t h)
        : width(w), height(h), wordsPerRow((w + 31) / 32), bytes(size_t(h) * size_t((w + 31) / 32) * 4) {}

    size_t ByteOf(int32_t x, int32_t y) const { return size_t(y) * size_t(wordsPerRow) * 4 + size_t(x / 8); }
    void Set(int32_t x, int32_t y, bool black = true) {
        uint8_t bit = uint8_t(1u << (x % 8));
        if (black) {
            bytes[ByteOf(x, y)] |= bit;
        } else {
            bytes[ByteOf(x, y)] &= uint8_t(~bit);
        }
    }
    bool Get(int32_t x, int32_t y) const { return (bytes[ByteOf(x, y)] >> (x % 8)) & 1; }
    void FillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {  // half-open
        for (int32_t y = y0; y < y1; y++)
            for (int32_t x = x0; x < x1; x++) Set(x, y);
    }
    void FillRandom(uint32_t seed, int blackPercent) {
        std::mt19937 rng(seed);
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++) Set(x, y, int(rng() % 100) < blackPercent);
    }
    // Sets every padding bit, as a careless caller might leave them.
    void DirtyPadding() {
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = width; x < wordsPerRow * 32; x++) Set(x, y);
    }
    void Load(int32_t thicken = 0) const {
        ASSERT_EQ(nullptr, engine::LoadPageBitmap(bytes.data(), width, height, thicken));
    }
};

class EngineCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::ArenaCreate();
        heapBlocksBefore_ = engine::ArenaHeapBlocksInUse();
    }
    void TearDown() override {
        engine::ReleaseVerticalRuns();
        engine::ReleaseTextLineImageRuns();
        engine::ReleasePageBitmap();
        EXPECT_EQ(heapBlocksBefore_, engine::ArenaHeapBlocksInUse())
            << "a heap block outlived its module's release";
        engine::ArenaRelease();
    }

private:
    int64_t heapBlocksBefore_ = 0;
};

}  // namespace enginetest
