// The key-signature scan on drawn accidentals (no stave lines drawn: the
// stave's geometry comes from its record), with 8x8 samples cut from the
// drawing: counting accidentals behind a clef, the choice between flats and
// sharps, the ink check and the anchors.
#include <gtest/gtest.h>

#include <vector>

#include "reading/core/keyscan.h"
#include "reading/core/staves.h"
#include "symbolsamples.h"

namespace keyscan_test {

using pagedrawing::Page;

const int kSpace = 16;
const int kTop = 100;
const int kHalfWindow = kSpace / 2;

StaveRecord Stave() {
    StaveRecord s{};
    s.left = 40;
    s.right = 760;
    s.top = kTop;
    s.bottom = kTop + 4 * kSpace;
    s.lineCount = 5;
    s.lineThickness = 2;
    s.kind = kStaveNormal;
    s.staffInSystem = 1;
    s.curveMidX = 400;
    s.curveMidY = s.curveRightY = kTop;
    s.gapStartX = s.gapEndX = -1;
    return s;
}

int RowY(int row) { return kTop + (row - 4) * kSpace / 2; }

// A sharp centred at (cx, cy): two stems three spaces tall, two thick bars.
void DrawSharp(Page& page, int cx, int cy) {
    page.Fill(cx - 4, cy - 24, cx - 3, cy + 23);
    page.Fill(cx + 3, cy - 24, cx + 4, cy + 23);
    page.Fill(cx - 7, cy - 5, cx + 7, cy - 3);
    page.Fill(cx - 7, cy + 3, cx + 7, cy + 5);
}

// A sign whose surroundings pass both ink checks: its left stem rises a
// whole window above it, the right one half, and both fall half a window.
void DrawAmbiguous(Page& page, int cx, int cy) {
    page.Fill(cx - 6, cy - 24, cx - 5, cy + 15);
    page.Fill(cx + 5, cy - 16, cx + 6, cy + 15);
    page.Fill(cx - 6, cy - 2, cx + 6, cy + 2);
    page.Fill(cx - 6, cy - 7, cx + 6, cy - 6);
}

SymbolRecord Anchor(int code, int left, int right) {
    SymbolRecord r{};
    r.code = int16_t(code);
    r.left = int16_t(left);
    r.right = int16_t(right);
    r.doubt = -5;
    r.topRow = 4;
    r.bottomRow = 12;
    r.space = kSpace;
    return r;
}

struct KeyBench {
    Page page{800, 400};
    StaveRecord stave = Stave();
    std::vector<SymbolRecord> symbols = std::vector<SymbolRecord>(kSymbolTableRoom);
    int32_t count = 0;

    KeyBench() { SetStaveDrawingUnits(&stave, 0); }
    Page WindowAt(int cx, int cy) const {
        return symbolsamples::Crop(page, cx - kHalfWindow, cy - kHalfWindow, kSpace, kSpace);
    }
    // The key records the scan appended behind the anchors given.
    std::vector<SymbolRecord> Scan(std::initializer_list<SymbolRecord> anchors) {
        count = 0;
        for (const SymbolRecord& a : anchors) symbols[size_t(count++)] = a;
        int first = count;
        ScanKeySignatures(page.Plane(), &stave, 1, 0, 0, symbols.data(), 0, &count);
        return std::vector<SymbolRecord>(symbols.begin() + first, symbols.begin() + count);
    }
};

TEST(ScanKeySignatures, TrebleClefAndThreeSharps) {
    KeyBench b;
    const int clefRight = 100, cx1 = clefRight + StaveLineUnit + kSpace;
    const int rows[3] = {4, 7, 3};  // F, C, G after a treble clef
    for (int i = 0; i < 3; i++) DrawSharp(b.page, cx1 + 20 * i, RowY(rows[i]));
    XxXTables t;
    symbolsamples::AddSample(t, kGrid8x8, b.WindowAt(cx1, RowY(4)), kSymbolCodeSharpKey);
    symbolsamples::TablesInForce tables(t);

    std::vector<SymbolRecord> keys = b.Scan({Anchor(2, 60, clefRight)});
    ASSERT_EQ(1u, keys.size());
    EXPECT_EQ(17, keys[0].code);
    EXPECT_EQ(3, keys[0].value);
    EXPECT_NEAR(cx1 - kHalfWindow, keys[0].left, 2);
    EXPECT_NEAR(cx1 + 40, keys[0].right, 2);

    // Behind a bass clef the sharps stand two rows lower: none is where it looks.
    EXPECT_TRUE(b.Scan({Anchor(8, 60, clefRight)}).empty());
    // A clef far from the stave's start is no anchor.
    EXPECT_TRUE(b.Scan({Anchor(2, 400, 440)}).empty());
}

TEST(ScanKeySignatures, ADoubleBarLineWithoutAClefSearchesWithTrebleRows) {
    KeyBench b;
    const int barRight = 300, cx1 = barRight + StaveLineUnit + kSpace;
    DrawSharp(b.page, cx1, RowY(4));
    DrawSharp(b.page, cx1 + 20, RowY(7));
    XxXTables t;
    symbolsamples::AddSample(t, kGrid8x8, b.WindowAt(cx1, RowY(4)), kSymbolCodeSharpKey);
    symbolsamples::TablesInForce tables(t);
    std::vector<SymbolRecord> keys = b.Scan({Anchor(54, barRight - 6, barRight)});
    ASSERT_EQ(1u, keys.size());
    EXPECT_EQ(17, keys[0].code);
    EXPECT_EQ(2, keys[0].value);
    EXPECT_TRUE(b.Scan({Anchor(48, barRight - 2, barRight)}).empty());  // a plain bar line is no anchor
}

// The search stops at the first accidental that fails the ink check, even
// when a later one would pass.
TEST(ScanKeySignatures, TheFirstFailedCheckEndsTheKey) {
    KeyBench b;
    const int clefRight = 100, cx1 = clefRight + StaveLineUnit + kSpace;
    DrawSharp(b.page, cx1, RowY(4));
    DrawSharp(b.page, cx1 + 20, RowY(7));
    DrawSharp(b.page, cx1 + 40, RowY(3));
    XxXTables t;
    symbolsamples::AddSample(t, kGrid8x8, b.WindowAt(cx1, RowY(4)), kSymbolCodeSharpKey);
    symbolsamples::TablesInForce tables(t);
    // The paper between the second sharp's stems above and below it turns dark.
    b.page.Fill(cx1 + 20 - 8, RowY(7) + 8, cx1 + 20 + 8, RowY(7) + 23);
    b.page.Fill(cx1 + 20 - 8, RowY(7) - 23, cx1 + 20 + 8, RowY(7) - 8);
    std::vector<SymbolRecord> keys = b.Scan({Anchor(2, 60, clefRight)});
    ASSERT_EQ(1u, keys.size());
    EXPECT_EQ(1, keys[0].value);
}

TEST(ScanKeySignatures, EqualCountsChooseFlats) {
    KeyBench b;
    const int clefRight = 100, x0 = clefRight + StaveLineUnit;
    const int sharpX = x0 + 12, flatX = sharpX + 60;  // beyond the second sharp's search
    DrawAmbiguous(b.page, sharpX, RowY(4));           // the first sharp of a treble key
    DrawAmbiguous(b.page, flatX, RowY(8));            // the first flat
    XxXTables t;
    Page sign = b.WindowAt(sharpX, RowY(4));
    symbolsamples::AddSample(t, kGrid8x8, sign, kSymbolCodeFlatKey);
    symbolsamples::AddSample(t, kGrid8x8, sign, kSymbolCodeSharpKey);
    symbolsamples::TablesInForce tables(t);
    std::vector<SymbolRecord> keys = b.Scan({Anchor(2, 60, clefRight)});
    ASSERT_EQ(1u, keys.size());
    EXPECT_EQ(16, keys[0].code);
    EXPECT_EQ(1, keys[0].value);
    EXPECT_NEAR(flatX - kHalfWindow, keys[0].left, 2);
}

TEST(KeyWindowTopRow, TablesByClef) {
    EXPECT_EQ(1, KeyWindowTopRow(true, 2, 0));
    EXPECT_EQ(5, KeyWindowTopRow(true, 2, 6));
    EXPECT_EQ(5, KeyWindowTopRow(false, 2, 0));
    EXPECT_EQ(10, KeyWindowTopRow(false, 8, 6));
    EXPECT_EQ(3, KeyWindowTopRow(true, 8, 0));
}

}  // namespace keyscan_test
