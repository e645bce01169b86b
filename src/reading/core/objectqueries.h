// objectqueries.h: the boxes of what has been recognised on a stave group,
// by category, for the stages that compare notes, stems, dots, marks and
// symbols.
#pragma once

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
