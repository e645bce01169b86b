// resultbuild.cpp: filling the recognition result (see resultbuild.h).
#include "engine/assembly/resultbuild.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/core/fixedmath.h"
#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/pagebitmap.h"
#include "engine/assembly/resultunits.h"
#include "engine/symbols/stavemodel.h"

namespace engine {

static const char kFixedTitle[] = "dummy title with \"quote\" for test";
// Offsets of the chord sort key from the stem: the notes of an up stem lie left
// of it, those of a down stem right of it.
static const int32_t kStemSideOffset = 10;  // result units
// Lengths in result units come out even (see PixelsToResultUnits), so the narrowest slur that
// passes the strict test in AddResultSlur is 10 units wide.
static const int32_t kShortestSlur = 8;     // result units: half a space
static const int32_t kJoinVoteStaves = 65;  // staves the majority vote counts

// Makes room for one more element in steps of `step` and returns it, zeroed.
template <class T>
static T& AppendElement(T** array, int32_t* count, int32_t* capacity, int32_t step) {
    // A null array means nothing has been appended yet, so the first call allocates a whole step
    // and sets the capacity itself, whatever value was passed in.
    if (!*array) {
        if (!ArenaAllocZeroed(array, int64_t{step} * int64_t{sizeof(T)}))
            RaiseEngineFatal("no memory for the result");
        *capacity = step;
    } else if (*count >= *capacity) {
        // Growth takes the array by address and may move it, so a reference to an element obtained
        // before an append must not be used after it.
        if (!ArenaResizeArray(array, sizeof(T), *capacity, int64_t{*capacity} + step))
            RaiseEngineFatal("no memory for the result");
        *capacity += step;
    }
    return (*array)[(*count)++];
}

// The side lists grow one element at a time and keep no capacity.
template <class T>
static T& AppendOne(T** array, int32_t* count) {
    // Passing the count as the capacity makes the list look full on each call, which forces growth
    // by exactly one element. Lists filled this way need no capacity field, at the price of a
    // resize per append.
    int32_t capacity = *count;
    return AppendElement(array, count, &capacity, 1);
}

static void CopyText(char* to, int32_t size, const char* from) {
    // Text longer than size - 1 bytes is cut so that the terminator still fits, and a null source
    // gives an empty string. The size must be at least 1.
    size_t n = from ? strnlen(from, size_t(size - 1)) : 0;
    if (n) std::memcpy(to, from, n);
    to[n] = '\0';
}

// ---------------------------------------------------------------- page

void InitResultHeader() {
    ResultHeader& h = RecognitionResult;
    h = DefaultResultHeader();
    CopyText(h.title, kResultTitleSize, kFixedTitle);
    if (!ArenaAllocZeroed(&h.pages, sizeof(ResultPage))) RaiseEngineFatal("no memory for the result");
    // Room for the page exists from here on, but the count stays 0 until AddResultPage fills it.
    // Until then Page() is fatal, and so is every function that looks up a stave.
    h.pageCount = 0;
    h.preedit = 1;
}

static ResultPage& Page() {
    if (RecognitionResult.pageCount < 1 || !RecognitionResult.pages)
        RaiseEngineFatal("the result has no page");
    return RecognitionResult.pages[0];
}

// Fills one system from the corners of the stave model. Corners pass through PageToResultPoint, so
// positions and sizes are those of the de-skewed page. The staves take their left edge and width
// from the system, which keeps them aligned, and only their top is measured separately.
static void BuildSystem(ResultSystem& system, int32_t s) {
    StaveCorners corners = GetSystemCorners(s);
    ResultPoint topLeft = PageToResultPoint(corners.topFirst.row, corners.topFirst.column);
    system.top = topLeft.y;
    system.left = topLeft.x;
    system.height = PageToResultPoint(corners.bottomFirst.row, corners.bottomFirst.column).y - system.top;
    system.width = PageToResultPoint(corners.topEnd.row, corners.topEnd.column).x - system.left;
    system.staveCount = SystemStaveCount(s);
    if (!ArenaAllocZeroed(&system.staves, int64_t{system.staveCount} * int64_t{sizeof(ResultStave)}))
        RaiseEngineFatal("no memory for the result");
    for (int32_t t = 0; t < system.staveCount; t++) {
        int32_t index = SystemStaveIndex(s, t);
        if (index < 0 || index >= StaveCount) RaiseEngineFatal("system stave outside the stave model");
        ResultStave& stave = system.staves[t];
        stave = DefaultResultStave();
        StaveCorners staveCorners = GetStaveCorners(s, t);
        stave.top = PageToResultPoint(staveCorners.topFirst.row, staveCorners.topFirst.column).y;
        stave.left = system.left;
        stave.width = system.width;
        // A stave is taken as four spaces high. StaveSpace is in 1/1024 pixel, so a space of 20480
        // gives (81920 + 512) / 1024 = 80 pixels, which is 64 result units when the dominant space
        // is also 20480.
        stave.size = PixelsToResultUnits((4 * StaveSpace(index) + 512) / 1024);
        stave.joinedtobelow = StaveModel[index].bracedToNext ? 1 : 0;
    }
    // Of a run of joined staves only the last keeps its join; the last stave of
    // a system has nothing below to join.
    for (int32_t t = 1; t < system.staveCount; t++)
        if (system.staves[t - 1].joinedtobelow && system.staves[t].joinedtobelow)
            system.staves[t - 1].joinedtobelow = 0;
    system.staves[system.staveCount - 1].joinedtobelow = 0;
}

// A join seen in no more than half of the leading systems of the same shape is
// taken for a misreading and cleared there; one seen in most is given to all.
static void VoteOnJoins(ResultPage& page) {
    // Only the unbroken run of systems at the top with as many staves as the first takes part. The
    // first system with a different count ends the run, and it and all later ones keep their own
    // joins.
    int32_t c = page.systems[0].staveCount;
    int32_t n = 0;
    while (n < page.systemCount && page.systems[n].staveCount == c) n++;
    int32_t counted = std::min(c, kJoinVoteStaves);
    for (int32_t j = 0; j < counted; j++) {
        int32_t votes = 0;
        for (int32_t s = 0; s < n; s++) votes += page.systems[s].staves[j].joinedtobelow ? 1 : 0;
        // A strict majority is needed: with four systems, two votes clear the join (4 <= 4) and
        // three set it everywhere (6 > 4). This also keeps neighbouring joins exclusive, because
        // two strict majorities would have to share a system, and BuildSystem leaves no system
        // with two neighbouring joins.
        if (2 * votes <= n) votes = 0;
        for (int32_t s = 0; s < n; s++) page.systems[s].staves[j].joinedtobelow = votes > 0 ? 1 : 0;
    }
}

void AddResultPage(const char* imagePath) {
    ResultHeader& h = RecognitionResult;
    if (h.pageCount != 0) RaiseEngineFatal("the result already holds a page");
    if (!h.pages) RaiseEngineFatal("the result header is not initialised");
    if (StaveCount < 1) RaiseEngineFatal("a result page without staves");
    ResultPage page{};
    const PageBitmap& image = CurrentPage();
    page.origwidth = image.width;
    page.origheight = image.height;
    // The far corner of the image is converted like any other point, so the result size includes
    // the margin that de-skewing adds.
    ResultPoint size = PageToResultPoint(page.origheight, page.origwidth);
    page.height = size.y;
    page.width = size.x;
    page.skewangle = PageSkew;
    // These are the shifts, in 1/1024 pixel, that PageToResultPoint adds to keep de-skewed
    // coordinates from going negative. Only one of them can be non-zero: a skew of 10 on a page
    // 2000 pixels wide gives a row offset of 20000, about 19.5 rows, and no column offset.
    page.rowoffset = PageSkew > 0 ? PageSkew * page.origwidth : 0;
    page.coloffset = PageSkew <= 0 ? -PageSkew * page.origheight : 0;
    page.spacing = DominantSpace;
    // The last stave's system number sets the count, so the stave model must be ordered by system,
    // with numbers starting at 0.
    page.systemCount = StaveModel[StaveCount - 1].system + 1;
    CopyText(page.imagefpath, kResultPathSize, imagePath);
    h.pages[0] = page;
    h.pageCount = 1;
    // The systems are allocated through the stored page, not the local one, because the local copy
    // has already been taken and later changes to it would be lost.
    ResultPage& p = h.pages[0];
    if (!ArenaAllocZeroed(&p.systems, int64_t{p.systemCount} * int64_t{sizeof(ResultSystem)}))
        RaiseEngineFatal("no memory for the result");
    for (int32_t s = 0; s < p.systemCount; s++) BuildSystem(p.systems[s], s);
    VoteOnJoins(p);
}

// ---------------------------------------------------------------- staves

ResultStave& ResultStaveAt(int32_t system, int32_t stave) {
    ResultPage& page = Page();
    // Both indices are checked before use, so other builders call this function just for its
    // checks, before they ask the stave model about the same pair.
    if (system < 0 || system >= page.systemCount) RaiseEngineFatal("result system outside the page");
    ResultSystem& sys = page.systems[system];
    if (stave < 0 || stave >= sys.staveCount) RaiseEngineFatal("result stave outside its system");
    return sys.staves[stave];
}

ResultStave& ResultStaveOf(int32_t staveIndex) {
    return ResultStaveAt(StaveSystem(staveIndex), StaveIndexInSystem(staveIndex));
}

// The reference points into the stave's bar array, so it must be fetched again after AddResultBar,
// which may move that array.
ResultBar& LastResultBar(int32_t system, int32_t stave) {
    ResultStave& s = ResultStaveAt(system, stave);
    if (s.barCount < 1) RaiseEngineFatal("the stave has no bar");
    return s.bars[s.barCount - 1];
}

void AddResultBar(int32_t system, int32_t stave) {
    ResultStave& s = ResultStaveAt(system, stave);
    AppendElement(&s.bars, &s.barCount, &s.barCapacity, kResultBarStep) = ResultBar{};
}

static ResultEvent& AppendEvent(ResultBar& bar) {
    // The new slot is overwritten with defaults at once, so callers set only the fields they need,
    // whatever the slot held before.
    ResultEvent& event = AppendElement(&bar.events, &bar.eventCount, &bar.eventCapacity, kResultEventStep);
    event = ResultEvent{};
    return event;
}

// ---------------------------------------------------------------- events

static void CompleteChord(ChordRecord& c, int32_t stave) {
    if (c.noteCount < 1 || c.noteCount > kChordNoteCapacity)
        RaiseEngineFatal("chord note count outside 1..10");
    // The stem fields arrive in page pixels. The mean of the two stem ends serves as the x for the
    // whole chord, so a slightly slanted stem still has a single position.
    int32_t centreX = (c.stemtopx + c.stembottomx) / 2;
    c.flagposn.x = StaveXToResultUnits(stave, centreX);
    // The first note's shape decides for the whole record. A rest is placed at the middle of its
    // stem extent and returns here, so its notes are neither sorted nor converted.
    if (IsRestShape(c.notes[0].shape)) {
        c.flagposn.y = StavePositionSixteenths(stave, (c.stemtopy + c.stembottomy) / 2, centreX);
        return;
    }
    // Orders the notes by ascending p before ChordExtremeNote looks at them. Notes with equal p
    // may end up in either order.
    std::sort(c.notes, c.notes + c.noteCount,
              [](const ResultNote& a, const ResultNote& b) { return a.p < b.p; });
    // The flag sits at the free end of the stem: the top for an up stem, the bottom for a down
    // stem.
    c.flagposn.y = StavePositionSixteenths(stave, c.stemup ? c.stemtopy : c.stembottomy, centreX);
    c.headend = ChordExtremeNote(c);
    // The pixel value is replaced in place by result units, so a chord must pass through here just
    // once. That is why AppendChordEvent completes its own copy and leaves the caller's record in
    // pixels.
    for (int32_t i = 0; i < c.noteCount; i++) c.notes[i].accid_dc = PixelsToResultUnits(c.notes[i].accid_dc);
}

void AppendChordEvent(ResultBar& bar, const ChordRecord& chord, int32_t staveIndex) {
    if (chord.noteCount < 1 || chord.noteCount > kChordNoteCapacity)
        RaiseEngineFatal("chord note count outside 1..10");
    // The event list may move as it grows, so chord must not refer to an event already stored in
    // this same bar.
    ResultEvent& event = AppendEvent(bar);
    event.kind = kEventChord;
    event.chord = chord;
    CompleteChord(event.chord, staveIndex);
}

void AppendBarEvent(int32_t system, int32_t stave, const ResultEvent& event) {
    if (event.kind < kEventClef || event.kind > kEventBarline)
        RaiseEngineFatal("bar event of an unknown kind");
    ResultBar& bar = LastResultBar(system, stave);
    ResultEvent& copy = AppendEvent(bar);
    copy.kind = event.kind;
    // Only the member that belongs to the kind is carried over. The default branch takes whatever
    // the range check admits beyond clef, key and time, so a new kind inside that range would need
    // its own case.
    switch (event.kind) {
    case kEventClef: copy.clef = event.clef; break;
    case kEventKeySignature: copy.key = event.key; break;
    case kEventTimeSignature: copy.time = event.time; break;
    default: copy.barline = event.barline; break;
    }
}

void AddResultBarline(int32_t system, int32_t stave, const BarlineColumn& column, int32_t leftX,
                      int32_t rightX) {
    // Called only for its range checks, which must come before the stave model is asked for this
    // pair.
    ResultStaveAt(system, stave);
    int32_t index = SystemStaveIndex(system, stave);
    ResultEvent event{};
    event.kind = kEventBarline;
    ResultBarline& b = event.barline;
    b.type = column.type;
    // The centre stays in page pixels with y first, while leftlinex and rightlinex below become
    // result units measured from the stave's first x.
    b.origcentre = {StaveMiddleY(index, column.x), column.x};
    b.leftPixelX = leftX;
    b.rightPixelX = rightX;
    b.leftlinex = PixelsToResultUnits(column.leftLineX);
    b.rightlinex = PixelsToResultUnits(column.rightLineX);
    b.timeslice = 0;
    b.invented = column.invented;
    AppendBarEvent(system, stave, event);
}

void CloseWithInventedBarline(int32_t system, int32_t stave) {
    ResultStaveAt(system, stave);
    int32_t index = SystemStaveIndex(system, stave);
    // StaveEndX is treated as one past the last column: a stave from 100 to 1900 gets its bar line
    // at x 1899, which is 1799 pixels from the start. Left and right line coincide there.
    int32_t lastX = StaveEndX(index) - 1;
    int32_t fromFirst = lastX - StaveFirstX(index);
    BarlineColumn column{kBarSingle, lastX, fromFirst, fromFirst, 1};
    AddResultBarline(system, stave, column, kInventedBarlineX, kInventedBarlineX);
}

// ---------------------------------------------------------------- closing a bar

static bool HoldsKind(const ResultBar& bar, int32_t kind) {
    for (int32_t i = 0; i < bar.eventCount; i++)
        if (bar.events[i].kind == kind) return true;
    return false;
}

// A key change is kept at the start of a stave, after a bar line other than
// Single, or together with a clef; elsewhere it is a courtesy key misread.
static void DropStrayKeySignatures(ResultBar& bar) {
    // Removes every key signature in the bar; whether the bar qualifies is decided by
    // ReorderLastBarEvents before the call.
    for (int32_t i = 0; i < bar.eventCount;) {
        if (bar.events[i].kind == kEventKeySignature) {
            // Swapping with the last event avoids shifting the rest but disturbs the order, so
            // SortEvents has to run afterwards.
            std::swap(bar.events[i], bar.events[bar.eventCount - 1]);
            bar.eventCount--;
            bar.events[bar.eventCount] = ResultEvent{};
            // The event swapped into this slot has not been examined yet, so the scan must not
            // step past it; starting over covers it.
            i = 0;
        } else {
            i++;
        }
    }
}

// Keys of different kinds are compared with each other, so the centres of clefs, keys and time
// signatures must be in the same result units from the stave's start as a chord's flagposn.x.
static int32_t EventSortKey(const ResultEvent& e) {
    switch (e.kind) {
    case kEventChord:
        if (e.chord.virtualstem) return e.chord.flagposn.x;
        // The offset moves the key from the stem towards the heads, so chords whose heads share a
        // column compare equal: an up stem at 110 and a down stem at 90 both get 100. A virtual
        // stem gets no offset.
        return e.chord.flagposn.x + (e.chord.stemup ? -kStemSideOffset : kStemSideOffset);
    case kEventClef: return e.clef.centre.x;
    case kEventKeySignature: return e.key.centre.x;
    case kEventTimeSignature: return e.time.centre.x;
    case kEventBarline: return e.barline.leftlinex;
    }
    RaiseEngineFatal("bar event of an unknown kind");
}

static void SortEvents(ResultBar& bar) {
    for (int32_t i = 0; i < bar.eventCount; i++) EventSortKey(bar.events[i]);  // unknown kinds are fatal here
    // Stability matters for equal keys: events at the same x keep the order in which they stood in
    // the bar.
    std::stable_sort(bar.events, bar.events + bar.eventCount, [](const ResultEvent& a, const ResultEvent& b) {
        bool aLast = a.kind == kEventBarline, bLast = b.kind == kEventBarline;
        // A bar line goes behind every other kind regardless of x, since ReorderLastBarEvents
        // expects to find it as the last event of the previous bar.
        if (aLast != bLast) return bLast;
        return EventSortKey(a) < EventSortKey(b);
    });
}

// Works in two passes: the first replaces the ids by numbers in order of first appearance, the
// second finds each group's end chords. Both rely on events being in x order, so it must follow
// SortEvents.
static void RenumberBeamGroups(ResultBar& bar) {
    int32_t ids[kMaxBeamGroupsPerBar];
    int32_t groups = 0;
    for (int32_t i = 0; i < bar.eventCount; i++) {
        // Every chord event takes part, rests included, so a chord with an id of its own forms a
        // group and counts towards the limit.
        if (bar.events[i].kind != kEventChord) continue;
        ResultBeam& beam = bar.events[i].chord.beam;
        int32_t k = 0;
        while (k < groups && ids[k] != beam.id) k++;
        if (k == groups) {
            if (groups == kMaxBeamGroupsPerBar)
                RaiseEngineFatal("more beam groups in a bar than the result holds");
            ids[groups++] = beam.id;
        }
        // Overwriting the id during the scan does no harm, because the old ids are kept in the
        // table and each event is visited once: 7, 7, 3, 7, 3 becomes 0, 0, 1, 0, 1.
        beam.id = k;
    }
    for (int32_t k = 0; k < groups; k++) {
        ResultBeam* first = nullptr;
        ResultBeam* last = nullptr;
        for (int32_t i = 0; i < bar.eventCount; i++) {
            if (bar.events[i].kind != kEventChord || bar.events[i].chord.beam.id != k) continue;
            ResultBeam& beam = bar.events[i].chord.beam;
            // Inside a group each chord must connect to both neighbours, so a count of 0 is raised
            // to 1 and larger counts are kept.
            beam.nofleft = std::max(beam.nofleft, 1);
            beam.nofright = std::max(beam.nofright, 1);
            if (!first) first = &beam;
            last = &beam;
        }
        if (!first) RaiseEngineFatal("beam group without a chord");
        // The outer sides are cleared only after the scan, since the last chord is not known
        // earlier. A group of one chord ends with 0 on both sides.
        first->nofleft = 0;
        last->nofright = 0;
    }
}

void ReorderLastBarEvents(int32_t system, int32_t stave) {
    ResultStave& s = ResultStaveAt(system, stave);
    if (s.barCount < 1) RaiseEngineFatal("the stave has no bar");
    ResultBar& bar = s.bars[s.barCount - 1];
    // The first bar of a stave has no predecessor, so it skips this test and keeps its key
    // signatures.
    if (s.barCount > 1) {
        const ResultBar& previous = s.bars[s.barCount - 2];
        if (previous.eventCount < 1 || previous.events[previous.eventCount - 1].kind != kEventBarline)
            RaiseEngineFatal("the previous bar has no bar line");
        // The previous bar must have been closed and ordered already, because its last event is
        // read as the bar line that opens this one.
        bool afterSingle = previous.events[previous.eventCount - 1].barline.type == kBarSingle;
        // All three conditions are needed to drop a key. A bar without chords keeps its key
        // signature even after a Single bar line, as does a bar that also holds a clef.
        if (afterSingle && HoldsKind(bar, kEventChord) && !HoldsKind(bar, kEventClef))
            DropStrayKeySignatures(bar);
    }
    SortEvents(bar);
    RenumberBeamGroups(bar);
}

// ---------------------------------------------------------------- side lists

void AddResultSlur(int32_t staveIndex, int32_t radius, int32_t leftY, int32_t leftX, int32_t rightY,
                   int32_t rightX) {
    int32_t system = StaveSystem(staveIndex);
    ResultStaveOf(staveIndex);
    ResultPoint left = SystemRelativeResultPoint(system, staveIndex, leftY, leftX);
    ResultPoint right = SystemRelativeResultPoint(system, staveIndex, rightY, rightX);
    // Slurs that are too narrow are dropped without an error, and so are those whose right end
    // does not lie to the right of the left end.
    if (right.x - left.x <= kShortestSlur) return;
    ResultSystem& sys = Page().systems[system];
    ResultSlur& slur = AppendElement(&sys.slurs, &sys.slurCount, &sys.slurCapacity, kResultSlurStep);
    slur = DefaultResultSlur();
    slur.leftpt = left;
    slur.rightpt = right;
    // The radius is at least half the ends' Manhattan distance, on its own side.
    int32_t h = (std::abs(left.y - right.y) + std::abs(left.x - right.x) + 1) / 2;
    int32_t r = PixelsToResultUnits(radius);
    // The sign tells the side, so the minimum is applied to the magnitude. Ends 40 apart in x and
    // 4 in y give h = 45 / 2 = 22, so a radius of 10 becomes 22 and -10 becomes -22. A radius that
    // rounds to 0 falls on the negative side.
    slur.radius = r <= 0 ? std::min(r, -h) : std::max(r, h);
    slur.leftPixelY = leftY;
    slur.leftPixelX = leftX;
    slur.rightPixelY = rightY;
    slur.rightPixelX = rightX;
    slur.radiusPixels = radius;
}

// A height in 1/1024 pixel in 1/16 of the dominant space.
static int32_t HeightSixteenths(int32_t height) {
    if (DominantSpace < 1) RaiseEngineFatal("result heights without a dominant space");
    // Both values are in 1/1024 pixel, so the unit cancels: a height of 30720 with a space of
    // 20480 gives 24. The product is formed in 64 bits because 16 times the height could overflow
    // 32.
    return RoundDiv(int64_t{height} * 16, DominantSpace);
}

void AddResultText(int32_t staveIndex, int32_t height, int32_t style, int32_t type, const char* text,
                   int32_t y, int32_t x, int32_t y1, int32_t x1) {
    ResultStave& s = ResultStaveOf(staveIndex);
    ResultText t = DefaultResultText();
    t.abot = StavePositionSixteenths(staveIndex, y, x);
    // Both columns come from the starting x; the far edge x1 is kept only in the pixel box.
    t.c0 = t.c1 = StaveXToResultUnits(staveIndex, x);
    t.height = HeightSixteenths(height);
    // Boxes of texts and lyric lines hold y before x, whereas those built by MakeItem hold x
    // before y.
    t.box[0] = y;
    t.box[1] = x;
    t.box[2] = y1;
    t.box[3] = x1;
    t.style = style;
    t.type = type;
    CopyText(t.text, kResultTextSize, text);
    AppendOne(&s.texts, &s.textCount) = t;
}

int32_t AddResultLyricLine(int32_t staveIndex, int32_t height, int32_t style, int32_t y0, int32_t x0,
                           int32_t y1, int32_t x1) {
    ResultStave& s = ResultStaveOf(staveIndex);
    ResultLyricLine l = DefaultResultLyricLine();
    l.abot = StavePositionSixteenths(staveIndex, (y0 + y1) / 2, (x0 + x1) / 2);
    l.height = HeightSixteenths(height);
    l.style = style;
    l.box[0] = y0;
    l.box[1] = x0;
    l.box[2] = y1;
    l.box[3] = x1;
    AppendOne(&s.lyriclines, &s.lyricLineCount) = l;
    // This is the new line count, one more than the zero-based index that AddResultLyricElement
    // expects.
    return s.lyricLineCount;
}

void AddResultLyricElement(int32_t staveIndex, int32_t line, int32_t leftX, int32_t rightX, const char* text,
                           int32_t continues, int32_t centreX, const int32_t box[4]) {
    ResultStave& s = ResultStaveOf(staveIndex);
    if (line < 0 || line >= s.lyricLineCount) RaiseEngineFatal("lyric line outside the stave");
    ResultLyricLine& l = s.lyriclines[line];
    ResultLyricElement e{};
    e.c0 = StaveXToResultUnits(staveIndex, leftX);
    e.c1 = StaveXToResultUnits(staveIndex, rightX);
    e.midc = StaveXToResultUnits(staveIndex, centreX);
    // A missing box is stored as four zeros.
    for (int i = 0; i < 4; i++) e.box[i] = box ? box[i] : 0;
    CopyText(e.text, kResultSyllableSize, text);
    size_t n = std::strlen(e.text);
    // The hyphen is added only if it fits together with its terminator, which the two copied bytes
    // include. A syllable that already fills the buffer stays without one.
    if (continues && n <= size_t(kResultSyllableSize - 2)) std::memcpy(e.text + n, "-", 2);
    AppendOne(&l.elements, &l.elementCount) = e;
}

static ResultItem MakeItem(int32_t staveIndex, int32_t type, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    ResultItem item = DefaultResultItem();
    item.type = type;
    // The position is that of the box centre, while c0 and c1 keep the left and right edges
    // relative to the stave.
    item.r = StavePositionSixteenths(staveIndex, (y0 + y1) / 2, (x0 + x1) / 2);
    item.c = StaveXToResultUnits(staveIndex, (x0 + x1) / 2);
    item.c0 = StaveXToResultUnits(staveIndex, x0);
    item.c1 = StaveXToResultUnits(staveIndex, x1);
    item.box[0] = x0;
    item.box[1] = y0;
    item.box[2] = x1;
    item.box[3] = y1;
    return item;
}

void AddResultDynamic(int32_t staveIndex, int32_t type, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    ResultStave& s = ResultStaveOf(staveIndex);
    AppendOne(&s.dynamics, &s.dynamicCount) = MakeItem(staveIndex, type, x0, y0, x1, y1);
}

void AddResultFlowControl(int32_t staveIndex, int32_t type, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    ResultStave& s = ResultStaveOf(staveIndex);
    AppendOne(&s.flowcontrols, &s.flowControlCount) = MakeItem(staveIndex, type, x0, y0, x1, y1);
}

void AddResultFloatingSymbol(int32_t staveIndex, int32_t type, int32_t x0, int32_t y0, int32_t x1,
                             int32_t y1) {
    ResultStave& s = ResultStaveOf(staveIndex);
    // The item is built only to reuse its conversions; the centre and the box are taken over, the
    // edge columns c0 and c1 are not.
    ResultItem item = MakeItem(staveIndex, type, x0, y0, x1, y1);
    ResultFloatingSymbol f = DefaultResultFloatingSymbol();
    f.type = type;
    f.r = item.r;
    f.c = item.c;
    for (int i = 0; i < 4; i++) f.box[i] = item.box[i];
    AppendOne(&s.floatingsymbols, &s.floatingSymbolCount) = f;
}

}  // namespace engine
