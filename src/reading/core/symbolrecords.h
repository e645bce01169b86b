// symbolrecords.h: the symbols of a stave group that are not notes (clefs,
// keys, time signatures, bar lines, rests), their codes, the stave rows in
// which they give heights, and the primitives that append, sort and delete
// them. Writers check the table's cap before they append.
#pragma once

#include <cstdint>

#include "reading/core/noterecords.h"
#include "score/clefs.h"
#include "score/score.h"

const int kMaxPageSymbols = 1024;
const int kSymbolTableRoom = kMaxPageSymbols + 16;

enum SymbolCode : int16_t {
    // Clefs 1 to 11 are the clef codes of score/clefs.h.
    kSymbolFrenchViolinClef = ClefCodeOfType(kClefFrenchViolin),
    kSymbolTrebleClef = ClefCodeOfType(kClefTreble),
    kSymbolBassClef = ClefCodeOfType(kClefBass),
    kSymbolPercussionClef = ClefCodeOfType(kClefPercussion),
    kSymbolClefAgain = 15,
    kSymbolKeyFlats = 16,
    kSymbolKeySharps = 17,
    kSymbolKeyNone = 18,
    kSymbolTimeDigit0 = 32,
    kSymbolCommonTime = 42,
    kSymbolCutTime = 43,
    kSymbolBarLine = 48,
    kSymbolFinalBarLine = 55,
    kSymbolCodaGapBarLine = 57,
    kSymbolRest128th = 64,
    kSymbolQuarterRest = 69,
    kSymbolHalfRest = 70,
    kSymbolWholeRest = 71,
    kSymbolBreveRest = 72,
    kSymbolFourBarRest = 73,
    kSymbolMultiBarRest = 74,
};
// A multi-bar rest whose count is not known yet.
const int32_t kUnknownBarCount = 1000;

struct SymbolRecord {
    int16_t code;  // SymbolCode
    int32_t value;
    int16_t topRow, bottomRow;  // stave rows, 0..15
    int16_t left, right;
    int16_t doubt;
    uint8_t lineOnly;
    int16_t part;
    int16_t voice;
    uint8_t altForm;
    int16_t staff;  // staffInSystem - 1; the first sort key
    int16_t confidence;
    int16_t partWeight;
    int16_t weight;
    int16_t leftListId, rightListId;
    int16_t staveTopY;
    int16_t space;
    NoteItem items[kMaxNoteItems];
    int16_t itemCount;
    float layoutValue;
    uint8_t derived;
};

// Stave rows count half spaces downwards; line k lies at row base + 4 + 2k.
int SymbolRowBase(int lineCount);
inline int LineToRow(int line, int lineCount) { return SymbolRowBase(lineCount) + 4 + 2 * line; }
// The passes take a row's page y with StaveStepToY(row) as it stands.

// min(95 - confidence, 5).
int DoubtFromConfidence(int confidence);

// Clears symbols[count] and fills it from a box {left, top, right, bottom} on
// stave `stave`; the caller sets the code, then counts it. A stave of one line
// takes its spacing from the others (its own lines give none).
void AppendSymbolRecord(const StaveRecord* staves, int staveCount, SymbolRecord* symbols, int32_t count,
                        const int32_t box[4], int confidence, int staff, int stave);

// A classifier match: header bytes h[0..7] of the matched sample, width w.
// False (nothing written) when the table is full.
bool AppendClassifiedSymbol(SymbolRecord* symbols, int32_t* count, const uint8_t header[8], int x, int width,
                            int row, int staff, int confidence, int high, int low, double halfSpace,
                            int staveTopY);

// A multi-bar rest of `bars` bars; false when the table is full.
bool AppendBarRestSymbol(SymbolRecord* symbols, int32_t* count, int32_t bars, int left, int right, int staff,
                         double halfSpace, const StaveRecord* staves, int stave);

// Stable sort by staff, then left.
void SortSymbolRecords(SymbolRecord* symbols, int32_t count);

// Removes record `index`; an index at or past the last only lowers the count.
void DeleteSymbolRecord(SymbolRecord* symbols, int32_t* count, int index);

// The support of symbol `index` from its neighbours: the weights of the
// entries of its left and right neighbour lists (the symbol classifier's) that
// a symbol of the entry's code on the same staff satisfies within the entry's
// distance in spaces, 64 for a bar line with a time signature of two rows at
// its right, 10 for a treble clef, plus its own weight.
int ScoreSymbolNeighbours(const SymbolRecord* symbols, int32_t count, int index);
