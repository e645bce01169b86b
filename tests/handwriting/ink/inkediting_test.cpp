// Committing and editing ink: the live stroke cut at its corners into
// bar-local strokes, taps, lassos and strokes across bars that select, and
// deleting, copying, moving, shifting and spacing the selection.
#include "handwriting/ink/inkediting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/recognition.h"

namespace inkediting_test {

// Counts calls to the formattedDisplayOn hook that SetUp installs. SetUp zeroes it after
// installing the hooks, so a test reads the requests of its own run.
int gRecognitionRequests = 0;
// Addresses of the strokes handed to keepRemovedStroke, in order. A deleted stroke may be freed
// right after the hook returns, so the entries may be counted but must not be dereferenced.
std::vector<const InkStroke*> gKeptForUndo;

// Parts of a header bar and five music bars, 450 units each, no label
// column: bar i starts at 450 i. Part 0 is current, its first music bar the
// current bar. Recognition is counted, never run.
class InkEditing : public testing::Test {
protected:
    // Brings the globals shared by the editing code to a known state. The mutex comes before
    // MakeParts because that already inserts bars into the store, and the hooks are replaced first
    // so that none from another test is called meanwhile.
    void SetUp() override {
        ASSERT_TRUE(CreateInkStoreMutex());
        SetInkStoreHooks({});
        SetHandwritingAreaHooks({});
        SetBarColumnHooks({});
        RecognitionHooks recognition;
        recognition.formattedDisplayOn = [] {
            gRecognitionRequests++;
            return true;
        };
        SetRecognitionHooks(recognition);
        InkEditHooks edit;
        edit.keepRemovedStroke = [](InkBar*, const InkStroke& s) { gKeptForUndo.push_back(&s); };
        SetInkEditHooks(edit);
        gRecognitionRequests = 0;
        gKeptForUndo.clear();
        HandwritingPlacement = kOverlaid;
        PartLabelWidth = 0;
        PenWidthSetting = kDefaultPenWidth;
        CurrentTool = kPenTool;
        MakeParts(1);
        ClearLiveStroke();
        // These globals outlive a test, whose bars and strokes are released in TearDown. Left
        // alone they would point at freed memory when the next test starts.
        LastWrittenStroke = nullptr;
        SelectionFirstBar = SelectionLastBar = nullptr;
        SymbolDragArmed = 0;
    }
    // The bars are released while TrackCount still tells how many parts hold some; zeroing it
    // first would make the loop skip them and leak the bars.
    void TearDown() override {
        for (int p = 0; p < TrackCount; p++) ReleaseInkPartBars(NoteTracks[p]);
        TrackCount = 0;
        CurrentInkPart = -1;
        SetInkEditHooks({});
        SetRecognitionHooks({});
    }
    // Rebuilds the table with n parts of six bars. It may be called again within a test, as the
    // deletion test does to get a second part, so it first releases what the previous call made;
    // the memset would otherwise lose the pointers to those bars.
    static void MakeParts(int n) {
        for (int p = 0; p < TrackCount; p++) ReleaseInkPartBars(NoteTracks[p]);
        // Clears the whole table and not just n entries, so parts beyond n hold no stale bar
        // pointers.
        std::memset(NoteTracks, 0, sizeof(NoteTracks[0]) * kMaxInkParts);
        TrackCount = n;
        for (int p = 0; p < n; p++) {
            // With no neighbour given and the second argument false, a bar goes to the end of the
            // part, so the six calls give the header at index 0 and the music bars at 1 to 5.
            for (int b = 0; b < 6; b++) ASSERT_TRUE(InsertBar(nullptr, false, p, false, false));
            // The tests turn page x into bar-local x by subtracting 450 times the index, which
            // holds only if the header has this width as well.
            for (InkBar* bar = NoteTracks[p].firstBar; bar; bar = bar->next) bar->width = 450;
            NoteTracks[p].currentBar = NoteTracks[p].firstBar->next;
        }
        CurrentInkPart = 0;
    }
    static InkBar* Bar(int index, int part = 0) { return GetBarAtIndex(part, index); }
    // A committed stroke of the bar through the points (bar-local).
    static InkStroke* Stroke(InkBar* bar, std::vector<InkPoint> points) {
        // AppendStroke takes a point count, not points, and leaves the stroke pending. The last
        // argument asks for a plain stroke, so CurrentTool adds no flags. The points are then
        // filled in and the stroke is marked committed; without that mark the next append to the
        // bar would drop it.
        EXPECT_TRUE(AppendStroke(uint32_t(points.size()), bar, true));
        InkStroke* s = bar->lastStroke;
        std::memcpy(s->points, points.data(), points.size() * sizeof(InkPoint));
        s->penWidth = kDefaultPenWidth;
        bar->committedStroke = s;
        return s;
    }
    // n points evenly along a line.
    static std::vector<InkPoint> Line(InkPoint a, InkPoint b, int n) {
        // Needs n of at least 2, since n - 1 is the divisor. Both ends come out exact and the
        // points between are truncated to integers: from x 200 to 210 with three points gives 200,
        // 205, 210.
        std::vector<InkPoint> points;
        for (int i = 0; i < n; i++)
            points.push_back({a.x + (b.x - a.x) * i / (n - 1), a.y + (b.y - a.y) * i / (n - 1)});
        return points;
    }
    // Attaches a recognised item whose box is the bounds of the stroke's points without padding.
    // The item and its payload are zeroed heap blocks that stay with the stroke; a test that needs
    // another box or payload contents overwrites them through the returned pointer.
    static StrokeItem* GiveItem(InkStroke* s, int32_t type, int32_t id = 0) {
        auto* item = static_cast<StrokeItem*>(std::calloc(1, sizeof(StrokeItem)));
        const InkBox box = GetStrokeBounds(s->points, s->pointCount, 0, 0, 0);
        *item = {type, box.left, box.top, box.right, box.bottom, 0, id, 0, 10, 0, 0, nullptr};
        // Types whose payload size is 0 keep the null pointer set above.
        if (ItemPayloadSize(type) > 0) item->payload = std::calloc(1, size_t(ItemPayloadSize(type)));
        s->items[s->itemCount++] = item;
        s->inkAmount = 10;
        return item;
    }
    static void Link(InkStroke* s, int32_t kind) {
        s->link = static_cast<StrokeLink*>(std::calloc(1, sizeof(StrokeLink)));
        s->link->kind = kind;
        s->link->payload = std::calloc(1, size_t(StrokeLinkPayloadSize(kind)));
    }
    // Walks the whole list, so a pending stroke after the committed mark would be counted too.
    static int Count(const InkBar* bar) {
        int n = 0;
        for (const InkStroke* s = bar->firstStroke; s; s = s->next) n++;
        return n;
    }
    // Replaces the live stroke. The points are page coordinates, unlike those given to Stroke: x
    // 550 here is x 100 in bar 1.
    static void Write(const std::vector<InkPoint>& points) {
        ClearLiveStroke();
        for (const InkPoint& p : points) AddLivePoint(p.x, p.y);
    }
};

// The L runs on the page from (550, 100) down to (550, 300) and right to (750, 300). Less the 450
// of bar 1, the ends must come out at (100, 100) and (300, 300) and the corner at (100, 300),
// whether or not the tool's ink is cut.
TEST_F(InkEditing, AnLShapedStrokeBecomesTwoBarLocalStrokesSharingTheCorner) {
    const struct {
        const char* name;
        int32_t tool;
        uint16_t toolFlag;
        int pieces;  // ink that is not transcribed is never cut
        bool playsLive;
    } cases[] = {
        {"writing pen", kPenTool,         0,                  2, true },
        {"red ink",     kRedInkTool,      kStrokeRedInk,      1, false},
        {"template",    kTemplateInkTool, kStrokeTemplateInk, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InkBar* bar = Bar(1);
        // A null mark empties the bar, so the count below sees just the pieces of this case.
        DeleteStrokesAfter(nullptr, bar, false);
        CurrentTool = c.tool;
        // Written by hand: the legs are not quite straight.
        std::vector<InkPoint> l = Line({550, 100}, {550, 300}, 21);
        // Starts at 560 because the first leg already ends in the corner; a repeated point there
        // would be a segment of no length.
        for (const InkPoint& p : Line({560, 300}, {750, 300}, 20)) l.push_back(p);
        // Moves every second point by 2, sideways on the way down and downwards on the way right.
        // The loop leaves out both ends, and the corner has the even index 20, so these three stay
        // exact and can be compared below.
        for (size_t i = 1; i + 1 < l.size(); i += 2) (i < 20 ? l[i].x : l[i].y) += 2;
        Write(l);
        InkStroke *first = nullptr, *last = nullptr;
        ASSERT_TRUE(CommitLiveStroke(&first, &last));
        ASSERT_EQ(c.pieces, Count(bar));
        EXPECT_EQ(last, bar->committedStroke) << "every piece is committed";
        EXPECT_EQ(last, LastWrittenStroke);
        EXPECT_EQ(100, first->points[0].x) << "bar-local: the bar starts at 450";
        EXPECT_EQ(100, first->points[0].y);
        EXPECT_EQ(300, last->points[last->pointCount - 1].x);
        EXPECT_EQ(300, last->points[last->pointCount - 1].y);
        if (c.pieces == 2) {
            const InkPoint corner = first->points[first->pointCount - 1];
            EXPECT_NEAR(100, corner.x, 2);
            EXPECT_NEAR(300, corner.y, 2);
            EXPECT_EQ(corner.x, last->points[0].x) << "the pieces share the corner";
            EXPECT_EQ(corner.y, last->points[0].y);
            EXPECT_EQ(2, first->kind) << "the stem is a vertical line";
            EXPECT_EQ(1, last->kind);
        }
        // The tool's flag and the live-play flag must reach each piece, not just the one that
        // LastWrittenStroke names.
        for (const InkStroke* s = bar->firstStroke; s; s = s->next) {
            EXPECT_EQ(c.toolFlag, s->flags & kToolStrokeFlags);
            EXPECT_EQ(c.playsLive, (s->flags & kStrokePlayLive) != 0);
        }
    }
    ClearLiveStroke();
    InkStroke *first = nullptr, *last = nullptr;
    EXPECT_FALSE(CommitLiveStroke(&first, &last)) << "nothing written, nothing committed";
}

// SelectAtPoint returns whether the tapped ink was selected before the tap, not whether something
// was hit. A first tap therefore returns false although it selects, and the flags have to be
// checked separately.
TEST_F(InkEditing, ATapSelectsATypedSymbolAloneAndOrdinaryInkWithItsGroup) {
    InkBar* bar = Bar(1);
    // A note: its head a closed loop, its stem beside it; both items cover the note.
    InkStroke* typed = Stroke(bar, {
                                       {94,  244},
                                       {106, 244},
                                       {106, 256},
                                       {94,  256},
                                       {94,  245}
    });
    // Five points at y 200, 225, 250, 275 and 300. The tap at (106, 250) in the second case meets
    // the middle one and also the right side of the head, so it touches the group whichever stroke
    // is found.
    InkStroke* partner = Stroke(bar, Line({106, 200}, {106, 300}, 5));
    InkStroke* other = Stroke(bar, Line({300, 200}, {300, 300}, 5));
    // Both strokes get the same type, id and box, which makes them one group; the third stroke has
    // no item and must stay out of it.
    for (InkStroke* s : {typed, partner}) {
        StrokeItem* item = GiveItem(s, 2, 7);
        item->left = 94, item->top = 200, item->right = 106, item->bottom = 300;
    }
    const struct {
        const char* name;
        uint16_t typedFlags;
        int32_t x;
        bool typedSelected, partnerSelected;
    } cases[] = {
        {"typed single-symbol stroke", kStrokeSingleSymbol, 450 + 100, true, false},
        {"ordinary stroke of a group", 0,                   450 + 106, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A selection left from the case before would turn the result of the next tap to true.
        ClearStrokeSelection(false);
        typed->flags = c.typedFlags;
        InkPoint offset{};
        EXPECT_FALSE(SelectAtPoint(c.x, 250, &offset, false));
        EXPECT_EQ(c.typedSelected, (typed->flags & kStrokeSelected) != 0);
        EXPECT_EQ(c.partnerSelected, (partner->flags & kStrokeSelected) != 0);
        EXPECT_FALSE(other->flags & kStrokeSelected);
    }
    ClearStrokeSelection(false);
    InkPoint offset{};
    EXPECT_FALSE(SelectAtPoint(450 + 300, 250, &offset, false));
    EXPECT_TRUE(other->flags & kStrokeSelected);
    EXPECT_FALSE(typed->flags & kStrokeSelected);
    EXPECT_TRUE(SelectAtPoint(450 + 300, 250, &offset, false)) << "tapped again: it was selected before";
}

// The ring is in page coordinates and the strokes are bar-local, so the selection has to allow for
// the bar's start at 450. The sides begin 10 units past each corner to avoid repeated points, and
// the last point is (550, 110), so the lasso also has to count as closed when its ends do not
// meet.
TEST_F(InkEditing, ALassoTakesSmallInkWhollyAndLargeInkMostly) {
    InkBar* bar = Bar(1);
    // The lasso: a square from (100, 100) to (500, 500) in the bar.
    std::vector<InkPoint> ring = Line({550, 100}, {950, 100}, 10);
    for (const InkPoint& p : Line({950, 110}, {950, 500}, 10)) ring.push_back(p);
    for (const InkPoint& p : Line({940, 500}, {550, 500}, 10)) ring.push_back(p);
    for (const InkPoint& p : Line({550, 490}, {550, 110}, 10)) ring.push_back(p);
    // Ink about 30 units wide is refused as soon as part of it crosses an edge, here the top at y
    // 100. Long ink goes by its larger part: from x 160 to 700 with the edge at 500, 340 of 540
    // units are inside. With two points one end is in and one out, so counting ends would give a
    // tie; the length decides. The last case has 50 of 350 units inside.
    const struct {
        const char* name;
        std::vector<InkPoint> points;
        bool selected;
    } cases[] = {
        {"small, all inside",        Line({200, 200}, {230, 220}, 10), true },
        {"small, one point outside", Line({200, 120}, {230, 90},  10), false},
        {"large, 40 % outside",      Line({160, 300}, {700, 300}, 10), true },
        {"large, 60 % outside",      Line({400, 300}, {800, 300}, 10), false},
 // A committed stem is its two ends: a head written round one end takes only that end.
        {"two points, 40 % outside", Line({160, 300}, {700, 300}, 2),  true },
        {"two points, one end in",   Line({300, 450}, {300, 800}, 2),  false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteStrokesAfter(nullptr, bar, false);
        // The large cases' last points lie beyond the bar's own width: the lasso still reads them.
        InkStroke* s = Stroke(bar, c.points);
        // The ring is written anew for each case and stays the live stroke after the loop, where
        // the barline check uses it again.
        Write(ring);
        EXPECT_EQ(c.selected, SelectStrokesInLasso(LiveStroke, 0, 0));
        EXPECT_EQ(c.selected, (s->flags & kStrokeSelected) != 0);
    }
    DeleteStrokesAfter(nullptr, bar, false);
    InkStroke* barline = Stroke(bar, Line({440, 100}, {440, 500}, 10));
    Link(barline, kBarlineLink);
    // The barline's points still lie within or on the ring, between x 300 and 440 in the bar, so
    // its position would allow a selection and the link kind alone keeps it out.
    barline->points[0].x = 300;
    EXPECT_FALSE(SelectStrokesInLasso(LiveStroke, 0, 0)) << "a barline is never lassoed";
}

TEST_F(InkEditing, AStrokeAcrossBarsSelectsTheBarsItMostlyCovers) {
    const struct {
        const char* name;
        double from, to;  // bar index plus the fraction of its width
        int first, last;  // -1: no range
    } cases[] = {
        {"middle of bar 2 to middle of bar 5", 2.5, 5.5, 3,  4 },
        {"early in bar 2 to middle of bar 5",  2.3, 5.5, 2,  4 },
        {"middle of bar 2 to late in bar 5",   2.5, 5.7, 3,  5 },
        {"backwards",                          5.5, 2.3, 2,  4 },
        {"middle of bar 2 to middle of bar 3", 2.5, 3.5, -1, -1},
        {"within one bar",                     2.2, 2.8, -1, -1},
        {"from the header to middle of bar 3", 0.2, 3.5, 1,  2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write({
            {int32_t(c.from * 450),              300},
            {int32_t((c.from + c.to) / 2 * 450), 310},
            {int32_t(c.to * 450),                300}
        });
        // Nothing resets the range between cases, so a stroke that selects no bars must also clear
        // the range found by the case before.
        const bool found = DetectSelectionGesture(true);
        if (c.first < 0) {
            EXPECT_FALSE(found);
            EXPECT_FALSE(HasSelectedBarRange());
            continue;
        }
        EXPECT_TRUE(found);
        EXPECT_EQ(Bar(c.first), SelectionFirstBar);
        EXPECT_EQ(Bar(c.last), SelectionLastBar);
    }
}

// Covers a column of two parts, that is the bars with the same index. The barline is selected like
// the others yet must survive, and one unselected stroke shows that deletion goes by the flag.
TEST_F(InkEditing, DeletingFreesTheInkButNeverABarlineAndAKeyRemarksItsColumn) {
    MakeParts(2);
    InkBar* bar = Bar(2);
    // DeleteSelectedStrokes is given no bar, so the column with the selection is made the current
    // one first.
    NoteTracks[0].currentBar = bar;
    InkStroke* barline = Stroke(bar, Line({440, 100}, {440, 300}, 3));
    Link(barline, kBarlineLink);
    InkStroke* key = Stroke(bar, Line({60, 100}, {70, 200}, 3));
    GiveItem(key, kKeySignatureItem);
    InkStroke* note = Stroke(bar, Line({200, 200}, {210, 250}, 3));
    InkStroke* kept = Stroke(bar, Line({300, 200}, {310, 250}, 3));
    InkStroke* otherPart = Stroke(Bar(2, 1), Line({200, 200}, {210, 250}, 3));
    LastWrittenStroke = note;
    for (InkStroke* s : {barline, key, note, otherPart}) s->flags |= kStrokeSelected;
    // Setting up the strokes may have marked bars. Clearing the flags now lets the exact
    // comparison below see just what the deletion marks.
    for (int p = 0; p < 2; p++)
        for (InkBar* b = NoteTracks[p].firstBar; b; b = b->next) b->flags = 0;

    // From here key, note and otherPart point at freed strokes and must not be read; barline and
    // kept remain valid.
    DeleteSelectedStrokes(true);
    EXPECT_EQ(barline, bar->firstStroke) << "the barline stays";
    EXPECT_EQ(kept, bar->lastStroke);
    EXPECT_EQ(2, Count(bar));
    EXPECT_EQ(0, Count(Bar(2, 1))) << "the column's selection in the other part goes too";
    EXPECT_EQ(nullptr, LastWrittenStroke) << "nothing may point at a freed stroke";
    EXPECT_EQ(3u, gKeptForUndo.size()) << "undo saw each deleted stroke before it was freed";
    // The key stood in part 0 alone, yet the bar of part 1 in the same column gets both marks too.
    for (int p = 0; p < 2; p++) {
        SCOPED_TRACE(p);
        EXPECT_EQ(kBarNeedsRecognition | kBarKeyChangeRemarked, Bar(2, p)->flags);
        EXPECT_EQ(0, Bar(3, p)->flags) << "the key's column alone";
    }
}

TEST_F(InkEditing, SelectionMovesToAnotherBarAndCopiesStayInTheirs) {
    InkBar* from = Bar(1);
    InkBar* to = Bar(2);
    InkStroke* note = Stroke(from, Line({300, 200}, {310, 250}, 3));
    GiveItem(note, 2, 3);
    InkStroke* barline = Stroke(from, Line({440, 100}, {440, 300}, 3));
    Link(barline, kBarlineLink);
    note->flags |= kStrokeSelected;
    barline->flags |= kStrokeSelected;
    LastWrittenStroke = note;

    // The sixth argument decides between moving and copying: true takes the originals out of the
    // source bar, false leaves them. The note is at x 300 of bar 1, page x 750; bar 2 starts at
    // 900, so it becomes -150. Negative bar-local x is valid, and the item's box has to shift with
    // the points.
    CopySelectedStrokesToBar(from, to, 0, 0, true, true, -1);
    EXPECT_EQ(1, Count(from)) << "the barline never moves";
    ASSERT_EQ(1, Count(to));
    EXPECT_EQ(-150, to->firstStroke->points[0].x) << "the same place on the page, in the new bar's frame";
    EXPECT_EQ(-150, to->firstStroke->items[0]->left);
    EXPECT_EQ(nullptr, LastWrittenStroke);

    // A copy in place: both stay, only the copy is new.
    to->firstStroke->flags |= kStrokeSelected;
    // Source and target are the same list, so the copies join the list being read and must not be
    // copied again: exactly one new stroke may appear. The selection passes from the original to
    // the copy at the end.
    CopySelectedStrokesToBar(to, to, 0, 0, true, false, -1);
    ASSERT_EQ(2, Count(to));
    EXPECT_NE(to->firstStroke->id, to->lastStroke->id);
    EXPECT_FALSE(to->firstStroke->flags & kStrokeSelected);
    EXPECT_TRUE(to->lastStroke->flags & kStrokeSelected) << "the copy is what a drag moves";
}

// The first two arguments are the x and y distances. The note's top is at y 40, so the -100 asked
// for is cut to -40 and it ends at 0, while the full 30 applies sideways.
TEST_F(InkEditing, ShiftingKeepsInkInsideThePartAndSignaturesOnTheirLine) {
    InkBar* bar = Bar(1);
    InkStroke* note = Stroke(bar, Line({100, 40}, {120, 80}, 3));
    InkStroke* time = Stroke(bar, Line({200, 100}, {220, 200}, 3));
    Link(time, kTimeSignatureLink);
    note->flags |= kStrokeSelected;
    time->flags |= kStrokeSelected;
    ShiftBarColumnInk(30, -100, bar, false, false, false, true);
    EXPECT_EQ(130, note->points[0].x);
    EXPECT_EQ(0, note->points[0].y) << "dy limited to the part's top";
    EXPECT_EQ(230, time->points[0].x);
    EXPECT_EQ(100, time->points[0].y) << "a time signature moves only sideways";
    Write({
        {600, 300},
        {620, 320}
    });
    // Called with other switches, the same function takes the live stroke along. LivePoints hold
    // page coordinates, so 600 + 5 gives 605 and 320 + 7 gives 327.
    ShiftBarColumnInk(5, 7, bar, true, false, true, false);
    EXPECT_EQ(605, LivePoints[0].x) << "the live stroke follows";
    EXPECT_EQ(327, LivePoints[1].y);
}

// The gap opens at page x 650, which is 200 in bar 1. Ink left of it stays and ink right of it
// moves by the gap. The slur spans it, so its points split: 100 and 150 stay, 200, 250 and 300
// move. The point exactly at 200 moves, so the boundary belongs to the later side.
TEST_F(InkEditing, OpeningSpaceMovesLaterInkAndStretchesACrossingSlur) {
    InkBar* bar = Bar(1);
    InkStroke* before = Stroke(bar, Line({50, 200}, {80, 250}, 3));
    InkStroke* after = Stroke(bar, Line({250, 200}, {280, 250}, 3));
    InkStroke* slur = Stroke(bar, Line({100, 150}, {300, 150}, 5));
    StrokeItem* arc = GiveItem(slur, 13);
    const int32_t ends[3] = {100, 200, 300};  // start, apex, end x
    // The payload of item type 13 holds these x values as 32-bit integers at byte offsets 4, 12
    // and 20. They are copies of positions in the ink and go stale unless the edit updates them as
    // well.
    for (int i = 0; i < 3; i++) std::memcpy(static_cast<uint8_t*>(arc->payload) + 4 + 8 * i, &ends[i], 4);
    InsertSpaceX = 450 + 200;

    OpenSpaceInBar();
    const int32_t w = 187;  // five staff spaces
    EXPECT_EQ(50, before->points[0].x);
    EXPECT_EQ(250 + w, after->points[0].x);
    EXPECT_EQ(100, slur->points[0].x) << "the slur's start stays";
    EXPECT_EQ(150, slur->points[1].x);
    EXPECT_EQ(200 + w, slur->points[2].x);
    EXPECT_EQ(300 + w, slur->points[4].x);
    EXPECT_EQ(300 + w, arc->right);
    int32_t words[3] = {};
    for (int i = 0; i < 3; i++) std::memcpy(&words[i], static_cast<uint8_t*>(arc->payload) + 4 + 8 * i, 4);
    EXPECT_EQ(100, words[0]);
    // The apex was halfway between ends 200 apart, which are now 387 apart. 100 * 387 / 200 is 193
    // in integers, so it lands at 293; moving it like a point would give 387.
    EXPECT_EQ(100 + 100 * (200 + w) / 200, words[1]) << "the apex keeps its place between the ends";
    EXPECT_EQ(300 + w, words[2]);
    EXPECT_FALSE(HasSelectedStrokes(false));
    EXPECT_GE(bar->width, 280 + w) << "the bar grew to its ink";
    // Several strokes changed in one bar, but the edit asks for recognition once, not once per
    // stroke.
    EXPECT_EQ(1, gRecognitionRequests);
}

// The note's box ends at x 120. A stroke from 140 is 20 units away and stays; one from 230 is 110
// units away and goes. In a bar that still needs recognition the same distant stroke stays, since
// ink without an item may simply not have been recognised yet.
TEST_F(InkEditing, AStrokeBesideAllRecognisedInkIsStray) {
    const struct {
        const char* name;
        int32_t x;
        uint8_t barFlags;
        bool stays;
    } cases[] = {
        {"beside the note",                140, 0,                    true },
        {"two staff spaces to the side",   230, 0,                    false},
        {"the bar still to be recognised", 230, kBarNeedsRecognition, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InkBar* bar = Bar(1);
        DeleteStrokesAfter(nullptr, bar, false);
        // This stroke has an item and so counts as recognised; the one added next has none, which
        // makes it a candidate for removal.
        GiveItem(Stroke(bar, Line({100, 200}, {120, 250}, 3)), 2);
        InkStroke* stray = Stroke(bar, Line({c.x, 200}, {c.x + 10, 210}, 3));
        // If the stray stroke is freed, this pointer must become null with it; if it stays, the
        // pointer must be left alone.
        LastWrittenStroke = stray;
        bar->flags = c.barFlags;
        DeleteStrayStrokes(bar);
        EXPECT_EQ(c.stays ? 2 : 1, Count(bar));
        EXPECT_EQ(c.stays ? stray : nullptr, LastWrittenStroke);
    }
}

}  // namespace inkediting_test
