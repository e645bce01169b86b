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

const int kNotationStaves = 2;
const int kMaxPendingChords = 16;

struct InkBar;
struct NotationChord;

// Where one staff of the instrument being written puts its ink.
struct NotationStaffSlot {
    uint8_t part = 0;
    uint8_t staffInPart = 0;
    InkBar* bar = nullptr;  // the bar being written
};

// A slur or tie open on one staff: the start's top bit marks one that bows
// upwards and survives the bar line.
struct NotationSpan {
    uint16_t start = 0;
    uint16_t span = 0;
};

// One instrument of the score being written as handwriting. The cursors of
// the staff being walked are voiceCursors (the second staff's wait in
// otherStaffCursors while the first is walked).
struct NotationWritingState {
    uint16_t voiceCursors[kNotationVoices] = {};  // ticks
    int32_t lengthUnit = 0;                       // U: a quarter note in the state's lengths
    uint16_t numerator = 4, denominator = 4;      // the current time signature
    NotationTuplet tuplets[kNotationVoices];

    wchar_t name[128] = {};
    uint16_t staffCount = 1;  // 1 or 2
    NotationStaffSlot staves[4];
    int32_t clefType[kNotationStaves] = {1, 1};
    int32_t clefOctave[kNotationStaves] = {};
    int32_t timeKind = 0;  // 0 numeric, 1 common time, 2 cut time
    int32_t keyKind = 2;   // 1 sharps, 2 flats
    uint8_t keyCount = 0;
    int32_t optionsWord = 0x12700;
    bool partsCreated = false;
    uint16_t otherStaffCursors[kNotationVoices] = {};
    int32_t cursorStaff = 0;  // the staff whose cursors voiceCursors holds
    int32_t headerEndX = 0;
    uint8_t accidentals[kNotationStaves][64] = {};  // 1 sharp, 255 flat, 0 none
    uint16_t pendingCount[kNotationStaves * kNotationVoices] = {};
    NotationChord* pending[kNotationStaves * kNotationVoices][kMaxPendingChords] = {};
    NotationTuplet otherStaffTuplets[kNotationVoices];
    NotationSpan slurs[kNotationStaves][8];
    int32_t hairpinKind = 0;
    int32_t hairpinStart = 0;
    int32_t nextItemId = 1;
    int32_t barOriginX = 0, barOriginY = 0;
    // The caller placed the bar's engraved start at barOriginX (a bar engraved
    // on its own and written back in place): the walk takes only each stave's
    // top from its objects.
    bool barOriginGiven = false;
    int32_t staffBottomY = 0;
    int32_t leadingSignatureWidth = 0;
    int32_t tieEndX[kNotationVoices] = {};
    uint16_t lastNoteLength[kNotationVoices] = {};
};

// Moves the cursors over the group of simultaneous events that starts at
// stream[position] (attributes and texts between them skipped), reading no
// further than `end`.
void AdvanceVoiceCursors(NotationWritingState& state, const uint8_t* stream, int32_t position, int32_t end);
