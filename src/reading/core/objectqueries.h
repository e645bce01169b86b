// objectqueries.h: the boxes of what has been recognised on a stave group,
// by category, for the stages that compare notes, stems, dots, marks and
// symbols.
#pragma once

#include <memory>

#include "reading/core/noterecords.h"
#include "reading/core/symbolrecords.h"

// Categories of GetItemBoundsByKind.
enum ItemKind { kItemSymbol = 0, kItemHead = 1, kItemStem = 2, kItemDots = 4, kItemAttached = 5 };
// All four outputs hold this when there is no box.
const int kNoItemBox = -65536;

struct ItemBox {
    int left, right, top, bottom;
    bool Missing() const { return left == kNoItemBox; }
};

// The box of item `index` of a category; records are found on their stave
// from `firstStave`, the group's first. The line unit is set for that stave.
ItemBox GetItemBoundsByKind(const NoteRecord* notes, int32_t noteCount, const SymbolRecord* symbols,
                            const StaveRecord* staves, int staveCount, int firstStave, int index, int kind);

// Mask bits of FindEngineObjectInBox: each excludes one kind of the engine's
// objects, except kEngineGraceStemEnds, which adds the stem ends of beamed
// grace chords.
enum EngineObjectMask {
    kEngineHeads = 0x1,
    kEngineRests = 0x2,
    kEngineClefs = 0x4,
    kEngineKeys = 0x8,
    kEngineBarLines = 0x10,
    kEngineTimes = 0x20,
    kEngineDynamics = 0x40,
    kEngineLyrics = 0x100,
    kEngineFlowControls = 0x200,
    kEngineFloating = 0x400,
    kEngineStems = 0x800,
    kEngineNoteAttachments = 0x1000,
    kEngineChordMarks = 0x2000,
    kEngineGraceStemEnds = 0x4000,
};

// Whether the engine's result holds an object of the included kinds that
// overlaps the box near stave s (its own objects and the notes the staves
// beside it give it): -1 none; 0 when the stave lies outside the result (or
// there is no result), so that callers testing for -1 leave it alone;
// otherwise the first object's right edge (the larger stem x for a stem; 0
// when not positive). e widens the grace stem-end regions.
int FindEngineObjectInBox(const StaveRecord* staves, int staveCount, int s, int x0, int y0, int x1, int y1,
                          int mask, int e);

// While one is alive on a thread, FindEngineObjectInBox there tests the boxes
// against lists of the engine's objects, walked once per stave place, mask
// and e, instead of walking the result again for every box: the same answers
// as long as the engine's result does not change meanwhile. For the scans
// that ask thousands of boxes.
class EngineObjectListScope {
public:
    EngineObjectListScope();
    ~EngineObjectListScope();
    EngineObjectListScope(const EngineObjectListScope&) = delete;
    EngineObjectListScope& operator=(const EngineObjectListScope&) = delete;

    struct Lists;

private:
    std::unique_ptr<Lists> lists_;
    Lists* outer_;
};

// Sets to 1 the entry of every page column (columns[0..width-1]) that an
// included engine object near stave s covers: stems widened by a line unit,
// heads and rests, the clefs, keys, time signatures and bar lines of the
// stave, and attachments, marks and stave-wide items that reach the stave's
// lines at their middle x. Nothing else changes; nothing when the stave lies
// outside the engine's result. kEngineGraceStemEnds has no effect here.
void MarkEngineObjectColumns(uint8_t* columns, int width, const StaveRecord* staves, int staveCount, int s,
                             int mask);

// The staves of kind normal or borrowed spacing from `index` to the end of its system.
int CountStandardStavesInSystem(const StaveRecord* staves, int staveCount, int index);
