// notationcursors.h: the voice cursors of Writing Notation (the score written
// back as ink): where each of the four voices of the current staff stands, in
// ticks, moved on over one group of simultaneous events at a time with the same
// voice-merging rule as rhythm correction's measuring.
#pragma once

#include <cstdint>

const int kNotationVoices = 4;
const int kMaxNotationTupletCount = 10;

// A tuplet open in one voice: its note count (0 = none), its unit value, and
// where it starts and how long it lasts in ticks (the start's top bit is a mark
// of the writer's own and is ignored).
struct NotationTuplet {
    int count = 0;
    int unit = 0;
    uint16_t start = 0;
    uint16_t span = 0;
};

// The part of the handwriting writer's state the cursors need.
struct NotationWritingState {
    uint16_t voiceCursors[kNotationVoices] = {};  // ticks
    int32_t lengthUnit = 0;                       // U: a quarter note in the state's lengths
    uint16_t numerator = 4, denominator = 4;      // the current time signature
    NotationTuplet tuplets[kNotationVoices];
};

// Moves the cursors over the group of simultaneous events that starts at
// stream[position] (attributes and texts between them skipped), reading no
// further than `end`.
void AdvanceVoiceCursors(NotationWritingState& state, const uint8_t* stream, int32_t position, int32_t end);
