// The classifier scan of the big-symbol stage on a drawn stave, with samples
// cut from the same drawing: the row segments it scans, which sample types
// are tried where, and the stage's ending on Esc.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <cstdlib>
#include <set>
#include <vector>

#include "reading/core/bigsymbols.h"
#include "reading/core/readingjob.h"
#include "reading/core/staves.h"
#include "symbolsamples.h"

namespace bigsymbols_test {

using pagedrawing::Page;

const int kSpace = 16;
const int kTop = 100;
const int kLeft = 40;
const int kWindow = 2 * kSpace;  // the scan's window, W = 2 spaces

StaveRecord Stave(int kind = kStaveNormal, int lines = 5) {
    StaveRecord s{};
    s.left = kLeft;
    s.right = 760;
    s.top = kTop;
    s.bottom = int16_t(kTop + (lines - 1) * kSpace);
    s.lineCount = int16_t(lines);
    s.lineThickness = 2;
    s.kind = int16_t(kind);
    s.staffInSystem = 1;
    s.curveMidX = 400;
    s.curveMidY = s.curveRightY = kTop;
    s.gapStartX = s.gapEndX = -1;
    return s;
}

// A ring with a bar through it, filling the window whose top left is (x, y).
void DrawGlyph(Page& page, int x, int y) {
    const double cx = x + kWindow / 2.0, cy = y + kWindow / 2.0;
    for (int py = y; py < y + kWindow; py++)
        for (int px = x; px < x + kWindow; px++) {
            double d = std::hypot(px + 0.5 - cx, py + 0.5 - cy);
            if ((d <= 13 && d >= 7) || (std::abs(py + 0.5 - cy) < 2 && std::abs(px + 0.5 - cx) < 13))
                page.Set(px, py);
        }
}

struct Drawn {
    Page page{800, 400};
    StaveRecord stave;
    std::vector<SymbolRecord> symbols = std::vector<SymbolRecord>(kSymbolTableRoom);
    int32_t count = 0;

    explicit Drawn(StaveRecord s) : stave(s) {
        pagedrawing::DrawStave(page, s.left, s.right, kTop, kSpace, 2, 0, s.lineCount);
        ReadingAbortFlag = 0;
    }
    // Samples of the glyph, as drawn on this stave at x, under each type code.
    XxXTables SamplesAt(int x, std::initializer_list<int> types) {
        XxXTables t;
        symbolsamples::AddSample(t, kGrid8x16, Page(kWindow, kWindow), 0);  // the set's first is never tried
        Page glyph = symbolsamples::Crop(page, x, kTop, kWindow, kWindow);
        for (int type : types) symbolsamples::AddSample(t, kGrid8x16, glyph, type);
        return t;
    }
    std::set<int> ScanCodes() {
        count = 0;
        EXPECT_TRUE(ScanStaveClassifier(page.Plane(), &stave, 1, 0, symbols.data(), &count, 0, 0));
        std::set<int> codes;
        for (int i = 0; i < count; i++) codes.insert(symbols[size_t(i)].code);
        return codes;
    }
};

TEST(ClassifierScan, SampleTypesAreTriedWhereTheyMayStand) {
    struct Case {
        const char* name;
        int kind, lines, x;
        std::set<int> codes;
    };
    const Case cases[] = {
        {"near the stave's start: clefs, digits, rests", kStaveNormal,    5, kLeft + 60,  {2, 34, 69} },
        {"beyond 12 spaces: mid-stave clefs",            kStaveNormal,    5, kLeft + 300, {34, 69, 82}},
        {"tablature: digits and rests only",             kStaveTablature, 6, kLeft + 60,  {34, 69}    },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawn d(Stave(c.kind, c.lines));
        DrawGlyph(d.page, c.x, kTop);
        symbolsamples::TablesInForce tables(d.SamplesAt(c.x, {2, 82, 34, 69, 42, 50}));
        EXPECT_EQ(c.codes, d.ScanCodes());
        for (int i = 0; i < d.count; i++) EXPECT_NEAR(c.x, d.symbols[size_t(i)].left, kSpace / 2);
    }
}

// Each row's band reaches two spaces down from it: a mark two spaces tall
// opens a segment on the row whose band holds it and, by its edge, on the
// row above or below.
TEST(RowSegments, AMarkOpensSegmentsOnTheRowsWhoseBandsHoldIt) {
    struct Case {
        const char* name;
        int top;                                   // of the drawn glyph, two spaces tall
        std::vector<std::array<int, 3>> segments;  // row, start, end
    };
    // clang-format off
    const Case cases[] = {
        {"two spaces above the stave", kTop - 2 * kSpace, {{0, 303, 328}, {2, 303, 328}}},
        {"over the upper half",        kTop,              {{2, 304, 327}, {4, 304, 327}, {6, 305, 326}}},
        {"over the lower half",        kTop + 2 * kSpace, {{6, 304, 327}, {8, 304, 327}, {10, 305, 326}}},
        {"below the stave",            kTop + 4 * kSpace, {{10, 303, 328}, {12, 303, 328}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawn d(Stave());
        DrawGlyph(d.page, 300, c.top);
        SetStaveDrawingUnits(&d.stave, 0);
        auto found = std::make_unique<RowSegments>();
        FindRowSegments(d.page.Plane(), kLeft - 4, 764, &d.stave, 1, 0, kSpace / 2.0, found.get());
        std::vector<std::array<int, 3>> segments;
        for (int r = 0; r < kMaxSymbolRows; r++)
            for (int i = 0; i < found->count[r]; i++)
                segments.push_back({r, found->segments[r][i].start, found->segments[r][i].end});
        EXPECT_EQ(c.segments, segments);
    }
}

TEST(ClassifierScan, EmptyStaveGivesNothing) {
    Drawn d(Stave());
    DrawGlyph(d.page, 300, kTop);
    symbolsamples::TablesInForce tables(d.SamplesAt(300, {34}));
    Drawn blank(Stave());
    EXPECT_TRUE(blank.ScanCodes().empty());
}

TEST(FindBigSymbols, UnknownStavesGiveNothing) {
    for (StaveRecord s : {Stave(3, 5), Stave(kStaveNormal, 7)}) {
        Drawn d(s);
        DrawGlyph(d.page, 300, kTop);
        symbolsamples::TablesInForce tables(d.SamplesAt(300, {34}));
        EXPECT_TRUE(FindBigSymbols(d.page.Plane(), &d.stave, 1, 0, d.symbols.data(), &d.count, 0, 0, false));
        EXPECT_EQ(0, d.count);
    }
}

TEST(FindBigSymbols, TheCleanedUpMatchIsOneRecordOnTheStave) {
    Drawn d(Stave());
    DrawGlyph(d.page, 300, kTop);
    symbolsamples::TablesInForce tables(d.SamplesAt(300, {69}));
    EXPECT_TRUE(FindBigSymbols(d.page.Plane(), &d.stave, 1, 0, d.symbols.data(), &d.count, 0, 0, false));
    ASSERT_EQ(1, d.count);
    EXPECT_EQ(69, d.symbols[0].code);
    EXPECT_LE(d.symbols[0].doubt, 5);
}

// The key scan behind a clef reads the plane it is given for keys (the working
// copy without stave lines); the classifier scan keeps the page.
TEST(FindBigSymbols, KeyScanReadsTheKeyPlane) {
    Drawn d(Stave());
    DrawGlyph(d.page, kLeft + 10, kTop);
    XxXTables t = d.SamplesAt(kLeft + 10, {2});
    Page keys(800, 400);
    symbolsamples::TablesInForce clefOnly(t);
    ASSERT_TRUE(FindBigSymbols(d.page.Plane(), &d.stave, 1, 0, d.symbols.data(), &d.count, 0, 0, false));
    ASSERT_EQ(1, d.count);
    ASSERT_EQ(2, d.symbols[0].code);
    SetStaveDrawingUnits(&d.stave, 0);
    const int cx = d.symbols[0].right + StaveLineUnit + kSpace, cy = kTop;  // F: the top line
    for (int x : {cx - 4, cx - 3, cx + 3, cx + 4})
        for (int y = cy - 24; y <= cy + 23; y++) keys.Set(x, y);
    for (int y : {cy - 5, cy - 4, cy - 3, cy + 3, cy + 4, cy + 5})
        for (int x = cx - 7; x <= cx + 7; x++) keys.Set(x, y);
    symbolsamples::AddSample(t, kGrid8x8,
                             symbolsamples::Crop(keys, cx - kSpace / 2, cy - kSpace / 2, kSpace, kSpace),
                             kSymbolCodeSharpKey);
    symbolsamples::TablesInForce withSharp(t);
    for (bool givePlane : {false, true}) {
        SCOPED_TRACE(givePlane);
        d.count = 0;
        BitPlane plane = keys.Plane();
        ASSERT_TRUE(FindBigSymbols(d.page.Plane(), &d.stave, 1, 0, d.symbols.data(), &d.count, 0, 0, false,
                                   givePlane ? &plane : nullptr));
        int sharps = 0;
        for (int i = 0; i < d.count; i++)
            if (d.symbols[size_t(i)].code == 17) sharps = d.symbols[size_t(i)].value;
        EXPECT_EQ(givePlane ? 1 : 0, sharps);
    }
}

// A rest matched under the stave is dropped where its ink, on the copy
// without stave lines, runs on past its window as a taller sign's half (the
// lower half of a sharp whose uprights climb into the stave), or where a thin
// line leads away from both sides of its window (a tuplet's 3 in the gap of
// its bracket, under the bottom line or across it), or where a beam runs
// past both sides between it and the stave (an unbracketed tuplet's 3); a
// tall rest's ends, a stem standing apart beside it, a line on one side
// only, a beam through it and a beam on its far side keep it.
TEST(FindBigSymbols, ARestIsNoHalfOfATallerSignNorATupletNumber) {
    struct Case {
        const char* name;
        int above, below;  // how far an upright through the glyph runs past the window
        bool stemApart;    // a stem beside the glyph, three spaces past the window both ways
        int lineSides;     // lines two spaces long at the glyph's middle: 1 left only, 2 both sides
        int lineThickness;
        int beamRow;  // a beam from two spaces left to two right of the window, its top this far under y; 0
                      // none
        int raised;   // pixels the window stands higher, across the bottom line
        bool rest;
    };
    // clang-format off
    const Case cases[] = {
        {"a rest alone",                    0,              0,          false, 0, 0,          0,           0,      true},
        {"a tall rest's ends",              kSpace / 2,     kSpace / 2, false, 0, 0,          0,           0,      true},
        {"a stem apart beside the rest",    0,              0,          true,  0, 0,          0,           0,      true},
        {"a sharp's lower half",            5 * kSpace / 2, 0,          false, 0, 0,          0,           0,      false},
        {"an upright running on below",     0,              2 * kSpace, false, 0, 0,          0,           0,      false},
        {"a bracket's lines either side",   0,              0,          false, 2, 2,          0,           0,      false},
        {"a line on one side only",         0,              0,          false, 1, 2,          0,           0,      true},
        {"a beam through both sides",       0,              0,          false, 2, kSpace / 2, 0,           0,      true},
        {"a beam between it and the stave", 0,              0,          false, 0, 0,          -kSpace / 2, 0,      false},
        {"its own beam on its far side",    0,              0,          false, 0, 0,          kWindow,     0,      true},
        {"a bracket's number on the line",  0,              0,          false, 2, 2,          0,           kSpace, false},
        {"a rest hanging from the line",    0,              0,          false, 0, 0,          0,           kSpace, true},
    };
    // clang-format on
    const int x = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int y = kTop + 4 * kSpace - c.raised;  // the window under the bottom line
        const int mid = y + kWindow / 2 - 1;
        Drawn d(Stave());
        Page linesGone(800, 400);
        for (Page* p : {&d.page, &linesGone}) {
            DrawGlyph(*p, x, y);
            p->Fill(x + 8, y - c.above, x + 10, y + kWindow - 1 + c.below);
            if (c.stemApart) p->Fill(x + 31, y - 3 * kSpace, x + 32, y + kWindow + 3 * kSpace);
            // The glyph's ring spans x + 3 .. x + 28: the lines start a pixel clear of it.
            if (c.lineSides >= 1) p->Fill(x - 2 * kSpace, mid, x + 1, mid + c.lineThickness - 1);
            if (c.lineSides >= 2) p->Fill(x + 30, mid, x + kWindow + 2 * kSpace, mid + c.lineThickness - 1);
            if (c.beamRow)
                p->Fill(x - 2 * kSpace, y + c.beamRow, x + kWindow + 2 * kSpace,
                        y + c.beamRow + kSpace / 2 - 1);
        }
        XxXTables t;
        symbolsamples::AddSample(t, kGrid8x16, Page(kWindow, kWindow), 0);
        symbolsamples::AddSample(t, kGrid8x16, symbolsamples::Crop(d.page, x, y, kWindow, kWindow), 69);
        symbolsamples::TablesInForce tables(t);
        BitPlane plane = linesGone.Plane();
        ASSERT_TRUE(
            FindBigSymbols(d.page.Plane(), &d.stave, 1, 0, d.symbols.data(), &d.count, 0, 0, false, &plane));
        bool rest = false;
        for (int i = 0; i < d.count; i++) rest = rest || d.symbols[size_t(i)].code == 69;
        EXPECT_EQ(c.rest, rest);
    }
}

// Esc ends the stage with false; what the table holds is still sorted.
TEST(FindBigSymbols, EscReturnsFalseWithTheTableSorted) {
    Drawn d(Stave());
    DrawGlyph(d.page, 300, kTop);
    symbolsamples::TablesInForce tables(d.SamplesAt(300, {69}));
    SymbolRecord later{}, earlier{};
    later.staff = 1;
    later.left = 50;
    earlier.staff = 0;
    earlier.left = 500;
    d.symbols[0] = later;
    d.symbols[1] = earlier;
    d.count = 2;
    ReadingAbortFlag = 1;
    EXPECT_FALSE(FindBigSymbols(d.page.Plane(), &d.stave, 1, 0, d.symbols.data(), &d.count, 0, 0, false));
    ReadingAbortFlag = 0;
    ASSERT_EQ(2, d.count);
    EXPECT_EQ(0, d.symbols[0].staff);
    EXPECT_EQ(1, d.symbols[1].staff);
}

// Cut-outs of engraved pages (LilyPond, 300 dpi): per row, the inked runs
// "first-last" of its columns.
struct InkCut {
    const char* name;
    double space;  // the page's line spacing
    std::vector<const char*> rows;
    bool ringed;
};

Page PastedCut(const InkCut& cut) {
    Page page(120, int32_t(cut.rows.size()) + 40);
    for (size_t r = 0; r < cut.rows.size(); r++) {
        const char* p = cut.rows[r];
        while (*p) {
            char* end = nullptr;
            long first = std::strtol(p, &end, 10);
            long last = std::strtol(end + 1, &end, 10);
            page.Fill(20 + int(first), 20 + int(r), 20 + int(last), 20 + int(r));
            p = *end == ',' ? end + 1 : end;
        }
    }
    return page;
}

// Circled string numbers above a stave match rest and clef samples; the ring
// test must know them, a digit touching its ring at one point included, and
// leave clefs and hollow heads alone.
TEST(RingAroundInk, CircledNumbersAndWhatIsNoRing) {
    const InkCut cuts[] = {
        {"a circled 5",
         20.75, {"",
          "",
          "",
          "",
          "16-26",
          "14-29",
          "12-30",
          "11-17,26-32",
          "9-15,28-33",
          "9-13,30-34",
          "8-12,16-29,31-35",
          "7-10,16-28,32-35",
          "7-10,16-27,33-36",
          "6-9,16-25,34-37",
          "5-8,16-23,34-37",
          "5-8,16-17,35-37",
          "5-7,16-16,35-38",
          "5-7,16-16,36-38",
          "4-7,16-16,19-25,36-38",
          "4-6,16-16,18-27,36-38",
          "4-6,16-17,24-28,36-38",
          "4-6,16-16,24-29,36-38",
          "4-6,25-29,36-38",
          "4-7,25-30,36-38",
          "5-7,25-30,36-38",
          "5-7,15-18,25-30,35-38",
          "5-7,14-18,25-30,35-38",
          "5-8,14-18,25-30,34-37",
          "6-9,14-18,25-29,34-37",
          "6-9,14-17,24-29,33-36",
          "7-10,15-17,24-28,32-36",
          "8-11,16-19,23-26,32-35",
          "8-12,18-24,30-34",
          "9-14,29-34",
          "10-15,27-32",
          "12-19,23-31",
          "13-29",
          "15-28",
          "19-24",
          "",
          "",
          "",
          ""},
         true },
        {"a circled 4 whose foot touches its ring",
         20.75, {"",
          "",
          "",
          "",
          "16-27",
          "14-29",
          "12-31",
          "11-17,26-32",
          "9-15,28-33",
          "9-13,30-34",
          "8-12,18-26,31-35",
          "7-10,18-25,32-36",
          "7-10,18-24,33-36",
          "6-9,18-23,34-37",
          "6-8,17-22,34-37",
          "5-8,17-22,35-38",
          "5-7,17-21,35-38",
          "5-7,17-20,36-38",
          "4-7,16-19,36-38",
          "4-7,16-18,25-26,36-39",
          "4-6,15-17,25-26,36-39",
          "4-6,15-16,24-26,36-39",
          "4-6,14-15,24-26,36-39",
          "4-7,14-14,22-26,36-38",
          "5-7,13-14,21-26,36-38",
          "5-7,12-13,21-26,36-38",
          "5-8,12-30,35-38",
          "5-8,21-26,35-37",
          "6-9,21-26,34-37",
          "6-10,20-26,33-36",
          "7-10,19-27,33-36",
          "8-11,18-29,32-35",
          "8-13,16-21,26-34",
          "9-14,29-34",
          "10-16,27-32",
          "12-19,24-31",
          "13-29",
          "15-28",
          "19-24",
          "",
          "",
          "",
          ""},
         true },
        {"a whole note on a ledger line: white in the middle",
         12.45, {"",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "15-23",
          "12-26",
          "11-15,21-28",
          "10-15,23-29",
          "9-14,23-30",
          "8-14,24-30",
          "8-14,24-30",
          "8-14,24-30",
          "8-14,24-30",
          "9-15,24-30",
          "10-16,24-29",
          "2-37",
          "2-37",
          "2-37",
          "3-36",
          "",
          "",
          "",
          "",
          "",
          "",
          ""},
         false},
        {"a treble clef's loop round a stave line",
         20.75, {"27-37",
          "26-36",
          "0-68",
          "0-68",
          "0-68",
          "22-33",
          "21-33",
          "20-33",
          "20-33",
          "19-34",
          "18-29,31-34",
          "17-28,31-34",
          "16-27,32-34",
          "16-26,32-35",
          "15-25,32-35",
          "14-24,33-35",
          "14-24,33-36",
          "13-23,33-36",
          "12-22,33-36",
          "12-21,34-36",
          "11-20,34-37",
          "11-20,34-37",
          "10-19,34-37",
          "0-68",
          "0-68",
          "0-68",
          "9-17,28-50",
          "8-16,27-51",
          "8-16,26-52",
          "8-15,25-53",
          "8-15,24-54",
          "7-14,24-55",
          "7-14,23-35,37-39,41-56",
          "7-14,23-32,37-40,45-56",
          "7-13,22-30,37-40,47-57",
          "7-13,22-28,37-40,48-57",
          "7-13,22-27,37-40,49-58",
          "7-13,22-27,38-40,50-58",
          "7-12,21-26,38-41,51-59",
          "7-12,21-26,38-41,52-59",
          "8-12,21-26,38-41,53-59",
          "8-12,21-25,38-41,53-59",
          "8-12,22-25,39-41,54-59",
          "0-68",
          "0-68",
          "0-68",
          "9-13,23-26,39-42,55-59",
          "9-13,23-27,40-42,55-59",
          "10-13,24-27,40-42,55-59",
          "10-13,24-28,40-43,55-59",
          "11-14,25-29,40-43,54-59",
          "11-14,26-30,40-43,54-58",
          "12-15,27-32,40-43,54-58",
          "12-16,28-33,41-43,54-58",
          "13-16,29-32,41-43,53-57",
          "14-17,31-31,41-43,53-57",
          "14-18,41-44,52-56",
          "15-19,41-44,51-55",
          "16-21,41-44,51-55",
          "17-22,41-44,49-54",
          "18-24,42-44,48-53",
          "19-26,42-44,46-52",
          "21-29,42-50",
          "23-49",
          "0-68",
          "0-68",
          "0-68",
          "42-45",
          "42-45"},
         false},
    };
    for (const InkCut& c : cuts) {
        SCOPED_TRACE(c.name);
        Page page = PastedCut(c);
        EXPECT_EQ(c.ringed, RingAroundInk(page.Plane(), 0, 0, page.width - 1, page.height - 1, c.space));
    }
    // A ring open over a sixth of its round (a fermata's arc over its dot) is none.
    Page open = PastedCut(cuts[0]);
    for (int y = 0; y < 30; y++)
        for (int x = 32; x < 52; x++) open.Set(x, y, false);
    EXPECT_FALSE(RingAroundInk(open.Plane(), 0, 0, open.width - 1, open.height - 1, 20.75));
}

// A circled digit above the stave, with rest, clef and digit samples cut from
// it: only the digit is kept. The same ring with a bar through it, touching
// it on both sides, stays a rest and a clef.
TEST(ClassifierScan, ARingedMarkIsNoRestOrClef) {
    struct Case {
        const char* name;
        int barHalfWidth;
        std::set<int> codes;
    };
    const Case cases[] = {
        {"a digit inside its ring", 6,  {34}       },
        {"a bar through the ring",  13, {2, 34, 69}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawn d(Stave());
        const int x = kLeft + 60, y = kTop - kWindow - 2;
        const double cx = x + kWindow / 2.0, cy = y + kWindow / 2.0;
        for (int py = y; py < y + kWindow; py++)
            for (int px = x; px < x + kWindow; px++) {
                double r = std::hypot(px + 0.5 - cx, py + 0.5 - cy);
                if ((r <= 13 && r >= 9) ||
                    (std::abs(py + 0.5 - cy) < 2 && std::abs(px + 0.5 - cx) < c.barHalfWidth))
                    d.page.Set(px, py);
            }
        XxXTables t;
        symbolsamples::AddSample(t, kGrid8x16, Page(kWindow, kWindow), 0);
        Page glyph = symbolsamples::Crop(d.page, x, y, kWindow, kWindow);
        for (int type : {2, 34, 69}) symbolsamples::AddSample(t, kGrid8x16, glyph, type);
        symbolsamples::TablesInForce tables(t);
        EXPECT_EQ(c.codes, d.ScanCodes());
    }
}

}  // namespace bigsymbols_test
