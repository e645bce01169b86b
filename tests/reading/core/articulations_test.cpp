// The articulation stage on drawn staves: staccato dots and tenuto dashes
// close to the head above and below, tenuto over staccato, the tracer's blob
// limits, the mark tables, and the clean-ups against texts and symbols.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

#include "markfixture.h"
#include "../pipeline/pagedrawing.h"
#include "musicglyphs.h"
#include "reading/core/articulations.h"
#include "reading/core/pagereading.h"
#include "reading/core/readingjob.h"
#include "reading/symbols/classifierdata.h"
#include "score/score.h"

namespace articulations_test {

using pagedrawing::Page;

// A five-line stave with a space of 20 pixels (u = 3): top line at y 200,
// step s at y 200 + (20 - s) x 10.
const int kSpace = 20;
const int kStaveTop = 200;
int StepY(int step) { return kStaveTop + (20 - step) * kSpace / 2; }

StaveRecord Stave() { return markfixture::StraightStave(kStaveTop, kSpace, 20, 580); }

NoteRecord Head(int left, int step, int duration, bool stemDown, int stemLength) {
    NoteRecord n;
    std::memset(&n, 0, sizeof n);
    n.left = int16_t(left);
    n.right = int16_t(left + 26);
    n.top = int16_t(StepY(step) - kSpace / 2);
    n.bottom = int16_t(n.top + kSpace);
    n.step = int16_t(step);
    n.duration = duration;
    n.space = kSpace;
    n.doubt = 0;
    n.weight = 80;
    n.highestHead = n.lowestHead = 1;
    n.stemDown = stemDown;
    n.stemLength[stemDown ? 2 : 0] = int16_t(stemLength);
    return n;
}

using markfixture::NoEngineObject;

class ArticulationTest : public ::testing::Test {
protected:
    void SetUp() override {
        moves_ = markfixture::ReadProgramData("otable");
        ASSERT_EQ(size_t(kBlobMoveTableBytes), moves_.size());
        saved_ = GetMarkPassSeam();
        MarkPassSeam seam;
        seam.engineObjectInBox = NoEngineObject;
        seam.moveTable = moves_.data();
        SetMarkPassSeam(seam);
        savedSettings_ = PageReadingSettings;
        PageReadingSettings.readArticulation = true;
        ReadingScore.resolution = 300;
        ReadingAbortFlag = 0;
        ReadingHandwritten = 0;
        pagedrawing::DrawStave(page_, 20, 580, kStaveTop, kSpace, 2);
        staves_[0] = Stave();
    }
    void TearDown() override {
        SetMarkPassSeam(saved_);
        PageReadingSettings = savedSettings_;
    }
    InkImage Image() { return {page_.bits.data(), page_.rowBytes / 4 - 1, page_.width, page_.height}; }
    bool Run(std::vector<NoteRecord>& notes, const MarkTexts& texts = {}, int32_t symbolCount = 0) {
        int32_t count = int32_t(notes.size());
        notes.resize(notes.size() + 16);
        const bool ok =
            FindArticulation(Image(), staves_, 1, notes.data(), &count, symbols_, &symbolCount, 0, texts);
        notes.resize(size_t(count));
        return ok;
    }
    // A dot of 7 pixels centred at (cx, cy); a dash 22 wide and 3 tall.
    void Dot(int cx, int cy) { pagedrawing::DrawHead(page_, cx, cy, 7, 7); }
    void Dash(int cx, int cy) { page_.Fill(cx - 11, cy - 1, cx + 11, cy + 1); }

    Page page_{600, 480};
    StaveRecord staves_[1];
    SymbolRecord symbols_[8] = {};
    std::vector<uint8_t> moves_;
    MarkPassSeam saved_;
    ReadingSettings savedSettings_;
};

std::vector<int> Codes(const NoteRecord& n) {
    std::vector<int> codes;
    for (int i = 0; i < n.itemCount; i++) codes.push_back(n.items[i].code);
    return codes;
}

TEST_F(ArticulationTest, CloseDotsAndDashesAboveAndBelow) {
    struct CloseCase {
        const char* name;
        int step, duration;
        bool stemDown;
        bool dash;
        int markY;   // centre row of the drawn mark
        int boxTop;  // the item's rows: boxTop .. boxTop + s
    };
    // The lines' centres, from which the boxes are measured, lie a row below
    // the drawn tops (2-pixel lines): T = 201, B = 281.
    const CloseCase cases[] = {
  // Stem down, steps 14-15: above in the space from T + s.
        {"staccato above a stem-down note", 14, kDurationQuarter, true,  false, 230, 221},
        {"tenuto above a stem-down note",   14, kDurationQuarter, true,  true,  230, 221},
 // Stem up on step 18: below in the space from B - 2 sp.
        {"staccato below a stem-up note",   18, kDurationQuarter, false, false, 250, 241},
        {"tenuto below a stem-up note",     18, kDurationQuarter, false, true,  250, 241},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        page_ = Page(600, 480);
        pagedrawing::DrawStave(page_, 20, 580, kStaveTop, kSpace, 2);
        std::vector<NoteRecord> notes{Head(200, c.step, c.duration, c.stemDown, 3)};
        pagedrawing::DrawHead(page_, 213, StepY(c.step), 26, kSpace);
        if (c.dash)
            Dash(213, c.markY);
        else
            Dot(213, c.markY);
        ASSERT_TRUE(Run(notes));
        ASSERT_EQ(std::vector<int>({c.dash ? kMarkTenuto : kMarkStaccato}), Codes(notes[0]));
        const NoteItem& it = notes[0].items[0];
        EXPECT_EQ(c.boxTop, it.top);
        EXPECT_EQ(c.boxTop + kSpace, it.bottom);
        EXPECT_EQ(200 - 2 * 3, it.left);
        EXPECT_EQ(226 + 2 * 3, it.right);
        EXPECT_EQ(0, it.doubt);
        EXPECT_EQ(0, it.weight);
    }
}

// The close scan sees only its window's rows and columns: the end of a tie
// running in from the side and stopping inside passes it as a dot, though
// its ink runs on out of the window.
TEST_F(ArticulationTest, AStrokeEndingInTheCloseWindowIsNoStaccato) {
    struct StrokeCase {
        const char* name;
        bool dot, stroke, slur;
        std::vector<int> codes;
    };
    const StrokeCase cases[] = {
        {"a dot",                             true,  false, false, {kMarkStaccato}},
        {"a tie's end",                       false, true,  false, {}             },
        {"a dot with a tie's end left of it", true,  true,  false, {kMarkStaccato}},
        {"a dot under a slur",                true,  false, true,  {kMarkStaccato}},
    };
    for (const StrokeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The marks are read on the working copy, the stave lines removed.
        page_ = Page(600, 480);
        // Stem down on step 14: the close window above is rows 221..241,
        // columns 194..232.
        std::vector<NoteRecord> notes{Head(200, 14, kDurationQuarter, true, 3)};
        pagedrawing::DrawHead(page_, 213, StepY(14), 26, kSpace);
        if (c.dot) Dot(221, 230);
        // Falling from row 214 at column 140 to row 236 at column 206.
        if (c.stroke)
            for (int x = 140; x <= 206; x++) {
                const int y = 214 + (x - 140) / 3;
                page_.Fill(x, y, x, y + 2);
            }
        // Rising from row 236 at column 150 to row 215 at column 213, and down again.
        if (c.slur)
            for (int x = 150; x <= 276; x++) {
                const int y = 215 + std::abs(x - 213) / 3;
                page_.Fill(x, y, x, y + 2);
            }
        ASSERT_TRUE(Run(notes));
        EXPECT_EQ(c.codes, Codes(notes[0]));
    }
}

TEST_F(ArticulationTest, TenutoOverStaccato) {
    std::vector<NoteRecord> notes{Head(200, 14, kDurationQuarter, true, 3)};
    pagedrawing::DrawHead(page_, 213, StepY(14), 26, kSpace);
    Dot(213, 230);   // next to the head
    Dash(213, 210);  // one space further out
    ASSERT_TRUE(Run(notes));
    ASSERT_EQ(std::vector<int>({kMarkStaccato, kMarkTenuto}), Codes(notes[0]));
    EXPECT_EQ(201, notes[0].items[1].top);  // T: the box ends where the staccato's begins
}

TEST_F(ArticulationTest, NothingWithTheSettingOffOrOnAHandwrittenPage) {
    Dot(213, 230);
    for (int handwritten : {0, 1}) {
        PageReadingSettings.readArticulation = handwritten;
        ReadingHandwritten = uint8_t(handwritten);
        std::vector<NoteRecord> notes{Head(200, 14, kDurationQuarter, true, 3)};
        ASSERT_TRUE(Run(notes));
        EXPECT_EQ(0, notes[0].itemCount);
    }
    ReadingHandwritten = 0;
}

TEST_F(ArticulationTest, CancelStopsTheStage) {
    std::vector<NoteRecord> notes{Head(200, 14, kDurationQuarter, true, 3)};
    ReadingAbortFlag = 1;
    EXPECT_FALSE(Run(notes));
    ReadingAbortFlag = 0;
}

// The zone sample table holds boxes below 256 pixels: from 342 dpi the
// tracer's 3r/4 would pass wider blobs, which no classifier could read.
TEST_F(ArticulationTest, BlobsOf256PixelsOrMoreAreNotReturned) {
    Page page(640, 400);
    page.Fill(40, 100, 40 + 299, 119);   // 300 x 20
    page.Fill(400, 100, 400 + 99, 119);  // 100 x 20
    InkImage image{page.bits.data(), page.rowBytes / 4 - 1, page.width, page.height};
    RebuildTraceTable();
    MarkBlob list[kMaxMarkBlobs];
    ASSERT_EQ(1, FindMarkBlobs(image, 400, list, 10, 50, 630, 300));
    EXPECT_EQ(400, list[0].left);
    EXPECT_EQ(500, list[0].right);
    EXPECT_EQ(100, list[0].top);
    EXPECT_EQ(120, list[0].bottom);
}

TEST(MarkTables, WhatMayFollowEachFamily) {
    struct FollowCase {
        int family;
        std::vector<int> allowed;  // among 149..159
    };
    const FollowCase cases[] = {
        {0,  {149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159}},
        {1,  {150, 151, 152, 153, 154, 155, 156, 157, 158, 159}     },
        {2,  {152, 153, 154, 155, 156, 157, 158, 159}               },
        {3,  {152, 153, 154, 156, 157, 158, 159}                    },
        {4,  {153, 154, 156, 157, 158, 159}                         },
        {5,  {156, 157, 158, 159}                                   },
        {6,  {156, 157, 159}                                        },
        {7,  {156, 157}                                             },
        {8,  {157}                                                  },
        {9,  {}                                                     },
        {10, {}                                                     },
    };
    for (const FollowCase& c : cases) {
        SCOPED_TRACE(c.family);
        std::vector<int> allowed;
        for (int code = 149; code <= 159; code++)
            if (MarkMayFollow(code, c.family)) allowed.push_back(code);
        EXPECT_EQ(c.allowed, allowed);
        for (int fermata = 144; fermata <= 148; fermata++) EXPECT_TRUE(MarkMayFollow(fermata, c.family));
        EXPECT_FALSE(MarkMayFollow(143, c.family));
    }
    EXPECT_EQ(4, MarkFamily(152));
    EXPECT_EQ(10, MarkFamily(146));
    EXPECT_EQ(255, MarkFamily(130));
}

TEST(MarkTables, SizesOfTheMarksAtASpaceOf20) {
    const int u = 3, s = 20;
    struct SizeCase {
        const char* name;
        int w, h, code;
        bool fits;
    };
    const SizeCase cases[] = {
        {"staccato dot",                7,  7,  149, true },
        {"staccato too tall for a dot", 7,  14, 149, false},
        {"staccato a quarter space",    5,  5,  149, true },
        {"a digit's sliver is no dot",  3,  5,  149, false},
        {"a sliver lying flat",         5,  4,  149, false},
        {"tenuto dash",                 22, 3,  155, true },
        {"tenuto too short",            18, 3,  155, false},
        {"accent",                      30, 15, 152, true },
        {"accent too flat a ratio",     20, 19, 152, false},
        {"marcato",                     20, 22, 153, true },
        {"fermata",                     40, 22, 144, true },
        {"fermata too narrow",          30, 22, 144, false},
        {"up-bow",                      22, 30, 156, true },
        {"down-bow",                    24, 20, 157, true },
        {"staccatissimo wedge",         8,  16, 150, true },
        {"not a mark",                  10, 10, 130, false},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.fits, MarkSizeFits(c.w, c.h, c.code, u, s));
    }
}

NoteRecord NoteWithMark(int code, int left, int top, int right, int bottom) {
    NoteRecord n;
    std::memset(&n, 0, sizeof n);
    n.space = kSpace;
    n.itemCount = 1;
    n.items[0] =
        NoteItem{int16_t(left), int16_t(right), int16_t(top), int16_t(bottom), int16_t(code), 0, 0, 0, 0};
    return n;
}

ShortTextItem Text(const wchar_t* text, int left, int top, int right, int bottom) {
    ShortTextItem t{};
    std::wcsncpy(t.text, text, kShortTextItemChars - 1);
    t.left = int16_t(left);
    t.top = int16_t(top);
    t.right = int16_t(right);
    t.bottom = int16_t(bottom);
    return t;
}

TEST(DropMarksOnTexts, FingeringsAndWideTextsTakeTheMark) {
    // The engine's marks (weight 100) are music signs it attached to the
    // chord: only a fingering takes them, not the wide box of a line of
    // notes and stems the text pass read as a word.
    struct TextCase {
        const char* name;
        const wchar_t* text;
        int code, width, height, weight;
        bool dropped;
    };
    const TextCase cases[] = {
        {"accent on a fingering digit",          L"3",      152, 16, 30, 0,   true },
        {"on a digit too low a text",            L"3",      152, 16, 29, 0,   false},
        {"on a text beginning with 0",           L"0",      152, 16, 30, 0,   false},
        {"on a word",                            L"a",      152, 16, 30, 0,   false},
        {"on a wide word",                       L"abc",    152, 60, 30, 0,   true },
        {"staccato on a word",                   L"a",      149, 16, 30, 0,   true },
        {"engine's accent on a fingering digit", L"3",      152, 16, 30, 100, true },
        {"engine's accent on a wide word",       L"s--lc?", 152, 60, 30, 100, false},
        {"engine's staccato on a word",          L"a",      149, 16, 30, 100, false},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        NoteRecord n = NoteWithMark(c.code, 100, 100, 116, 110);
        n.items[0].weight = int16_t(c.weight);
        ShortTextItem t = Text(c.text, 100, 95, 100 + c.width, 95 + c.height);
        MarkTexts texts{&t, 1, nullptr, 0};
        DropMarksOnTexts(&n, 1, texts);
        EXPECT_EQ(c.dropped ? 0 : 1, n.itemCount);
    }
}

// MuseScore sets a marcato clear of the fingering under it and the chord
// name over it, whose box may touch the mark's top rows: a text takes the
// marcato only when its box reaches a quarter of the mark's height into the
// mark's own, where another mark goes with a text a quarter of its height
// away.
// A marcato wholly under a word's baseline and running on below the word's
// box is no letter of it, though the box (a dynamic's f tail, noise on a
// copy) reaches into the mark; inside the box it is a letter read with a
// baseline set a little high.
TEST(DropMarksOnTexts, AMarcatoGoesOnlyWithATextOnIt) {
    struct NeighbourCase {
        const char* name;
        const wchar_t* text;
        int code, left, top, width;  // the text's box, 30 tall; the mark's is 100..116 x 100..110
        int baseline;                // 0: none read
        bool dropped;
    };
    const NeighbourCase cases[] = {
        {"accent over a fingering",             L"1",     152, 100, 110, 16, 0,   true },
        {"marcato over a fingering",            L"1",     153, 100, 110, 16, 0,   false},
        {"marcato on a fingering",              L"1",     153, 100, 105, 16, 0,   true },
        {"accent under a chord name",           L"Bmaj7", 152, 60,  70,  60, 0,   true },
        {"marcato under a chord name",          L"Bmaj7", 153, 60,  70,  60, 0,   false},
        {"marcato a name's box touches",        L"Bmaj7", 153, 60,  72,  60, 0,   false},
        {"marcato below under a word",          L"Bmaj7", 154, 60,  70,  60, 0,   false},
        {"marcato ending a chord's word",       L"Cmaj7", 153, 56,  80,  60, 0,   true },
        {"marcato under a dynamic's baseline",  L"mf",    153, 80,  75,  60, 98,  false},
        {"marcato on the baseline",             L"mf",    153, 80,  75,  60, 100, false},
        {"marcato under the baseline in a box", L"Bm7",   153, 80,  80,  60, 98,  true },
        {"marcato across the baseline",         L"mf",    153, 80,  75,  60, 103, true },
        {"accent under the baseline",           L"mf",    152, 80,  75,  60, 98,  true },
    };
    for (const NeighbourCase& c : cases) {
        SCOPED_TRACE(c.name);
        NoteRecord n = NoteWithMark(c.code, 100, 100, 116, 110);
        ShortTextItem t = Text(c.text, c.left, c.top, c.left + c.width, c.top + 30);
        t.baseline = int16_t(c.baseline);
        MarkTexts texts{&t, 1, nullptr, 0};
        DropMarksOnTexts(&n, 1, texts);
        EXPECT_EQ(c.dropped ? 0 : 1, n.itemCount);
    }
}

TEST(DropMarksOnNotes, OnlyTheStagesOwnMarksGoOnABeamsRegion) {
    // The engine attached its marks to the chord (weight 100): LilyPond
    // prints staccatos, staccatissimos and accents beyond the beam, and a
    // sloping beam's region reaches their rows. A mark the stage's own scans
    // found there may be a piece of the beam.
    struct BeamCase {
        const char* name;
        int top, bottom, weight;
        bool dropped;
    };
    const BeamCase cases[] = {
        {"the stage's mark on the beam's region", 50, 62, 0,   true },
        {"the engine's mark on it",               50, 62, 100, false},
        {"the stage's mark clear of it",          20, 35, 0,   false},
    };
    for (const BeamCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A beamed eighth, its stem at its right and its beam running left
        // over rows 40..60.
        NoteRecord n = NoteWithMark(150, 110, c.top, 118, c.bottom);
        n.left = 100;
        n.right = 126;
        n.duration = kDurationQuarter - 1;
        n.beamed = 1;
        n.stemRight = 1;
        n.flagTop = 40;
        n.flagBottom = 60;
        n.items[0].weight = int16_t(c.weight);
        DropMarksOnNotes(&n, 1);
        EXPECT_EQ(c.dropped ? 0 : 1, n.itemCount);
    }
}

TEST(ResolveMarkSymbolOverlaps, TheLargerDoubtGoesTheSymbolOnEqual) {
    struct OverlapCase {
        const char* name;
        int symbolDoubt, markDoubt;
        int symbolsLeft, marksLeft;
    };
    const OverlapCase cases[] = {
        {"equal doubt: the symbol goes", 0,  0, 0, 1},
        {"surer symbol: the mark goes",  -2, 0, 1, 0},
        {"surer mark: the symbol goes",  3,  0, 0, 1},
    };
    const StaveRecord staves[1] = {Stave()};
    for (const OverlapCase& c : cases) {
        SCOPED_TRACE(c.name);
        NoteRecord n = NoteWithMark(152, 100, 100, 130, 110);
        n.items[0].doubt = int16_t(c.markDoubt);
        SymbolRecord symbols[2] = {};
        symbols[0].left = 120;
        symbols[0].right = 140;
        symbols[0].topRow = 0;
        symbols[0].bottomRow = 15;
        symbols[0].doubt = int16_t(c.symbolDoubt);
        int32_t count = 1;
        ResolveMarkSymbolOverlaps(&n, 1, symbols, &count, staves, 1, 0);
        EXPECT_EQ(c.symbolsLeft, count);
        EXPECT_EQ(c.marksLeft, n.itemCount);
    }
}

// A rest of another voice or an accidental shares the columns of a mark over
// or under the stave; it is in conflict with the mark only where it shares
// the mark's rows as well. Rows 0 and 15 leave a symbol open upwards and
// downwards. The stave's lines lie at y 200..280 (rows 4..12).
TEST(ResolveMarkSymbolOverlaps, OnlyASymbolOnTheMarksRowsTakesIt) {
    struct RowCase {
        const char* name;
        int markTop, markBottom;
        int topRow, bottomRow;
        bool markKept;
    };
    const RowCase cases[] = {
        {"marcato over the stave, rest low on it",     150, 166, 8,  12, true },
        {"marcato over the stave, symbol open above",  150, 166, 0,  6,  false},
        {"marcato over the stave, symbol reaching it", 150, 172, 1,  8,  false},
        {"marcato under the stave, rest high on it",   300, 316, 4,  8,  true },
        {"marcato under the stave, symbol open below", 300, 316, 10, 15, false},
    };
    const StaveRecord staves[1] = {Stave()};
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        NoteRecord n = NoteWithMark(153, 100, c.markTop, 120, c.markBottom);
        SymbolRecord symbols[2] = {};
        symbols[0].left = 96;
        symbols[0].right = 118;
        symbols[0].topRow = int16_t(c.topRow);
        symbols[0].bottomRow = int16_t(c.bottomRow);
        symbols[0].doubt = -2;  // surer than the mark: on a conflict the mark goes
        int32_t count = 1;
        ResolveMarkSymbolOverlaps(&n, 1, symbols, &count, staves, 1, 0);
        EXPECT_EQ(1, count);
        EXPECT_EQ(c.markKept ? 1 : 0, n.itemCount);
    }
}

}  // namespace articulations_test
namespace articulations_test {

// The music font's marks, classified with the shipped shape data.
class FontMarkTest : public ArticulationTest {
protected:
    void SetUp() override {
        ArticulationTest::SetUp();
        saved_ = gShapeTables;
        ASSERT_TRUE(ReadShapeClassifierFile(markfixture::ReadProgramData("Notation"), gShapeTables));
        ASSERT_TRUE(font_.Loaded());
    }
    void TearDown() override {
        gShapeTables = saved_;
        ArticulationTest::TearDown();
    }
    // Draws the glyph centred on column cx with its ink's top or bottom at row y.
    void Glyph(int code, int cx, int y, bool byTop) {
        const std::vector<int> box = font_.Box(code, 100, 300, kSpace);
        const int w = box[2] - box[0] + 1;
        const double baseline = 300 + y - (byTop ? box[1] : box[3]);
        font_.Draw(page_, code, cx - (box[0] - 100) - w / 2, baseline, kSpace);
    }

    musicglyphs::MusicFont font_{std::string(MERROWDALE_PROGRAM_FONTS) + "/MRWDLX__.TTF"};
    ShapeClassifierTables saved_;
};

// Font characters: 46 dot, 116 accent, 120 tenuto, 122 up-bow, 113 marcato
// above, 115 staccatissimo above.
TEST_F(FontMarkTest, ShapeMarksAboveAndBelowAtTheirSizes) {
    struct ShapeCase {
        const char* name;
        int glyph;
        bool below;
        int code;
    };
    const ShapeCase cases[] = {
        {"staccato above the stave", 46,  false, 149},
        {"accent above",             116, false, 152},
        {"tenuto above the stave",   120, false, 155},
        {"up-bow above",             122, false, 156},
        {"marcato above",            113, false, 153},
        {"staccatissimo above",      115, false, 150},
        {"accent below",             116, true,  152},
        {"tenuto below the stave",   120, true,  155},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        page_ = Page(600, 480);
        pagedrawing::DrawStave(page_, 20, 580, kStaveTop, kSpace, 2);
        // Above: a stem-down head in the top space; below: a stem-up head in
        // the third space, its mark clear of the bottom line.
        const int step = c.below ? 14 : 18;
        font_.Draw(page_, 70, 200, StepY(step), kSpace);
        Glyph(c.glyph, 213, c.below ? 292 : 186, c.below);
        std::vector<NoteRecord> notes{Head(200, step, kDurationQuarter, !c.below, 3)};
        ASSERT_TRUE(Run(notes));
        EXPECT_EQ(std::vector<int>({c.code}), Codes(notes[0]));
    }
}

// The classifier's answer must have its mark's drawn form: the marks of the
// font have theirs, the digits and the time sign that score as marks on the
// corpus pages have not.
TEST_F(FontMarkTest, MarksHaveTheirDrawnFormsAndLookalikesHaveNot) {
    struct FormCase {
        const char* name;
        int glyph, code;
        bool fits;
    };
    const FormCase cases[] = {
        {"a fermata above",                 118, 144, true },
        {"a fermata below",                 117, 145, true },
        {"the common-time C as a fermata",  80,  144, false},
        {"a six as a fermata",              60,  144, false},
        {"an eight as a fermata",           62,  144, false},
        {"a nought as a fermata",           54,  145, false},
        {"an accent",                       116, 152, true },
        {"a seven as an accent",            61,  152, false},
        {"a four as an accent",             58,  152, false},
        {"a marcato above",                 113, 153, true },
        {"a marcato below",                 112, 154, true },
        {"an eight as a marcato",           62,  153, false},
        {"an up-bow",                       122, 156, true },
        {"a nought as an up-bow",           54,  156, false},
        {"a down-bow",                      121, 157, true },
        {"the common-time C as a down-bow", 80,  157, false},
        {"a staccatissimo",                 115, 150, true },
        {"a one as a staccatissimo",        55,  150, false},
        {"a staccato as a staccatissimo",   46,  150, false},
        {"a tenuto",                        120, 155, true },
        {"a seven as a tenuto",             61,  155, false},
        {"a staccato passes as it is",      46,  149, true },
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        page_ = Page(600, 480);
        Glyph(c.glyph, 300, 200, true);
        MarkBlob blob{page_.width, 0, page_.height, 0};
        for (int y = 0; y < page_.height; y++)
            for (int x = 0; x < page_.width; x++)
                if (Image().Ink(x, y)) {
                    blob.left = std::min(blob.left, x);
                    blob.right = std::max(blob.right, x + 1);
                    blob.top = std::min(blob.top, y);
                    blob.bottom = std::max(blob.bottom, y + 1);
                }
        ASSERT_LT(blob.left, blob.right);
        EXPECT_EQ(c.fits, MarkFormFits(Image(), blob, c.code));
    }
}

// MuseScore sets a marcato clear of its neighbours' marks and beams, up to
// three spaces over the head; every other mark that far up is a text's.
TEST_F(FontMarkTest, OnlyAMarcatoStandsMoreThanTwoSpacesUp) {
    struct ReachCase {
        const char* name;
        int glyph, bottom;  // the mark's lowest ink row; the zone ends at row 203
        std::vector<int> codes;
    };
    const ReachCase cases[] = {
        {"a marcato close above",              113, 186, {153}},
        {"a marcato two and a half spaces up", 113, 150, {153}},
        {"an accent two and a half spaces up", 116, 150, {}   },
        {"an up-bow two and a half spaces up", 122, 150, {}   },
    };
    for (const ReachCase& c : cases) {
        SCOPED_TRACE(c.name);
        page_ = Page(600, 480);
        pagedrawing::DrawStave(page_, 20, 580, kStaveTop, kSpace, 2);
        font_.Draw(page_, 70, 200, StepY(18), kSpace);
        Glyph(c.glyph, 213, c.bottom, false);
        std::vector<NoteRecord> notes{Head(200, 18, kDurationQuarter, true, 3)};
        ASSERT_TRUE(Run(notes));
        EXPECT_EQ(c.codes, Codes(notes[0]));
    }
}

// A beamed note's stem is traced into its innermost beam, and the marks
// stand beyond the outermost: the search starts there. So far out a blob may
// be a head of the next stave, which is no mark. Drawn without stave lines,
// as marks are read on the copy with the lines removed.
TEST_F(FontMarkTest, MarksStandBeyondTheOutermostBeam) {
    struct BeamCase {
        const char* name;
        int glyph, beams;
        bool below, onAHead;
        std::vector<int> codes;
    };
    // clang-format off
    const BeamCase cases[] = {
        {"a marcato over one beam",              113, 1, false, false, {153}},
        {"a marcato over four beams",            113, 4, false, false, {153}},
        {"an accent over four beams",            116, 4, false, false, {152}},
        {"an accent under one beam",             116, 1, true,  false, {152}},
        {"an accent under three beams",          116, 3, true,  false, {152}},
        {"a marcato on another note's head",     113, 4, false, true,  {}   },
        {"an accent under it on another's head", 116, 3, true,  true,  {}   },
    };
    // clang-format on
    for (const BeamCase& c : cases) {
        SCOPED_TRACE(c.name);
        page_ = Page(600, 480);
        // Above: a stem-up head on the second line, its stem traced to row
        // 180; below: a stem-down head under the stave, traced to row 340.
        // Beams half a space thick, a quarter apart, run right to the next
        // note; the stem is drawn through all of them.
        const int step = c.below ? 10 : 18, end = c.below ? 340 : 180, dy = c.below ? 1 : -1;
        font_.Draw(page_, 70, 200, StepY(step), kSpace);
        const int stemX = c.below ? 200 : 224;
        int outer = end;
        for (int k = 0; k < c.beams; k++) {
            const int near = end - 5 * dy + 15 * dy * k, far = near + 10 * dy;
            page_.Fill(stemX, std::min(near, far), stemX + 80, std::max(near, far));
            outer = far;
        }
        page_.Fill(stemX, std::min(outer, StepY(step)), stemX + 2, std::max(outer, StepY(step)));
        Glyph(c.glyph, 213, outer + 10 * dy, c.below);
        NoteRecord n = Head(200, step, kDurationQuarter - 1, c.below, 2);
        n.beamed = 1;
        std::vector<NoteRecord> notes{n};
        if (c.onAHead) {
            // A whole note of the other stave, its head box over the mark's middle.
            NoteRecord other = Head(200, step, kDurationWhole, false, 0);
            other.top = int16_t(outer + (c.below ? 10 : -40));
            notes.push_back(other);
        }
        ASSERT_TRUE(Run(notes));
        EXPECT_EQ(c.codes, Codes(notes[0]));
    }
}

// A bold italic p of a dynamic, as LilyPond prints it at 300 dpi: a middle
// column crosses its bowl's top and then its stem, which the fermata's test
// took for the arc and its dot.
TEST_F(ArticulationTest, ABoldItalicPIsNoFermata) {
    // clang-format off
    const char* const rows[] = {
        ".............#.#.........##.#......",
        "...........#######.....########....",
        "..........#########..###########...",
        ".........##########.#############..",
        ".........###..##########...######..",
        "........###...########.....#######.",
        ".......###....########.....#######.",
        ".......###....#######......#######.",
        "......###....#######.......#######.",
        "......###....#######.......#######.",
        ".....###.....#######......########.",
        "......#.....#######.......########.",
        "............#######.......########.",
        "...........########.......#######..",
        "...........#######.......########..",
        "...........#######.......#######...",
        "..........########......#######....",
        "..........#########....########....",
        "..........#########..#########.....",
        ".........###################.......",
        ".........#######..#########........",
        ".........#######.....#.#...........",
        "........#######....................",
        "........#######....................",
        "........#######....................",
        ".......#######.....................",
        ".......#######.....................",
        ".......#######.....................",
        ".....##########....................",
        "#################..................",
        "##################.................",
    };
    // clang-format on
    const int left = 100, top = 100;
    int width = 0;
    for (const char* row : rows) width = std::max(width, int(std::strlen(row)));
    for (int y = 0; y < int(std::size(rows)); y++)
        for (int x = 0; rows[y][x]; x++)
            if (rows[y][x] == '#') page_.Fill(left + x, top + y, left + x, top + y);
    const MarkBlob blob{left, left + width, top, top + int(std::size(rows))};
    EXPECT_FALSE(MarkFormFits(Image(), blob, 144));
}

// A staccato the classifier names must be a round dot standing alone: where
// the tracer's window crosses a tuplet's 5 over the stem it cuts pieces out
// of the digit's bowl, and the classifier took those for staccatos.
TEST_F(FontMarkTest, AStaccatoIsARoundDotStandingAlone) {
    struct DotCase {
        const char* name;
        int glyph;
        int fromPct, toPct;  // the rows of the glyph's ink box the blob spans
        bool touched;        // a stroke touches the box's right side
        bool fits;
    };
    const DotCase cases[] = {
        {"a dot",                          46, 0,  100, false, true },
        {"a five",                         59, 0,  100, false, false},
        {"the bowl of a five",             59, 50, 100, false, false},
        {"the lower half of a dot",        46, 50, 100, false, false},
        {"a dot with a stroke against it", 46, 0,  100, true,  false},
    };
    for (const DotCase& c : cases) {
        SCOPED_TRACE(c.name);
        page_ = Page(600, 480);
        Glyph(c.glyph, 300, 200, true);
        MarkBlob ink{page_.width, 0, page_.height, 0};
        for (int y = 0; y < page_.height; y++)
            for (int x = 0; x < page_.width; x++)
                if (Image().Ink(x, y)) {
                    ink.left = std::min(ink.left, x);
                    ink.right = std::max(ink.right, x + 1);
                    ink.top = std::min(ink.top, y);
                    ink.bottom = std::max(ink.bottom, y + 1);
                }
        ASSERT_LT(ink.left, ink.right);
        const int h = ink.bottom - ink.top;
        const MarkBlob blob{ink.left, ink.right, ink.top + h * c.fromPct / 100, ink.top + h * c.toPct / 100};
        if (c.touched) page_.Fill(blob.right, blob.top - 6, blob.right + 1, blob.bottom + 6);
        EXPECT_EQ(c.fits, MarkFormFits(Image(), blob, kMarkStaccato));
    }
}

// A dot level with a rest or a head and less than a space right of it is
// that one's augmentation dot: a dotted rest of an upper voice above the
// stave stands on the stem of the note under it, and was read as its staccato.
TEST_F(FontMarkTest, AugmentationDotsOfRestsAndHeadsAreNoStaccatos) {
    struct DotCase {
        const char* name;
        int restRight;  // a rest's right edge, rows 170..200; 0: no rest
        int headRight;  // a whole note's right edge, rows 170..190; 0: none
        bool staccato;
    };
    // The dot's ink spans columns 209..216 and rows 179..186.
    const DotCase cases[] = {
        {"alone over the head",              0,   0,   true },
        {"right of a rest",                  205, 0,   false},
        {"a space and more right of a rest", 185, 0,   true },
        {"right of a head level with it",    0,   199, false},
        {"a space and more right of a head", 0,   185, true },
    };
    for (const DotCase& c : cases) {
        SCOPED_TRACE(c.name);
        page_ = Page(600, 480);
        pagedrawing::DrawStave(page_, 20, 580, kStaveTop, kSpace, 2);
        font_.Draw(page_, 70, 200, StepY(18), kSpace);
        Glyph(46, 213, 186, false);
        std::vector<NoteRecord> notes{Head(200, 18, kDurationQuarter, true, 3)};
        if (c.headRight) notes.push_back(Head(c.headRight - 26, 22, kDurationWhole, false, 0));
        int32_t symbolCount = 0;
        if (c.restRight) {
            SymbolRecord& rest = symbols_[symbolCount++];
            rest = {};
            rest.code = kSymbolQuarterRest;
            rest.left = int16_t(c.restRight - 14);
            rest.right = int16_t(c.restRight);
            rest.topRow = 1;
            rest.bottomRow = 4;
        }
        ASSERT_TRUE(Run(notes, {}, symbolCount));
        EXPECT_EQ(c.staccato ? std::vector<int>({kMarkStaccato}) : std::vector<int>(), Codes(notes[0]));
    }
}

// Letters of a chord name or a dynamic stand on one baseline close together;
// a fermata's dot inside its arc and a mark a space away stand alone.
TEST(BlobInWord, NeighboursOnTheBaselineMakeAWord) {
    const int u = 3, s = 20;
    struct WordCase {
        const char* name;
        std::vector<MarkBlob> blobs;  // the first is judged
        bool inWord;
    };
    const WordCase cases[] = {
        {"a letter beside another on its baseline", {{100, 116, 50, 70}, {120, 130, 56, 71}}, true },
        {"a letter beside one to its left",         {{100, 116, 50, 70}, {84, 97, 50, 69}},   true },
        {"a fermata and its dot",                   {{100, 136, 50, 70}, {114, 121, 63, 70}}, false},
        {"a superscript beside it",                 {{100, 116, 50, 70}, {118, 126, 44, 58}}, false},
        {"a mark half a space away",                {{100, 116, 50, 70}, {126, 136, 50, 70}}, false},
        {"alone",                                   {{100, 116, 50, 70}},                     false},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.inWord, BlobInWord(c.blobs.data(), int(c.blobs.size()), 0, u, s));
    }
}

TEST_F(FontMarkTest, NoStaccatoBeyondAnAccent) {
    font_.Draw(page_, 70, 200, StepY(18), kSpace);
    Glyph(116, 213, 186, false);  // accent next to the stave
    Glyph(46, 213, 160, false);   // a dot beyond it
    std::vector<NoteRecord> notes{Head(200, 18, kDurationQuarter, true, 3)};
    ASSERT_TRUE(Run(notes));
    EXPECT_EQ(std::vector<int>({152}), Codes(notes[0]));
}

}  // namespace articulations_test
