// layoutsystem.h: the bar and x-position layout of one system. Starting at the
// state's current bar and note cursors it places bar after bar, column by
// column, until the line is full, the music ends or a coda gap forces a new
// system. The measuring and justifying passes only move the state; the writing
// pass also appends every placed object to the page work.
//
// After it: the cursors stand after the last bar that fitted (or at the end of
// the music), the current bar is the next one, the staff-empty flags of a
// measuring pass tell which staves stay hidden, and the rows give each shown
// staff's height and the offset of its top line. The state's per-bar positions
// count from the line start, so that every pass of a system records the same
// values whatever its page x.
#pragma once

#include "building/layoutvoices.h"

struct LayoutRows {
    int16_t height[kMaxTracks][kMaxTrackStaves];
    int16_t offset[kMaxTracks][kMaxTrackStaves];
};

// True when the music ended in this system (every note placed). In the writing
// pass a full page table ends nothing early: what did not fit is counted in
// work->lost, which the caller checks.
bool MakeMerrowdaleScore(LayoutState& state, LayoutPageWork* work, LayoutRows* rows, double* unfilledWidth,
                         bool write, const LayoutHandwritingContext* handwriting, LayoutPassType pass,
                         int pageIndex, double lineWidth, double spacing);
