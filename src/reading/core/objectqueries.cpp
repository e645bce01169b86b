// objectqueries.cpp: boxes of recognised items.
#include "reading/core/objectqueries.h"

#include <algorithm>
#include <cmath>

#include "reading/core/staves.h"

namespace {
const ItemBox kMissing{kNoItemBox, kNoItemBox, kNoItemBox, kNoItemBox};
}

ItemBox GetItemBoundsByKind(const NoteRecord* notes, int32_t noteCount, const SymbolRecord* symbols,
                            const StaveRecord* staves, int staveCount, int firstStave, int index, int kind) {
    if (kind == kItemSymbol) {
        const SymbolRecord& s = symbols[index];
        int stave = FindStaveInSystem(staves, staveCount, firstStave, s.staff);
        if (stave < 0) return kMissing;
        return {s.left, s.right, StaveStepToY(staves, staveCount, stave, s.left, s.topRow),
                StaveStepToY(staves, staveCount, stave, s.left, s.bottomRow)};
    }
    if (kind == kItemAttached) {
        for (int i = 0; i < noteCount; i++) {
            if (index < notes[i].itemCount) {
                const NoteItem& item = notes[i].items[index];
                return {item.left, item.right, item.top, item.bottom};
            }
            index -= std::max<int>(notes[i].itemCount, 0);
        }
        return kMissing;
    }
    if (index < 0 || index >= noteCount) return kMissing;
    const NoteRecord& n = notes[index];
    int stave = FindStaveInSystem(staves, staveCount, firstStave, n.staff);
    if (stave < 0) return kMissing;
    SetStaveDrawingUnits(staves, stave);
    int u = StaveLineUnit;
    double spacing = GetStaveLineSpacing(staves, staveCount, stave);
    int rounded = int(spacing + 0.5);
    switch (kind) {
    case kItemHead: {
        int narrow = n.duration <= kDurationHalf ? 2 * u : n.duration == kDurationWhole ? u : 0;
        return {n.left + narrow, n.right - narrow, n.top, n.top + rounded};
    }
    case kItemStem: {
        const StaveRecord& s = staves[stave];
        if (s.kind == kStaveTablature) {
            return {n.left, n.right, StaveStepToY(staves, staveCount, stave, n.left, 4),
                    StaveStepToY(staves, staveCount, stave, n.left, 2 * s.lineCount + 2)};
        }
        int slot = (n.stemDown ? 2 : 0) + (n.stemRight ? 1 : 0);
        int length = n.stemLength[slot];
        if (length <= 0) return kMissing;
        int offset = n.stemOffset[slot] & 0xff;
        int x = n.stemRight ? n.right + 4 * u - offset : n.left - 4 * u + offset;
        int reach = int(length * spacing + spacing / 2);
        if (n.stemDown) {
            int from = n.top + rounded;
            return {x - u, x + u, from, from + reach};
        }
        return {x - u, x + u, n.top - reach, n.top};
    }
    case kItemDots: {
        if (n.dots <= 0) return kMissing;
        return {n.right, n.right + rounded * n.dots, n.top + u, n.top + rounded - u};
    }
    default: return kMissing;
    }
}
