// columns.cpp: the columns of one bar of one stave (see columns.h).
#include "engine/assembly/columns.h"

#include "engine/assembly/assemblyunits.h"

#include <algorithm>
#include <cstdlib>

#include "engine/assembly/graph.h"
#include "engine/assembly/objectpoints.h"
#include "engine/assembly/pointindex.h"
#include "engine/assembly/resultbuild.h"
#include "engine/assembly/resultunits.h"
#include "engine/assembly/tuplets.h"
#include "engine/assembly/scopedblock.h"
#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/symbollist.h"
#include "engine/core/units.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/stemstrokes.h"
#include "engine/symbols/thickstrokes.h"

namespace engine {

// Builds the columns of one bar on one stave, where a column is a chord on a stem, a stemless
// chord or a rest. AssembleBarColumns gathers heads, stems and beams into file-wide lists, turns
// them into records in BarColumns, then settles shapes, stem directions, flags and beam levels
// before the records go to the result bar. The passes share those lists and buffers, so their
// order matters: notes must be in before stem direction is judged, and stem columns must stand
// alone in the buffer while beams are counted. ResetColumns has to run before the first bar,
// because heads stay marked as taken from one bar to the next.
BarColumnBuffer BarColumns;
// Hands out beam.id values. It runs on from bar to bar and goes back to 0 only in ResetColumns, so
// groups of different bars never share an id in between.
int32_t ColumnGroupCounter = 0;
int32_t TupletCounter = 0;

namespace {

constexpr int32_t kRelationHeadLeftOfStem = 4, kRelationHeadRightOfStem = 6;
// Caps on how many partners one graph query may return. The shared buffer in GatherObjects is
// sized by kStemsPerBeam, so that one must stay the largest of the three.
constexpr int32_t kBeamsPerStem = 10, kStemsPerBeam = 40, kHeadsPerStem = 10;
// Rounds in which CreateStemColumns lets a group id spread from stem to stem. More rounds let
// longer chains of beams join up.
constexpr int32_t kSpreadPasses = 3;
// The dot total of a column while its notes are gathered.
constexpr int32_t kDotTotalWord = 2;

// One stem of the bar. A group of -1 means that no beam group has claimed it yet, and size is the
// number of listed stems with the same group.
struct BarStemEntry {
    int32_t stem, group, size;
};

// Working lists of the bar being built. AssembleBarColumns empties them by setting the counts to
// 0, so entries past a count are leftovers and must not be read.
int32_t g_heads[kBarHeadLimit];
int32_t g_headCount = 0;
BarStemEntry g_stems[kBarStemLimit];
int32_t g_stemCount = 0;
int32_t g_beams[kBarBeamLimit];
int32_t g_beamCount = 0;

NoteheadObject& MutableHead(int32_t index) {
    HeadAt(index);
    return Noteheads[index];
}
const StemStrokeObject& StemAt(int32_t index) {
    if (index < 0 || index >= StemStrokeCount) RaiseEngineFatal("stem outside its list");
    return StemStrokes[index];
}
const ThickStrokeObject& BeamAt(int32_t index) {
    if (index < 0 || index >= ThickStrokeCount()) RaiseEngineFatal("beam outside its list");
    return ThickStrokeAt(index);
}

// Mean of the two stem ends, so a slanted stem has one column for sorting and for beam tests.
// Virtual stems have equal ends and give that value back.
int32_t StemX(const ChordRecord& c) { return (c.stemtopx + c.stembottomx) / 2; }

bool Listed(const int32_t* list, int32_t count, int32_t value) {
    return std::find(list, list + count, value) != list + count;
}
int32_t StemEntry(int32_t stem) {
    for (int32_t i = 0; i < g_stemCount; i++)
        if (g_stems[i].stem == stem) return i;
    return -1;
}
// A negative index (no partner), a stem already listed and a full list are all ignored, so callers
// pass graph results straight in.
void AddStem(int32_t stem) {
    if (stem >= 0 && g_stemCount < kBarStemLimit && StemEntry(stem) < 0)
        g_stems[g_stemCount++] = {stem, -1, 0};
}
// The flag on the head itself prevents a second take, both within this bar and in later bars or
// staves, until ResetColumns clears it. A head refused because the list is full stays unflagged.
void TakeHead(int32_t head) {
    NoteheadObject& h = MutableHead(head);
    if (h.passFlag || g_headCount >= kBarHeadLimit) return;
    h.passFlag = 1;
    g_heads[g_headCount++] = head;
}

// A zeroed record with the values for which zero would mean something: -1 for no stem object and
// no tuplet, one node in the beam group, and a tuplet factor of one.
ChordRecord NewColumn() {
    ChordRecord c{};
    c.tuplettransform = kPackedOne;
    c.tupletID = -1;
    c.beam.nofnodes = 1;
    c.stemobject = -1;
    c.work[0] = -1;
    for (ResultNote& n : c.notes) {
        n.p = 100;
        n.source = {-1, -1};
    }
    return c;
}

int32_t HeadShape(int32_t type) {
    switch (type) {
    case 0: return kShapeSolid;
    case 1: return kShapeMinim;
    case 2: return kShapeSBreve;
    case 3: return kShapeBreve;
    case 4: return kShapeGrace;
    }
    RaiseEngineFatal("notehead of an unknown type");
}

// The dot count sits in the top byte, so 0x02000000 gives 2. The mask keeps the result within 0 to
// 255 if the shift drags sign bits along.
int32_t HeadDots(const NoteheadObject& h) { return (h.attachCounts >> 24) & 0xFF; }

// The notehead's note, its dots and its marks go into the column.
void AddHeadToColumn(ChordRecord& c, int32_t head, int32_t stave, int32_t normalside) {
    const NoteheadObject& h = HeadAt(head);
    c.work[kDotTotalWord] += HeadDots(h);
    for (int32_t m = 0; m < h.markCount && m < kNoteheadMaxMarks && c.nofmarks < kChordMarkCapacity; m++)
        c.marks[c.nofmarks++] = {h.marks[m][0], h.marks[m][1]};
    if (c.noteCount >= kChordNoteCapacity) return;
    ResultNote n = DefaultResultNote();
    // Nonzero when the head belongs to another stave than the one being built: a head of stave 4
    // in a column of stave 3 gets 1. Such heads come in through their stem.
    n.staveoffset = h.stave - stave;
    n.p = h.position;
    n.source = {kHeadKind, head};
    n.accid = h.attachState;
    n.accid_dc = h.attachValue;
    // Despite their names, the Y member fills the kind slot of the reference and the X member the
    // index slot. A pair of -1 stands for no accidental.
    n.firstAccidental = h.attachState ? ObjectRef{h.firstAttachY, h.firstAttachX} : ObjectRef{-1, -1};
    n.secondAccidental =
        h.secondAttachY > 0 ? ObjectRef{h.secondAttachY, h.secondAttachX} : ObjectRef{-1, -1};
    n.shape = HeadShape(h.type);
    n.normalside = normalside;
    c.notes[c.noteCount++] = n;
}

// Where a thick stroke lies at column x; a stroke whose ends share a column
// has its start row everywhere.
int32_t BeamYAt(const ThickStrokeObject& b, int32_t x) {
    if (b.x1 == b.x0) return b.y0;
    // The product is taken in 64 bits before the division. With y going from 100 to 110 over x 0
    // to 200, column 100 gives 105. Columns outside the stroke are extrapolated, which
    // CountBeamLevels uses for stems just past an end.
    return b.y0 + int32_t(RoundDiv(int64_t{b.y1 - b.y0} * (x - b.x0), b.x1 - b.x0));
}

// The strip reaches across the gaps to the neighbouring staves, so ledger-line notes and far beams
// fall inside. Stave lines are measured at the bar's middle column, 400 for a bar from 200 to 600.
// Without a neighbour, the limit is 1000 Dp from the stave's top line, on either side, kept within
// the page.
BarStrip BarStripOf(int32_t s, int32_t barStart, int32_t barEnd) {
    const int32_t m = (barStart + barEnd) / 2;
    BarStrip strip{barStart, 0, barEnd, 0};
    if (s > 0) {
        strip.y0 = StaveLineY(s - 1, StaveLineCount(s - 1) - 1, m) + Dp(50);
    } else {
        strip.y0 = std::max(0, StaveLineY(s, 0, m) - Dp(1000));
    }
    if (s + 1 < StaveCount) {
        strip.y1 = StaveLineY(s + 1, 0, m) - Dp(50);
    } else {
        strip.y1 = std::min(CurrentPage().height - 1, StaveLineY(s, 0, m) + Dp(1000));
    }
    return strip;
}

// Starts from the stave's own heads and follows the graph outwards: heads to stems, stems to
// beams, beams to further stems, stems to further heads. It is a single round, so a beam reached
// only through a stem of the last step but one is not followed.
void GatherObjects(int32_t s, const BarStrip& strip) {
    ScopedBlock<int32_t> idsBlock;
    int32_t*& ids = idsBlock.data;
    const int32_t found = PointIndexQuery(kPointHeadLeft, &ids, strip.x0, strip.y0, strip.x1, strip.y1);
    for (int32_t i = 0; i < found; i++) HeadAt(ids[i]);
    std::sort(ids, ids + found, [](int32_t a, int32_t b) {
        const int32_t ca = (Noteheads[a].x0 + Noteheads[a].x1) / 2,
                      cb = (Noteheads[b].x0 + Noteheads[b].x1) / 2;
        // The index breaks ties, which gives a fixed order for heads at the same column.
        // AddStemlessColumns relies on this left-to-right order to find neighbouring heads.
        return ca != cb ? ca < cb : a < b;
    });
    for (int32_t i = 0; i < found && i < kBarHeadLimit; i++)
        if (Noteheads[ids[i]].stave == s) TakeHead(ids[i]);
    ArenaFree(&ids);

    for (int32_t i = 0; i < g_headCount; i++) {
        AddStem(GraphBestPartner(kStemKind, kRelationHeadRightOfStem, kHeadKind, g_heads[i]));
        AddStem(GraphBestPartner(kStemKind, kRelationHeadLeftOfStem, kHeadKind, g_heads[i]));
    }
    int32_t partners[kStemsPerBeam];
    for (int32_t i = 0; i < g_stemCount; i++) {
        const int32_t n = GraphPartnersOfKind(kBeamKind, partners, kBeamsPerStem, kStemKind, g_stems[i].stem);
        for (int32_t k = 0; k < n; k++)
            if (g_beamCount < kBarBeamLimit && !Listed(g_beams, g_beamCount, partners[k]))
                g_beams[g_beamCount++] = partners[k];
    }
    for (int32_t i = 0; i < g_beamCount; i++) {
        const int32_t n = GraphPartnersOfKind(kStemKind, partners, kStemsPerBeam, kBeamKind, g_beams[i]);
        for (int32_t k = 0; k < n; k++) {
            const StemStrokeObject& st = StemAt(partners[k]);
            const int32_t x = (st.startColumn + st.endColumn) / 2;
            // The right edge is excluded, so a stem exactly on the column shared by two bars joins
            // only the bar that starts there. The test is needed because a beam may lead to stems
            // outside the strip.
            if (x >= strip.x0 && x < strip.x1) AddStem(partners[k]);
        }
    }
    for (int32_t i = 0; i < g_stemCount; i++) {
        const int32_t n = GraphPartnersOfKind(kHeadKind, partners, kHeadsPerStem, kStemKind, g_stems[i].stem);
        // Here the head's stave is not checked, so a chord that reaches into a neighbouring stave
        // keeps its notes.
        for (int32_t k = 0; k < n; k++) TakeHead(partners[k]);
    }
}

// Whether listed stems a and b share a beam.
bool StemsJoined(int32_t a, int32_t b) {
    int32_t beamsA[kBeamsPerStem], beamsB[kBeamsPerStem];
    const int32_t na = GraphPartnersOfKind(kBeamKind, beamsA, kBeamsPerStem, kStemKind, a);
    const int32_t nb = GraphPartnersOfKind(kBeamKind, beamsB, kBeamsPerStem, kStemKind, b);
    for (int32_t i = 0; i < na; i++)
        if (Listed(beamsB, nb, beamsA[i])) return true;
    return false;
}

// Labels stems that hang together by beams with one group id, then makes a column per stem. A stem
// without a beam ends up as a group of one.
void CreateStemColumns() {
    for (int32_t i = 0; i < g_stemCount; i++) g_stems[i].group = -1;
    for (int32_t i = 0; i < g_stemCount; i++) {
        if (g_stems[i].group != -1) continue;
        const int32_t id = ColumnGroupCounter;
        g_stems[i].group = id;
        // Within one pass an id runs forward along the list, since stems claimed early are tried
        // as sources later in the same pass. Links back to earlier list entries may need another
        // pass.
        for (int32_t pass = 0; pass < kSpreadPasses; pass++)
            for (int32_t a = 0; a < g_stemCount; a++) {
                if (g_stems[a].group != id) continue;
                for (int32_t b = 0; b < g_stemCount; b++)
                    if (g_stems[b].group == -1 && StemsJoined(g_stems[a].stem, g_stems[b].stem))
                        g_stems[b].group = id;
            }
        int32_t size = 0;
        for (int32_t k = 0; k < g_stemCount; k++) size += g_stems[k].group == id;
        for (int32_t k = 0; k < g_stemCount; k++)
            if (g_stems[k].group == id) g_stems[k].size = size;
        ColumnGroupCounter++;
    }
    for (int32_t i = 0; i < g_stemCount && BarColumns.count < kBarColumnLimit; i++) {
        const StemStrokeObject& st = StemAt(g_stems[i].stem);
        ChordRecord c = NewColumn();
        c.stemobject = g_stems[i].stem;
        c.virtualstem = 0;
        c.beam.nofnodes = g_stems[i].size;
        c.beam.id = g_stems[i].group;
        c.stemtopy = st.startRow;
        c.stemtopx = st.startColumn;
        c.stembottomy = st.endRow;
        c.stembottomx = st.endColumn;
        BarColumns.columns[BarColumns.count++] = c;
    }
    // Puts the columns of a group side by side, left to right. FitStemEndsToBeam walks such runs,
    // and FinishBarColumns takes the first and last column of a group as its outer ends.
    std::stable_sort(BarColumns.columns, BarColumns.columns + BarColumns.count,
                     [](const ChordRecord& a, const ChordRecord& b) {
                         if (a.beam.id != b.beam.id) return a.beam.id < b.beam.id;
                         return StemX(a) < StemX(b);
                     });
}

// The pointer aims into BarColumns and goes stale once columns are sorted or removed. Null means
// the stem got no column, as when the column limit was reached.
ChordRecord* ColumnOfStem(int32_t stem) {
    for (int32_t i = 0; i < BarColumns.count; i++)
        if (BarColumns.columns[i].stemobject == stem) return &BarColumns.columns[i];
    return nullptr;
}

// A head with a stem on each side enters both columns here. RemoveSharedNotehead decides later,
// once stem directions are known, which copy goes.
void AddNotesToStemColumns(int32_t s) {
    for (int32_t i = 0; i < g_headCount; i++) {
        const int32_t head = g_heads[i];
        const int32_t left = GraphBestPartner(kStemKind, kRelationHeadLeftOfStem, kHeadKind, head);
        const int32_t right = GraphBestPartner(kStemKind, kRelationHeadRightOfStem, kHeadKind, head);
        if (ChordRecord* c = left >= 0 ? ColumnOfStem(left) : nullptr) AddHeadToColumn(*c, head, s, 0);
        if (ChordRecord* c = right >= 0 ? ColumnOfStem(right) : nullptr) AddHeadToColumn(*c, head, s, 1);
    }
}

// The stem points up when it ends above the highest head and reaches further
// above it than below the lowest.
int32_t StemPointsUp(const ChordRecord& c) {
    if (c.virtualstem) return 1;
    if (c.noteCount == 0) return 1;
    int32_t ymin = INT32_MAX, ymax = INT32_MIN;
    for (int32_t i = 0; i < c.noteCount; i++) {
        const int32_t y = HeadAt(c.notes[i].source.index).row;
        ymin = std::min(ymin, y);
        ymax = std::max(ymax, y);
    }
    return c.stemtopy < ymin && c.stembottomy - ymax < ymin - c.stemtopy;
}

// Moves the beam end of each stem in a group onto the outer edge of the outermost beam. It needs
// the groups to stand together in the buffer and the notes to be in place, since the direction is
// read from them.
void FitStemEndsToBeam() {
    for (int32_t first = 0; first < BarColumns.count;) {
        int32_t last = first;
        while (last + 1 < BarColumns.count &&
               BarColumns.columns[last + 1].beam.id == BarColumns.columns[first].beam.id)
            last++;
        ChordRecord& a = BarColumns.columns[first];
        const ChordRecord& z = BarColumns.columns[last];
        const int32_t up = StemPointsUp(a);
        // Equal stem columns at both ends would make the divisor below zero. Groups of one or two,
        // and groups whose end stems point different ways, keep their stem ends as found.
        if (a.beam.nofnodes > 2 && up == StemPointsUp(z) && a.stemtopx != z.stemtopx && a.stemobject >= 0) {
            int32_t beams[kBeamsPerStem];
            const int32_t n = GraphPartnersOfKind(kBeamKind, beams, kBeamsPerStem, kStemKind, a.stemobject);
            int32_t chosen = -1;
            for (int32_t k = 0; k < n; k++) {
                const int32_t y = BeamAt(beams[k]).y0;
                // Rows grow downwards, so the outermost beam is the one with the smallest start
                // row for upward stems and the largest for downward ones.
                if (chosen < 0 || (up ? y < BeamAt(chosen).y0 : y > BeamAt(chosen).y0)) chosen = beams[k];
            }
            if (chosen >= 0) {
                const ThickStrokeObject& b = BeamAt(chosen);
                // Half the beam's thickness, brought from 1/1024 pixels to whole pixels: 10240
                // gives (5120 + 512) >> 10 = 5.
                const int32_t dy = b.y1 - b.y0, h = (b.thickness / 2 + 512) >> 10;
                const int32_t xfirst = a.stemtopx, xlast = z.stemtopx;
                for (int32_t i = first; i <= last; i++) {
                    ChordRecord& c = BarColumns.columns[i];
                    // The beam's ends are laid on the first and last stem rather than on its own
                    // columns. With rows 100 to 120 and stems from 50 to 250, a stem at 100 gets
                    // 100 + 20 * 50 / 200 = 105.
                    const int32_t y =
                        b.y0 + int32_t(RoundDiv(int64_t{dy} * (c.stemtopx - xfirst), xlast - xfirst));
                    if (up) {
                        c.stemtopy = y - h;
                    } else {
                        c.stembottomy = y + h;
                    }
                }
            }
        }
        first = last + 1;
    }
}

// Tests each beam that starts in the strip against each stem column by position alone, without the
// graph. The buffer holds only stem columns at this point; rests and stemless chords come later
// and so never gain beam levels.
void CountBeamLevels(const BarStrip& strip) {
    FitStemEndsToBeam();
    ScopedBlock<int32_t> idsBlock;
    int32_t*& ids = idsBlock.data;
    const int32_t found = PointIndexQuery(kPointBeamStart, &ids, strip.x0, strip.y0, strip.x1, strip.y1);
    const int32_t reach = Dp(25), beyond = Dp(50);
    for (int32_t k = 0; k < found; k++) {
        const ThickStrokeObject& b = BeamAt(ids[k]);
        for (int32_t i = 0; i < BarColumns.count; i++) {
            ChordRecord& c = BarColumns.columns[i];
            const int32_t u = StemX(c), w = BeamYAt(b, u);
            // The crossing must lie strictly between the stem ends. Fitting the ends first pushes
            // them half a thickness past the outer beam, which would otherwise sit right on the
            // end and be missed.
            if (!(c.stemtopy < w && w < c.stembottomy)) continue;
            if (u < b.x0 - reach || u > b.x1 + reach) continue;
            // A beam counts on a side only if it runs more than 50 Dp past the stem there, so the
            // small overhang of a beam that ends at this stem adds no level.
            if (b.x0 < u - beyond) c.beam.nofleft++;
            if (b.x1 > u + beyond) c.beam.nofright++;
        }
    }
    ArenaFree(&ids);
}

void CountChordFlags() {
    for (int32_t i = 0; i < BarColumns.count; i++) {
        ChordRecord& c = BarColumns.columns[i];
        c.nflags = 0;
        if (c.stemobject < 0) continue;
        // The best partner only picks the family, 61 to 64 or 71 to 74; symbols of the other
        // family on the same stem are then left out of the sum.
        const ObjectKind flag = GraphBestPartnerWhere(IsSymbolType61To64Or71To74, kStemKind, c.stemobject);
        if (flag.kind < 0) continue;
        const int32_t family = flag.kind < 70 ? 60 : 70;
        int32_t partners[5];
        int32_t total = 0;
        // The last digit of the code is its weight: one symbol 62 gives 2, and a 61 together with
        // a 62 gives 3. The sum is capped at 4.
        for (int32_t n = 1; n <= 4; n++)
            total += n * GraphPartnersOfKind(family + n, partners, 5, kStemKind, c.stemobject);
        c.nflags = std::min(total, 4);
    }
}

// Makes columns for heads of types 2 and 3, the semibreve and breve shapes. A head that overlaps
// the previous one horizontally and has the same type joins its column as another note of the
// chord.
void AddStemlessColumns(int32_t s) {
    int32_t previous = -1;
    for (int32_t i = 0; i < g_headCount && BarColumns.count < kBarColumnLimit; i++) {
        const NoteheadObject& h = HeadAt(g_heads[i]);
        if (h.stave != s || (h.type != 2 && h.type != 3)) continue;
        const bool joins = previous >= 0 && h.x0 < HeadAt(previous).x1 && h.type == HeadAt(previous).type;
        if (joins) {
            ChordRecord& c = BarColumns.columns[BarColumns.count - 1];
            c.stemtopy = std::min(c.stemtopy, h.row);
            c.stembottomy = std::max(c.stembottomy, h.row);
            // Averages the old centre with the new head's, rounded: centre 100 and a head from 102
            // to 110 give (200 + 212 + 2) / 4 = 103.
            c.stemtopx = c.stembottomx = (2 * c.stemtopx + h.x0 + h.x1 + 2) / 4;
        } else {
            ChordRecord c = NewColumn();
            c.virtualstem = 1;
            c.stemtopy = c.stembottomy = h.row;
            c.stemtopx = c.stembottomx = (h.x0 + h.x1) / 2;
            c.beam.id = ColumnGroupCounter++;
            BarColumns.columns[BarColumns.count++] = c;
        }
        AddHeadToColumn(BarColumns.columns[BarColumns.count - 1], g_heads[i], s, 1);
        previous = g_heads[i];
    }
}

// The signed distance from the stave's middle line to the rest's nearer edge.
int32_t RestEdgeDistance(int32_t stave, const SymbolBox& box) {
    const int32_t middle = StaveMiddleY(stave, box.x0);
    const int32_t top = box.y0 - middle, bottom = box.y1 - middle;
    return std::abs(top) <= std::abs(bottom) ? top : bottom;
}

// Codes 40 to 46 and, from 700 on, the last digit both yield 0 to 6, so 723 gives 3. The seven
// rest shapes must therefore stay consecutive in the enum, beginning with the breve rest.
int32_t RestShapeOf(int32_t code) {
    const int32_t base = code < 700 ? code - 40 : (code - 700) % 10;
    if (base < 0 || base > 6) RaiseEngineFatal("rest of an unknown code");
    return kShapeBreveRest + base;
}

// A rest goes to this stave unless a neighbour is strictly nearer, and it must lie wholly inside
// the strip. Each one becomes a column of its own with a virtual stem and a single note.
void AddRestColumns(int32_t s, const BarStrip& strip) {
    ScopedBlock<int32_t> restsBlock;
    int32_t*& rests = restsBlock.data;
    const int32_t count = CollectSymbols(IsRestSymbol, &rests);
    const int32_t reach = Dp(600);
    for (int32_t k = 0; k < count && BarColumns.count < kBarColumnLimit; k++) {
        const int32_t index = rests[k], code = GetSymbolType(index);
        const SymbolBox box = GetSymbolBox(index);
        const int32_t d = std::abs(RestEdgeDistance(s, box));
        if (d > reach) continue;
        if (s > 0 && std::abs(RestEdgeDistance(s - 1, box)) < d) continue;
        if (s + 1 < StaveCount && std::abs(RestEdgeDistance(s + 1, box)) < d) continue;
        if (box.x0 < strip.x0 || box.x1 > strip.x1 || box.y0 < strip.y0 || box.y1 > strip.y1) continue;
        ChordRecord c = NewColumn();
        c.virtualstem = 1;
        c.stemtopy = box.y0;
        c.stembottomy = box.y1;
        c.stemtopx = c.stembottomx = (box.x0 + box.x1) / 2;
        c.beam.id = ColumnGroupCounter++;
        c.naugdots = RestSymbolLevel(index);
        ResultNote n = DefaultResultNote();
        n.shape = RestShapeOf(code);
        int32_t row = (box.y0 + box.y1) / 2;
        // A semibreve rest hangs from its line and a minim rest sits on its line, so the edge that
        // touches the line gives the position; other rests use their middle.
        if (n.shape == kShapeSBreveRest) row = box.y0;
        if (n.shape == kShapeMinimRest) row = box.y1;
        n.p = GetStavePosition(row, c.stemtopx, s).step;
        n.source = {code, index};
        c.notes[0] = n;
        c.noteCount = 1;
        BarColumns.columns[BarColumns.count++] = c;
    }
    ArenaFree(&rests);
}

void RemoveNote(ChordRecord& c, int32_t at) {
    for (int32_t i = at; i + 1 < c.noteCount; i++) c.notes[i] = c.notes[i + 1];
    c.noteCount--;
}

void RemoveEmptyColumns() {
    int32_t kept = 0;
    for (int32_t i = 0; i < BarColumns.count; i++)
        if (BarColumns.columns[i].noteCount > 0) BarColumns.columns[kept++] = BarColumns.columns[i];
    BarColumns.count = kept;
}

void SetArticulation(ChordRecord& c, int32_t code) {
    switch (code) {
    case 100: c.accent = 1; return;
    case 101: c.staccato = 1; return;
    case 102:
    case 103: c.marcato = 1; return;
    case 104:
    case 105: c.staccatissimo = 1; return;
    case 106: c.tenuto = 1; return;
    case 107:
    case 108: c.pause = 1; return;
    case 109: c.upbow = 1; return;
    case 110: c.downbow = 1; return;
    case 120: c.trill = 1; return;
    case 121: c.mordent = 1; return;
    case 122: c.invmordent = 1; return;
    }
    RaiseEngineFatal("column mark of an unknown code");
}

// Each head of a chord may bring the same mark, so repeats of a kind are squeezed out in place,
// keeping the first. The freed slots are cleared, then the remaining marks set the articulation
// fields.
void ApplyMarks(ChordRecord& c) {
    int32_t kept = 0;
    for (int32_t i = 0; i < c.nofmarks; i++) {
        bool seen = false;
        for (int32_t k = 0; k < kept; k++) seen = seen || c.marks[k].kind == c.marks[i].kind;
        if (!seen) c.marks[kept++] = c.marks[i];
    }
    for (int32_t i = kept; i < c.nofmarks; i++) c.marks[i] = {};
    c.nofmarks = kept;
    for (int32_t i = 0; i < kept; i++) SetArticulation(c, c.marks[i].kind);
}

// The shape most heads share: ties go to Solid, Minim, SBreve, Breve; grace
// heads never win.
int32_t MajorityShape(const ChordRecord& c) {
    // The table ends at the grace shape. Rest columns must not come here, and HarmoniseChordShapes
    // returns before the call for them.
    int32_t counts[kShapeGrace + 1] = {};
    for (int32_t i = 0; i < c.noteCount; i++) counts[c.notes[i].shape]++;
    static const int32_t kOrder[] = {kShapeSolid, kShapeMinim, kShapeSBreve, kShapeBreve};
    int32_t best = kShapeSolid;
    for (int32_t shape : kOrder)
        if (counts[shape] > counts[best]) best = shape;
    return best;
}

// Reduces a chord to one shape by dropping odd notes one at a time: two solids and a minim lose
// the minim. The last note is never dropped, but the column must have one on entry because its
// first note is read.
void HarmoniseChordShapes(ChordRecord& c) {
    // A stem has either beams or flags. Where both were found, the beams win and the flags are
    // dropped.
    if (c.nflags > 0 && (c.beam.nofleft > 0 || c.beam.nofright > 0)) c.nflags = 0;
    c.nflags = std::min(c.nflags, 4);
    c.beam.nofleft = std::min(c.beam.nofleft, 4);
    c.beam.nofright = std::min(c.beam.nofright, 4);
    if (IsRestShape(c.notes[0].shape)) return;
    while (c.noteCount > 1) {
        const int32_t shape = MajorityShape(c);
        int32_t odd = 0;
        while (odd < c.noteCount && c.notes[odd].shape == shape) odd++;
        if (odd == c.noteCount) break;
        RemoveNote(c, odd);
    }
}

// The sides were stored as for an upward stem, so they are flipped when the stem points down.
// Running this twice on one column would undo the flip.
void SetStemDirection(ChordRecord& c) {
    if (c.virtualstem) {
        c.stemup = 1;
        c.notes[0].normalside = 1;
        return;
    }
    c.stemup = StemPointsUp(c);
    if (!c.stemup)
        for (int32_t i = 0; i < c.noteCount; i++) c.notes[i].normalside = !c.notes[i].normalside;
}

// One notehead in two stem columns keeps one copy; true when one went.
bool RemoveSharedNotehead() {
    for (int32_t i = 0; i < BarColumns.count; i++)
        for (int32_t j = i + 1; j < BarColumns.count; j++) {
            ChordRecord& a = BarColumns.columns[i];
            ChordRecord& b = BarColumns.columns[j];
            if (a.virtualstem || b.virtualstem) continue;
            for (int32_t x = 0; x < a.noteCount; x++)
                for (int32_t y = 0; y < b.noteCount; y++) {
                    if (a.notes[x].source.kind != kHeadKind ||
                        a.notes[x].source.index != b.notes[y].source.index ||
                        b.notes[y].source.kind != kHeadKind)
                        continue;
                    ChordRecord* from = nullptr;
                    int32_t at = -1;
                    if (a.stemup == b.stemup) {
                        if (b.notes[y].normalside == 0) {
                            from = &b;
                            at = y;
                        } else if (a.notes[x].normalside == 0) {
                            from = &a;
                            at = x;
                        }
                    } else {
                        if (a.noteCount > 1 && a.notes[x].p == ChordExtremeNote(a)) {
                            from = &a;
                            at = x;
                        }
                        if (b.noteCount > 1 && b.notes[y].p == ChordExtremeNote(b)) {
                            from = &b;
                            at = y;
                        }
                    }
                    if (from) {
                        RemoveNote(*from, at);
                        // Leaving at once avoids going on with indices that the removal has
                        // shifted. The caller repeats until nothing goes, which ends because each
                        // round costs a note.
                        return true;
                    }
                }
        }
    return false;
}

// Settles the columns once all notes are in. Empty columns go before the shape and direction
// steps, since those read the first note.
void FinishBarColumns() {
    for (int32_t i = 0; i < BarColumns.count; i++) {
        ChordRecord& c = BarColumns.columns[i];
        ApplyMarks(c);
        if (c.noteCount > 0 && !IsRestShape(c.notes[0].shape))
            c.naugdots = std::min(3, (c.work[kDotTotalWord] + c.noteCount - 1) / c.noteCount);
        c.work[kDotTotalWord] = 0;
    }
    RemoveEmptyColumns();
    for (int32_t i = 0; i < BarColumns.count; i++) HarmoniseChordShapes(BarColumns.columns[i]);
    RemoveEmptyColumns();
    for (int32_t i = 0; i < BarColumns.count; i++) SetStemDirection(BarColumns.columns[i]);
    while (RemoveSharedNotehead()) RemoveEmptyColumns();
    for (int32_t i = 0; i < BarColumns.count; i++) {
        ChordRecord& c = BarColumns.columns[i];
        // A grace note with neither flag nor beam is given one flag.
        if (IsGraceChord(c) && c.nflags == 0 && c.beam.nofleft == 0 && c.beam.nofright == 0) c.nflags = 1;
    }
    for (int32_t i = 0; i < BarColumns.count; i++) {
        ChordRecord& c = BarColumns.columns[i];
        int32_t first = -1, last = -1, size = 0;
        for (int32_t k = 0; k < BarColumns.count; k++)
            if (BarColumns.columns[k].beam.id == c.beam.id) {
                if (first < 0) first = k;
                last = k;
                size++;
            }
        // Counted afresh, because columns removed above leave the earlier group sizes too high.
        c.beam.nofnodes = size;
        if (first != i) continue;
        if (size == 1) {
            // A stem left alone in its group has no beam partner, so its beam levels are read as
            // flags: 1 left and 2 right give 2 flags.
            if (c.nflags == 0) c.nflags = std::max(c.beam.nofleft, c.beam.nofright);
            c.beam.nofleft = c.beam.nofright = 0;
        } else {
            // Nothing of the group lies beyond its outer stems, so levels pointing outwards there
            // are cleared.
            BarColumns.columns[first].beam.nofleft = 0;
            BarColumns.columns[last].beam.nofright = 0;
        }
    }
}

// Codes that pass here but are neither key nor clef codes fall through to the time signature
// branch of AddBarClefKeyTimeEvents.
bool IsClefKeyTimeCode(int32_t code) {
    return (code >= 80 && code <= 82) || code == 490 || code == 491 || IsKeySignatureCode(code) ||
           (code >= 1001 && code <= 1999);
}

void AddBarClefKeyTimeEvents(int32_t system, int32_t staveInSystem, int32_t s, int32_t barStart,
                             int32_t barEnd) {
    ScopedBlock<int32_t> symbolsBlock;
    int32_t*& symbols = symbolsBlock.data;
    const int32_t count = CollectSymbols(IsBarAttributeSymbol, &symbols);
    std::stable_sort(symbols, symbols + count, [](int32_t a, int32_t b) {
        const SymbolBox ba = GetSymbolBox(a), bb = GetSymbolBox(b);
        return ba.x0 + ba.x1 < bb.x0 + bb.x1;
    });
    // Keys and time signatures stand left of the bar's first chord. A chord
    // whose stem lies wholly inside a clef's box is the clef's own ink (on a
    // thickened or blurred copy the treble clef's upper loop reads as a
    // flagged grace note): it bounds nothing, or the opening metre and key
    // behind the clef are lost and every later onset moves.
    auto insideClef = [&](const ChordRecord& c) {
        const int32_t x = StemX(c);
        const int32_t y0 = std::min(c.stemtopy, c.stembottomy), y1 = std::max(c.stemtopy, c.stembottomy);
        for (int32_t k = 0; k < count; k++) {
            const int32_t code = GetSymbolType(symbols[k]);
            if (code < 80 || code > 82) continue;
            const SymbolBox b = GetSymbolBox(symbols[k]);
            if (b.x0 <= x && x <= b.x1 && b.y0 <= y0 && y1 <= b.y1) return true;
        }
        return false;
    };
    // Column left of which keys and time signatures must lie. Rests count as well as chords. If no
    // column bounds it, the maximum stays and the whole bar is open.
    int32_t f = INT32_MAX;
    const int32_t side = Dp(60);
    for (int32_t i = 0; i < BarColumns.count; i++) {
        const ChordRecord& c = BarColumns.columns[i];
        if (insideClef(c)) continue;
        // Shifts from the stem towards the noteheads, which lie left of an upward stem and right
        // of a downward one.
        const int32_t x = c.virtualstem ? StemX(c) : StemX(c) + (c.stemup ? -side : side);
        f = std::min(f, x);
    }
    const int32_t m = (barStart + barEnd) / 2;
    const int32_t top = StaveLineY(s, 0, m) - Dp(100);
    const int32_t bottom = StaveLineY(s, StaveLineCount(s) - 1, m) + Dp(100);
    bool haveKey = false, haveTime = false;
    for (int32_t k = 0; k < count; k++) {
        const int32_t index = symbols[k], code = GetSymbolType(index);
        if (!IsClefKeyTimeCode(code)) continue;
        const PixelPoint centre = BoxCentre(GetSymbolBox(index));
        if (!(centre.x > barStart && centre.x < barEnd && centre.y > top && centre.y < bottom)) continue;
        ResultEvent e{};
        const ResultPoint at = {StavePositionSixteenths(s, centre.y, centre.x),
                                StaveXToResultUnits(s, centre.x)};
        const ResultPoint origin = {centre.y, centre.x};
        if (IsKeySignatureCode(code)) {
            // Symbols come in left to right, so the first key that qualifies wins. Time signatures
            // follow the same rule, while clefs are neither limited in number nor bound by the
            // first chord.
            if (haveKey || centre.x >= f) continue;
            haveKey = true;
            e.kind = kEventKeySignature;
            e.key = {KeySignatureCount(code), origin, code, index, at, 0};
        } else if (code >= 80 && code <= 82) {
            StavePosition line{};
            SymbolLinePosition(index, &line);
            e.kind = kEventClef;
            e.clef = DefaultResultClef();
            e.clef.shape = code - 80;
            e.clef.origin = origin;
            e.clef.symbolType = code;
            e.clef.symbolIndex = index;
            e.clef.centre = at;
            e.clef.timeslice = 0;
            e.clef.pitchposn = line.step;
        } else {
            if (haveTime || centre.x >= f) continue;
            haveTime = true;
            const TimeSignatureValue v = DecodeTimeSignatureCode(code);
            e.kind = kEventTimeSignature;
            e.time = {v.showasalpha, v.top, v.bottom, origin, code, index, at, 0};
        }
        AppendBarEvent(system, staveInSystem, e);
    }
    ArenaFree(&symbols);
}

}  // namespace

// Must run before a new run of bars: it frees the heads taken earlier and restarts the ids.
// Calling it between bars would let a head be taken again and ids repeat.
void ResetColumns() {
    for (int32_t i = 0; i < NoteheadCount; i++) Noteheads[i].passFlag = 0;
    g_headCount = g_stemCount = g_beamCount = 0;
    BarColumns.count = 0;
    ColumnGroupCounter = TupletCounter = 0;
}

// Needs the result bar to be open already, since events go to the stave's last one. Clef, key and
// time events are appended before the chords.
void AssembleBarColumns(int32_t system, int32_t staveInSystem, int32_t barStart, int32_t barEnd) {
    const int32_t s = SystemStaveIndex(system, staveInSystem);
    const BarStrip strip = BarStripOf(s, barStart, barEnd);
    BarColumns.count = 0;
    g_headCount = g_stemCount = g_beamCount = 0;
    GatherObjects(s, strip);
    CreateStemColumns();
    AddNotesToStemColumns(s);
    CountBeamLevels(strip);
    CountChordFlags();
    AddStemlessColumns(s);
    AddRestColumns(s, strip);
    FinishBarColumns();
    AssignTuplets(s, strip);
    AddBarClefKeyTimeEvents(system, staveInSystem, s, barStart, barEnd);
    ResultBar& bar = LastResultBar(system, staveInSystem);
    for (int32_t i = 0; i < BarColumns.count; i++) AppendChordEvent(bar, BarColumns.columns[i], s);
}

// Length as a fraction of a semibreve. A solid note with one flag and one dot is 1/8 times 3/2, so
// 3/16; grace chords give 0, and a multi-bar rest counts one semibreve per bar.
PackedFraction ChordDuration(const ChordRecord& c) {
    if (c.noteCount < 1 || c.noteCount > kChordNoteCapacity)
        RaiseEngineFatal("chord note count outside 1..10");
    int32_t shape = c.notes[0].shape;
    // A grace head among others does not decide the length; the last note of another shape does.
    for (int32_t i = 0; i < c.noteCount; i++)
        if (c.notes[i].shape != kShapeGrace) shape = c.notes[i].shape;
    int32_t num = 1, den = 1;
    switch (shape) {
    case kShapeBreve:
    case kShapeBreveRest: num = 2; break;
    case kShapeSBreve:
    case kShapeSBreveRest: break;
    case kShapeMinim:
    case kShapeMinimRest: den = 2; break;
    case kShapeSolid:
    case kShapeCrotchetRest: den = 4; break;
    case kShapeQuaverRest: den = 8; break;
    case kShapeSQuaverRest: den = 16; break;
    case kShapeDSQuaverRest: den = 32; break;
    case kShapeHDSQuaverRest: den = 64; break;
    case kShapeGrace: num = 0; break;
    case kShapeMultiBarRest: num = c.nofmmrestbars; break;
    default: RaiseEngineFatal("chord of an unknown shape");
    }
    const int32_t first = c.notes[0].shape;
    if (first == kShapeMinim || first == kShapeSolid) {
        if (c.beam.nofnodes > 1) {
            // A minim head within a beam group is timed as a solid one, starting from a quarter
            // before the beams halve it.
            if (first == kShapeMinim) den = 4;
            // The fuller side sets the value: 1 level left and 2 right take a quarter to 1/16.
            for (int32_t l = std::max(c.beam.nofleft, c.beam.nofright); l > 0; l--) den *= 2;
        } else if (first == kShapeSolid) {
            for (int32_t l = c.nflags; l > 0; l--) den *= 2;
        }
    }
    // Each dot adds half of the one before, so two dots multiply the length by 7/4.
    static const int32_t kDotNum[] = {1, 3, 7, 15}, kDotDen[] = {1, 2, 4, 8};
    const int32_t dots = std::clamp(c.naugdots, 0, 3);
    return PackSignedFraction(num * kDotNum[dots], den * kDotDen[dots]);
}

// An empty chord is not a grace chord, and a single note of another shape is enough to rule it
// out.
bool IsGraceChord(const ChordRecord& c) {
    if (c.noteCount < 1) return false;
    for (int32_t i = 0; i < c.noteCount; i++)
        if (c.notes[i].shape != kShapeGrace) return false;
    return true;
}

bool IsRestChord(const ChordRecord& c) { return IsRestShape(c.notes[0].shape); }

// Steps 10 result units from the stem towards the heads; without a real stem the position is used
// as it is. NewColumn leaves flagposn at zero, so it must be filled in before this is called.
int32_t ColumnHeadXResult(const ChordRecord& c) {
    if (c.virtualstem) return c.flagposn.x;
    return c.stemup ? c.flagposn.x - 10 : c.flagposn.x + 10;
}

}  // namespace engine
