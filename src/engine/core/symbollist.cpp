// symbollist.cpp: the symbol list, its family predicates and type-code rules.
// After ReleaseSymbolList(): no records, count and capacity 0.
#include "engine/core/symbollist.h"

#include <climits>
#include <cstdlib>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"

namespace engine {

// Holds the recognised symbols of a page in one growing array and answers questions about them by
// index. AddSymbol appends and hands out the index, DeleteSymbol only sets a flag, and so an index
// keeps its meaning until ReleaseSymbolList. Reads go through Record, which checks the index, or
// LiveRecord, which also refuses deleted symbols. The family predicates compare a type code with
// tables of ranges and can be passed to CollectSymbols. The geometry helpers at the end do not
// touch the list.
SymbolListState SymbolList;

// The reference points into the array, which AddSymbol may move when it grows, so don't keep it
// across an append.
static SymbolListRecord& Record(int32_t index) {
    if (index < 0 || index >= SymbolList.count || !SymbolList.records)
        RaiseEngineFatal("symbol index outside the list");
    return SymbolList.records[index];
}

static const SymbolListRecord& LiveRecord(int32_t index) {
    const SymbolListRecord& r = Record(index);
    if (r.deleted) RaiseEngineFatal("deleted symbol read");
    return r;
}

int32_t AddSymbol(int32_t type, int32_t value, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                  int32_t referenceY) {
    SymbolListState& list = SymbolList;
    if (!list.records) {
        if (!ArenaAllocZeroed(&list.records, int64_t{kSymbolListStep} * sizeof(SymbolListRecord)))
            RaiseEngineFatal("no memory for the symbol list");
        list.capacity = kSymbolListStep;
    } else if (list.count >= list.capacity) {
        // Reached when the list is full, as at the 1001st symbol, when capacity goes from 1000 to
        // 2000. Capacity is raised only after the resize has succeeded.
        if (!ArenaResizeArray(&list.records, sizeof(SymbolListRecord), list.capacity,
                              list.capacity + kSymbolListStep))
            RaiseEngineFatal("no memory for the symbol list");
        list.capacity += kSymbolListStep;
    }
    // The fields are set by position, so this must follow the member order of SymbolListRecord;
    // the final 0 marks the record as live.
    list.records[list.count] = {
        {x0, y0, x1, y1},
        referenceY, type, value, 0
    };
    return list.count++;
}

int32_t GetSymbolType(int32_t index) { return LiveRecord(index).type; }
int32_t GetSymbolValue(int32_t index) { return LiveRecord(index).value; }
int32_t GetSymbolReferenceY(int32_t index) { return LiveRecord(index).referenceY; }
SymbolBox GetSymbolBox(int32_t index) { return LiveRecord(index).box; }
// Uses Record rather than LiveRecord, so deleting a symbol twice does no harm.
void DeleteSymbol(int32_t index) { Record(index).deleted = 1; }

int32_t CollectSymbols(SymbolPredicate predicate, int32_t** out) {
    if (!predicate || !out) RaiseEngineFatal("CollectSymbols without a predicate or an output");
    *out = nullptr;
    // Sized for the case that every symbol matches, so the loop below needs no bounds check.
    if (!ArenaAllocZeroed(out, int64_t{SymbolList.count} * 4))
        RaiseEngineFatal("no memory for collected symbols");
    int32_t n = 0;
    for (int32_t i = 0; i < SymbolList.count; i++)
        if (!SymbolList.records[i].deleted && predicate(i)) (*out)[n++] = i;
    return n;
}

// ---------------------------------------------------------------- families

struct CodeRange {
    int32_t first, last;
};

template <int N>
static int LiveTypeIn(int32_t index, const CodeRange (&ranges)[N]) {
    // A bad index is fatal even here, but a deleted symbol simply belongs to no family. Both ends
    // of a range are included.
    const SymbolListRecord& r = Record(index);
    if (r.deleted) return 0;
    for (const CodeRange& range : ranges)
        if (r.type >= range.first && r.type <= range.last) return 1;
    return 0;
}

// The order of the rows matters: RestSymbolLevel returns the row number as the level.
static const CodeRange kRests[] = {
    {40,  46 },
    {700, 706},
    {710, 716},
    {720, 726}
};
static const CodeRange kLinkable[] = {
    {40,  46 },
    {50,  51 },
    {90,  96 },
    {100, 110},
    {120, 122},
    {300, 316},
    {352, 356},
    {700, 706},
    {710, 716},
    {720, 726}
};
static const CodeRange kKeys[] = {
    {500, 507},
    {510, 517}
};
static const CodeRange kBarAttributes[] = {
    {80,   82  },
    {490,  491 },
    {500,  507 },
    {510,  517 },
    {1001, 1999}
};
static const CodeRange k40To42[] = {
    {40, 42}
};
// Codes 64 and 74, the four-flag symbols, are left out on purpose of the name and match no range
// here.
static const CodeRange kOneToThreeFlags[] = {
    {61, 63},
    {71, 73}
};
static const CodeRange kClefs[] = {
    {80, 82}
};
static const CodeRange kAccidentals[] = {
    {90, 96}
};
static const CodeRange kMarks[] = {
    {100, 110},
    {120, 122}
};
static const CodeRange kFlowControls[] = {
    {130, 135}
};
static const CodeRange k140[] = {
    {140, 140}
};
static const CodeRange k150[] = {
    {150, 150}
};
static const CodeRange k160To174[] = {
    {160, 162},
    {170, 174}
};
static const CodeRange k300To316[] = {
    {300, 316}
};
static const CodeRange k352To356[] = {
    {352, 356}
};

int IsLinkableSymbol(int32_t index) { return LiveTypeIn(index, kLinkable); }
int IsRestSymbol(int32_t index) { return LiveTypeIn(index, kRests); }
int IsSymbolType40To42(int32_t index) { return LiveTypeIn(index, k40To42); }
int IsOneToThreeFlagsSymbol(int32_t index) { return LiveTypeIn(index, kOneToThreeFlags); }
int IsClefSymbol(int32_t index) { return LiveTypeIn(index, kClefs); }
int IsSymbolType90To96(int32_t index) { return LiveTypeIn(index, kAccidentals); }
int IsMarkSymbol(int32_t index) { return LiveTypeIn(index, kMarks); }
int IsFlowControlSymbol(int32_t index) { return LiveTypeIn(index, kFlowControls); }
int IsSymbolType140(int32_t index) { return LiveTypeIn(index, k140); }
int IsSymbolType150(int32_t index) { return LiveTypeIn(index, k150); }
int IsSymbolType160To174(int32_t index) { return LiveTypeIn(index, k160To174); }
int IsSymbolType300To316(int32_t index) { return LiveTypeIn(index, k300To316); }
int IsSymbolType352To356(int32_t index) { return LiveTypeIn(index, k352To356); }
int IsKeySignatureSymbol(int32_t index) { return LiveTypeIn(index, kKeys); }
int IsBarAttributeSymbol(int32_t index) { return LiveTypeIn(index, kBarAttributes); }

// ---------------------------------------------------------------- type codes

int32_t KeySignatureCount(int32_t code) {
    // 503 gives 3 and 512 gives -2; 500 and 510 both give 0.
    if (code >= 500 && code <= 507) return code - 500;
    if (code >= 510 && code <= 517) return -(code - 510);
    RaiseEngineFatal("not a key signature code");
}

TimeSignatureValue DecodeTimeSignatureCode(int32_t code) {
    if (code == 490) return {4, 4, 1};
    if (code == 491) return {2, 2, 1};
    if (code < 1001 || code > 1999) RaiseEngineFatal("not a time signature code");
    // The last digit is the power of two below the line and the digits before it are the top: 1063
    // gives 63, so 6 over 1 << 3, which is 6/8. The 0 marks it as written in numbers.
    return {(code - 1000) / 10, 1 << ((code - 1000) % 10), 0};
}

int32_t RestSymbolLevel(int32_t index) {
    const SymbolListRecord& r = Record(index);
    // A deleted symbol gives the same answer as a level 0 rest, so callers that care must tell
    // them apart themselves.
    if (r.deleted) return 0;
    for (int32_t level = 0; level < 4; level++) {
        // Type 713 fails the rows starting at 40 and 700 and matches 710..716, so its level is 2.
        int32_t base = kRests[level].first;
        if (r.type >= base && r.type <= base + 6) return level;
    }
    RaiseEngineFatal("not a rest symbol");
}

void PromoteRestSymbol(int32_t index) {
    SymbolListRecord& r = Record(index);
    // One call moves a rest up one level and keeps its last digit: 43 becomes 703, then 713. Codes
    // 710 to 716 stay as they are, and 720 to 726 are refused as fatal.
    if (r.type >= 40 && r.type <= 46)
        r.type += 700 - 40;
    else if (r.type >= 700 && r.type <= 706)
        r.type += 10;
    else if (r.type < 710 || r.type > 716)
        RaiseEngineFatal("symbol cannot be promoted");
}

int32_t TupletNumberSymbolValue(int32_t index) {
    const SymbolListRecord& r = Record(index);
    if (r.deleted) return -1;
    if (r.type < 352 || r.type > 356) RaiseEngineFatal("not a tuplet number symbol");
    return r.type - 350;
}

// ---------------------------------------------------------------- geometry

static int32_t RoundDivSigned(int64_t t, int64_t d) {
    // Moves the sign to the numerator, so RoundDiv gets a positive divisor. The divisor must not
    // be 0; both callers return before that can happen.
    if (d < 0) {
        t = -t;
        d = -d;
    }
    return static_cast<int32_t>(RoundDiv(t, d));
}

int32_t PointDistance(const PixelPoint* a, const PixelPoint* b) {
    if (!a || !b) RaiseEngineFatal("PointDistance without a point");
    int64_t dy = int64_t{a->y} - b->y, dx = int64_t{a->x} - b->x;
    int64_t squared = dy * dy + dx * dx;
    // IntSqrt takes 32 bits, so distances above about 46340 pixels are fatal instead of wrapping.
    if (squared > INT32_MAX) RaiseEngineFatal("PointDistance too long");
    return IntSqrt(static_cast<int32_t>(squared));
}

int32_t PointToLineDistance(PixelPoint p, PixelPoint a, PixelPoint b) {
    int64_t dy = int64_t{b.y} - a.y, dx = int64_t{b.x} - a.x;
    int64_t length = IntSqrt(static_cast<int32_t>(dy * dy + dx * dx));
    if (length == 0) return PointDistance(&p, &a);
    // The cross product divided by the length gives the distance. For a at the origin, b at x 10
    // and p at x 5, y 3, it is 10 * 3 = 30, and 30 / 10 = 3. The sign is positive below a line
    // running right and flips if a and b are swapped.
    int64_t cross = dx * (int64_t{p.y} - a.y) - dy * (int64_t{p.x} - a.x);
    return RoundDivSigned(cross, length);
}

int32_t PointProjectionOnSegment(PixelPoint p, PixelPoint a, PixelPoint b) {
    int64_t dy = int64_t{b.y} - a.y, dx = int64_t{b.x} - a.x;
    int64_t squared = dy * dy + dx * dx;
    if (squared == 0) return INT32_MAX;
    int64_t dot = (int64_t{p.y} - a.y) * dy + (int64_t{p.x} - a.x) * dx;
    // The result is not clamped: a point before a gives a negative value and one beyond b more
    // than 1024. Halfway along a 10 pixel segment, 50 * 1024 / 100 = 512.
    return RoundDivSigned(dot * 1024, squared);
}

SymbolBox UnionBox(const SymbolBox& a, const SymbolBox& b) {
    return {a.x0 < b.x0 ? a.x0 : b.x0, a.y0 < b.y0 ? a.y0 : b.y0, a.x1 > b.x1 ? a.x1 : b.x1,
            a.y1 > b.y1 ? a.y1 : b.y1};
}

// The row comes first, as in PixelPoint. Halves are cut off, so rows 0 and 5 give 2.
PixelPoint BoxCentre(const SymbolBox& box) { return {(box.y0 + box.y1) / 2, (box.x0 + box.x1) / 2}; }

void ReleaseSymbolList() {
    ArenaFree(&SymbolList.records);
    // Clears the count and capacity along with the pointer, so the next AddSymbol allocates afresh
    // and starts again at index 0. Indices handed out before are no longer valid.
    SymbolList = {};
}

}  // namespace engine
