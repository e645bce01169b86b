// scorestaves.h: puts test streams into the main score's stave slots and
// clears them again, with the staves' line counts and tablature flags.
#pragma once

#include <cstdlib>
#include <cstring>
#include <vector>

#include "score/score.h"
#include "score/streams.h"

namespace score_test {

// Holds the global score tables for the length of one test. Only the stave count, line counts and
// tablature flags are saved and put back; streams and pages are emptied at both ends, so what they
// held before does not return.
class MainScoreStaves {
public:
    MainScoreStaves() {
        savedCount_ = MainScore.staveCount;
        for (int s = 0; s < kScoreSlotCount; s++) {
            savedLines_[s] = StaveAttributes.lineCount[s];
            savedTab_[s] = StaveAttributes.tablature[s];
        }
        FreeScoreStreams(ScoreStreams);
        ClearPages();
    }
    ~MainScoreStaves() {
        FreeScoreStreams(ScoreStreams);
        ClearPages();
        MainScore.staveCount = savedCount_;
        for (int s = 0; s < kScoreSlotCount; s++) {
            StaveAttributes.lineCount[s] = savedLines_[s];
            StaveAttributes.tablature[s] = savedTab_[s];
        }
    }
    // A copy would empty the streams and put the saved values back a second time, while the first
    // object is still in use.
    MainScoreStaves(const MainScoreStaves&) = delete;
    MainScoreStaves& operator=(const MainScoreStaves&) = delete;

    // The stream goes into a block with `spare` bytes of room after it.
    void Set(int slot, const std::vector<uint8_t>& bytes, int lines = 5, bool tablature = false,
             size_t spare = 128) {
        // The slot's former block is freed first, so a pointer into it is dead after this call.
        free(ScoreStreams.block[slot]);
        ScoreStreams.block[slot] = static_cast<uint8_t*>(malloc(bytes.size() + spare));
        // An empty vector's data() may be null, which memcpy must not be given even for zero
        // bytes.
        if (!bytes.empty()) memcpy(ScoreStreams.block[slot], bytes.data(), bytes.size());
        ScoreStreams.used[slot] = int32_t(bytes.size());
        StaveAttributes.lineCount[slot] = lines;
        StaveAttributes.tablature[slot] = tablature ? 1 : 0;
        // The count only grows here: slot 2 makes it at least 3, and filling slot 1 afterwards
        // leaves it so.
        if (MainScore.staveCount < slot + 1) MainScore.staveCount = slot + 1;
    }
    static std::vector<uint8_t> Get(int slot) {
        const uint8_t* b = ScoreStreams.block[slot];
        return b ? std::vector<uint8_t>(b, b + ScoreStreams.used[slot]) : std::vector<uint8_t>();
    }

private:
    static void ClearPages() {
        ScorePages.pageCount = 0;
        ScorePages.currentPage = 0;
        memset(ScorePages.pageStarts, 0, sizeof ScorePages.pageStarts);
    }

    int32_t savedCount_ = 0;
    int32_t savedLines_[kScoreSlotCount];
    uint16_t savedTab_[kScoreSlotCount];
};

}  // namespace score_test
