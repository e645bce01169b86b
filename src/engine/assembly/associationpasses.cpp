// associationpasses.cpp: the association pass drivers (see associationpasses.h).
#include "engine/assembly/associationpasses.h"

#include "engine/assembly/assemblyunits.h"

#include <algorithm>

#include "engine/assembly/conflictsearch.h"
#include "engine/assembly/familybuilders.h"
#include "engine/assembly/graph.h"
#include "engine/assembly/pointindex.h"
#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/units.h"
#include "engine/symbols/ledgerlines.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/thickstrokes.h"
#include "engine/text/textlines.h"

namespace engine {

// The object kinds in the order the object driver gives them nodes, by the
// first point kind of each.
static const int32_t kSeedPointKinds[] = {kPointHeadLeft, kPointBeamStart,  kPointLedgerLeft,
                                          kPointStemTop,  kPointBarlineTop, kPointCurveStart};

int32_t ObjectKindOfPointKind(int32_t pointKind) {
    // Point kinds come in neighbouring pairs that share an object kind: 0 and 1 give 3, 4 and 5
    // give 2. The table must follow the order of the point kind constants.
    static const int32_t kKinds[] = {3, 3, 7, 7, 2, 2, 1, 1, 6, 6, 5, 5};
    if (pointKind < 0 || pointKind >= int32_t(sizeof kKinds / sizeof kKinds[0]))
        RaiseEngineFatal("an unknown point kind");
    return kKinds[pointKind];
}

// The ids of a point kind in the box, freed when it goes.
struct PointIds {
    // The query allocates this block and the destructor frees it. Copying is deleted because two
    // owners would free the same block.
    int32_t* ids = nullptr;
    int32_t count = 0;
    PointIds(int32_t pointKind, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        count = PointIndexQuery(pointKind, &ids, x0, y0, x1, y1);
    }
    ~PointIds() { ArenaFree(&ids); }
    PointIds(const PointIds&) = delete;
    PointIds& operator=(const PointIds&) = delete;
};

// Returning the object by value works without a copy, since it is built directly in the caller's
// variable.
static PointIds WholePage(int32_t pointKind) {
    const PageBitmap& page = CurrentPage();
    return PointIds(pointKind, 0, 0, page.width, page.height);
}

void AddNodesForPointKind(int32_t pointKind, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int32_t kind = ObjectKindOfPointKind(pointKind);
    PointIds q(pointKind, x0, y0, x1, y1);
    for (int32_t i = 0; i < q.count; i++) GraphAddNode(kind, q.ids[i]);
}

// The evaluator receives bare indices, so the caller must pass one that expects sourceKind first
// and the object kind of pointKind second.
void LinkPointNeighbours(int32_t pointKind, PairEvaluator evaluator, int32_t x0, int32_t y0, int32_t x1,
                         int32_t y1, int32_t sourceKind, int32_t sourceIndex) {
    const int32_t kind = ObjectKindOfPointKind(pointKind);
    PointIds q(pointKind, x0, y0, x1, y1);
    for (int32_t i = 0; i < q.count; i++) {
        // Set anew for each neighbour, so an evaluator that writes nothing cannot pass on the
        // verdict of the pair before. A relationAB of 0 means no link.
        PairVerdict v = kNoLinkVerdict;
        evaluator(&v, sourceIndex, q.ids[i]);
        if (v.relationAB != 0)
            GraphLinkObjects(v.relationAB, v.relationBA, v.weight, sourceKind, sourceIndex, kind, q.ids[i]);
    }
}

// Looks for stem ends in a window around each head: half a dominant staff space to either side and
// ten spaces up and down, each plus one pixel. With a space of 20 pixels that is 11 and 201
// pixels. A stem is found by its ends only, so one that crosses the window with both ends outside
// is not asked about.
void LinkNoteheadsToStems() {
    const PointIds heads = WholePage(kPointHeadLeft);
    const int32_t aside = Dp(50) + 1, rows = Dp(1000) + 1;
    for (int32_t i = 0; i < heads.count; i++) {
        const int32_t h = heads.ids[i];
        const int32_t x0 = GetNoteheadX0(h) - aside, x1 = GetNoteheadX1(h) + aside, y = GetNoteheadRow(h);
        // A stroke with both ends in the window is asked twice; the second
        // link leaves the first as it was.
        LinkPointNeighbours(kPointStemTop, NoteheadStrokeEvaluator, x0, y - rows, x1, y + rows,
                            kNoteheadObjectKind, h);
        LinkPointNeighbours(kPointStemBottom, NoteheadStrokeEvaluator, x0, y - rows, x1, y + rows,
                            kNoteheadObjectKind, h);
    }
}

// Works like the notehead pass, but the window spans the whole beam, so stems along its length are
// found as well as those at its ends. It reaches five dominant spaces above and below.
void LinkBeamsToStems() {
    const PointIds beams = WholePage(kPointBeamStart);
    const int32_t aside = Dp(50) + 1, rows = Dp(500) + 1;
    for (int32_t i = 0; i < beams.count; i++) {
        const ThickStrokeObject& b = ThickStrokeAt(beams.ids[i]);
        const int32_t x0 = b.x0 - aside, x1 = b.x1 + aside;
        // A beam may rise or fall, so either end can be the higher one.
        const int32_t y0 = std::min(b.y0, b.y1) - rows, y1 = std::max(b.y0, b.y1) + rows;
        LinkPointNeighbours(kPointStemTop, BeamStrokeEvaluator, x0, y0, x1, y1, kThickStrokeKind,
                            beams.ids[i]);
        LinkPointNeighbours(kPointStemBottom, BeamStrokeEvaluator, x0, y0, x1, y1, kThickStrokeKind,
                            beams.ids[i]);
    }
}

void LinkLedgerLines() {
    const PointIds ledgers = WholePage(kPointLedgerLeft);
    for (int32_t i = 0; i < ledgers.count; i++) {
        const LedgerLineObject& g = LedgerLineAt(ledgers.ids[i]);
        // Measured by the ledger's own stave, unlike the two passes above. With a space of 20
        // pixels the window starts 5 pixels left of the ledger and reaches 25 pixels above and
        // below its row.
        const int32_t space = StaveSpace(g.stave);
        // The window reaches a quarter space left of the ledger, none right of it.
        const int32_t x0 = g.leftColumn - SpacePercentAtLeastOnePixel(25, space),
                      x1 = GetLedgerRightX(ledgers.ids[i]);
        const int32_t y0 = g.row - SpacePercentAtLeastOnePixel(125, space),
                      y1 = g.row + SpacePercentAtLeastOnePixel(125, space);
        LinkPointNeighbours(kPointLedgerLeft, LedgerLedgerVerdict, x0, y0, x1, y1, kLedgerObjectKind,
                            ledgers.ids[i]);
        LinkPointNeighbours(kPointHeadLeft, LedgerNoteheadVerdict, x0, y0, x1, y1, kLedgerObjectKind,
                            ledgers.ids[i]);
    }
}

// Any kind other than kLyricItemKind is looked up among the text lines.
static SymbolBox ItemBox(int32_t kind, int32_t index) {
    LineItemBox b;
    if (kind == kLyricItemKind) {
        GetLyricLineItem(index, &b);
    } else {
        GetTextLineItem(index, &b);
    }
    return {b.left, b.top, b.right, b.bottom};
}

using ItemVisit = void (*)(int32_t kind, int32_t index, const SymbolBox& box, void* user);
// Lyric items line by line, then text items.
static void ForEachLineItem(ItemVisit visit, void* user) {
    for (int32_t l = 0; l < GetLyricLineCount(); l++)
        for (int32_t k = 0; k < GetLyricLineItemCount(l); k++) {
            // A lyric item and a text item at the same line and place get the same index, so the
            // kind must travel with it.
            const int32_t index = MakeLineItemIndex(l, k);
            visit(kLyricItemKind, index, ItemBox(kLyricItemKind, index), user);
        }
    for (int32_t l = 0; l < GetTextLineCount(); l++)
        for (int32_t k = 0; k < GetTextLineItemCount(l); k++) {
            const int32_t index = MakeLineItemIndex(l, k);
            visit(kTextItemKind, index, ItemBox(kTextItemKind, index), user);
        }
}

void RunObjectAssociationPasses() {
    const PageBitmap& page = CurrentPage();
    // Seeds by one point kind per object kind; seeding by the second end too would offer the same
    // objects again. The nodes come first because the limit below counts them.
    for (int32_t pointKind : kSeedPointKinds) AddNodesForPointKind(pointKind, 0, 0, page.width, page.height);
    // Exactly 6000 live nodes still get their links; from 6001 on, the conflict search and the
    // text items are skipped as well.
    if (GraphCountLiveNodes() > kAssociationNodeLimit) return;
    LinkNoteheadsToStems();
    LinkBeamsToStems();
    LinkLedgerLines();
    // Runs over the graph's nodes, so it depends on the seeding above.
    GraphForEachNode(FindObjectConflicts, nullptr);
    ForEachLineItem([](int32_t kind, int32_t index, const SymbolBox& box,
                       void*) { FindTextItemConflicts(kind, index, box); },
                    nullptr);
}

// Carries the collected ids through the untyped user pointer of ForEachLineItem. It does not own
// them: RunSymbolAssociationPasses frees the block.
struct SymbolSet {
    int32_t* ids;
    int32_t count;
};

void RunSymbolAssociationPasses() {
    AssociateType150Symbols();
    AssociateMarks();
    AssociateAccidentals();
    AssociateType140Symbols();
    AssociateType60And70Symbols();
    AssociateType40Symbols();
    // Collected after the builders and before the key signatures are
    // assembled: the accidentals a key replaces get the overlap conflicts.
    SymbolSet linkable = {nullptr, 0};
    linkable.count = CollectSymbols(IsLinkableSymbol, &linkable.ids);
    // ItemVisit is a plain function pointer, so the lambda cannot capture; the set reaches it
    // through user instead.
    ForEachLineItem(
        [](int32_t kind, int32_t index, const SymbolBox& box, void* user) {
            const SymbolSet& s = *static_cast<const SymbolSet*>(user);
            LinkSymbolsOverlappingBox(s.ids, s.count, kind, index, box);
        },
        &linkable);
    // Freed only after the last visit, since the visits read the ids in place.
    ArenaFree(&linkable.ids);
}

}  // namespace engine
