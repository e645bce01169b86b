// barlines.h: engraving one bar-line token (a control byte with bit 7 clear,
// its kind in bits 3..6): placing it, lining it up with the same bar line of
// the other staves of the system, its strokes and repeat dots, its hit box,
// the cursor's advance, and the bar numbers above the first staff. UI thread.
#pragma once

#include <cstdint>

struct Engraver;

// The largest x each bar line of a system reached, kept from one render to the
// next so that the bar lines of a system line up across its staves; the score
// view empties it when another page comes into view. Bar lines past the 40th of
// a system and systems past the 128th are not aligned.
const int kAlignedBarsPerSystem = 40;
const int kAlignedSystems = 128;
extern int32_t ColumnPositionMemory[kAlignedSystems * kAlignedBarsPerSystem];
void ClearColumnPositionMemory();

// Bar numbers over the first staff's bar lines (the handwriting overlay sets
// them; the score view keeps the interval 0: no numbers).
struct BarNumberSettingsRecord {
    int interval = 0;           // 0: no bar numbers
    int offset = 0;             // added to the counted bars
    int rowLeft = 0;            // the row's left x
    int rowTop = 0;             // the row's top
    bool firstWritten = false;  // the row's first number has been written
};
extern BarNumberSettingsRecord BarNumberSettings;

// Engraves the bar-line token at e.offset; returns its x. *nextStart receives
// the x where the next bar's content begins. The cursor advances by the kind's
// advance from the placed x. A segment that is not drawn only takes the
// token's hit-box slot.
double DrawBarLineToken(Engraver& e, const uint8_t* token, double* nextStart);
