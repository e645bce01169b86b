// Beams and flags at the end of drawn stems: the count rule, beam bands of
// several thicknesses, short beams that must meet another stem, flags, and the
// confirmation of beams against the neighbours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "../pipeline/pagedrawing.h"
#include "reading/core/beamtracing.h"
#include "reading/core/readingjob.h"
#include "reading/core/stemtracing.h"

namespace beamtracing_test {

using pagedrawing::Page;

// A stave with a space of 20 pixels: u = 3, v = 2, h = H = 10.
const int kSpace = 20;
const int kHalf = 10;
const int kHeadTop = 300;
const int kStemTop = kHeadTop - 70;  // three and a half spaces above the head's middle

StaveRecord Stave() {
    StaveRecord s{};
    s.left = 0;
    s.right = 900;
    s.top = 280;
    s.bottom = 360;
    s.lineCount = 5;
    s.lineThickness = 2;
    s.staffInSystem = 1;
    s.curveMidX = 450;
    s.curveMidY = s.curveRightY = 280;
    return s;
}

// A quarter head at `left` with an up stem at its right edge (slot 1), three
// spaces long, drawn from the head's middle to kStemTop.
NoteRecord UpStemHead(Page& page, int left, bool cue = false) {
    NoteRecord n;
    std::memset(&n, 0, sizeof n);
    n.left = int16_t(left);
    n.right = int16_t(left + 26);
    n.top = kHeadTop;
    n.bottom = kHeadTop + kSpace;
    n.step = 16;
    n.duration = kDurationQuarter;
    n.space = kSpace;
    n.doubt = 2;
    n.cue = uint8_t(cue);
    n.stemLength[kSlotUpRight] = 3;
    n.stemOffset[kSlotUpRight] = int16_t(13 | (4 << 8));  // x = right - 1
    pagedrawing::DrawHead(page, left + 13, kHeadTop + kHalf, 26, kSpace);
    page.Fill(n.right - 2, kStemTop, n.right, kHeadTop + kHalf);
    return n;
}

// A band from the stem outwards (negative length: to the left), `thickness`
// rows from `top`, rising `rise` rows over its length.
void DrawBand(Page& page, int x, int length, int top, int thickness, int rise = 0) {
    const int step = length < 0 ? -1 : 1;
    for (int i = 0; i != length; i += step) {
        int y = top - rise * i / length;
        page.Fill(x + i, y, x + i, y + thickness - 1);
    }
}

// A flag from the stem's top going down and outwards at 50 degrees.
void DrawFlag(Page& page, int x, int top, int thickness, int direction) {
    for (int i = 0; i <= 24; i++) {
        int y = top + int(i * std::tan(50 * 3.14159265 / 180));
        page.Fill(x + direction * i, y, x + direction * i, y + thickness - 1);
    }
}

struct Traced {
    StemTraceRecord record{};
    std::unique_ptr<BeamTraceScratch> scratch = std::make_unique<BeamTraceScratch>();
};

Traced TraceSide(Page& page, NoteRecord* notes, int count, int note, int side) {
    StaveRecord stave = Stave();
    Traced t;
    SetStaveDrawingUnits(&stave, 0);
    const int x = StemPageX(notes[note], kSlotUpRight, StaveLineUnit);
    TraceStemEndUp(page.Plane(), notes, count, note, &stave, 1, 0, t.scratch.get(), side,
                   notes[note].stemLength[kSlotUpRight] * kSpace, x);
    CountBeamsAndFlags(*t.scratch, side, kHalf, &t.record, &notes[note]);
    return t;
}

// The four stem slots' trace records and the scratch a group trace needs.
struct GroupTraceTables {
    GroupTraceTables() {
        for (int s = 0; s < 4; s++) {
            arrays[s] = std::make_unique<StemTraceRecord[]>(kStemTraceRecords);
            records[s] = arrays[s].get();
        }
    }
    std::unique_ptr<StemTraceRecord[]> arrays[4];
    StemTraceRecord* records[4];
    std::unique_ptr<BeamTraceScratch> scratch = std::make_unique<BeamTraceScratch>();
};
TEST(BeamCount, ThicknessRule) {
    const struct {
        const char* name;
        double thickness, h;
        int count;
    } cases[] = {
        {"nothing",         0,  10,       0},
        {"2.5 h",           25, 10,       1},
        {"just over 2.5 h", 26, 10,       2},
        {"5 h",             50, 10,       2},
        {"6 h",             60, 10,       3},
        {"7 h",             70, 10,       4},
        {"cue band of 2 h", 20, 0.6 * 10, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.count, BeamCountOfThickness(c.thickness, c.h));
    }
}

TEST(BeamTracing, CountsDrawnBands) {
    const struct {
        const char* name;
        int thickness;
        bool cue;
        int count;
    } cases[] = {
        {"a beam of 2 h",     20, false, 1},
        {"a band of 4.5 h",   45, false, 2},
        {"a band of 6 h",     60, false, 3},
        {"a cue band of 2 h", 20, true,  2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(700, 500);
        NoteRecord n = UpStemHead(page, 200, c.cue);
        DrawBand(page, n.right - 2, 150, kStemTop, c.thickness);
        Traced right = TraceSide(page, &n, 1, 0, kRightHalf);
        EXPECT_EQ(c.count, right.record.halves[kRightHalf].count);
        EXPECT_TRUE(right.record.traceFlags & kTraceRightBeams);
        EXPECT_NEAR(0, right.record.halves[kRightHalf].slope, 4096 * 0.15);
        EXPECT_LE(n.flagTop, kStemTop - kHalf + 2);
        // Nothing leaves the stem on its left.
        Traced left = TraceSide(page, &n, 1, 0, kLeftHalf);
        EXPECT_EQ(0, left.record.halves[kLeftHalf].count);
        EXPECT_FALSE(left.record.traceFlags & kTraceLeftBeams);
    }
}

TEST(BeamTracing, DownStemMirrorsTheTrace) {
    // A head with its stem down at its left, three spaces below the head, and
    // two beams leaving the stem's lower end to the right.
    Page page(700, 600);
    NoteRecord n = UpStemHead(page, 200);
    page = Page(700, 600);
    pagedrawing::DrawHead(page, 213, kHeadTop + kHalf, 26, kSpace);
    page.Fill(200, kHeadTop + kHalf, 202, kHeadTop + kSpace + 70);
    DrawBand(page, 200, 150, kHeadTop + kSpace + 70 - 44, 45);
    n.stemLength[kSlotUpRight] = 0;
    n.stemLength[kSlotDownLeft] = 3;
    n.stemOffset[kSlotDownLeft] = int16_t(13 | (4 << 8));
    StaveRecord stave = Stave();
    SetStaveDrawingUnits(&stave, 0);
    Traced t;
    TraceStemEndDown(page.Plane(), &n, 1, 0, &stave, 1, 0, t.scratch.get(), kRightHalf, 3 * kSpace,
                     StemPageX(n, kSlotDownLeft, StaveLineUnit));
    EXPECT_EQ(1, t.scratch->downward);
    EXPECT_EQ(kHeadTop + kSpace + kHalf, t.scratch->traceStartY);
    CountBeamsAndFlags(*t.scratch, kRightHalf, kHalf, &t.record, &n);
    EXPECT_EQ(2, t.record.halves[kRightHalf].count);
    EXPECT_GE(n.flagBottom, kHeadTop + kSpace + 70 + kHalf - 2);
    EXPECT_LT(t.record.halves[kRightHalf].elementTop[0], t.record.halves[kRightHalf].elementTop[1]);
}

TEST(BeamTracing, ShortRunsMustMeetAnotherStem) {
    const struct {
        const char* name;
        int length;       // of the beam, pixels
        bool secondStem;  // a second head whose stem the beam meets
        int count;
    } cases[] = {
        {"2.5 spaces, no stem at its end: dropped", 50, false, 0},
        {"3.5 spaces: kept unchecked",              70, false, 1},
        {"2.5 spaces meeting a stem",               50, true,  1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(700, 500);
        NoteRecord notes[2];
        notes[0] = UpStemHead(page, 200);
        int count = 1;
        if (c.secondStem) notes[count++] = UpStemHead(page, 200 + c.length - 26);
        DrawBand(page, notes[0].right - 2, c.length, kStemTop, 20, c.length / 2);
        Traced t = TraceSide(page, notes, count, 0, kRightHalf);
        EXPECT_EQ(c.count, t.record.halves[kRightHalf].count);
    }
}

TEST(BeamTracing, FlagsOnTheRightOnly) {
    const struct {
        const char* name;
        int thickness;
        int direction;  // +1 the flag hangs right of the stem, -1 left
        int side;
        int count;
    } cases[] = {
        {"a flag",                                                 12, 1,  kRightHalf, 1},
        {"a flag thicker than 5H/3 in every direction is ignored", 40, 1,  kRightHalf, 0},
        {"a left trace never looks for flags",                     12, -1, kLeftHalf,  0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(700, 500);
        NoteRecord n = UpStemHead(page, 200);
        DrawFlag(page, c.direction > 0 ? n.right : n.right - 2, kStemTop, c.thickness, c.direction);
        Traced t = TraceSide(page, &n, 1, 0, c.side);
        EXPECT_EQ(c.count, t.record.halves[c.side].count);
        EXPECT_FALSE(t.record.traceFlags & TraceBeamsBit(c.side));
        if (c.side == kLeftHalf) {
            for (int f = 0; f < kFlagDirections; f++) EXPECT_EQ(0, t.scratch->flagRunCount[f]);
        }
        if (c.count) {
            // Flag mode: the outer region reaches 3h towards the head.
            EXPECT_EQ(7 * 3, t.record.halves[kRightHalf].elementLength[0]);
            EXPECT_GT(t.record.halves[kRightHalf].elementBottom[0],
                      t.record.halves[kRightHalf].flagInnerBottom);
        }
    }
}

TEST(BeamTracing, ChordHeadsOnTheStemAreNoBeamStubs) {
    // A chord on one up stem at the right end of a beam leaving the stem to
    // the left; the lowest head is traced. Its chord mates lie between it and
    // the beam, at the heads' width beside the stem: one taken for a stub
    // beam between the head and the beam would add a beam. A scanned record
    // far up the stem (not drawn: such a one may lie in the beams) is no
    // chord mate to start the trace above.
    const struct {
        const char* name;
        int rises[2];  // steps of the other heads above the lowest (0: none)
        int thickness;
        int scannedRise;  // a scanned record that far up (0: none)
        int count;
    } cases[] = {
        {"a third",                         {2, 0}, 10, 0, 1},
        {"a fourth",                        {3, 0}, 10, 0, 1},
        {"a fifth and an octave",           {4, 7}, 10, 0, 1},
        {"an octave, two beams",            {7, 0}, 45, 0, 2},
        {"a scanned record a fifth up",     {0, 0}, 10, 4, 1},
        {"a third and a scanned record on", {2, 0}, 10, 6, 1},
    };
    const int lowTop = 400, left = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(700, 600);
        NoteRecord notes[4];
        int count = 0, topHead = lowTop;
        auto add = [&](int rise, bool drawn) {
            NoteRecord& n = notes[count++];
            std::memset(&n, 0, sizeof n);
            n.left = int16_t(left);
            n.right = int16_t(left + 26);
            n.top = int16_t(lowTop - rise * kHalf);
            n.bottom = int16_t(n.top + kSpace);
            n.step = int16_t(12 + rise);
            n.duration = kDurationQuarter;
            n.space = kSpace;
            n.doubt = 2;
            n.weight = int16_t(drawn ? kWeightRecognised : 80);
            if (!drawn) return;
            pagedrawing::DrawHead(page, left + 13, n.top + kHalf, 26, kSpace);
            topHead = std::min<int>(topHead, n.top);
        };
        add(0, true);
        for (int rise : c.rises)
            if (rise > 0) add(rise, true);
        if (c.scannedRise > 0) add(c.scannedRise, false);
        const int stemTop = std::min(topHead, lowTop - c.scannedRise * kHalf) + kHalf - 70;
        page.Fill(left + 24, stemTop, left + 26, lowTop + kHalf);
        DrawBand(page, left + 24, -150, stemTop, c.thickness);
        notes[0].stemLength[kSlotUpRight] = int16_t((lowTop + kHalf - stemTop) / kSpace);
        notes[0].stemOffset[kSlotUpRight] = int16_t(13 | (4 << 8));
        Traced t = TraceSide(page, notes, count, 0, kLeftHalf);
        EXPECT_EQ(topHead - kHalf, t.scratch->traceStartY);
        EXPECT_EQ(c.count, t.record.halves[kLeftHalf].count);
        EXPECT_TRUE(t.record.traceFlags & kTraceLeftBeams);
    }
}

TEST(BeamTracing, ConfirmationKeepsBeamsMetByTheNeighbour) {
    // Two heads joined by a beam of 2 spaces (shorter than twice a head): the
    // pair confirms each other; a lone half with the same beam loses it.
    Page page(700, 500);
    NoteRecord notes[2] = {UpStemHead(page, 200), UpStemHead(page, 240)};
    DrawBand(page, notes[0].right - 2, 42, kStemTop, 20);
    StaveRecord stave = Stave();
    GroupTraceTables tables;
    StemTraceRecord** records = tables.records;
    BeamTraceScratch* scratch = tables.scratch.get();
    ASSERT_TRUE(TraceNoteStemEnds(page.Plane(), &stave, 1, 0, notes, 2, records, scratch));
    ASSERT_EQ(1, records[1][0].halves[kRightHalf].count);
    ASSERT_EQ(1, records[1][1].halves[kLeftHalf].count);
    ConfirmBeamElements(&stave, 1, 0, notes, 2, records);
    EXPECT_EQ(1, records[1][0].halves[kRightHalf].count);
    EXPECT_EQ(1, records[1][1].halves[kLeftHalf].count);
    // Without the partner's beam bit, nothing meets the first head's beam.
    records[1][1].traceFlags = 0;
    ConfirmBeamElements(&stave, 1, 0, notes, 2, records);
    EXPECT_EQ(0, records[1][0].halves[kRightHalf].count);
}

TEST(BeamTracing, RunsOnAnEngineSlurAreDropped) {
    Page page(700, 500);
    NoteRecord n = UpStemHead(page, 200);
    DrawBand(page, n.right - 2, 150, kStemTop, 20);
    static int asked;
    asked = 0;
    SetBeamTraceHooks({[](int system, int left, int top, int right, int bottom) {
        asked++;
        // A slur lying along the band from the stem.
        return system == 0 && left <= 226 && right > 226 && bottom >= kStemTop && top < kStemTop + 20;
    }});
    Traced t = TraceSide(page, &n, 1, 0, kRightHalf);
    SetBeamTraceHooks({});
    EXPECT_GT(asked, 0);
    // No beam is left (what remains of the band may still read as a flag).
    EXPECT_FALSE(t.record.traceFlags & kTraceRightBeams);
    EXPECT_TRUE(TraceSide(page, &n, 1, 0, kRightHalf).record.traceFlags & kTraceRightBeams);
}

TEST(BeamTracing, CancelStopsTheGroupTrace) {
    Page page(700, 500);
    NoteRecord n = UpStemHead(page, 200);
    StaveRecord stave = Stave();
    GroupTraceTables tables;
    StemTraceRecord** records = tables.records;
    BeamTraceScratch* scratch = tables.scratch.get();
    ReadingAbortFlag = 1;
    EXPECT_FALSE(TraceNoteStemEnds(page.Plane(), &stave, 1, 0, &n, 1, records, scratch));
    ReadingAbortFlag = 0;
    EXPECT_TRUE(TraceNoteStemEnds(page.Plane(), &stave, 1, 0, &n, 1, records, scratch));
}

}  // namespace beamtracing_test
