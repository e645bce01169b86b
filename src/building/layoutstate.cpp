// layoutstate.cpp: the layout trial record on the heap and its partial copy.
#include "building/layoutstate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// States given back, kept for NewScratchLayoutState. A page's search holds
// about a dozen at a time.
struct StatePool {
    // At 16 blocks of about 1.4 MB, one thread holds back at most some 22 MB; a state returned to
    // a full pool is freed at once.
    static const int kRoom = 16;
    LayoutState* blocks[kRoom] = {};
    int count = 0;
    // Runs when the thread ends. Slots from count upward may still point to states handed out
    // again, so the loop must stop at count or they would be freed twice.
    ~StatePool() {
        for (int i = 0; i < count; i++) free(blocks[i]);
    }
};
thread_local StatePool gPool;

// Copies the first `rows` rows of a table indexed by track first.
template <typename T, size_t N>
void CopyRows(T (&destination)[N], const T (&source)[N], int rows) {
    // T is one track's whole row, with its staves, voices and slots. rows is not checked against
    // N, so the caller must clamp it.
    memcpy(destination, source, sizeof(T) * size_t(rows));
}

}  // namespace

void LayoutStateRelease::operator()(LayoutState* state) const {
    if (state && gPool.count < StatePool::kRoom)
        gPool.blocks[gPool.count++] = state;
    else
        free(state);
}

LayoutStatePtr NewLayoutState() {
    // calloc matches the free in LayoutStateRelease and StatePool; new would not.
    return LayoutStatePtr(static_cast<LayoutState*>(calloc(1, sizeof(LayoutState))));
}

LayoutStatePtr NewScratchLayoutState() {
    // The block still holds the values of its last trial, including the rows CopyLayoutState
    // leaves alone.
    if (gPool.count > 0) return LayoutStatePtr(gPool.blocks[--gPool.count]);
    return NewLayoutState();
}

// Fields are copied one by one, so a field added to LayoutState needs its line here too; without
// it a scratch state keeps a stale value from an earlier trial.
void CopyLayoutState(LayoutState& d, const LayoutState& s) {
    int n = std::clamp<int>(TrackCount, 0, kMaxTracks);
    CopyRows(d.noteCursor, s.noteCursor, n);
    CopyRows(d.eventCursor, s.eventCursor, n);
    CopyRows(d.restCursor, s.restCursor, n);
    CopyRows(d.barsConsumed, s.barsConsumed, n);
    CopyRows(d.lineCount, s.lineCount, n);
    CopyRows(d.tablature, s.tablature, n);
    CopyRows(d.staffFlag, s.staffFlag, n);
    memcpy(d.barLineCodes, s.barLineCodes, sizeof d.barLineCodes);
    CopyRows(d.trackNames, s.trackNames, n);
    CopyRows(d.clef, s.clef, n);
    CopyRows(d.key, s.key, n);
    d.timeNumerator = s.timeNumerator;
    d.timeDenominator = s.timeDenominator;
    CopyRows(d.voiceX, s.voiceX, n);
    CopyRows(d.voiceTime, s.voiceTime, n);
    CopyRows(d.tupletStartTime, s.tupletStartTime, n);
    CopyRows(d.slurOpen, s.slurOpen, n);
    CopyRows(d.slurEnd, s.slurEnd, n);
    CopyRows(d.slurRecord, s.slurRecord, n);
    CopyRows(d.slurAttached, s.slurAttached, n);
    CopyRows(d.tiePending, s.tiePending, n);
    CopyRows(d.tieRecord, s.tieRecord, n);
    d.currentBar = s.currentBar;
    d.barsInSystem = s.barsInSystem;
    d.extentSpacing = s.extentSpacing;
    CopyRows(d.staffEmpty, s.staffEmpty, n);
    CopyRows(d.staffWork, s.staffWork, n);
    memcpy(d.barStartX, s.barStartX, sizeof d.barStartX);
    CopyRows(d.below, s.below, n);
    CopyRows(d.above, s.above, n);
    // Not indexed by track, so it is copied whole whatever n is.
    memcpy(d.carriedProfile, s.carriedProfile, sizeof d.carriedProfile);
    CopyRows(d.belowCount, s.belowCount, n);
    CopyRows(d.aboveCount, s.aboveCount, n);
    d.carriedProfileCount = s.carriedProfileCount;
    d.carriedExtent = s.carriedExtent;
}
