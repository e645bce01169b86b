// The classifier scan of the big-symbol stage on a drawn stave, with samples
// cut from the same drawing: which sample types are tried where, and the
// stage's ending on Esc.
#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace bigsymbols_test
