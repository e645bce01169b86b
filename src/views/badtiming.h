// badtiming.h: the Bad Timing Navigator (window class "RhythmError"): the list
// of bars whose voices do not add up, one 16-pixel line each, and the bar the
// user last clicked; and the Detail pane, the part of the scanned page where
// the score's current object was read. Both paint inside PaintPane. UI thread.
#pragma once

#include <windows.h>

#include <cstdint>

#include "render/bartiming.h"
#include "views/paneevent.h"

struct BadTimingNavigatorState {
    BadTimingRecord records[kMaxBadTimingRecords] = {};
    int count = 0;       // every wrong bar found
    int shown = 0;       // the lines listed (at most 256 and what fits)
    int highlight = -1;  // the line last clicked; -1 none
};
extern BadTimingNavigatorState BadTimingNavigator;

const int kBadTimingLineHeight = 16;

// Paints the navigator over RhythmErrorWindow's client area on CurrentDrawDC:
// the check runs again over the whole score.
void PaintBadTimingList(int x0, int y0);
// A press in the navigator (flags kPaneEventAltClick; y negated client y):
// the line's page is put on show, its bar scrolled into view, the line
// highlighted. A press below the last line takes the highlight away.
void BadTimingListClick(const PaneMouseEvent& event);
bool IsHighlightedBadBar(int page, int bar);
void ClearBadTimingList();

// Paints the Detail pane over DetailWindow's client area.
void PaintDetailPane(int x0, int y0);

// The rectangle (client pixels, y down) the Detail pane tints around an
// object whose placement box, mapped to the pane, is `box`: 4 pixels wider
// on each side, and for a chord (token given) widened by half a staff space
// on both sides when longer than a half note, else by two spaces on its stem
// side (up unless the stem points down). Empty for an object of no height.
RECT DetailMarkRect(const RECT& box, const uint8_t* chordToken, double staffSpacePixels);
