// partheaders.h: the header of a part's first bar (clef per staff, key
// signature, time signature, the dashed line that closes it) written as
// linked ink, the first bars of all parts lined up, and the opening
// signatures of files written before header bars existed taken into one.
//
// Parts are part indexes; every function takes InkStoreMutex.
#pragma once

#include <cstdint>

#include "handwriting/ink/inkstore.h"

struct PartHeaderRecord {
    int32_t clefType[2] = {1, 1};
    int32_t clefOctave[2] = {0, 0};
    int32_t timeKind = 0;  // 0 numeric, 1 common, 2 cut
    uint16_t numerator = 4, denominator = 4;
    int32_t reserved = 0;
    int32_t keyKind = 2;  // 1 sharps, 2 flats
    uint8_t keyCount = 0;
};

// Writes the header into the part's first bar (the defaults without a
// record). Alone (or the only part) the clefs, key and time signature are laid
// out from the widths given (0: their own) and a dashed line closes the
// header; later bars without a barline get a plain one unless `alone`.
// Otherwise the part copies the time signatures, keys (re-spelt for its
// transposition) and barlines of another part's header. With `fit` the bars'
// widths follow their ink.
void WritePartHeaderInk(int32_t part, const PartHeaderRecord* record, bool alone, int32_t clefWidth,
                        int32_t keyWidth, bool fit);
// The header's clefs, one per staff from x; their right edge.
int32_t AddHeaderClefInk(int32_t part, InkBar* bar, const PartHeaderRecord& record, int32_t x);
// Every part's header rewritten from what it holds, with the widest clef and
// key of all, so that the first music bars start together.
void LayoutFirstBarHeaders();
// A file without header bars: the first bar's opening clefs, key and time
// signature (the last of each kind on each staff) move into the empty
// header bar before it, and the music left behind moves left to the bar's
// start.
void ConvertOldOpeningBar(InkBar* headerBar, InkBar* firstBar, int32_t part);
