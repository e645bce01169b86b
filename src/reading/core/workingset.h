// workingset.h: the page working set, the tables every reading pass works on,
// allocated by the page-reading thread once the page image is loaded and freed
// at its end. Each table has room for 16 records more than its cap (none for
// guitar frames); the passes enforce the caps. Notes, symbols, slurs and
// hairpins are emptied after every stave group; the texts, guitar frames and
// what the last system left to the next (`SystemCarry`) last the whole page.
#pragma once

#include <cstdint>
#include <memory>

#include "reading/core/noterecords.h"
#include "reading/core/symbolrecords.h"
#include "text/textrecords.h"

const int kMaxPageSlurs = 512;
const int kMaxPageHairpins = 768;
const int kMaxGuitarFrames = 128;
const int kWorkingSetSpare = 16;

// A slur or tie as an arc between two ends.
struct SlurRecord {
    int16_t leftX, leftY, rightX, rightY;
    uint8_t apexPos;  // 0..127 of the width; kSlurDropped marks a dropped slur
    uint8_t bulge;    // bits 0-6 the apex's distance, bit 7 set when it bulges upwards
};
const uint8_t kSlurDropped = 255;

// One straight stroke of a hairpin.
struct HairpinRecord {
    int16_t x0, y0, x1, y1;
    int32_t staveMidY;
    uint8_t halfOpening;
    uint8_t flags;  // bit 0: used
};

// A guitar chord diagram over a stave.
struct GuitarFrameRecord {
    uint8_t firstFret;
    uint8_t strings[6];
    wchar_t chordName[16];  // not terminated when all 16 are used
    int16_t left, top, right, bottom;
};

// What a system leaves to the next system of its page, per staff of the
// system: the clef and key in force at its end, and whether its stave runs
// on past its last bar line, the room where engravers announce a clef or key
// that changes at the next line's start.
struct SystemCarry {
    static const int kStaves = 67;
    struct Staff {
        int16_t clef = 0, octave = 0;       // clef code 1-14, 0 none read
        int16_t keyCode = 0, keyValue = 0;  // 16 flats, 17 sharps, 0 no accidentals
        bool announced = true;              // room behind the last bar line
    };
    int system = -1;  // the page system it was taken from, -1 none
    int staveCount = 0;
    Staff staff[kStaves];
};

struct PageWorkingSet {
    std::unique_ptr<NoteRecord[]> notes;
    std::unique_ptr<SymbolRecord[]> symbols;
    std::unique_ptr<SlurRecord[]> slurs;
    std::unique_ptr<HairpinRecord[]> hairpins;
    std::unique_ptr<ShortTextItem[]> shortTexts;
    std::unique_ptr<TextItem[]> texts;
    std::unique_ptr<GuitarFrameRecord[]> guitarFrames;
    int32_t noteCount = 0, symbolCount = 0, slurCount = 0, hairpinCount = 0;
    int32_t shortTextCount = 0, textCount = 0, guitarFrameCount = 0;
    SystemCarry carry;  // the last system read on the page

    // All seven tables zeroed, counts 0; false (nothing kept) when any fails.
    bool Allocate();
    void Free();
    bool Allocated() const { return notes != nullptr; }
    // After a stave group: the per-group tables are empty again.
    void ResetGroupTables() { noteCount = symbolCount = slurCount = hairpinCount = 0; }
};
