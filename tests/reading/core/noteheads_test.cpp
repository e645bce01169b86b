// The notehead scan on drawn staves: the shape test's forms and refusals, the
// ledger scans, grading and merging of scanned heads, and their clean-up.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "markfixture.h"
#include "reading/core/noteheads.h"
#include "reading/core/objectqueries.h"
#include "reading/core/pagereading.h"
#include "reading/core/readingjob.h"
#include "reading/core/staves.h"
#include "reading/pipeline/pagedrawing.h"
#include "reading/symbols/classifierfeatures.h"

namespace noteheads_test {

using pagedrawing::Page;

// The scan as it runs where the engine recognised nothing on the stave.
using markfixture::NoEngineObject;
// Starts from the default seam and swaps a single entry, the object query, so the rest of the scan
// runs its real code. Tests that need another stub take this seam, replace one more entry and
// install the result.
NoteheadReadingSeam ScanAlone() {
    NoteheadReadingSeam seam = DefaultNoteheadReadingSeam();
    seam.findEngineObjectInBox = NoEngineObject;
    return seam;
}

// An even number, so half a space is exactly 8 rows. The tests use that as the distance of one
// step, for instance between a line and the space under it.
const int kSpace = 16;
const int kTop = 200;  // top line of the stave
const int kThickness = 2;

// Describes a straight, level stave: the curve's middle and right heights both equal the top, and
// 400 is the midpoint of columns 40 to 760. The bottom is the row of the fifth line, four spaces
// down, so a top of 200 gives 264. The columns must stay the same as those DrawFiveLines inks, or
// the record and the page would disagree.
StaveRecord FiveLines(int top = kTop) {
    StaveRecord s{};
    s.left = 40;
    s.right = 760;
    s.top = int16_t(top);
    s.bottom = int16_t(top + 4 * kSpace);
    s.lineCount = 5;
    s.lineThickness = kThickness;
    s.kind = kStaveNormal;
    s.staffInSystem = 1;
    s.curveMidX = 400;
    s.curveMidY = s.curveRightY = int16_t(top);
    return s;
}

// A head tilted up to the right like a printed one, centred at (cx, cy): an
// ellipse of half axes a, b turned by 20 degrees; hollow ones have a hole
// along the rising diagonal.
void DrawTiltedHead(Page& page, double cx, double cy, double a, double b, bool hollow) {
    // The hole is turned further than the head, 35 degrees against 20, so the white runs more
    // steeply than the outline and the border is not equally thick all round.
    const double turn = 20 * 3.14159265358979 / 180, holeTurn = 35 * 3.14159265358979 / 180;
    // Both loops reach a + 1 from the centre, which covers the turned ellipse only while a is the
    // longer half axis. A call with b greater than a would clip the head at its top and bottom.
    for (int y = int(cy - a - 1); y <= int(cy + a + 1); y++)
        for (int x = int(cx - a - 1); x <= int(cx + a + 1); x++) {
            double dx = x - cx, dy = y - cy;
            // Rows grow downwards, so a point up to the right has a negative dy. Taking dy away
            // here makes u grow along that rising direction, which is what tilts the long axis
            // upwards to the right. For a point one unit along the axis, dx is cos and dy is -sin,
            // and the sum is cos squared plus sin squared, that is 1 before the division by a.
            double u = (dx * std::cos(turn) - dy * std::sin(turn)) / a;
            double v = (dx * std::sin(turn) + dy * std::cos(turn)) / b;
            if (u * u + v * v > 1) continue;
            if (hollow) {
                // The hole's half axes are fractions of the head's: for a head of 10 by 7 they are
                // 7.2 and 2.52, a long narrow slit. Pixels inside it are skipped rather than
                // erased, so ink already on the page, such as a stave line, still shows through
                // the hole.
                double p = (dx * std::cos(holeTurn) - dy * std::sin(holeTurn)) / (0.72 * a);
                double q = (dx * std::sin(holeTurn) + dy * std::cos(holeTurn)) / (0.36 * b);
                if (p * p + q * q <= 1) continue;
            }
            page.Set(x, y);
        }
}

// Uses the same columns, spacing and thickness as the record from FiveLines, so a test that passes
// another top must pass it to both.
void DrawFiveLines(Page& page, int top = kTop) {
    pagedrawing::DrawStave(page, 40, 760, top, kSpace, kThickness);
}

// A lenient notehead class: one filled ellipse, with thresholds wide enough
// that every ellipse-like head scores above 90, on lines and in spaces.
ShapeClassifierTables HeadTables() {
    // The model head is drawn by the same routine and with the same axes, 10 and 7, as most test
    // heads. That resemblance is what lets drawn heads score high without any outside classifier
    // data.
    Page ink(64, 64);
    DrawTiltedHead(ink, 32, 32, 10, 7, false);
    InkImage view{ink.bits.data(), ink.rowBytes / 4 - 1, ink.width, ink.height};
    uint8_t counts[64];
    // The box holds the head exactly about its centre (32, 32): 21 columns from 22 to 42 are ten
    // either side, and 15 rows from 25 to 39 are seven either side. The counts describe the head
    // only while this box follows the centre and axes used above. EXPECT is used here because a
    // gtest ASSERT cannot return from a function that gives back a value.
    EXPECT_TRUE(ComputeZoneCounts(view, 22, 25, 21, 15, counts));
    ShapeClassifierTables t;
    t.targetIntensity[kShapeTypeNotehead] = -1;
    ShapeEntryDraft head;
    head.family = kShapeFamilyNoteheads;
    head.typeCode = kShapeTypeNotehead;
    uint8_t header[kSampleHeaderBytes] = {1, 0x20, 0, 0, 0, 0, 0, 0};  // lines and spaces
    AddHeaderItem(head.items, header);
    AddThresholdItem(head.items, 4000, 8000);
    // The description is written into a buffer of the largest permitted size and then cut to the
    // length DescribeZoneShape returns, so the stored shape carries no unused tail.
    std::vector<uint8_t> shape(kMaxShapeDescriptionBytes);
    shape.resize(size_t(DescribeZoneShape(counts, -1, shape.data())));
    head.shapes = {shape};
    EXPECT_TRUE(AppendShapeEntry(t, head));
    return t;
}

// Everything a single shape test needs, for tests that call TestNoteheadShapes or
// CountHeadCrossings directly instead of reading a whole stave. The bench owns the page, tables
// and buffers, and Scan hands out pointers to them.
struct ShapeBench {
    Page page{800, 500};
    StaveRecord stave = FiveLines();
    ShapeClassifierTables tables = HeadTables();
    std::vector<uint8_t> description = std::vector<uint8_t>(kMaxShapeDescriptionBytes);
    RunListBuffer buffers[2];
    NoteheadSlot slots[kNoteheadSlots] = {};

    // The seam, the busy flag and the drawing units are shared by the whole process, so each bench
    // sets them afresh and does not depend on the test before it. A test that wants its own seam
    // must install it after building the bench, since this constructor would overwrite it.
    ShapeBench() {
        ReadingBusy = 0;
        SetNoteheadReadingSeam(ScanAlone());
        SetStaveDrawingUnits(&stave, 0);
    }
    // Puts the default seam back even when an ASSERT leaves the test early, because the destructor
    // runs on that path too.
    ~ShapeBench() { SetNoteheadReadingSeam(DefaultNoteheadReadingSeam()); }
    // The result points into this bench's page, stave, tables and buffers, so it must not outlive
    // the bench. Two scans from one bench also share the same description and run buffers, and so
    // are meant to be used one after the other.
    NoteheadScan Scan(bool small = false) {
        NoteheadScan s;
        s.page = page.Plane();
        s.staves = &stave;
        s.staveCount = 1;
        s.stave = 0;
        s.spacing = kSpace;
        s.spacingF = kSpace;
        s.lineThickness = kThickness;
        // With a space of 16 the ordinary head width is 20 columns. The small cycle's figure is
        // 12.8 / 0.6, about 21.3, so the field is not smaller for small notes.
        s.headWidth = small ? 0.8 * kSpace / 0.6 : 1.25 * kSpace;
        s.smallCycle = small;
        s.readSmallNotes = small;
        s.shapes = &tables;
        s.description = description.data();
        s.refBuffer = &buffers[0];
        s.candBuffer = &buffers[1];
        return s;
    }
    // Probes every half unit from x over half a space into a window one space
    // tall centred on page row `centre`, as the inside scan does.
    void Probe(int x, int centre, int positionCode, bool small = false, int top = -1) {
        // The slots are cleared once for the whole probe and not between positions. Each trial is
        // handed the same slots, and a test reads what they hold after the last one. Without the
        // clearing, a second probe on the same bench would start from the first one's scores.
        std::memset(slots, 0, sizeof slots);
        // A top of zero or more overrides the row derived from the centre; the default of -1 means
        // half a space above the centre. For a centre at 241 that gives 233, and the window then
        // runs to 249.
        int t = top >= 0 ? top : centre - kSpace / 2;
        NoteheadScan s = Scan(small);
        // Covers offsets 0 to 7 columns, so the caller's x should lie just left of the head. For a
        // head centred at column 300 the tests pass 287, and the trials reach as far as 294, past
        // the head's left edge near 291.
        for (int d = 0; d < kSpace / 2; d += StaveHalfUnit)
            TestNoteheadShapes(s, x + d, t, t + kSpace, positionCode, false, slots);
    }
};

// Rows of the stave: line k at kTop + 16 k; the space below line k at + 8.
int LineY(int k) { return kTop + kSpace * k + kThickness / 2; }

// Each row draws one head in the same place and changes its form, width or cycle, so a differing
// score can come only from that change. The two slots are checked separately because a head may
// pass one form and be refused by the other.
TEST(NoteheadShapes, FormsOfDrawnHeads) {
    struct Row {
        const char* name;
        bool hollow;
        double a, b;
        bool small;
        // Zero means that the slot must be exactly empty, not merely low. The bound of 92 is also
        // the lowest confidence that GradeScannedNotes keeps, so a filled head passing here would
        // survive grading as well.
        int filledAtLeast, half;  // slot scores: filled at least this (0: none), half exactly this
    } rows[] = {
        {"a hollow tilted head in a space is a half note scoring 100", true,  10, 7, false, 0,  100},
        {"filled, it loses the half form",                             false, 10, 7, false, 92, 0  },
        {"an open head wider than 1.75 spaces is no half note",        true,  18, 7, false, 0,  0  },
        {"the small-note cycle tries the filled form only",            true,  10, 7, true,  0,  0  },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ShapeBench b;
        DrawFiveLines(b.page);
        int cy = LineY(2) + kSpace / 2;  // the space below the middle line
        DrawTiltedHead(b.page, 300, cy, r.a, r.b, r.hollow);
        // The start follows the head's half axis: column 287 for a of 10 and 279 for a of 18. The
        // wide head then spans about 35 columns, well over the 28 that make 1.75 spaces. The top
        // passed, LineY(2), is 233, the same row the centre would have given.
        b.Probe(int(300 - r.a - 3), cy, 15, r.small, LineY(2));
        if (r.filledAtLeast) {
            EXPECT_GE(b.slots[kFilledSlot].score, r.filledAtLeast);
        } else {
            EXPECT_EQ(0, b.slots[kFilledSlot].score);
        }
        EXPECT_EQ(r.half, b.slots[kHalfSlot].score);
    }
}

// Marks round column 300 on the row cy, for the crossing count below.
void DrawHollowHeadAt300(Page& page, int cy) { DrawTiltedHead(page, 300, cy, 10, 7, true); }
void DrawFilledHeadAt300(Page& page, int cy) { DrawTiltedHead(page, 300, cy, 10, 7, false); }
// Seven rows thick and wide enough for every window counted below: these begin at column 280 at
// the earliest and end at 310 + 26 = 336 at the latest, inside 270 to 340. No window therefore
// sees an end of the beam.
void DrawBeamAt300(Page& page, int cy) { page.Fill(270, cy - 3, 340, cy + 3); }
// Two strokes of two columns with six white columns between them, reaching 14 rows above and below
// the centre. The window is only 8 rows either way, so the strokes cross it from top to bottom and
// the gap between them is open at both ends.
void DrawTwoUprightsAt300(Page& page, int cy) {
    page.Fill(296, cy - 14, 297, cy + 14);
    page.Fill(304, cy - 14, 305, cy + 14);
}
void DrawNothing(Page&, int) {}

// The half form's crossing count stops once its test cannot pass: a count
// that stops must belong to a place whose full count fails that test, and
// one that runs to the end must give the full count's every number.
TEST(NoteheadShapes, CrossingCountStopsOnlyWhenTheHalfFormFails) {
    // Runs the count twice on the same window, in full and with leave to stop early, and compares
    // them. The full count is the reference, so the early stop may save work but may not change
    // any verdict.
    struct Row {
        const char* name;
        void (*draw)(Page& page, int cy);
    } rows[] = {
        {"a hollow head",            DrawHollowHeadAt300 },
        {"a filled head",            DrawFilledHeadAt300 },
        {"a beam through the place", DrawBeamAt300       },
        {"two thin uprights",        DrawTwoUprightsAt300},
        {"the stave lines alone",    DrawNothing         },
    };
    // Counts how often each outcome happened. Without the two checks at the end, the test would
    // also pass if the count never stopped early, or always did, and one half of the promise would
    // go untested.
    int stopped = 0, ranOn = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ShapeBench b;
        DrawFiveLines(b.page);
        const int top = LineY(2), cy = top + kSpace / 2;
        r.draw(b.page, cy);
        const NoteheadScan s = b.Scan();
        // Slides the window over 31 starting columns with four widths, 124 windows for each
        // drawing and 620 in all. They take in windows that hold the whole mark, cut through it,
        // or lie partly beside it.
        for (int x = 280; x <= 310; x++)
            for (int width : {8, 14, 20, 26}) {
                const HeadCrossings full = CountHeadCrossings(s, x, x + width, top, top + kSpace, false);
                const HeadCrossings cut = CountHeadCrossings(s, x, x + width, top, top + kSpace, true);
                // A count without leave to stop must never report a failure, since its numbers are
                // about to serve as the reference. ASSERT ends the test here, as the comparisons
                // after it would mean nothing.
                ASSERT_FALSE(full.halfFails);
                if (cut.halfFails) {
                    stopped++;
                    // This is the half form's own test turned round, in whole numbers: the product
                    // is formed first and the division drops the remainder. With 10 black and 5
                    // hole crossings the limit is 10, so 11 others fail the form and 10 do not.
                    // The figures must come from the full count, because a stopped count holds
                    // only part of them.
                    EXPECT_LT((full.black + full.holes) * 2 / 3, full.other)
                        << "x " << x << " width " << width;
                    continue;
                }
                ranOn++;
                // All nine figures go into one vector on each side, so a mismatch prints both
                // complete lists. A field added to HeadCrossings has to be added to both lists to
                // be covered.
                EXPECT_EQ(std::vector<int>({full.black, full.runSum, full.holes, full.other, full.all,
                                            full.rows, full.openRows, full.upperRight, full.lowerLeft}),
                          std::vector<int>({cut.black, cut.runSum, cut.holes, cut.other, cut.all, cut.rows,
                                            cut.openRows, cut.upperRight, cut.lowerLeft}))
                    << "x " << x << " width " << width;
            }
    }
    EXPECT_GT(stopped, 0);
    EXPECT_GT(ranOn, 0);
}

TEST(NoteheadShapes, HalfHeadsWithALineThroughTheHoleStay) {
    // A line through a half head's hole splits it into two pockets, each
    // closed; together they still span the hole's width.
    struct Row {
        const char* name;
        // Position codes count downwards where the steps of note records count upwards. Here the
        // middle line is 14 and the first ledger line above is 8, while their steps are 16 and 22.
        // In both cases the two add up to 30, and only the space below the middle line has the
        // same number, 15, in both.
        int centre, positionCode;
        bool ledger;
    } rows[] = {
        {"a hollow head on the middle line", LineY(2),          14, false},
        {"a hollow head on a ledger line",   kTop - kSpace + 1, 8,  true },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ShapeBench b;
        DrawFiveLines(b.page);
        // The ledger line fills rows 184 and 185, and the head is centred on 185, so the line
        // crosses the hole just as the middle line does in the other row. It extends about six
        // columns past the head on either side.
        if (r.ledger) b.page.Fill(284, kTop - kSpace, 316, kTop - kSpace + kThickness - 1);
        DrawTiltedHead(b.page, 300, r.centre, 10, 7, true);
        b.Probe(287, r.centre, r.positionCode);
        // Only a score above zero is asked for, not the 100 of the clear hollow head, because the
        // test is about the form not being refused.
        EXPECT_GT(b.slots[kHalfSlot].score, 0);
    }
}

// The replacement query is a plain function and can capture nothing, so the row under test passes
// its answer through this global.
int gEngineAnswer = -1;
int EngineAnswer(const StaveRecord*, int, int, int, int, int, int, int, int) { return gEngineAnswer; }

// The first three rows draw the same head in the same place and change only the query's answer, so
// a refusal there comes from the answer alone. The first row is the control: it shows that the
// head would be found if nothing stood in the way.
TEST(NoteheadShapes, RefusedPlaces) {
    struct Row {
        const char* name;
        // As used here, -1 says that nothing is in the box, 0 that the stave has no engine result,
        // and a positive number that an object was met. Only -1 lets the shape test go on.
        int engine;  // the recognised-object query's answer
        // In the last row the centre is row 12, so the window starts at row 4, less than one space
        // of 16 from the top of the page. The query answers -1 there, which leaves the position as
        // the only ground for refusal.
        int headY;   // centre of the head and its window
    } rows[] = {
        {"a clear place is tested",                            -1,  kTop + 41     },
        {"a place holding an engine object is refused",        350, kTop + 41     },
        {"a stave outside the engine's result is refused",     0,   kTop + 41     },
        {"a window within a space of the page top is refused", -1,  kSpace / 2 + 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ShapeBench b;
        NoteheadReadingSeam seam = ScanAlone();
        seam.findEngineObjectInBox = EngineAnswer;
        gEngineAnswer = r.engine;
        SetNoteheadReadingSeam(seam);
        DrawFiveLines(b.page);
        DrawTiltedHead(b.page, 300, r.headY, 10, 7, true);
        b.Probe(287, r.headY, 15);
        bool found = b.slots[kHalfSlot].score > 0;
        // The expected result is tied to the text of the first row's name, so that name must be
        // changed here as well if it is changed in the table.
        EXPECT_EQ(std::string(r.name) == "a clear place is tested", found);
    }
}

// Shows why the other tests install ScanAlone: with the real query and no engine result the answer
// is 0, not -1, and even a clearly drawn hollow head is passed over. The default seam goes in
// after the bench is built, because the constructor installs ScanAlone.
TEST(NoteheadShapes, WithoutAnEngineResultEveryPlaceIsTaken) {
    StaveRecord s = FiveLines();
    EXPECT_EQ(0, FindEngineObjectInBox(&s, 1, 0, 100, 200, 116, 216, 0, kSpace));
    ShapeBench b;
    SetNoteheadReadingSeam(DefaultNoteheadReadingSeam());
    DrawFiveLines(b.page);
    DrawTiltedHead(b.page, 300, kTop + 41, 10, 7, true);
    b.Probe(287, kTop + 41, 15);
    EXPECT_EQ(0, b.slots[kHalfSlot].score);
}

TEST(ScannedNotes, Grading) {
    struct Row {
        const char* name;
        // The doubts follow (96 - confidence) * 5 / 4 in whole numbers, rounded towards zero. So
        // 92 gives 20 / 4 = 5, 99 gives -15 / 4 = -3 and 100 gives -20 / 4 = -5. A lower doubt
        // means a surer note.
        int confidence;
        bool kept;
        int doubt;
    } rows[] = {
        {"91 is deleted", 91,  false, 0 },
        {"92 gives 5",    92,  true,  5 },
        {"96 gives 0",    96,  true,  0 },
        {"99 gives -3",   99,  true,  -3},
        {"100 gives -5",  100, true,  -5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<NoteRecord> notes(3);
        std::memset(notes.data(), 0, sizeof(NoteRecord) * 3);
        notes[0].doubt = 100;  // an engine record before the scanned ones is not graded
        notes[1].confidence = int16_t(r.confidence);
        notes[2].confidence = 97;
        int32_t count = 3;
        // Grading starts at index 1 and lowers the count through the pointer when it deletes a
        // record.
        GradeScannedNotes(notes.data(), 1, &count);
        EXPECT_EQ(r.kept ? 3 : 2, count);
        EXPECT_EQ(100, notes[0].doubt);
        if (r.kept) {
            EXPECT_EQ(r.doubt, notes[1].doubt);
        }
        // The last record is the one of confidence 97, whose doubt is -5 / 4 = -1. When the 91 is
        // deleted, this record must have moved from index 2 to index 1, so the line also checks
        // that the gap is closed.
        EXPECT_EQ(-1, notes[count - 1].doubt);
    }
}

// Builds a record as the scan would leave it before grading, with the doubt still 0. The rows
// follow from the step, one step being 8 rows and step 20 the top line. Step 14 gives a top of 200
// + 48 - 8 = 240 and a bottom of 256, centred on the fourth line at 248. The weight of 6 marks a
// scanned note, where the engine's own notes in these tests carry 100.
NoteRecord Scanned(int left, int width, int step, int confidence, int duration = kDurationQuarter) {
    NoteRecord n;
    std::memset(&n, 0, sizeof n);
    n.left = int16_t(left);
    n.right = int16_t(left + width);
    n.top = int16_t(kTop + 8 * (20 - step) - 8);
    n.bottom = int16_t(n.top + kSpace);
    n.step = int16_t(step);
    n.duration = duration;
    n.confidence = int16_t(confidence);
    n.weight = 6;
    return n;
}

TEST(ScannedNotes, MergeDuplicates) {
    struct Row {
        const char* name;
        // Boxes of 20 columns starting at 100 and 102 share 18 columns, which is 90 % and counts
        // as one head found twice. Starting at 100 and 110 they share 10, which is half and leaves
        // two heads. Where the confidences are equal, the box of 22 columns wins over the one of
        // 20.
        NoteRecord a, b;
        // The two records of a row never have the same left edge, so the left edges alone tell
        // which record stayed.
        std::vector<int> lefts;  // what stays
    } rows[] = {
        {"half notes overlapping by 90 %: the surer stays",
         Scanned(100,         20,   14, 95,                  kDurationHalf),
         Scanned(102,                                                                                                                  20,                                 14,                                                98,                                                                    kDurationHalf),
         {102}},
        {"the surer first",
         Scanned(100,             20, 14,                   98,                        kDurationHalf),
         Scanned(102,                                                                        20,                                                                     14,                                                                                                                                                                                                         95,                                                                                                                                                                                                     kDurationHalf),
         {100}},
        {"equally sure: the wider stays",                                               Scanned(100, 22,                     14,                       97),            Scanned(102,            20,                       14,                                   97),                                                           {100}                                                                                                         },
        {"overlapping by half: both stay",                                               Scanned(100,            20,           14,             95), Scanned(110, 20,14,98),{100, 110}},
        {"another step: both stay",                                               Scanned(100,            20,      14,        95),   Scanned(102,   20,                         15,                                                                                      98),                                                                                                                                                                                       {100, 102}                                                                                                                                                                                                                                                                                                                                                       },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<NoteRecord> notes = {r.a, r.b};
        // The count is read as the table's length and written back as the number kept, with the
        // survivors at the front. The vector itself keeps its two entries, so only the first count
        // of them mean anything afterwards.
        int32_t count = 2;
        EXPECT_TRUE(MergeDuplicateNotes(notes.data(), &count, 0));
        ASSERT_EQ(int32_t(r.lefts.size()), count);
        for (int i = 0; i < count; i++) EXPECT_EQ(r.lefts[size_t(i)], notes[size_t(i)].left);
    }
}

// The learned width is the mean over the sure heads plus one, with a floor and a fallback. Each
// check below isolates one of these rules by choosing where in the table the learning begins.
TEST(ScannedNotes, HeadWidthLearnedFromSureHeads) {
    std::vector<NoteRecord> notes = {Scanned(0, 18, 14, 98), Scanned(40, 19, 14, 99), Scanned(80, 30, 14, 99),
                                     Scanned(120, 18, 14, 97)};  // not sure enough to count
    // The mean is (18 + 19) / 2 = 18.5. The head of 30 columns is sure enough at 99 but nearly two
    // spaces wide, and it is left out; with it the mean would be above 22.
    EXPECT_DOUBLE_EQ(18.5 + 1, LearnHeadWidth(notes.data(), 0, 4, kSpace, 1));
    EXPECT_DOUBLE_EQ(16, LearnHeadWidth(notes.data(), 3, 4, kSpace, 1));  // none sure: the spacing
    std::vector<NoteRecord> narrow = {Scanned(0, 8, 14, 99)};
    // The only head is 8 wide, and 8 + 1 = 9 would be far too narrow a width to scan with. The
    // result is held at 0.8 of a space, here 12.8.
    EXPECT_DOUBLE_EQ(0.8 * kSpace, LearnHeadWidth(narrow.data(), 0, 1, kSpace, 1));
    // Half heads are drawn wider: where the filled heads are two or more and
    // a quarter of the sure heads, the half heads do not teach a width that
    // would refuse the filled ones as too narrow; a lone filled head (often
    // a false one) does not outvote them.
    std::vector<NoteRecord> mixed = {
        Scanned(0, 16, 14, 99), Scanned(20, 16, 14, 99), Scanned(40, 19, 14, 99, kDurationHalf),
        Scanned(80, 19, 14, 99, kDurationHalf), Scanned(120, 19, 14, 99, kDurationHalf)};
    // Two of the five sure heads are filled, which is at least two and more than a quarter, so
    // only their width of 16 counts.
    EXPECT_DOUBLE_EQ(16 + 1, LearnHeadWidth(mixed.data(), 0, 5, kSpace, 1));
    // Starting at index 1 leaves one filled head and three half heads. One is a quarter of four
    // but fewer than two, so all of them count: (16 + 3 * 19) / 4 = 18.25.
    EXPECT_DOUBLE_EQ(18.25 + 1, LearnHeadWidth(mixed.data(), 1, 5, kSpace, 1));
}

TEST(ScannedNotes, SkipToTheEngineSmallNotes) {
    StaveRecord s = FiveLines();
    SetStaveDrawingUnits(&s, 0);  // line unit 3
    // The lefts are deliberately out of order, with 300 before 200. The search must find the
    // nearest suitable note to the right and not the first in the table. Each record that must be
    // ignored lies nearer to the start than the right answer: the one at 100 is not small and the
    // one at 150 was not set by the engine.
    std::vector<NoteRecord> notes = {Scanned(300, 10, 14, 99), Scanned(200, 10, 14, 99),
                                     Scanned(100, 10, 14, 99), Scanned(150, 10, 14, 99)};
    for (NoteRecord& n : notes) n.weight = 100;
    notes[0].cue = notes[1].cue = 1;
    notes[3].cue = 1;
    notes[3].weight = 6;  // not the engine's
    int x = 50;
    EXPECT_TRUE(SkipToNextEngineCueNote(notes.data(), 0, 4, &x));
    // The position stops one line unit before the note's left edge, 200 - 3 = 197, so the scan
    // begins a little ahead of the head.
    EXPECT_EQ(197, x);
    x = 198;
    EXPECT_TRUE(SkipToNextEngineCueNote(notes.data(), 0, 4, &x));
    EXPECT_EQ(198, x);  // already there: stays
    x = 303;
    // Column 303 lies beyond the left edge of the last small engine note at 300, so nothing is
    // left to skip to and the caller learns that from the result.
    EXPECT_FALSE(SkipToNextEngineCueNote(notes.data(), 0, 4, &x));
}

// The whole reading of one stave on a drawn page.
// Signs cut from an engraved page (300 dpi, a space of 16 pixels): each row
// lists its black runs as first-last columns. The cuts reach from 24 rows
// above the stave's top line (their row 24) to 24 rows below its bottom line.
struct EngravedCut {
    const char* name;
    // An empty string is a white row. A run of a single column still needs both numbers, as in
    // 28-28, because the reader below expects a dash and a last column after every first one.
    std::vector<const char*> rows;
};
const EngravedCut kNaturalInKey{
    "a natural of a key signature",
    {"",
      "", "",
      "31-32", "30-33",
      "30-33", "30-33",
      "30-33", "30-33",
      "30-33", "30-33",
      "30-33", "30-33",
      "30-33", "30-33",
      "30-33", "30-33",
      "30-33", "30-33",
      "30-33", "30-33",
      "30-33", "30-33",
      "31-32,38-39", "0-43",
      "0-43", "31-36,38-43",
      "16-17,31-34,39-43", "15-18,31-34,40-43",
      "15-18,31-33,40-43", "15-18,31-33,40-43",
      "15-18,31-33,40-43", "15-18,31-33,40-43",
      "15-18,31-33,39-43", "15-18,31-33,39-42",
      "15-18,31-33,38-42", "15-18,31-33,37-41",
      "15-18,31-33,36-39", "15-18,31-33,35-38",
      "15-18,31-37", "15-18,31-36",
      "0-43", "15-18,31-34",
      "15-18,32-33", "1-6,15-18",
      "0-6,15-18", "0-6,15-18",
      "0-6,16-17,23-24", "0-6,16-17,20-26",
      "0-6,16-27", "0-0,4-6,16-21,23-28",
      "4-6,16-19,24-29", "4-6,16-19,25-29",
      "4-6,16-18,25-29", "4-6,16-18,25-29",
      "4-6,16-18,25-29", "4-6,16-18,25-29",
      "0-43", "0-43",
      "4-6,16-18,23-27", "4-6,16-18,22-26",
      "4-6,16-18,21-24", "4-6,16-18,20-23",
      "2-6,16-22", "0-6,16-21",
      "0-6,16-20", "0-6,16-19",
      "0-6,17-18", "0-6",
      "0-0,4-6", "4-6",
      "4-6", "4-6",
      "0-43", "0-43",
      "4-6", "4-6",
      "4-6", "4-6",
      "4-6", "4-6",
      "4-6", "",
      "", "",
      "", "",
      "", "",
      "0-43", "0-43",
      "", "",
      "", "",
      "", "",
      "", "",
      "", "",
      "", "",
      "", "",
      "", "",
      "", "",
      "", "",
      "", "",
      "", ""}
};
const EngravedCut kBeamAcrossLines{
    "a falling beam across the lines",
    {"",
      "", "",
      "", "",
      "", "",
      "", "",
      "", "",
      "", "",
      "", "",
      "", "",
      "", "",
      "", "",
      "", "",
      "", "0-45",
      "0-45", "15-18,22-28",
      "13-16,24-29", "13-16,24-30",
      "12-17,25-31", "12-18,25-31",
      "12-18,25-31", "12-18,25-31",
      "13-17,25-31", "14-16,25-31",
      "25-31", "25-30",
      "24-29", "23-28",
      "16-27", "16-28",
      "0-45", "25-30",
      "25-31", "25-31",
      "14-15,25-32", "12-17,25-32",
      "12-18,25-32", "11-18,25-32",
      "11-18,25-32", "11-18,25-32",
      "11-17,25-31", "12-16,24-31",
      "13-16,24-30", "14-17,23-29",
      "15-27", "18-24",
      "0-45", "0-45",
      "17-28", "17-27",
      "17-26", "17-25",
      "17-24", "17-23,28-28",
      "17-23,27-28", "16-22,27-28",
      "16-21,26-28", "16-20,25-28",
      "15-19,24-28", "15-18,23-28",
      "14-17,22-28", "14-16,22-28",
      "0-45", "0-45",
      "12-14,21-28", "12-13,21-28",
      "11-12,21-28", "10-11,21-28",
      "9-11,21-29", "9-34",
      "10-34", "21-29",
      "21-29", "21-29",
      "21-29", "20-30",
      "19-31", "16-34",
      "0-45", "0-45",
      "", "",
      "", "",
      "", "",
      "", "",
      "", "",
      "", "",
      "", "",
      "", "",
      "", "",
      "", "",
      "", "",
      "", ""}
};

// Pastes the cut with its left edge at x, its top line on the stave's.
void PasteCut(Page& page, const EngravedCut& cut, int x) {
    // Puts row 24 of the cut on the stave's top line, as the cuts were taken with 24 rows above
    // it.
    const int y0 = kTop - 24;
    // Wider than both cuts, whose lines end at columns 43 and 45, so a few white columns separate
    // a pasted cut from the stave drawn to its right. The test that checks for false heads uses
    // the same 48 as the width of the place.
    const int width = 48;
    // Wipes the place first, because the cut brings its own stave lines and these need not fall on
    // exactly the rows of the drawn ones. The stave must therefore already be on the page; drawn
    // afterwards, it would lay its lines over the cut.
    for (int y = y0; y < y0 + int(cut.rows.size()); y++)
        for (int c = x; c < x + width; c++) page.Set(c, y, false);
    for (size_t r = 0; r < cut.rows.size(); r++) {
        const char* p = cut.rows[r];
        while (*p) {
            char* end = nullptr;
            long first = std::strtol(p, &end, 10);
            // Steps over the dash before reading the second number. If strtol began at the dash,
            // it would take it as a minus sign and read 0-43 as 0 and -43.
            long last = std::strtol(end + 1, &end, 10);
            page.Fill(x + int(first), y0 + int(r), x + int(last), y0 + int(r));
            // After a comma another run follows; otherwise p comes to rest on the string's end and
            // the loop stops. The row 31-32,38-39 is thus filled in two passes.
            p = *end == ',' ? end + 1 : end;
        }
    }
}

// The setting for reading a whole stave through ReadStaveNoteheads, in contrast to ShapeBench,
// which tries single places. The stave is drawn at construction, so a test only adds its marks and
// calls Read.
struct StaveBench {
    Page page{800, 500};
    StaveRecord stave = FiveLines();
    std::vector<NoteRecord> notes = std::vector<NoteRecord>(kNoteTableRoom);
    int32_t count = 0;

    StaveBench() {
        ReadingBusy = 0;
        // A cancel flag left set by another test would make Read return false, so it is cleared
        // along with the busy flag.
        ReadingAbortFlag = 0;
        SetNoteheadReadingSeam(ScanAlone());
        // The reading is not handed any shape tables as an argument; it finds them in this global,
        // which is why they are installed here and emptied again by the destructor.
        gShapeTables = HeadTables();
        PageReadingSettings = ReadingSettings{};
        DrawFiveLines(page);
    }
    ~StaveBench() {
        gShapeTables = ShapeClassifierTables();
        SetNoteheadReadingSeam(DefaultNoteheadReadingSeam());
    }
    // Results are added behind the records that count already covers, so a test can fill the table
    // and raise count before reading to play the part of earlier staves.
    bool Read() { return ReadStaveNoteheads(page.Plane(), &stave, 1, 0, notes.data(), &count, 0, 0, false); }
    // A ledger line `level` lines above the top line (1 the first), from x0, `length` long.
    void Ledger(int level, int x0, int length) {
        // Fill takes its last column and row as part of the area, hence the - 1 on both: a length
        // of 32 from column 290 ends at 321.
        page.Fill(x0, kTop - level * kSpace, x0 + length - 1, kTop - level * kSpace + kThickness - 1);
    }
};

// Ledger lines are followed outwards from the stave one after another, so a head on the second
// depends on the first being accepted. Both rows draw the same head and the same full second line,
// and only the length of the first line differs.
TEST(NoteheadReading, QuarterOnTheSecondLedgerLineAbove) {
    struct Row {
        const char* name;
        // The limit is 1.25 * 16 = 20 columns, so 19 is the longest line that is still too short,
        // while 32 passes easily.
        int firstLedgerLength;
        int found;
    } rows[] = {
        {"ledger lines of two spaces: found at step 24",                 2 * kSpace, 1},
        {"a first ledger line shorter than 1.25 spaces ends the search", 19,         0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        StaveBench b;
        b.Ledger(1, 290, r.firstLedgerLength);
        b.Ledger(2, 290, 2 * kSpace);
        DrawTiltedHead(b.page, 306, kTop - 2 * kSpace + 1, 10, 7, false);
        EXPECT_TRUE(b.Read());
        int found = 0;
        for (int i = 0; i < b.count; i++) {
            const NoteRecord& n = b.notes[size_t(i)];
            // Only records lying within columns 280 to 330 are counted, round the head drawn at
            // 306.
            if (n.left < 280 || n.right > 330) continue;
            found++;
            // The top line is step 20 and each line further up adds two, so the second ledger line
            // is 24.
            EXPECT_EQ(24, n.step);
            EXPECT_EQ(1, n.ledgerHead);
            EXPECT_EQ(kDurationQuarter, n.duration);
            EXPECT_EQ(6, n.weight);
            EXPECT_LE(n.doubt, 5);
        }
        EXPECT_EQ(r.found, found);
    }
}

// Covers a space, a line and the hollow form in one reading. The steps fall by two from line to
// line: the top line is 20, the second 18, and the spaces lie on the odd numbers between.
TEST(NoteheadReading, HeadsInsideTheStave) {
    StaveBench b;
    DrawTiltedHead(b.page, 200, LineY(2) + kSpace / 2, 10, 7, false);  // step 15
    DrawTiltedHead(b.page, 400, LineY(1), 10, 7, false);               // on the second line: step 18
    DrawTiltedHead(b.page, 600, LineY(3) + kSpace / 2, 10, 7, true);   // a half note at step 13
    EXPECT_TRUE(b.Read());
    struct Want {
        int x, step, duration;
    } wants[] = {
        {200, 15, kDurationQuarter},
        {400, 18, kDurationQuarter},
        {600, 13, kDurationHalf   },
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.x);
        int found = 0;
        for (int i = 0; i < b.count; i++) {
            const NoteRecord& n = b.notes[size_t(i)];
            // A record belongs to a drawn head when its box contains the head's centre column. The
            // heads stand 200 columns apart, so one box cannot match two of them.
            if (n.left > w.x || n.right < w.x) continue;
            found++;
            EXPECT_EQ(w.step, n.step);
            EXPECT_EQ(w.duration, n.duration);
            EXPECT_EQ(0, n.ledgerHead);
        }
        EXPECT_EQ(1, found);
    }
    // The loop above looks only at the three drawn places; this total shows that nothing was added
    // anywhere else on the stave.
    EXPECT_EQ(3, b.count);
}

TEST(NoteheadReading, EngravedSignsAndBeamsAddNoHeads) {
    // The hollow inside a natural and the white between a beam and a line
    // pass the half form's ink shares; only the half note beside them is a
    // head.
    StaveBench b;
    const EngravedCut* cuts[] = {&kNaturalInKey, &kBeamAcrossLines};
    // The cuts begin at columns 120 and 250, which leaves bare stave between them and well before
    // the half note at 600.
    for (int k = 0; k < 2; k++) PasteCut(b.page, *cuts[k], 120 + 130 * k);
    DrawTiltedHead(b.page, 600, LineY(3) + kSpace / 2, 10, 7, true);
    EXPECT_TRUE(b.Read());
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(cuts[k]->name);
        for (int i = 0; i < b.count; i++) {
            const NoteRecord& n = b.notes[size_t(i)];
            // Fails on a record whose box touches the cut's 48 columns at all, not only on one
            // lying wholly inside, since a false head may hang over the edge.
            EXPECT_FALSE(n.right >= 120 + 130 * k && n.left < 120 + 130 * k + 48)
                << n.step << " " << n.duration;
        }
    }
    int halves = 0;
    // The half note is centred at 600 with about ten columns on each side, so its left edge lies
    // beyond 580. Finding exactly one proves that the reading ran and that the refusals did not
    // take the true head as well.
    for (int i = 0; i < b.count; i++)
        halves += b.notes[size_t(i)].duration == kDurationHalf && b.notes[size_t(i)].left > 580;
    EXPECT_EQ(1, halves);
}

// Places where the scan found heads, cut from engraved pages at 300 dpi with
// a space round them: the head's box, then per row the inked runs.
struct HeadPlace {
    // The box is given in the cut's own columns and rows, counted from 0, and the test adds the
    // same margin to both the ink and the box. Spacing and line thickness belong to the page the
    // cut came from, so they differ from place to place.
    const char* name;
    int spacing, lineThickness;
    int left, right, top, bottom;
    std::vector<const char*> rows;
    bool refused;
    // The same kind of ink is judged differently for the two forms, so this must name the form
    // under which the place came up. The white between beams is a candidate for the hollow form,
    // while solid beams and sharps are candidates for the filled one.
    bool filled;  // the form the place is tested for
};

// Calls the refusal check directly on single places, without the scan that leads to it. Beams,
// stems and sharps must be refused, and the true heads that resemble them most must be let
// through: beamed heads, heads with stems and stacked half heads. A change that makes the check
// stricter or looser should be tried against both groups.
TEST(NoteheadReading, BeamsAndSharpsAreNoHeadPlaces) {
    const HeadPlace places[] = {
        {"the middle of a sharp of a key signature",
         12, 3,
         12, 25,
         14, 26,
         {"0-37",
          "0-37",
          "0-37",
          "0-9,15-16,21-25",
          "0-5,8-9,15-16,19-25",
          "0-3,8-9,15-25",
          "2-3,8-9,14-25",
          "2-3,8-9,12-24",
          "2-3,8-9,12-22",
          "2-3,8-9,12-22",
          "2-3,8-9,12-17,21-22",
          "2-3,12-16,21-22",
          "2-3,15-16,21-22",
          "0-37",
          "0-37",
          "0-37",
          "15-16,21-24",
          "15-16,19-25",
          "15-25",
          "14-25",
          "12-24",
          "12-23",
          "12-22",
          "12-18,21-22",
          "12-16,21-22",
          "0-37",
          "0-37",
          "0-37",
          "15-16,21-22",
          "15-16,21-22",
          "15-16",
          "15-16",
          "15-15",
          "",
          "",
          "",
          "",
          "",
          "0-37",
          "0-37",
          ""},
         true,  true },
        {"two beams below the stave",
         20, 2,
         20, 46,
         22, 42,
         {"5-7,9-66",
          "0-66",
          "0-66",
          "0-66",
          "0-66",
          "0-66",
          "0-66",
          "0-66",
          "0-59",
          "0-44,47-49",
          "0-29,47-49",
          "0-15,47-49",
          "0-0,5-7,47-49,61-66",
          "5-7,46-66",
          "5-7,32-66",
          "5-7,17-66",
          "2-66",
          "0-66",
          "0-66",
          "0-66",
          "0-66",
          "0-66",
          "0-66",
          "0-66",
          "0-52",
          "0-37,47-49",
          "0-22,47-49",
          "0-7,47-49",
          "5-7,47-49,54-66",
          "5-7,39-66",
          "5-7,24-66",
          "5-7,9-66",
          "0-66",
          "0-66",
          "0-66",
          "0-66",
          "0-66",
          "0-66",
          "0-66",
          "0-59",
          "0-44",
          "0-30",
          "0-15",
          "0-0",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          ""},
         true,  true },
        {"a beam over the stave's top line",
         20, 2,
         20, 49,
         22, 39,
         {"",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "8-11",
          "8-15",
          "8-18",
          "8-22",
          "8-26",
          "8-30",
          "8-33",
          "8-37",
          "8-41",
          "8-44",
          "8-48",
          "8-52",
          "9-10,12-55",
          "9-10,16-59",
          "9-10,20-63",
          "8-10,23-67",
          "8-13,27-69",
          "8-17,31-69",
          "8-20,34-69",
          "8-24,38-69",
          "8-28,42-69",
          "8-31,45-69",
          "8-35,49-69",
          "8-39,53-69",
          "8-43,53-55,57-69",
          "8-46,53-55,60-69",
          "8-50,53-55,64-69",
          "9-55,68-69",
          "9-10,14-57",
          "9-10,18-61",
          "9-10,21-65",
          "9-10,25-68",
          "9-10,29-69",
          "9-10,33-69",
          "9-10,36-69",
          "9-10,40-69",
          "9-10,44-69",
          "9-10,47-69",
          "9-10,51-69",
          "9-10,53-69",
          "9-10,53-55,58-69",
          "9-10,53-55,62-69",
          "0-69",
          "9-10,53-55",
          "9-10,53-55"},
         true,  true },
        {"a beamed quarter head with its stem",
         20, 2,
         20, 47,
         22, 44,
         {"",
          "",
          "0-67",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "33-42",
          "0-67",
          "29-45",
          "27-45",
          "26-46",
          "25-46",
          "24-46",
          "23-46",
          "22-46",
          "21-46",
          "21-46",
          "20-45",
          "20-45",
          "20-44",
          "20-44",
          "20-43",
          "20-42",
          "20-41",
          "20-39",
          "20-38",
          "20-36",
          "0-67",
          "20-22",
          "20-22,38-39",
          "20-22,37-40",
          "20-22,37-40",
          "20-22,37-41",
          "20-22,38-41",
          "20-22,38-41",
          "20-22,39-42",
          "20-22,39-42",
          "20-22,40-42",
          "20-22,40-43",
          "20-22,40-43",
          "20-22,41-43",
          "20-22,41-43",
          "20-22,41-44",
          "20-22,41-44",
          "20-22,41-44",
          "20-22,41-44",
          "20-22,41-44",
          "20-22,41-44",
          "0-67",
          "20-22,41-44",
          "20-22,41-43"},
         false, true },
        {"a quarter head with its stem",
         20, 3,
         20, 46,
         22, 44,
         {"",      "",      "",      "",      "",      "",      "",      "",      "",      "",
          "",      "",      "",      "",      "",      "",      "",      "",      "",      "",
          "",      "0-66",  "0-66",  "0-66",  "29-44", "27-45", "26-46", "25-46", "24-46", "23-46",
          "22-46", "22-46", "21-45", "21-45", "20-45", "20-44", "20-43", "19-42", "19-41", "19-40",
          "19-39", "19-37", "0-66",  "0-66",  "0-66",  "19-22", "19-22", "19-22", "19-22", "19-22",
          "19-22", "19-22", "19-22", "19-22", "19-22", "19-22", "19-22", "19-22", "19-22", "19-22",
          "19-22", "19-22", "19-22", "0-66",  "0-66",  "0-66",  "19-22"},
         false, true },
        {"a whole note on a ledger line",
         12, 3,
         12, 35,
         14, 28,
         {"",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "19-27",
          "16-30",
          "15-19,25-32",
          "14-19,27-33",
          "13-18,27-34",
          "12-18,28-34",
          "12-18,28-34",
          "12-18,28-34",
          "12-18,28-34",
          "13-19,28-34",
          "14-20,28-33",
          "6-41",
          "6-41",
          "6-41",
          "7-40",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "0-47",
          "0-47",
          "0-47",
          ""},
         false, true },
 // The white between beams passes the half form's hole test: the
  // stems close it and a stave line or the beams' slope cuts it into
  // pockets. Stacked half heads of a chord are as closed, and as
  // thickly bordered above and below, but have a stem on one side at
  // most.
        {"the white between two beams, closed by their stems",
         21, 3,
         44, 74,
         23, 45,
         {"",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "0-118",
          "0-118",
          "0-118",
          "",
          "",
          "",
          "",
          "73-73",
          "68-74",
          "62-74",
          "57-74",
          "52-74",
          "46-74",
          "41-74",
          "36-74",
          "33-74",
          "33-74",
          "33-68,71-74",
          "33-62,71-74",
          "33-57,71-74",
          "33-52,71-74",
          "0-118",
          "0-118",
          "0-118",
          "33-36,54-74",
          "33-36,49-74",
          "33-36,43-74",
          "33-36,38-74",
          "33-74",
          "33-74",
          "33-74",
          "33-65,71-74",
          "33-59,71-74",
          "33-54,71-74",
          "33-49,71-74",
          "33-43,71-74",
          "33-38,71-74",
          "33-36,71-74",
          "33-36,71-74",
          "33-36,71-74",
          "33-36,71-74",
          "33-36,71-74",
          "0-118",
          "0-118",
          "0-118",
          "33-36,71-74,101-112",
          "33-36,71-74,99-110",
          "33-36,71-74,98-108",
          "33-36,71-74,97-107",
          "33-36,71-74,97-105",
          "33-36,71-74,96-103",
          "33-36,71-74,96-102,118-118",
          "33-36,71-74,95-101,116-118",
          "33-36,71-74,95-99,115-118",
          "33-36,71-74,95-98,114-118",
          "33-36,71-74,94-97,112-118"},
         true,  false},
        {"the same above the stave",
         21, 3,
         44, 76,
         23, 44,
         {"",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "71-76",
          "66-76",
          "61-76",
          "56-76",
          "51-76",
          "46-76",
          "41-76",
          "38-76",
          "38-76",
          "38-71,74-76",
          "38-66,74-76",
          "38-61,74-76",
          "38-56,74-76",
          "38-51,73-76",
          "38-46,68-76",
          "38-41,63-76",
          "38-41,58-76",
          "38-41,53-76",
          "38-41,48-76",
          "38-41,43-76",
          "0-120",
          "0-120",
          "0-120",
          "0-2,38-68,74-76",
          "0-2,38-63,74-76",
          "0-2,38-58,74-76",
          "0-2,38-53,74-76",
          "0-2,38-48,74-76",
          "0-2,38-43,74-76",
          "0-2,38-41,74-76",
          "0-2,38-41,74-76",
          "0-2,38-41,74-76",
          "0-2,38-41,74-76,108-119",
          "0-2,38-41,74-76,105-120",
          "0-2,38-41,74-76,103-114,118-120",
          "0-2,38-41,74-76,101-112,119-120",
          "0-2,38-41,74-76,99-110,120-120",
          "0-2,38-41,74-76,98-108,120-120",
          "0-2,38-41,74-76,97-107,120-120",
          "0-2,38-41,74-76,97-105,119-120",
          "0-2,38-41,74-76,96-103,119-120",
          "0-120",
          "0-120",
          "0-120",
          "0-2,38-41,74-76,95-98,114-120",
          "0-2,38-41,66-76,94-97,112-119"},
         true,  false},
        {"a beam's end at its stem",
         21, 3,
         44, 62,
         23, 44,
         {"21-24,64-67",
          "21-24,64-67",
          "21-24,64-67,106-106",
          "21-24,64-67,105-106",
          "21-24,64-67,104-106",
          "21-24,64-67,104-106",
          "21-24,54-67,104-106",
          "21-24,43-67,104-106",
          "21-24,32-67,104-106",
          "21-67,105-106",
          "10-67,106-106",
          "0-67",
          "0-106",
          "0-106",
          "0-106",
          "0-67",
          "0-67",
          "0-54,64-67",
          "0-43,64-67",
          "0-31,64-67,104-106",
          "0-24,64-67,103-106",
          "0-9,21-24,64-67,102-106",
          "21-24,63-67,102-106",
          "21-24,52-67,102-106",
          "21-24,41-67,102-106",
          "21-24,30-67,102-106",
          "19-67,103-106",
          "7-67,103-106",
          "0-67,103-106",
          "0-67,104-106",
          "0-67,104-106",
          "0-67,105-106",
          "0-67,105-106",
          "0-106",
          "0-106",
          "0-106",
          "0-29,64-67",
          "0-18,21-24,64-67",
          "0-7,21-24,64-67",
          "21-24,61-67",
          "21-24,50-67",
          "21-24,39-67",
          "21-24,28-67",
          "16-67",
          "5-67",
          "0-67",
          "0-67",
          "0-67",
          "0-67",
          "0-67",
          "0-61",
          "0-50",
          "0-38",
          "0-106",
          "0-106",
          "0-106",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          ""},
         true,  true },
        {"a chord's half head with one stacked below",
         21, 3,
         44, 68,
         23, 43,
         {"42-48,64-67",
          "41-47,62-67",
          "41-45,61-66",
          "41-44,60-66",
          "40-43,58-65",
          "40-42,57-65",
          "40-42,55-64",
          "40-43,53-63",
          "40-43,52-62",
          "40-43,50-61",
          "40-44,47-59",
          "0-112",
          "0-112",
          "0-112",
          "40-43",
          "40-43",
          "40-43",
          "40-43",
          "40-43",
          "40-43",
          "40-43",
          "40-43",
          "40-43,54-65",
          "40-43,51-66",
          "40-43,49-60,64-67",
          "40-43,47-58,65-67",
          "40-43,45-56,66-67",
          "40-54,66-68",
          "40-53,66-68",
          "40-51,65-67",
          "40-49,65-67",
          "40-48,64-67",
          "0-112",
          "0-112",
          "0-112",
          "40-43,58-65",
          "40-43,57-65",
          "40-43,55-64",
          "40-43,53-63",
          "40-43,52-62",
          "40-43,50-61",
          "40-44,47-59",
          "40-57",
          "40-65",
          "40-43,51-66",
          "40-43,49-60,64-67",
          "40-43,47-58,65-67",
          "40-43,45-56,66-67",
          "40-54,66-68",
          "40-53,66-68",
          "40-51,65-67",
          "40-49,65-67",
          "0-112",
          "0-112",
          "0-112",
          "40-44,60-66",
          "40-43,58-65",
          "40-43,57-65",
          "40-43,55-64",
          "40-43,53-63",
          "40-43,52-62",
          "40-43,50-61",
          "40-44,47-59",
          "40-57",
          "40-53",
          "40-43",
          "40-43"},
         false, false},
        {"a chord's half head with one stacked above",
         21, 3,
         44, 68,
         23, 44,
         {"40-43",
          "40-43",
          "40-43,54-65",
          "40-43,51-66",
          "40-43,49-60,64-67",
          "40-43,47-58,65-67",
          "40-43,45-56,66-67",
          "40-54,66-68",
          "40-53,66-68",
          "40-51,65-67",
          "40-49,65-67",
          "40-48,64-67",
          "0-112",
          "0-112",
          "0-112",
          "40-43,58-65",
          "40-43,57-65",
          "40-43,55-64",
          "40-43,53-63",
          "40-43,52-62",
          "40-43,50-61",
          "40-44,47-59",
          "40-57",
          "40-65",
          "40-43,51-66",
          "40-43,49-60,64-67",
          "40-43,47-58,65-67",
          "40-43,45-56,66-67",
          "40-54,66-68",
          "40-53,66-68",
          "40-51,65-67",
          "40-49,65-67",
          "0-112",
          "0-112",
          "0-112",
          "40-44,60-66",
          "40-43,58-65",
          "40-43,57-65",
          "40-43,55-64",
          "40-43,53-63",
          "40-43,52-62",
          "40-43,50-61",
          "40-44,47-59",
          "40-57",
          "40-53",
          "40-43",
          "40-43",
          "40-43",
          "40-43",
          "40-43",
          "40-43",
          "40-43",
          "40-43",
          "0-112",
          "0-112",
          "0-112",
          "40-43",
          "40-43",
          "40-43",
          "40-43",
          "40-43",
          "40-43",
          "40-43",
          "40-43",
          "40-43",
          "40-43",
          "40-43",
          "40-43"},
         false, false},
        {"a half head on its own",
         21, 3,
         44, 72,
         23, 44,
         {"69-72",
          "69-72",
          "58-72",
          "55-72",
          "53-64,68-72",
          "51-62,69-72",
          "49-60,69-72",
          "48-58,69-72",
          "47-57,69-72",
          "47-55,69-72",
          "46-53,69-72",
          "0-116",
          "0-116",
          "0-116",
          "45-48,64-72",
          "44-47,62-72",
          "44-46,61-72",
          "44-46,59-72",
          "44-46,57-67,69-72",
          "44-46,56-66,69-72",
          "44-46,54-65,69-72",
          "45-48,51-63,69-72",
          "45-61,69-72",
          "47-72",
          "55-72",
          "53-64,68-72",
          "51-62,69-72",
          "49-60,69-72",
          "48-58,69-72",
          "47-57,69-72",
          "47-55,69-72",
          "46-53,69-72",
          "0-116",
          "0-116",
          "0-116",
          "45-48,64-72",
          "44-47,62-72",
          "44-46,61-72",
          "44-46,59-72",
          "44-46,57-67,69-72",
          "44-46,56-66,69-72",
          "44-46,54-65,69-72",
          "45-48,51-63,69-72",
          "45-61,69-72",
          "47-57,69-72",
          "69-72",
          "69-72",
          "69-72",
          "69-72",
          "69-72",
          "69-72",
          "69-72",
          "69-72",
          "0-116",
          "0-116",
          "0-116",
          "53-64,68-72",
          "51-62,69-72",
          "49-60,69-72",
          "48-58,69-72",
          "47-57,69-72",
          "47-55,69-72",
          "46-53,69-72",
          "46-52,68-72",
          "45-51,66-72",
          "45-49,65-72",
          "45-48,64-72",
          "44-47,62-72"},
         false, false},
        {"a quarter head beside a stem",
         21, 3,
         44, 64,
         23, 44,
         {"",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "0-108",
          "0-108",
          "0-108",
          "76-91",
          "74-92",
          "73-93",
          "72-93",
          "71-93",
          "70-93",
          "69-93",
          "69-93",
          "54-62,68-92",
          "52-64,68-92",
          "50-65,67-92",
          "48-91",
          "47-90",
          "46-89",
          "45-88",
          "44-87",
          "43-86",
          "43-84",
          "0-108",
          "0-108",
          "0-108",
          "41-69,76-91",
          "41-64,66-69,74-92",
          "41-63,66-69,73-93",
          "41-62,66-69,72-93",
          "41-61,66-69,71-93",
          "42-60,66-93",
          "43-58,66-93",
          "44-57,66-93",
          "46-54,66-92",
          "66-92",
          "66-92",
          "66-91",
          "66-90",
          "66-89",
          "66-88",
          "66-87",
          "66-86",
          "0-108",
          "0-108",
          "0-108",
          "66-69",
          "66-69",
          "66-69",
          "66-69",
          "66-69",
          "66-69",
          "66-69",
          "66-69",
          "66-69",
          "66-69",
          "66-69",
          "66-69",
          "66-69"},
         false, true },
    };
    for (const HeadPlace& p : places) {
        SCOPED_TRACE(p.name);
        // A fresh page for each place, so no ink carries over. The widest cut reaches column 120,
        // which with the margin of 20 still lies well inside 200, and the margin leaves white page
        // round the cut.
        Page page(200, 200);
        for (size_t r = 0; r < p.rows.size(); r++) {
            const char* q = p.rows[r];
            // Reads the run format in the same way as PasteCut, but only sets ink: the page is
            // empty, so there is nothing to wipe and no stave to line up with.
            while (*q) {
                char* end = nullptr;
                long first = std::strtol(q, &end, 10);
                long last = std::strtol(end + 1, &end, 10);
                page.Fill(20 + int(first), 20 + int(r), 20 + int(last), 20 + int(r));
                q = *end == ',' ? end + 1 : end;
            }
        }
        // The margin of 20 here must match the one used for filling, or the box would slide off
        // the sign it was taken from.
        EXPECT_EQ(p.refused, BeamOrSharpAtHead(page.Plane(), p.spacing, p.lineThickness, 20 + p.left,
                                               20 + p.right, 20 + p.top, 20 + p.bottom, p.filled));
    }
}

// Two heads are drawn but only one can be stored, so the scan ends early. The reading must still
// report success and carry out the steps that follow the scan on the record it did store.
TEST(NoteheadReading, AFullTableStillGradesWhatItHolds) {
    StaveBench b;
    DrawTiltedHead(b.page, 200, LineY(2) + kSpace / 2, 10, 7, false);
    DrawTiltedHead(b.page, 400, LineY(1), 10, 7, false);
    b.count = kMaxPageNotes - 2;  // earlier staves' notes
    // The filler records are spread over columns 0 to 699 and steps 1 to 30, all with confidence
    // 100 and a doubt of 0. They stand before the point where this reading begins to add.
    for (int i = 0; i < b.count; i++) b.notes[size_t(i)] = Scanned(i % 700, 10, 1 + i % 30, 100);
    EXPECT_TRUE(b.Read());
    // ASSERT is needed because the next line takes the last record as the one just read; with any
    // other count it would look at a filler or at an unused entry.
    ASSERT_EQ(kMaxPageNotes - 1, b.count);  // the first head filled it; the scan ended there
    const NoteRecord& n = b.notes[size_t(b.count - 1)];
    EXPECT_EQ(18, n.step);  // positions are scanned top down: the head on the second line first
    EXPECT_EQ(100, n.confidence);
    EXPECT_EQ(-5, n.doubt);  // graded, not left at 0 as a sure note whatever its score
}

// The heads the engine recognised, as the scan's object query sees them:
// left, top, right and bottom, met as the query meets a head's box.
std::vector<std::array<int, 4>> gRecognisedHeads;
// Stands in for the engine's object query and answers with the right edge of the head that was
// met, or -1 for none. It gives a positive answer just for the listed heads, so a test controls
// exactly what counts as recognised.
int RecognisedHeadInBox(const StaveRecord*, int, int, int x0, int y0, int x1, int y1, int mask, int) {
    if (mask & kEngineHeads) return -1;
    // The edges are not treated alike: a box starting exactly at the head's right or bottom edge
    // misses it, while one ending exactly at its left or top edge meets it. For a head from 290 to
    // 310, a box from 310 on is free, but one ending at 290 is not.
    for (const std::array<int, 4>& h : gRecognisedHeads)
        if (x0 < h[2] && h[0] <= x1 && y0 < h[3] && h[1] <= y1) return h[2];
    return -1;
}

TEST(NoteheadReading, TheMateOfARecognisedHeadASecondAway) {
    // A chord's second sets its two heads side by side a step apart, the
    // tip of one within the other's columns; the engine may recognise one
    // of them only. The scan reads the other, and never the recognised one.
    struct Row {
        const char* name;
        // Fourteen columns is less than a head's width of about 20, so the boxes overlap: 290 to
        // 310 for the recognised head and 304 to 324 for its mate. The scan must not refuse the
        // mate merely because part of its box lies on the other head.
        int mateDx, mateDy;  // the mate's centre from the recognised head's
        // Follows from the recognised head's step of 15: half a space further down is 14, and half
        // a space up is 16.
        int mateStep;        // 0: no mate drawn
    } rows[] = {
        {"the mate a step below, to the right", 14, kSpace / 2,  14},
        {"the mate a step above, to the right", 14, -kSpace / 2, 16},
        {"no mate: the recognised head alone",  0,  0,           0 },
    };
    const int cx = 300, cy = LineY(2) + kSpace / 2;  // the recognised head, at step 15
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        StaveBench b;
        NoteheadReadingSeam seam = ScanAlone();
        // Replaces the query after the bench has installed its own, so the list below takes effect
        // for this reading only.
        seam.findEngineObjectInBox = RecognisedHeadInBox;
        SetNoteheadReadingSeam(seam);
        gRecognisedHeads = {
            {cx - 10, cy - 8, cx + 10, cy + 8}
        };
        // The recognised head is real ink and looks like any other head. Only the query's answer
        // can keep the scan from reading it a second time.
        DrawTiltedHead(b.page, cx, cy, 10, 7, false);
        // Lone heads elsewhere teach the scan the heads' width.
        DrawTiltedHead(b.page, 500, LineY(1), 10, 7, false);
        // The lone heads stand on lines, at steps 18 and 14, and so cannot be mistaken for the
        // recognised head at 15 in the check below.
        DrawTiltedHead(b.page, 600, LineY(3), 10, 7, false);
        if (r.mateStep) DrawTiltedHead(b.page, cx + r.mateDx, cy + r.mateDy, 10, 7, false);
        EXPECT_TRUE(b.Read());
        // Emptied right after the reading, so no later test finds heads in the list.
        gRecognisedHeads.clear();
        int mates = 0;
        for (int i = 0; i < b.count; i++) {
            const NoteRecord& n = b.notes[size_t(i)];
            EXPECT_NE(15, n.step) << "the recognised head read again at " << n.left;
            // The step alone would not do: the lone head at column 600 is also at step 14, so the
            // box must contain the mate's own centre column too.
            if (r.mateStep && n.step == r.mateStep && n.left <= cx + r.mateDx && n.right >= cx + r.mateDx)
                mates++;
        }
        EXPECT_EQ(r.mateStep ? 1 : 0, mates);
    }
}

// Two ways of ending without notes that the caller must tell apart. A tablature stave has nothing
// to scan and counts as success, while a cancelled reading returns false.
TEST(NoteheadReading, TablatureStavesAndCancel) {
    StaveBench b;
    b.stave.kind = kStaveTablature;
    EXPECT_TRUE(b.Read());
    EXPECT_EQ(0, b.count);
    b.stave.kind = kStaveNormal;
    DrawTiltedHead(b.page, 200, LineY(2) + kSpace / 2, 10, 7, false);
    // Set after the bench is built, since the constructor clears it, and cleared again at the end
    // so that the shared flag does not cancel later readings.
    ReadingAbortFlag = 1;
    EXPECT_FALSE(b.Read());
    ReadingAbortFlag = 0;
}

// Clean-up on records laid out by hand, with the stems they were given;
// spacing 16, so g 5 and w 8.
void StemsAsGiven(const BitPlane&, NoteRecord*, int32_t, int, const StaveRecord*, int, int, float) {}
// Runs the clean-up alone on records made by hand. The stem measuring is replaced by a function
// that does nothing, so the stems written into the records are the ones judged and the page can be
// a blank of 10 by 10. It returns the new count; the vector is not shortened, and entries past the
// count are left over.
int32_t CleanUp(std::vector<NoteRecord>& notes) {
    StaveRecord s = FiveLines();
    SetStaveDrawingUnits(&s, 0);
    NoteheadReadingSeam seam = ScanAlone();
    // With the real measuring, the blank page would decide about the stems and not the values the
    // rows have set.
    seam.measureStemCandidates = StemsAsGiven;
    SetNoteheadReadingSeam(seam);
    Page page(10, 10);
    return CleanUpScannedNotes(page.Plane(), notes.data(), int32_t(notes.size()), &s, 1, 0, 0, kSpace / 2.0,
                               0);
}

TEST(ScannedNoteCleanUp, Steps) {
    auto small = [](NoteRecord n) {
        n.cue = 1;
        return n;
    };
    // A stem length above zero is what makes a head count as stemmed in these rows. Records
    // straight from Scanned have all lengths at zero and are stemless.
    auto stemmed = [](NoteRecord n) {
        n.stemLength[1] = 3;
        return n;
    };
    struct Row {
        const char* name;
        // The boxes are set close to the rules' limits. In the row of three, the outer boxes end
        // at 105 and begin at 111, so they do not meet, while the middle one from 100 to 116
        // overlaps both by five columns. In the stem rows, the white between the heads is 16
        // columns, one space, where the left head goes, and 40, two and a half, where it stays.
        std::vector<NoteRecord> notes;
        // In the stacks all the heads share the left edge 100, so there the number of entries
        // carries the result. Steps 13, 14 and 16 leave two heads when the even steps win and one
        // when the odd step does.
        std::vector<int> lefts;  // what stays, in table order
    } rows[] = {
        {"a small head inside a quarter head goes",
         {Scanned(100, 18, 14, 97), small(Scanned(104, 10, 14, 97))},
         {100}                                                                                                                               },
        {"a small head beside it stays",
         {Scanned(100, 18, 14, 97), small(Scanned(130, 10, 14, 97))},
         {100, 130}                                                                                                                          },
        {"the middle of three overlapping detections goes",
         {Scanned(85, 20, 14, 96), Scanned(100, 16, 14, 96), Scanned(111, 20, 14, 96)},
         {85, 111}                                                                                                                           },
        {"a mixed stack keeps the parity of its surer extreme (the top)",
         {Scanned(100, 18, 13, 93), Scanned(100, 18, 14, 94), Scanned(100, 18, 16, 99)},
         {100, 100}                                                                                                                          },
        {"a mixed stack keeps the parity of its surer extreme (the bottom)",
         {Scanned(100, 18, 13, 99), Scanned(100, 18, 14, 94), Scanned(100, 18, 16, 93)},
         {100}                                                                                                                               },
        {"a stemless head a space left of a stemmed one goes",
         {Scanned(100, 16, 14, 97), stemmed(Scanned(132, 16, 14, 97))},
         {132}                                                                                                                               },
        {"beside a stemless one it stays",                                   {Scanned(100, 16, 14, 97), Scanned(132, 16, 14, 97)}, {100, 132}},
        {"two and a half spaces away it stays",
         {Scanned(100, 16, 14, 97), stemmed(Scanned(156, 16, 14, 97))},
         {100, 156}                                                                                                                          },
        {"a filled head between two half heads a step away goes",
         {Scanned(100, 16, 14, 97), Scanned(100, 16, 15, 97, kDurationHalf),
          Scanned(100, 16, 13, 97, kDurationHalf)},
         {100, 100}                                                                                                                          },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<NoteRecord> notes = r.notes;
        // Gives each record the doubt that grading would have set, as the clean-up is called here
        // without it. A confidence of 93 gives 15 / 4 = 3, 94 gives 2, 97 gives -1 and 99 gives
        // -3, with 5 as the upper limit.
        for (NoteRecord& n : notes) n.doubt = int16_t(std::min((96 - n.confidence) * 5 / 4, 5));
        int32_t count = CleanUp(notes);
        ASSERT_EQ(int32_t(r.lefts.size()), count);
        for (int i = 0; i < count; i++) EXPECT_EQ(r.lefts[size_t(i)], notes[size_t(i)].left);
    }
}

// Checks by step what the table above can show only by count, namely which heads of the mixed
// stack remain.
TEST(ScannedNoteCleanUp, ParityStackKeepsTheEvenStepsWhenTheTopIsSurer) {
    std::vector<NoteRecord> notes = {Scanned(100, 18, 13, 93), Scanned(100, 18, 14, 94),
                                     Scanned(100, 18, 16, 99)};
    // With all doubts equal, the confidences are left to tell the extremes apart: 99 at the top
    // against 93 at the bottom.
    for (NoteRecord& n : notes) n.doubt = 0;
    ASSERT_EQ(2, CleanUp(notes));
    // The survivors keep their order from the table and move up to the front, so step 14 comes
    // before 16 once step 13 is gone.
    EXPECT_EQ(14, notes[0].step);
    EXPECT_EQ(16, notes[1].step);
}

}  // namespace noteheads_test
