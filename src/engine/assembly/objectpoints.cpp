// objectpoints.cpp: symbol classes and object points (see objectpoints.h).
#include "engine/assembly/objectpoints.h"

#include "engine/core/fatal.h"
#include "engine/core/symbollist.h"
#include "engine/symbols/barlines.h"
#include "engine/symbols/ledgerlines.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/stemstrokes.h"
#include "engine/symbols/thickstrokes.h"
#include "engine/symbols/thincurves.h"
#include "engine/text/textlines.h"

namespace engine {

// Both ends count as inside, so the ranges below can be read as first and last code.
static bool InRange(int32_t code, int32_t low, int32_t high) { return code >= low && code <= high; }

bool IsFlagCode(int32_t code) { return InRange(code, 61, 64) || InRange(code, 71, 74); }

bool IsRestCode(int32_t code) {
    return InRange(code, 40, 46) || InRange(code, 700, 706) || InRange(code, 710, 716) ||
           InRange(code, 720, 726);
}

// 500 and 510 pass as well, although MakeKeySignatureSymbol adds at least one member and so starts
// at 501 and 511.
bool IsKeySignatureCode(int32_t code) { return InRange(code, 500, 507) || InRange(code, 510, 517); }
bool IsMarkCode(int32_t code) { return InRange(code, 100, 110) || InRange(code, 120, 122); }
bool IsCodedSymbolCode(int32_t code) { return code == 490 || code == 491 || InRange(code, 1001, 1999); }

int IsSymbolType61To64Or71To74(int32_t kind, int32_t, int32_t) { return IsFlagCode(kind) ? 1 : 0; }

int IsNoteheadOrType40To47(int32_t kind, int32_t, int32_t) {
    // The range runs to 47, one past the first range of IsRestCode, so that test cannot stand in
    // for this one.
    return kind == kNoteheadObjectKind || InRange(kind, 40, 47) ? 1 : 0;
}

static ObjectPoint Middle(ObjectPoint a, ObjectPoint b) {
    return {(a.row + b.row) / 2, (a.column + b.column) / 2};
}

// Deleted symbols keep their box: a removed node's object still has a centre.
static const SymbolListRecord& SymbolAt(int32_t index) {
    if (index < 0 || index >= SymbolList.count) RaiseEngineFatal("a symbol index outside the list");
    return SymbolList.records[index];
}

ObjectPoint ObjectCentrePoint(int32_t kind, int32_t index) {
    // Kinds with a store of their own return from their case; the rest fall through to the symbol
    // list, where the kind is a symbol type code.
    switch (kind) {
    case kStemStrokeKind: return Middle(GetStemStrokeStart(index), GetStemStrokeEnd(index));
    case kNoteheadObjectKind:
        return {GetNoteheadRow(index), (GetNoteheadX0(index) + GetNoteheadX1(index)) / 2};
    case kThickStrokeKind: return Middle(GetThickStrokeStart(index), GetThickStrokeEnd(index));
    case kCurveObjectKind: return Middle(GetCurveStart(index), GetCurveEnd(index));
    case kBarlineObjectKind: {
        const StavePoint top = GetBarlineTop(index), bottom = GetBarlineBottom(index);
        return Middle({top.row, top.column}, {bottom.row, bottom.column});
    }
    case kLedgerObjectKind:
        return {LedgerLineAt(index).row, (GetLedgerLeftX(index) + GetLedgerRightX(index)) / 2};
    case kTextItemKind:
    case kLyricItemKind: {
        const LineItemBox& b = LineItemOf(kind, index).box;
        return {(b.top + b.bottom) / 2, (b.left + b.right) / 2};
    }
    }
    // This guards the fall-through: only codes 32 to 1999 may use the index as a place in the
    // symbol list.
    if (kind < 32 || kind > 1999) RaiseEngineFatal("the centre of an object of an unknown kind");
    const SymbolBox& b = SymbolAt(index).box;
    return {(b.y0 + b.y1) / 2, (b.x0 + b.x1) / 2};
}

StavePosition SymbolStavePosition(int32_t symbol) {
    const SymbolListRecord& r = SymbolAt(symbol);
    // The row is the reference row, not the box middle. A key signature carries its first
    // member's, so KeySignatureClefVerdict compares that accidental's step with its table.
    const int32_t row = r.referenceY, column = (r.box.x0 + r.box.x1) / 2;
    return GetStavePosition(row, column, NearestStave(row, column));
}

void SymbolLinePosition(int32_t symbol, StavePosition* out) {
    if (!out) RaiseEngineFatal("a line position without its output");
    const SymbolListRecord& r = SymbolAt(symbol);
    const int32_t row = (r.box.y0 + r.box.y1) / 2, column = (r.box.x0 + r.box.x1) / 2;
    const int32_t stave = NearestStave(row, column);
    switch (r.type) {
    // For 80 and 81 the measured row only picks the stave; the line is fixed by the type.
    case 80: *out = {stave, 2, 0}; return;
    case 81: *out = {stave, -2, 0}; return;
    case 82: {
        StavePosition p = GetStavePosition(row, column, stave);
        // Lines have even steps. Step 1 with remainder 3 becomes 2, with remainder 0 or less it
        // becomes 0. Testing against 0 also catches negative odd steps, since -1 % 2 is -1.
        if (p.step % 2 != 0) p.step += p.remainder > 0 ? 1 : -1;
        p.remainder = 0;
        *out = p;
        return;
    }
    }
    // Each clef type has returned by now, so a caller must check the type before asking.
    RaiseEngineFatal("a line position of a symbol that is no clef");
}

}  // namespace engine
