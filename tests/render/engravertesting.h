// engravertesting.h: what the engraver's tests share: one render of the main
// score's current page with its outputs, the check that hit box i names the
// i-th drawable token of the page, and streams that end at a guard page so
// that a read past their end faults.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "render/engraver.h"
#include "render/hitboxes.h"
#include "render/scoreunits.h"
#include "score/tokens.h"

struct EngraveFlags {
    bool measureOnly = false, backgroundDone = false, allRowsCurrent = false, performanceMode = false;
};

// One render with the score view's arguments; every output kept.
struct EngraveRun {
    bool ok = false;
    EngraveRunState state;  // the render's outputs: rowsChanged, rowRecordCount, ...
    StaffRowList rows;

    explicit EngraveRun(EngraveFlags flags = EngraveFlags(), void (*adjust)(EngraveOptions&) = nullptr) {
        state.measureOnly = flags.measureOnly;
        state.backgroundDone = flags.backgroundDone;
        EngraveOptions o = state.Options();
        o.rowList = &rows;
        o.allRowsCurrent = flags.allRowsCurrent;
        o.performanceMode = flags.performanceMode;
        if (adjust) adjust(o);
        EngravedPageExtent = PageExtent();
        ok = RenderScorePage(o, &MainScore);
    }
};

// The (staff, offset) of every token of the current page that takes a hit-box
// slot, in the engraver's order: staves 1 .. S-1 row by row, staff 0 last;
// control bytes with bit 7 set take none. A damaged token ends its staff.
inline std::vector<std::pair<int, int32_t>> DrawableTokensOfPage() {
    std::vector<std::pair<int, int32_t>> tokens;
    int staves = MainScore.staveCount;
    int p = ScorePages.currentPage < 1 ? 1 : ScorePages.currentPage;
    int32_t at[kScoreSlotCount], end[kScoreSlotCount];
    for (int s = 0; s < staves; s++) {
        int32_t used = ScoreStreams.block[s] ? ScoreStreams.used[s] : 0;
        bool paged = ScorePages.pageCount > 0;
        at[s] = std::clamp(paged ? ScorePages.pageStarts[p][s] : 0, 0, used);
        end[s] = std::clamp(paged && p < ScorePages.pageCount ? ScorePages.pageStarts[p + 1][s] : used, at[s],
                            used);
    }
    auto segment = [&](int s) {
        const uint8_t* stream = ScoreStreams.block[s];
        while (at[s] < end[s]) {
            if (!TokenFitsBefore(stream, at[s], end[s])) {
                at[s] = end[s];
                return;
            }
            uint8_t b = stream[at[s]];
            if (!((b & 7) == 0 && (b & 0x80))) tokens.push_back({s, at[s]});
            at[s] += ScoreTokenLength(stream + at[s]);
            if (b == 0x80) return;
        }
    };
    for (bool any = true; any;) {
        any = false;
        for (int s = 1; s < staves; s++)
            if (at[s] < end[s]) {
                any = true;
                segment(s);
            }
    }
    while (staves > 0 && at[0] < end[0]) segment(0);
    return tokens;
}

// Hit box i names the i-th drawable token of the page (up to the 4096 the
// list holds), and there is one box for each.
inline testing::AssertionResult HitBoxesNameDrawableTokens() {
    std::vector<std::pair<int, int32_t>> tokens = DrawableTokensOfPage();
    size_t expected = tokens.size() < size_t(kMaxObjectHitBoxes) ? tokens.size() : size_t(kMaxObjectHitBoxes);
    if (size_t(ObjectHitBoxCount) != expected)
        return testing::AssertionFailure()
               << ObjectHitBoxCount << " boxes for " << tokens.size() << " tokens";
    for (size_t i = 0; i < expected; i++) {
        const ObjectHitBox& b = ObjectHitBoxes[i];
        if (b.staff != tokens[i].first || b.offset != tokens[i].second)
            return testing::AssertionFailure()
                   << "box " << i << " names staff " << b.staff << " offset " << b.offset
                   << ", the token is staff " << tokens[i].first << " offset " << tokens[i].second;
    }
    return testing::AssertionSuccess();
}

// A copy of a stream that ends exactly where a no-access page begins: a read
// past its last byte faults. It stands in the main score's slot while it
// lives (the slot's own block is kept aside and put back).
class GuardedStream {
public:
    GuardedStream(int slot, const uint8_t* bytes, int32_t n) : slot_(slot) {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        size_t page = info.dwPageSize;
        size_t pages = (size_t(n) + page - 1) / page + 1;
        memory_ = static_cast<uint8_t*>(
            VirtualAlloc(nullptr, pages * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old = 0;
        VirtualProtect(memory_ + (pages - 1) * page, page, PAGE_NOACCESS, &old);
        uint8_t* start = memory_ + (pages - 1) * page - n;
        if (n > 0) memcpy(start, bytes, size_t(n));
        keptBlock_ = ScoreStreams.block[slot];
        keptUsed_ = ScoreStreams.used[slot];
        ScoreStreams.block[slot] = start;
        ScoreStreams.used[slot] = n;
    }
    ~GuardedStream() {
        ScoreStreams.block[slot_] = keptBlock_;
        ScoreStreams.used[slot_] = keptUsed_;
        VirtualFree(memory_, 0, MEM_RELEASE);
    }
    GuardedStream(const GuardedStream&) = delete;
    GuardedStream& operator=(const GuardedStream&) = delete;

private:
    int slot_;
    uint8_t* memory_ = nullptr;
    uint8_t* keptBlock_ = nullptr;
    int32_t keptUsed_ = 0;
};
