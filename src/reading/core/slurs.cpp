// slurs.cpp: the slur, tie and hairpin stage and its slur steps.
#include "reading/core/slurs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/core/resultread.h"
#include "platform/qhw/qhwrecords.h"
#include "reading/core/qhwsource.h"
#include "reading/core/readingjob.h"
#include "reading/core/slurarcs.h"
#include "reading/core/slurtrace.h"
#include "reading/core/staves.h"
#include "score/scorehooks.h"
#include "resources/resourceids.h"

namespace {

// Fills the slur and hairpin tables for the staves of one system and hangs slurs on the notes at
// their ends. On a printed page the engine's slurs are taken over first, the marks their arcs run
// through are removed from the notes, and the slurs are attached. Each stave then takes its engine
// hairpins, is traced for further ink, and has its strokes paired and its new slurs attached. A
// handwritten page draws on the library's records instead of the engine and the tracing. Notes
// refer to slurs by table index, so an entry must keep its place once it is attached.
const int kSlurTicksCutOff = 4;     // clock / 10 units a trace may take before its row is left
const int kRowsAfterSlowTrace = 8;  // half units skipped after a slow trace
const int kPollRows = 8;
const int16_t kItemFirstDot = 32, kItemLastDot = 34;
const int16_t kItemStaccato = 149;
const int kEngineHairpinDim = 0, kEngineHairpinCres = 1;
const int kNoDistance = 65536;
// A dot's rows: this percentage of a space either side of the middle of its
// note's rows (engravers' dots are about half a space across).
const int kDotHalfHeightPct = 25;
// The library's hairpins are read while fewer strokes than this are stored.
const int kMaxLibraryStrokesBefore = 511;

// Shared by the whole stage. A callback is tested before it is called, so it may be left unset.
SlurStageHooks gSlurStageHooks;

// A higher doubt means a weaker reading, and the limit itself still passes. Despite the name, the
// test is applied to notes here.
bool SlurAccepted(int doubt) { return doubt <= kDoubtAccepted; }

// pageCount and pages are tested before the system count is asked for, so without a result the
// answer is false straight away.
bool EngineResultHas(int system) {
    if (engine::RecognitionResult.pageCount < 1 || !engine::RecognitionResult.pages) return false;
    return system >= 0 && system < engine::GetResultSystemCount();
}

// Staves count their place in the system from 1 and notes from 0, so a stave with staffInSystem 1
// owns the notes with staff 0.
int StaffOf(const StaveRecord& s) { return s.staffInSystem - 1; }

void DebugLine(const char* text) {
    if (GetReadingServiceHooks().debugOutput) GetReadingServiceHooks().debugOutput(text);
}

// ---- dots and staccato marks under engine slurs

void DeleteItem(NoteRecord& n, int i) {
    // Later items move down one slot, so the item after i now sits at i, and a caller that goes on
    // scanning has to look at i again. i must be below itemCount.
    std::memmove(&n.items[i], &n.items[i + 1], sizeof(NoteItem) * size_t(n.itemCount - i - 1));
    n.itemCount--;
}

int FirstDotItem(const NoteRecord& n) {
    for (int i = 0; i < n.itemCount && i < kMaxNoteItems; i++)
        if (n.items[i].code >= kItemFirstDot && n.items[i].code <= kItemLastDot) return i;
    return -1;
}

// One dot less (the dot item counts one down), or none at all.
void RemoveDots(NoteRecord& n, bool all) {
    // With 2 dots and item code 33, one removal leaves 1 dot and code 32. The next leaves no dots,
    // and the loop then deletes dot items until FirstDotItem finds none.
    if (n.dots <= 0) return;
    n.dots = int16_t(all ? 0 : n.dots - 1);
    for (int i = FirstDotItem(n); i >= 0; i = FirstDotItem(n)) {
        if (n.dots > 0 && n.items[i].code > kItemFirstDot) {
            n.items[i].code--;
            break;
        }
        if (n.dots > 0) break;
        DeleteItem(n, i);
    }
}

// quarter widens the mark's box on both sides, so an arc ending just beside the mark counts too.
// The index stays put after a deletion because the next item has moved into that slot.
void RemoveCrossedStaccato(NoteRecord& n, int system, int quarter) {
    for (int i = 0; i < n.itemCount && i < kMaxNoteItems;) {
        const NoteItem& it = n.items[i];
        if (it.code == kItemStaccato &&
            SlurArcCrossesBox(system, it.left - quarter, it.top, it.right + quarter, it.bottom))
            DeleteItem(n, i);
        else
            i++;
    }
}

// ---- attaching

struct Extent {
    int left, right, top, bottom;
};

// Gives a note's rows from its head to the tip of its stem. Stem lengths are in staff spaces and
// are picked by direction and side: with spacing 10, top 100 and a down stem of 3, the bottom is
// 100 + 10 * 4 = 140. Durations above a half note get the head's single space alone.
Extent NoteExtent(const NoteRecord& n, int spacing) {
    Extent e{n.left, n.right, n.top, n.top + spacing};
    if (n.duration > kDurationHalf) return e;
    if (n.stemDown)
        e.bottom = n.top + spacing * (1 + n.stemLength[n.stemRight ? 3 : 2]);
    else
        e.top = n.top - spacing * n.stemLength[n.stemRight ? 1 : 0];
    return e;
}

int Distance(int v, int from, int to) { return v < from ? from - v : v > to ? v - to : 0; }

// The low seven bits of bulge hold the rise in 127ths of the slur's width, and a flag holds the
// direction. A slur 254 wide with a bulge of 20 rises 254 * 20 / 127 = 40 rows from the mean of
// its end rows. Since y grows downwards, an upward bulge is subtracted.
int ApexY(const SlurRecord& s) {
    int middle = (s.leftY + s.rightY) / 2;
    int rise = (s.rightX - s.leftX) * (s.bulge & 127) / 127;
    return (s.bulge & kSlurBulgesUp) ? middle - rise : middle + rise;
}

// The limit on the slur's bulge side from the neighbouring stave and its notes.
int BulgeLimit(const SlurRecord& slur, bool up, int s, const StaveRecord* staves, int staveCount,
               const NoteRecord* notes, int32_t noteCount, int S) {
    // The neighbour comes from the whole stave list, so it may belong to another system. Where the
    // list ends, the first or last row of the page is the limit.
    bool hasNeighbour = up ? s > 0 : s + 1 < staveCount;
    int limit;
    if (up)
        limit = hasNeighbour ? staves[s - 1].bottom : 0;
    else
        limit = hasNeighbour
                    ? staves[s + 1].top
                    : (HandwritingScoreFlag ? HandwritingImageHeight : ReadingStavePage.image.height) - 1;
    if (!hasNeighbour) return limit;
    int other = up ? s - 1 : s + 1;
    // Staff numbers count within a system, so for a neighbour in another system the match below
    // could pick the wrong stave's notes. That neighbour's near line alone is the limit then.
    if (staves[other].system != staves[s].system) return limit;
    int spacing = RoundStaveLineSpacing(staves, staveCount, other);
    for (int i = 0; i < noteCount; i++) {
        const NoteRecord& n = notes[i];
        if (n.staff != StaffOf(staves[other]) || !SlurAccepted(n.doubt)) continue;
        // Notes within two spaces of the slur's columns can push the limit towards this stave:
        // with the upper neighbour's bottom line at 200 and a down stem there ending at 230, an
        // upward slur gets the limit 230.
        if (!(n.left <= slur.rightX + 2 * S && n.right >= slur.leftX - 2 * S)) continue;
        Extent e = NoteExtent(n, spacing);
        limit = up ? std::max(limit, e.bottom) : std::min(limit, e.top);
    }
    return limit;
}

// Decides whether the slur can belong to stave s, since the same slurs are offered to several
// staves. Handwriting tests the apex alone against the neighbour's near line. Print tests both
// ends and the apex: an upward slur may not go below the stave's bottom line and must stay below
// the limit, and a downward one mirrors this. The first and last staves of the list skip the limit
// on their outer side.
bool OnStaffSide(const SlurRecord& slur, bool up, int s, int limit, const StaveRecord* staves,
                 int staveCount) {
    int apex = ApexY(slur);
    bool first = s == 0, last = s == staveCount - 1;
    if (HandwritingScoreFlag) {
        if (up) return first || apex >= staves[s - 1].bottom;
        return last || apex <= staves[s + 1].top;
    }
    int ys[3] = {slur.leftY, slur.rightY, apex};
    for (int y : ys) {
        if (up && (y > staves[s].bottom || (!first && y <= limit))) return false;
        if (!up && (y < staves[s].top || (!last && y >= limit))) return false;
    }
    return true;
}

// index stays -1 when no note qualifies. The large start values let the first candidate replace
// them.
struct EndNote {
    int index = -1, dx = kNoDistance, dy = kNoDistance, distance = kNoDistance;
};

// The note nearest one end of the slur.
EndNote FindEndNote(const NoteRecord* notes, int32_t noteCount, int staff, int x, int y, bool up,
                    bool rightEnd, int t, int S, bool sideCondition) {
    EndNote best;
    for (int i = 0; i < noteCount; i++) {
        const NoteRecord& n = notes[i];
        if (n.staff != staff || !SlurAccepted(n.doubt)) continue;
        // Only the outer side is cut off: for a left end, notes that finish more than t before x
        // drop out, while notes further inside the slur stay in and can lose only by distance.
        if (rightEnd ? n.left > x + t : n.right < x - t) continue;
        Extent e = NoteExtent(n, S);
        // The end of an upward slur is expected above its note, so a note lying wholly above that
        // end is ruled out. A downward slur reverses the test.
        if (sideCondition && (up ? e.bottom < y : e.top > y)) continue;
        int dx = Distance(x, n.left, n.right), dy = Distance(y, e.top, e.bottom);
        int distance = int(std::sqrt(double(dx) * dx + double(dy) * dy));
        // Both comparisons are strict, so of two equally near notes the earlier one stays. An axis
        // on which the end lies within the note adds 0, and an end 3 columns and 4 rows off is 5
        // away.
        if ((dx == 0 && dy < best.dy) || distance < best.distance) best = EndNote{i, dx, dy, distance};
    }
    return best;
}

// A single-note item matches whichever code is asked for, so it counts as a start and as an end.
// value is the slur's index in the page table.
bool CarriesSlur(const NoteRecord& n, int16_t code, int slur) {
    for (int i = 0; i < n.itemCount && i < kMaxNoteItems; i++)
        if ((n.items[i].code == code || n.items[i].code == kItemSlurOnNote) && n.items[i].value == slur)
            return true;
    return false;
}

// No bound is tested here: the caller must have found itemCount below kMaxNoteItems. Only code and
// value are written, and the slot's other fields keep what they held.
void PutItem(NoteRecord& n, int16_t code, int32_t value) {
    NoteItem& it = n.items[n.itemCount++];
    it.code = code;
    it.value = value;
}

bool Inside(int x, const NoteRecord& n) { return x > n.left && x < n.right; }

// A slur on one note (one that goes on past the stave's end): only when no
// later note of the staff with the same stem direction follows the note, and
// the slur reaches past it.
void AttachToOneNote(NoteRecord* notes, int32_t noteCount, int index, const SlurRecord& slur, int slurIndex) {
    NoteRecord& n = notes[index];
    // Half a head of slack lets a note that starts slightly to the right pass as the same place:
    // for a note from 100 to 120, another starting at 130 is ignored and one at 131 ends the
    // attempt.
    int halfWidth = (n.right - n.left) / 2;
    for (int i = 0; i < noteCount; i++) {
        const NoteRecord& o = notes[i];
        if (i == index || o.staff != n.staff || !SlurAccepted(o.doubt) || o.stemDown != n.stemDown) continue;
        if (o.left > n.right + halfWidth) return;
    }
    if (slur.rightX <= n.right || n.itemCount >= kMaxNoteItems) return;
    // Keeps the slur from being added twice, whether the note has the single-note item or a
    // separate start and end.
    if (CarriesSlur(n, kItemSlurStart, slurIndex) && CarriesSlur(n, kItemSlurEnd, slurIndex)) return;
    PutItem(n, kItemSlurOnNote, slurIndex);
}

void AttachOneSlur(NoteRecord* notes, int32_t noteCount, const SlurRecord& slur, int slurIndex, int staff,
                   int halfSpace, const StaveRecord* staves, int staveCount, int s, bool handwritten) {
    int S = 2 * halfSpace;
    int t = handwritten ? 4 * S : 2 * S;
    int middle = (slur.leftY + slur.rightY) / 2;
    // up follows the computed apex and not the flag, so a slur whose rise rounds to 0 is handled
    // as a downward one.
    bool up = ApexY(slur) < middle;
    int limit = BulgeLimit(slur, up, s, staves, staveCount, notes, noteCount, S);
    if (!OnStaffSide(slur, up, s, limit, staves, staveCount)) return;
    EndNote left = FindEndNote(notes, noteCount, staff, slur.leftX, slur.leftY, up, false, t, S, true);
    EndNote right = FindEndNote(notes, noteCount, staff, slur.rightX, slur.rightY, up, true, t, S, true);
    // A handwritten end may lie on the far side of its note, so an end that found none is searched
    // again without the side test.
    if (handwritten && left.index < 0)
        left = FindEndNote(notes, noteCount, staff, slur.leftX, slur.leftY, up, false, t, S, false);
    if (handwritten && right.index < 0)
        right = FindEndNote(notes, noteCount, staff, slur.rightX, slur.rightY, up, true, t, S, false);
    if (left.index < 0) return;
    if (right.index >= 0 && right.index != left.index) {
        NoteRecord& a = notes[left.index];
        NoteRecord& b = notes[right.index];
        // Two end notes count as one chord when the middle of either lies inside the other's
        // columns. The slur then goes to the left note alone, as it does when no separate right
        // note was found.
        bool oneChord = Inside((b.left + b.right) / 2, a) || Inside((a.left + a.right) / 2, b);
        if (!oneChord) {
            // Both notes need a free slot before either is written, or a start could be stored
            // without its end. The right note must also begin clear of the left one.
            if (b.left <= a.right || a.itemCount >= kMaxNoteItems || b.itemCount >= kMaxNoteItems) return;
            if (CarriesSlur(a, kItemSlurStart, slurIndex) && CarriesSlur(b, kItemSlurEnd, slurIndex)) return;
            PutItem(a, kItemSlurStart, slurIndex);
            PutItem(b, kItemSlurEnd, slurIndex);
            return;
        }
    }
    AttachToOneNote(notes, noteCount, left.index, slur, slurIndex);
}

// ---- the library's slurs and hairpins

template <typename Each>
void ForLibraryStaves(const StaveRecord* staves, int staveCount, int firstStave, int system, Each each) {
    // The walk stops at the system's last stave or as soon as each returns false. With
    // HandwritingScoreFlag set it stops after firstStave, so only the records under that index are
    // read.
    for (int s = firstStave; s < staveCount && staves[s].system == system; s++) {
        if (!each(s)) return;
        if (HandwritingScoreFlag) return;
    }
}

// ---- tracing the staves of a printed page

struct StageUnits {
    int u, v;
};

StageUnits SlurUnitsOf(int resolution) {
    // These are the resolution over 100 and over 200, rounded: 300 gives u = 3 and v = 2. Both are
    // held at 1 or more because the scan in TraceStave steps by them and would stand still at 0.
    StageUnits units{(resolution + 50) / 100, (resolution + 100) / 200};
    units.u = std::max(units.u, 1);
    units.v = std::max(units.v, 1);
    return units;
}

struct TraceBuffers {
    std::unique_ptr<TraceState> left, right;
    // With nothrow a shortage of memory gives a null pointer, which the caller sees as false. One
    // pair of buffers serves all the traces of a group.
    bool Allocate() {
        left.reset(new (std::nothrow) TraceState());
        right.reset(new (std::nothrow) TraceState());
        return left && right;
    }
};

// The band around stave s in which traces start, within its neighbours.
void StaveBand(const StaveRecord* staves, int s, int u, int pageHeight, int* top, int* bottom) {
    const StaveRecord& st = staves[s];
    // The band reaches three stave heights each way: a stave from 500 to 540 gives 380 to 660, and
    // a next box starting at 600 cuts that to 597 with u = 3. The page limits come last so that
    // they hold whatever the boxes say.
    int height = st.bottom - st.top;
    *top = st.top - 3 * height;
    *bottom = st.bottom + 3 * height;
    if (s > 0 && s - 1 < StaveBoxCount) *top = std::max(*top, StaveBoxes[s - 1].bottom + u);
    if (s + 1 < StaveBoxCount) *bottom = std::min(*bottom, StaveBoxes[s + 1].top - u);
    *bottom = std::min(*bottom, pageHeight - u);
    *top = std::max(*top, 0);
}

// One full table does not end the tracing, since a later trace may still belong in the other.
bool TablesFull(const PageWorkingSet& set) {
    return set.slurCount >= kMaxPageSlurs && set.hairpinCount >= kMaxPageHairpins;
}

// Starts a trace at every unmarked black pixel of the stave's band; false on cancel.
bool TraceStave(ReadingPass& pass, int s, int group, int engineSlurs, StageUnits units, TraceBuffers& buffers,
                int firstSlur, int firstStroke) {
    const BitPlane& page = pass.page->image;
    PageWorkingSet& set = *pass.set;
    const StaveRecord& st = pass.staves[s];
    int u = units.u, v = units.v;
    TraceScene scene;
    scene.page = &page;
    scene.v = v;
    scene.staves = pass.staves;
    scene.staveCount = pass.staveCount;
    scene.stave = s;
    StaveBand(pass.staves, s, u, page.height, &scene.bandTop, &scene.bandBottom);
    int boxTop = s < StaveBoxCount ? StaveBoxes[s].top : st.top;
    int boxBottom = s < StaveBoxCount ? StaveBoxes[s].bottom : st.bottom;
    // std::clamp needs a lower bound no greater than the upper one. The inner max keeps that true
    // on a page less than 2 * u rows high.
    scene.extentTop = std::clamp(boxTop - u, u, std::max(u, page.height - u));
    scene.extentBottom = std::clamp(boxBottom + u, u, std::max(u, page.height - u));
    TraceMarkMap marks;
    if (!marks.Allocate(page.width, scene.bandTop, scene.bandBottom)) {
        if (gSlurStageHooks.showAllocFailure)
            gSlurStageHooks.showAllocFailure(
                IDS_NO_MEMORY_TO_TRACE_SLURS,
                size_t((page.width + 7) / 8) * size_t(scene.bandBottom - scene.bandTop + 1));
        // Without the mark map this stave is not traced, but the stage goes on to the next one,
        // because false would be taken for a cancel.
        return true;
    }
    scene.marks = &marks;
    TraceTables tables;
    tables.slurs = set.slurs.get();
    tables.slurCount = &set.slurCount;
    tables.firstSlur = firstSlur;
    tables.engineSlurs = engineSlurs;
    tables.hairpins = set.hairpins.get();
    tables.hairpinCount = &set.hairpinCount;
    tables.firstStroke = firstStroke;
    tables.notes = set.notes.get();
    tables.noteCount = set.noteCount;
    tables.symbols = set.symbols.get();
    tables.symbolCount = &set.symbolCount;
    tables.shortTexts = set.shortTexts.get();
    tables.shortTextCount = set.shortTextCount;
    tables.texts = set.texts.get();
    tables.textCount = set.textCount;
    tables.firstStave = group;
    tables.halfSpace = RoundStaveLineSpacing(pass.staves, pass.staveCount, s) / 2;
    int right = std::min<int>(st.right, page.width);
    for (int y = scene.bandTop; y < scene.bandBottom;) {
        if (y % kPollRows == 0 && PollReadingAbort(1) == 0) return false;
        bool slow = false;
        const uint8_t* row = page.Row(y);
        for (int x = std::max<int>(st.left, 0); x < right;) {
            // A zero byte is eight white pixels, so x jumps to the next byte boundary, for example
            // from 13 to 16.
            if (row[x >> 3] == 0) {
                x = (x / 8 + 1) * 8;
                continue;
            }
            if (!page.Black(x, y)) {
                x += u;
                continue;
            }
            // Marked ink starts no new trace. The scan runs to its end in steps of u and then 3 *
            // u further, so ink close beside it is passed over in this row as well.
            if (marks.Marked(x, y)) {
                while (x < right && marks.Marked(x, y)) x += u;
                x += 3 * u;
                continue;
            }
            if (TablesFull(set)) {
                DebugLine("Slurs/ties/hairpins overloaded!!");
                return true;
            }
            int32_t start = ReadingClockTicks();
            // The two traces leave the same pixel in opposite directions, and the classification
            // takes both together, so it has to come after them.
            StartTrace(scene, *buffers.left, x, y, -v);
            StartTrace(scene, *buffers.right, x, y, v);
            ClassifyAndStoreTrace(*buffers.left, *buffers.right, x, scene, tables);
            // The time covers both traces and the classification. Past the cut-off the rest of the
            // row is given up, and with v = 2 the scan resumes 16 rows further down, which limits
            // the time spent on dense ink.
            if (ReadingClockTicks() - start > kSlurTicksCutOff) {
                slow = true;
                break;
            }
            x += 4 * u;
        }
        y += slow ? kRowsAfterSlowTrace * v : v;
    }
    return true;
}

bool ReadHandwrittenGroup(ReadingPass& pass, int group, int system, int v) {
    PageWorkingSet& set = *pass.set;
    // The records of the whole group are read before the stave loop, so each attaching call goes
    // through the full slur table from index 0 and leaves it to the side tests to refuse other
    // staves' slurs.
    ReadQHWSlurs(pass.staves, pass.staveCount, group, system, set.slurs.get(), &set.slurCount);
    ReadQHWHairpins(pass.staves, pass.staveCount, group, system, set.hairpins.get(), &set.hairpinCount);
    for (int s = group; s < pass.staveCount && pass.staves[s].system == system; s++) {
        int staff = StaffOf(pass.staves[s]);
        int halfSpace = RoundStaveLineSpacing(pass.staves, pass.staveCount, s) / 2;
        PairHairpinStrokes(set.hairpins.get(), 0, set.hairpinCount, set.hairpinCount, v, set.notes.get(),
                           set.noteCount, pass.staves, pass.staveCount, group, true);
        AttachSlursToNotes(set.notes.get(), set.noteCount, set.slurs.get(), 0, set.slurCount, staff,
                           halfSpace, pass.staves, pass.staveCount, group, true);
    }
    return true;
}

}  // namespace

void SetSlurStageHooks(const SlurStageHooks& hooks) { gSlurStageHooks = hooks; }
const SlurStageHooks& GetSlurStageHooks() { return gSlurStageHooks; }

// Converts engine arcs to the table's form: two ends, with the apex position and the bulge in
// 127ths of the width. Entries are appended at *count, and slurs that no longer fit the table are
// left out.
void TakeOverEngineSlurs(int system, SlurRecord* slurs, int32_t* count) {
    if (!EngineResultHas(system)) return;
    int total = engine::GetResultSlurCount(system);
    for (int i = 0; i < total && *count < kMaxPageSlurs; i++) {
        engine::ResultSlur e = engine::GetResultSlur(system, i);
        double x0 = e.leftPixelX, y0 = e.leftPixelY, x1 = e.rightPixelX, y1 = e.rightPixelY;
        double r = e.radiusPixels;
        int width = e.rightPixelX - e.leftPixelX;
        // Ends at one x give no width to measure the apex against.
        if (width <= 0 || r == 0) continue;
        double chord = std::hypot(x1 - x0, y1 - y0);
        double h = std::sqrt(std::max(0.0, r * r - chord * chord / 4));
        double sense = r / (std::fabs(r) * chord);
        double cx = std::trunc((x0 + x1) / 2 + (y1 - y0) * h * sense);
        double cy = std::trunc((y0 + y1) / 2 + (x0 - x1) * h * sense);
        // r keeps its sign, so this is the lowest point of a downward arc and the highest of an
        // upward one. Ends (0,0) and (80,0) with r = -50 put the centre at (40,30) and the apex at
        // y = -20, which gives apexPos 40 * 127 / 80 = 63 and a bulge of 20 * 127 / 80 = 31 plus
        // the flag.
        double apexY = cy + r;
        SlurRecord& s = slurs[(*count)++];
        s.leftX = int16_t(e.leftPixelX);
        s.leftY = int16_t(e.leftPixelY);
        s.rightX = int16_t(e.rightPixelX);
        s.rightY = int16_t(e.rightPixelY);
        s.apexPos = uint8_t(std::clamp(int((cx - x0) * 127 / width), 0, 127));
        int bulge = std::min(127, int(std::fabs(apexY - (y0 + y1) / 2) * 127 / width));
        s.bulge = uint8_t(bulge | (r < 0 ? kSlurBulgesUp : 0));
    }
}

void TakeOverEngineHairpins(const StaveRecord* staves, int staveCount, int stave, HairpinRecord* hairpins,
                            int32_t* count) {
    int system = staves[stave].system;
    int position = GetStaveIndexInSystem(staves, staveCount, stave);
    if (!EngineResultHas(system) || position >= engine::GetResultStaveCount(system)) return;
    int total = engine::GetResultDynamicCount(system, position);
    // Strokes are stored in pairs, so the loop asks for two free slots, not one.
    for (int i = 0; i < total && *count < kMaxPageHairpins - 1; i++) {
        engine::ResultItem d = engine::GetResultDynamic(system, position, i);
        if (d.type != kEngineHairpinDim && d.type != kEngineHairpinCres) continue;
        int left = d.box[0], top = d.box[1], right = d.box[2], bottom = d.box[3], mid = (top + bottom) / 2;
        HairpinRecord a{}, b{};
        // A box from (100,40) to (200,60) becomes, for dim, the strokes (100,40) to (200,50) and
        // (100,60) to (200,50), which meet on the right. For cres both strokes start at (100,50)
        // and open to the right.
        if (d.type == kEngineHairpinDim) {
            a = HairpinRecord{int16_t(left), int16_t(top), int16_t(right), int16_t(mid), 0, 0, 0};
            b = HairpinRecord{int16_t(left), int16_t(bottom), int16_t(right), int16_t(mid), 0, 0, 0};
        } else {
            a = HairpinRecord{int16_t(left), int16_t(mid), int16_t(right), int16_t(top), 0, 0, 0};
            b = HairpinRecord{int16_t(left), int16_t(mid), int16_t(right), int16_t(bottom), 0, 0, 0};
        }
        hairpins[(*count)++] = a;
        hairpins[(*count)++] = b;
    }
}

void ReadQHWSlurs(const StaveRecord* staves, int staveCount, int firstStave, int system, SlurRecord* slurs,
                  int32_t* count) {
    uint8_t record[kQHWSlurTieBytes];
    ForLibraryStaves(staves, staveCount, firstStave, system, [&](int s) {
        int32_t counts[kQHWCountSlots];
        ReadQHWCounts(s, counts);
        for (int i = 0; i < counts[kQHWCountSlurs] && *count < kMaxPageSlurs; i++) {
            // A record that cannot be read ends the walk for the remaining staves too. Slurs
            // stored before it stay in the table.
            if (!ReadQHWRecord(QHWRecordKind::kSlurTie, s, i, record)) return false;
            int32_t kind = QHWInt32(record, kQHWSlurKind);
            int32_t lx = QHWInt32(record, kQHWSlurLeft), ly = QHWInt32(record, kQHWSlurLeft + 4);
            int32_t ax = QHWInt32(record, kQHWSlurApex), ay = QHWInt32(record, kQHWSlurApex + 4);
            int32_t rx = QHWInt32(record, kQHWSlurRight), ry = QHWInt32(record, kQHWSlurRight + 4);
            int width = rx - lx;
            if ((kind != 0 && kind != 1) || width <= 0) continue;
            // The bulge is measured from the chord at the apex's own x. Ends (0,100) and (100,120)
            // with the apex at (50,90) give a chord row of 110, a bulge of 20 * 127 / 100 = 25 and
            // apexPos 63. The width test above keeps the divisions from meeting 0.
            int chordY = ly + (ry - ly) * (ax - lx) / width;
            SlurRecord& r = slurs[(*count)++];
            r = SlurRecord{int16_t(lx), int16_t(ly), int16_t(rx), int16_t(ry), 0, 0};
            r.apexPos = uint8_t(std::clamp((ax - lx) * 127 / width, 0, 127));
            int bulge = std::min(127, std::abs(ay - chordY) * 127 / width);
            r.bulge = uint8_t(bulge | (ay < (ly + ry) / 2 ? kSlurBulgesUp : 0));
        }
        return true;
    });
}

void ReadQHWHairpins(const StaveRecord* staves, int staveCount, int firstStave, int system,
                     HairpinRecord* hairpins, int32_t* count) {
    uint8_t record[kQHWHairpinBytes];
    ForLibraryStaves(staves, staveCount, firstStave, system, [&](int s) {
        int32_t counts[kQHWCountSlots];
        ReadQHWCounts(s, counts);
        for (int i = 0; i < counts[kQHWCountHairpins] && *count < kMaxLibraryStrokesBefore; i++) {
            if (!ReadQHWRecord(QHWRecordKind::kHairpin, s, i, record)) return false;
            int32_t kind = QHWInt32(record, kQHWHairpinKind);
            HairpinRecord k[2] = {};
            for (int j = 0; j < 2; j++) {
                int32_t box[4];
                QHWBox(record, kQHWHairpinStrokes + kQHWHairpinStrokeBytes * j, box);
                k[j] = HairpinRecord{
                    int16_t(box[0]), int16_t(box[1]), int16_t(box[2]), int16_t(box[3]), 0, 0, 0};
            }
            if ((kind != 0 && kind != 1) || k[0].x1 <= k[0].x0 || k[1].x1 <= k[1].x0) continue;
            // Kind 1 closes on the right and kind 0 on the left. The two recorded tips are
            // replaced by their mean, so (200,48) and (204,52) both become (202,50) and the
            // strokes meet in one point.
            if (kind == 1) {
                int16_t x = int16_t((k[0].x1 + k[1].x1) / 2), y = int16_t((k[0].y1 + k[1].y1) / 2);
                k[0].x1 = k[1].x1 = x;
                k[0].y1 = k[1].y1 = y;
            } else {
                int16_t x = int16_t((k[0].x0 + k[1].x0) / 2), y = int16_t((k[0].y0 + k[1].y0) / 2);
                k[0].x0 = k[1].x0 = x;
                k[0].y0 = k[1].y0 = y;
            }
            hairpins[(*count)++] = k[0];
            hairpins[(*count)++] = k[1];
        }
        return true;
    });
}

// Removes staccato marks and dots that an engine arc runs through, on the view that the arc's ink
// was read as the mark. The arcs come from the engine result itself, not from the slur table, so
// without a result nothing is removed.
void RemoveMarksUnderSlurs(int staff, const StaveRecord* staves, int staveCount, int firstStave,
                           NoteRecord* notes, int32_t noteCount) {
    int stave = FindStaveInSystem(staves, staveCount, firstStave, staff);
    if (stave < 0) return;
    int system = staves[stave].system;
    int S = RoundStaveLineSpacing(staves, staveCount, stave);
    for (int i = 0; i < noteCount; i++) {
        NoteRecord& n = notes[i];
        if (n.staff != staff || !SlurAccepted(n.doubt)) continue;
        RemoveCrossedStaccato(n, system, S / 4);
        if (n.dots < 1) continue;
        int dot = FirstDotItem(n);
        // A dotted note without a dot item is tested over the one staff space to the right of its
        // head.
        int left = n.right, right = n.right + S, top = n.top, bottom = n.bottom;
        if (dot >= 0) {
            const NoteItem& it = n.items[dot];
            left = it.left;
            right = it.right;
            top = std::max(it.top, n.top);
            bottom = std::min(it.bottom, n.bottom);
        }
        // A tie leaving the head's top or bottom corner passes over or under
        // the dots (MuseScore's ties of dotted notes); only an arc running
        // through the dot's own rows can have left its end there as a dot.
        const int middle = (top + bottom) / 2, half = S * kDotHalfHeightPct / 100;
        // With S = 20 and rows 100 to 120 the middle is 110 and half is 5, so the arc has to pass
        // between 105 and 115.
        top = std::max(top, middle - half);
        bottom = std::min(bottom, middle + half);
        if (!SlurArcCrossesBox(system, left, top, right, bottom)) continue;
        // An arc that also crosses the first half space of the box costs the note all its dots.
        // One that only comes in further right costs a single dot.
        bool all = SlurArcCrossesBox(system, left, top, left + S / 2, bottom);
        RemoveDots(n, all);
        // The chord's other notes on this staff follow the verdict reached for note i, with no arc
        // test of their own at this point.
        for (int j = 0; j < noteCount; j++)
            if (j != i && notes[j].staff == staff && InSameChord(notes, i, j)) RemoveDots(notes[j], all);
    }
}

// Offers the slurs from firstSlur on to one staff. The index handed on is the position in the
// whole table, because the note items store it. Dropped slurs are stepped over but keep their
// slot, and a halfSpace of 0 is raised to 1 so that the search distances do not vanish.
void AttachSlursToNotes(NoteRecord* notes, int32_t noteCount, const SlurRecord* slurs, int firstSlur,
                        int32_t slurCount, int staff, int halfSpace, const StaveRecord* staves,
                        int staveCount, int firstStave, bool handwritten) {
    int s = FindStaveInSystem(staves, staveCount, firstStave, staff);
    if (s < 0) return;
    for (int i = std::max(firstSlur, 0); i < slurCount; i++) {
        if (slurs[i].apexPos == kSlurDropped) continue;
        AttachOneSlur(notes, noteCount, slurs[i], i, staff, std::max(halfSpace, 1), staves, staveCount, s,
                      handwritten);
    }
}

// Runs the stage for the system that starts at stave group. It returns false when the trace
// buffers cannot be had or the user cancels, and true when slur reading is switched off, in which
// case the tables are left as they were.
bool FindSlursTiesHairpins(ReadingPass& pass, int group) {
    if (!PageReadingSettings.readSlurs) return true;
    PageWorkingSet& set = *pass.set;
    // Slurs start afresh with each group, while hairpins are added behind those already stored.
    // That is why the strokes of a stave are addressed from firstStroke below.
    set.slurCount = 0;
    int resolution = HandwritingScoreFlag ? HandwritingResolution : ReadingScore.resolution;
    StageUnits units = SlurUnitsOf(resolution);
    StaveLineUnit = units.u;
    int system = pass.staves[group].system;
    if (pass.handwritten) return ReadHandwrittenGroup(pass, group, system, units.v);
    TraceBuffers buffers;
    if (!buffers.Allocate()) {
        if (gSlurStageHooks.showAllocFailure)
            gSlurStageHooks.showAllocFailure(IDS_NO_MEMORY_TO_READ_PAGE, 2 * sizeof(TraceState));
        return false;
    }
    TakeOverEngineSlurs(system, set.slurs.get(), &set.slurCount);
    int end = group;
    while (end < pass.staveCount && pass.staves[end].system == system) end++;
    // Engine slurs are settled on all staves before any tracing. Marks go first, which also frees
    // item slots that attaching may need.
    for (int s = group; s < end; s++) {
        int staff = StaffOf(pass.staves[s]);
        int halfSpace = RoundStaveLineSpacing(pass.staves, pass.staveCount, s) / 2;
        RemoveMarksUnderSlurs(staff, pass.staves, pass.staveCount, group, set.notes.get(), set.noteCount);
        AttachSlursToNotes(set.notes.get(), set.noteCount, set.slurs.get(), 0, set.slurCount, staff,
                           halfSpace, pass.staves, pass.staveCount, group, false);
    }
    // Entries below this index come from the engine and those from it on are traced, a border the
    // tracing is told about.
    int engineSlurs = set.slurCount;
    for (int s = group; s < end; s++) {
        int staff = StaffOf(pass.staves[s]);
        // These borders split the tables for one stave: strokes from firstStroke up to firstTraced
        // are the engine's, those after it were traced, and slurs from firstSlur on are this
        // stave's own. They must be taken before the calls that append.
        int firstStroke = set.hairpinCount, firstSlur = set.slurCount;
        TakeOverEngineHairpins(pass.staves, pass.staveCount, s, set.hairpins.get(), &set.hairpinCount);
        int firstTraced = set.hairpinCount;
        if (!TraceStave(pass, s, group, engineSlurs, units, buffers, firstSlur, firstStroke)) return false;
        int halfSpace = RoundStaveLineSpacing(pass.staves, pass.staveCount, s) / 2;
        PairHairpinStrokes(set.hairpins.get(), firstStroke, firstTraced, set.hairpinCount, units.v,
                           set.notes.get(), set.noteCount, pass.staves, pass.staveCount, group, false);
        // Starting at firstSlur leaves out the engine's slurs, which the loop above has already
        // attached, and the slurs traced on earlier staves.
        AttachSlursToNotes(set.notes.get(), set.noteCount, set.slurs.get(), firstSlur, set.slurCount, staff,
                           halfSpace, pass.staves, pass.staveCount, group, false);
        ReportReadingProgress(-1);
    }
    return true;
}
