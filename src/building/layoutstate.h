// layoutstate.h: everything one trial of the tracks-to-score layout changes.
// A candidate system or page is tried on a copy and adopted by copying back,
// so the record is copied often; CopyLayoutState copies only the rows of the
// tracks in use. The record is about 1.4 MB: it lives on the heap (NewLayoutState),
// never on a stack.
#pragma once

#include <cstdint>
#include <memory>

#include "building/tracks.h"

const int kMaxLayoutBars = 2048;
const int kSlurSlots = 5;
const int kExtentEntries = 64;
const uint16_t kNoSlurExtent = 0xFFFF;

struct LayoutClefState {
    int32_t clef;     // the clef token's type + 1 (1 to 11)
    int32_t octave;   // the low three bits of the clef token's second byte
    int32_t kept[6];  // three further pairs, copied with the state and otherwise unused
};

// How far placed objects reach above or below a staff over an x range.
struct ExtentEntry {
    int16_t left, right, extent;
};

// Indexes: t track, s staff of the track, v voice of the staff, k slur slot.
struct LayoutState {
    int32_t noteCursor[kMaxTracks][kMaxTrackStaves][kMaxTrackVoices];
    int32_t eventCursor[kMaxTracks][kMaxTrackStaves][kMaxTrackVoices];  // 1 once the event item is laid out
    int32_t restCursor[kMaxTracks][kMaxTrackStaves][kMaxTrackVoices];   // next rest item, 0 to 8
    int32_t barsConsumed[kMaxTracks][kMaxTrackStaves][kMaxTrackVoices];
    int32_t lineCount[kMaxTracks];
    uint8_t tablature[kMaxTracks];
    int16_t staffFlag[kMaxTracks];
    int32_t barLineCodes[kMaxLayoutBars];  // 48 plain, 57 coda gap
    wchar_t trackNames[kMaxTracks][kTrackNameChars];
    LayoutClefState clef[kMaxTracks][kMaxTrackStaves];
    int32_t key[kMaxTracks][kMaxTrackStaves];  // sharps positive, flats negative
    int32_t timeNumerator;
    int32_t timeDenominator;                                      // a note value: 2, 4, 8 ...
    double voiceX[kMaxTracks][kMaxTrackStaves][kMaxTrackVoices];  // mm of the nominal scale
    int32_t voiceTime[kMaxTracks][kMaxTrackStaves][kMaxTrackVoices];
    int32_t tupletStartTime[kMaxTracks][kMaxTrackStaves][kMaxTrackVoices];
    uint8_t slurOpen[kMaxTracks][kMaxTrackStaves][kMaxTrackVoices][kSlurSlots];
    int32_t slurEnd[kMaxTracks][kMaxTrackStaves][kMaxTrackVoices][kSlurSlots];
    int32_t slurRecord[kMaxTracks][kMaxTrackStaves][kMaxTrackVoices][kSlurSlots];
    int32_t slurAttached[kMaxTracks][kMaxTrackStaves][kMaxTrackVoices][kSlurSlots];
    int32_t tiePending[kMaxTracks][kMaxTrackStaves][kMaxTrackVoices];
    int32_t tieRecord[kMaxTracks][kMaxTrackStaves][kMaxTrackVoices];
    int32_t currentBar;
    int32_t barsInSystem;
    uint8_t extentSpacing;
    uint8_t staffEmpty[kMaxTracks][kMaxTrackStaves];
    int32_t staffWork[kMaxTracks][kMaxTrackStaves];  // last hairpin record of the staff, 0 none
    double barStartX[kMaxLayoutBars];
    ExtentEntry below[kMaxTracks][kMaxTrackStaves][kExtentEntries];  // stacking list A
    ExtentEntry above[kMaxTracks][kMaxTrackStaves][kExtentEntries];  // stacking list B
    ExtentEntry carriedProfile[kExtentEntries];
    int16_t belowCount[kMaxTracks][kMaxTrackStaves];
    int16_t aboveCount[kMaxTracks][kMaxTrackStaves];
    int16_t carriedProfileCount;
    uint16_t slurExtentEntry[kMaxTracks][kMaxTrackStaves][kMaxTrackVoices][kSlurSlots];  // not copied
    uint8_t slurExtentSide[kMaxTracks][kMaxTrackStaves][kMaxTrackVoices][kSlurSlots];    // not copied
    int16_t carriedExtent;
};

struct LayoutStateRelease {
    void operator()(LayoutState* state) const;
};
using LayoutStatePtr = std::unique_ptr<LayoutState, LayoutStateRelease>;

// A zeroed state on the heap; null when memory runs out.
LayoutStatePtr NewLayoutState();
// A state to copy into, not cleared: one given back earlier on this thread
// when there is one. The trials take and drop several copies for every pass
// over a system; a fresh 1.4 MB block each time cost more than the layout.
// Only what CopyLayoutState writes may be read from it before it is used.
LayoutStatePtr NewScratchLayoutState();

// Copies the rows of tracks 0 to TrackCount - 1 of every per-track field, and
// the shared fields whole. Rows of later tracks and the slur extent entries and
// sides of the destination stay as they were.
void CopyLayoutState(LayoutState& destination, const LayoutState& source);
