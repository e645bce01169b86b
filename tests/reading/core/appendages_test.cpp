// The appendage stage on drawn staves: accidentals of the music font left of
// the heads (combined ones too) with the shipped zone samples, augmentation
// dots in the space above or below, and the clean-ups that settle overlaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "markfixture.h"
#include "../pipeline/pagedrawing.h"
#include "musicglyphs.h"
#include "reading/core/appendages.h"
#include "reading/core/articulations.h"
#include "reading/core/pagereading.h"
#include "reading/core/readingjob.h"
#include "reading/symbols/classifierdata.h"
#include "score/score.h"

namespace appendages_test {

using pagedrawing::Page;

// A five-line stave with a space of 20 pixels (u = 3, h = 2), top line at
// row 200, step s at 200 + (20 - s) x 10. The pass reads the first working
// copy, from which the stave lines are gone: the pages here have none.
const int kSpace = 20;
const int kStaveTop = 200;
int StepY(int step) { return kStaveTop + (20 - step) * kSpace / 2; }

StaveRecord Stave() { return markfixture::StraightStave(kStaveTop, kSpace, 20, 580); }

NoteRecord Head(int left, int step, int duration = kDurationQuarter) {
    NoteRecord n;
    std::memset(&n, 0, sizeof n);
    n.left = int16_t(left);
    n.right = int16_t(left + 26);
    n.top = int16_t(StepY(step) - kSpace / 2);
    n.bottom = int16_t(n.top + kSpace);
    n.step = int16_t(step);
    n.duration = duration;
    n.space = kSpace;
    n.weight = 80;
    n.stemLength[0] = 3;
    n.stemOffset[0] = 4 * 3;
    return n;
}

using markfixture::NoEngineObject;

class AppendageTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = GetMarkPassSeam();
        MarkPassSeam seam;
        seam.engineObjectInBox = NoEngineObject;
        SetMarkPassSeam(seam);
        savedTables_ = gSymbolClassifierTables;
        ASSERT_TRUE(
            ReadSymbolClassifierFile(markfixture::ReadProgramData("Xxxdata"), gSymbolClassifierTables));
        ASSERT_TRUE(font_.Loaded());
        ReadingAbortFlag = 0;
        ReadingHandwritten = 0;
        staves_[0] = Stave();
    }
    void TearDown() override {
        SetMarkPassSeam(saved_);
        gSymbolClassifierTables = savedTables_;
    }
    InkImage Image() { return {page_.bits.data(), page_.rowBytes / 4 - 1, page_.width, page_.height}; }
    bool Run(std::vector<NoteRecord>& notes) {
        int32_t count = int32_t(notes.size());
        notes.resize(notes.size() + 16);
        int32_t symbolCount = 0;
        const bool ok =
            FindAppenditures(Image(), staves_, 1, notes.data(), &count, symbols_, &symbolCount, 0);
        notes.resize(size_t(count));
        return ok;
    }
    // A filled head filling the note's box.
    void DrawHead(const NoteRecord& n) {
        pagedrawing::DrawHead(page_, n.left + 13, StepY(n.step), 26, kSpace);
    }
    void DrawAccidental(int code, int x, int step) { font_.Draw(page_, code, x, StepY(step), kSpace); }
    void DrawDot(int x, int y) { font_.Draw(page_, 46, x, y, kSpace); }

    Page page_{600, 480};
    StaveRecord staves_[1];
    SymbolRecord symbols_[8] = {};
    musicglyphs::MusicFont font_{std::string(MERROWDALE_PROGRAM_FONTS) + "/MRWDLX__.TTF"};
    MarkPassSeam saved_;
    XxXTables savedTables_;
};

std::vector<int> Codes(const NoteRecord& n) {
    std::vector<int> codes;
    for (int i = 0; i < n.itemCount; i++) codes.push_back(n.items[i].code);
    return codes;
}

// Draws the sign `gap` pixels left of the head's left edge; returns its ink's left.
int DrawSignBefore(AppendageTest& t, const musicglyphs::MusicFont& font, Page& page, int glyph, int right,
                   int step) {
    const std::vector<int> box = font.Box(glyph, 100, 300, kSpace);
    const int x = right - (box[2] - 100);
    font.Draw(page, glyph, x, StepY(step), kSpace);
    (void)t;
    return x + (box[0] - 100);
}

TEST_F(AppendageTest, SingleAccidentalsOfTheFont) {
    struct SignCase {
        const char* name;
        int glyph, step, code;
    };
    const SignCase cases[] = {
        {"sharp on a line",    35, 16, kItemSharp      },
        {"sharp in a space",   35, 15, kItemSharp      },
        {"flat on a line",     36, 16, kItemFlat       },
        {"flat in a space",    36, 15, kItemFlat       },
        {"natural on a line",  39, 16, kItemNatural    },
        {"natural in a space", 39, 15, kItemNatural    },
        {"double sharp",       37, 16, kItemDoubleSharp},
    };
    for (const SignCase& c : cases) {
        SCOPED_TRACE(c.name);
        gSymbolClassifierTables = musicglyphs::AccidentalSamples(font_, kSpace, StepY(c.step));
        page_ = Page(600, 480);
        std::vector<NoteRecord> notes{Head(300, c.step)};
        DrawHead(notes[0]);
        const int inkLeft = DrawSignBefore(*this, font_, page_, c.glyph, 294, c.step);
        ASSERT_TRUE(Run(notes));
        ASSERT_EQ(std::vector<int>({c.code}), Codes(notes[0]));
        const NoteItem& it = notes[0].items[0];
        EXPECT_NEAR(inkLeft, it.left, 3);
        EXPECT_LE(it.right, 300);
        EXPECT_EQ(notes[0].top - kSpace, it.top) << "one space above the window at the head";
        EXPECT_EQ(notes[0].top + 2 * kSpace, it.bottom);
        EXPECT_LE(it.doubt, 94 - 92);
        EXPECT_EQ(4, it.weight) << "twice the sample's weight";
    }
}

TEST_F(AppendageTest, TwoFlatsSideBySideBecomeOneDoubleFlat) {
    gSymbolClassifierTables = musicglyphs::AccidentalSamples(font_, kSpace, StepY(16));
    std::vector<NoteRecord> notes{Head(300, 16)};
    DrawHead(notes[0]);
    const int right = DrawSignBefore(*this, font_, page_, 36, 294, 16);
    const int left = DrawSignBefore(*this, font_, page_, 36, right - 3, 16);
    ASSERT_TRUE(Run(notes));
    ASSERT_EQ(std::vector<int>({kItemDoubleFlat}), Codes(notes[0]));
    EXPECT_NEAR(left, notes[0].items[0].left, 3);
    EXPECT_GE(notes[0].items[0].right, 294);
}

// Another head in the accidental's box (below it, on step 13, not drawn):
// the sign is kept only for such heads of eighths or longer with stems of at
// most three spaces standing at most two in a column.
TEST_F(AppendageTest, AccidentalMeetingAnotherHeadNeedsTheNoteLimits) {
    struct MeetCase {
        const char* name;
        int duration, stem, column;
        bool kept;
    };
    const MeetCase cases[] = {
        {"no other head",              0,                0, 0, true },
        {"a quarter with a stem of 3", kDurationQuarter, 3, 1, true },
        {"an eighth",                  4,                3, 1, true },
        {"a sixteenth",                3,                3, 1, false},
        {"a stem of 4 spaces",         kDurationQuarter, 4, 1, false},
        {"two in a column",            kDurationQuarter, 3, 2, true },
        {"three in a column",          kDurationQuarter, 3, 3, false},
    };
    for (const MeetCase& c : cases) {
        SCOPED_TRACE(c.name);
        gSymbolClassifierTables = musicglyphs::AccidentalSamples(font_, kSpace, StepY(16));
        page_ = Page(600, 480);
        std::vector<NoteRecord> notes{Head(300, 16)};
        DrawHead(notes[0]);
        DrawSignBefore(*this, font_, page_, 36, 294, 16);
        for (int k = 0; k < c.column; k++) {
            NoteRecord other = Head(270, 13 - 6 * k, c.duration);
            other.stemLength[0] = int16_t(c.stem);
            other.weight = kWeightRecognised;  // not deleted by the clean-ups
            notes.push_back(other);
        }
        ASSERT_TRUE(Run(notes));
        EXPECT_EQ(c.kept ? 1 : 0, notes[0].itemCount);
    }
}

// A chord of a third: the sharp or natural before the upper head reaches
// down across the lower head's rows, where its lower half reads as a flat.
// A flat reaches less than two spaces above its head; a lone piece of ink
// reading as a flat there but running on further up, with a head a third
// above, is the upper head's sign and no flat of the lower head.
TEST_F(AppendageTest, ASignRunningUpToTheHeadAboveIsNoFlat) {
    struct ChordCase {
        const char* name;
        bool headAbove;  // a head on step 16 over the one on step 14
        bool runsOn;     // the flat's stem runs on 2.6 spaces above the lower head
        bool flat;       // the lower head reads a flat
    };
    const ChordCase cases[] = {
        {"its own flat under a head a third above", true,  false, true },
        {"ink running on to the head above",        true,  true,  false},
        {"the same ink before a lone head",         false, true,  true },
    };
    for (const ChordCase& c : cases) {
        SCOPED_TRACE(c.name);
        gSymbolClassifierTables = musicglyphs::AccidentalSamples(font_, kSpace, StepY(14));
        page_ = Page(600, 480);
        std::vector<NoteRecord> notes{Head(300, 14)};
        if (c.headAbove) notes.push_back(Head(300, 16));
        for (const NoteRecord& n : notes) DrawHead(n);
        const int stem = DrawSignBefore(*this, font_, page_, 36, 294, 14);
        const int top = font_.Box(36, 100, 300, kSpace)[1] - 300 + StepY(14);
        if (c.runsOn) page_.Fill(stem, StepY(14) - 26 * kSpace / 10, stem + 2, top);
        ASSERT_TRUE(Run(notes));
        const std::vector<int> lower = Codes(notes[0]);
        EXPECT_EQ(c.flat, std::count(lower.begin(), lower.end(), kItemFlat) == 1);
    }
}

TEST_F(AppendageTest, DotsOfANoteOnALineAndInASpace) {
    struct DotCase {
        const char* name;
        int step;
        std::vector<int> dotRows;  // centres, at x 337 (and secondX for a second dot)
        int dots, itemTop;  // the row's top: a line's centre (a row below its drawn top) less its thickness
        int secondX;        // a second dot's centre in the first dot's row (none when 0)
        int neckRows;       // rows of ink joining the two dots' centres (none when 0)
        int nextHead;       // the next head, a step higher, its stem down its left edge (none when 0)
    };
    // clang-format off
    const DotCase cases[] = {
        {"on a line, dot in the space above",                16, {230},      1, 219, 0,   0, 0  },
        {"on a line, dot in the space below",                16, {250},      1, 239, 0,   0, 0  },
        {"on a line, dots both ways: the space above first", 16, {230, 250}, 1, 219, 0,   0, 0  },
        {"in a space",                                       15, {250},      1, 239, 0,   0, 0  },
        {"two dots",                                         15, {250},      2, 239, 353, 0, 0  },
        {"two dots two pixels apart",                        15, {250},      2, 239, 348, 0, 0  },
        {"two dots one pixel apart",                         15, {250},      2, 239, 347, 0, 0  },
        {"two dots joined by a thin neck",                   15, {250},      2, 239, 347, 2, 0  },
        {"two dots' width of ink without a neck",            15, {250},      0, 0,   347, 9, 0  },
        {"two dots, the second less than a space before the next head", 15, {250}, 2, 239, 348, 0, 358},
        {"no dot",                                           16, {},         0, 0,   0,   0, 0  },
    };
    // clang-format on
    for (const DotCase& c : cases) {
        SCOPED_TRACE(c.name);
        page_ = Page(600, 480);
        std::vector<NoteRecord> notes{Head(300, c.step)};
        notes[0].dots = 3;  // what an earlier reading said counts for nothing
        DrawHead(notes[0]);
        if (c.nextHead) {
            notes.push_back(Head(c.nextHead, c.step + 1));
            notes[1].weight = kWeightRecognised;  // not deleted by the clean-ups
            DrawHead(notes[1]);
            for (int y = StepY(c.step + 1); y < StepY(c.step + 1) + 3 * kSpace; y++) page_.Set(c.nextHead, y);
        }
        for (int y : c.dotRows) pagedrawing::DrawHead(page_, 337, y, 8, 8);
        if (c.secondX) pagedrawing::DrawHead(page_, c.secondX, c.dotRows[0], 8, 8);
        const int neckTop = c.secondX ? c.dotRows[0] - c.neckRows / 2 : 0;
        for (int y = neckTop; y < neckTop + c.neckRows; y++)
            for (int x = 337; x <= c.secondX; x++) page_.Set(x, y);
        ASSERT_TRUE(Run(notes));
        EXPECT_EQ(c.dots, notes[0].dots);
        if (!c.dots) {
            EXPECT_EQ(0, notes[0].itemCount);
            continue;
        }
        EXPECT_EQ(std::vector<int>({kItemOneDot - 1 + c.dots}), Codes(notes[0]));
        if (notes[0].itemCount == 0) continue;  // the other rows still run
        EXPECT_EQ(c.itemTop, notes[0].items[0].top);
        EXPECT_EQ(-5, notes[0].items[0].doubt);
    }
}

// A tie's end: a stroke `thickness` pixels thick leaving (x0, y0) to the
// right, `rise` rows up (down for dir +1) every six pixels, over `length`
// pixels.
void DrawTieEnd(Page& page, int x0, int y0, int dir, int thickness, int rise, int length) {
    for (int i = 0; i < length; i++)
        for (int k = 0; k < thickness; k++) page.Set(x0 + i, y0 + dir * (i * rise / 6) + k);
}

TEST_F(AppendageTest, ATieLeavingTheHeadIsNoDot) {
    struct TieCase {
        const char* name;
        int tieX, tieY;  // where the tie leaves, from the head's right edge and middle
        int thickness, rise, length;
        bool dot;  // a dot in the head's space, 11 pixels right of the head
        int dots;
    };
    // Where the tie crosses a stave line, the line's removal cuts it: what is
    // left of its start is a short slanting piece, about a dot's size and
    // half ink.
    // clang-format off
    const TieCase cases[] = {
        {"a tie rising from the head's middle",           3,  0,  3, 3, 40, false, 0},
        {"a tie rising from below the middle",            3,  4,  3, 3, 40, false, 0},
        {"a tie leaving a little further right",          7,  -4, 3, 3, 40, false, 0},
        {"a tie's start cut off where it crosses a line", 3,  3,  6, 4, 9,  false, 0},
        {"a dot, then the tie",                           21, 0,  3, 3, 40, true,  1},
    };
    // clang-format on
    for (const TieCase& c : cases) {
        SCOPED_TRACE(c.name);
        page_ = Page(600, 480);
        std::vector<NoteRecord> notes{Head(300, 15)};
        DrawHead(notes[0]);
        DrawTieEnd(page_, notes[0].right + c.tieX, StepY(15) + c.tieY, -1, c.thickness, c.rise, c.length);
        if (c.dot) pagedrawing::DrawHead(page_, 337, StepY(15), 8, 8);
        ASSERT_TRUE(Run(notes));
        EXPECT_EQ(c.dots, notes[0].dots);
    }
}

// Every box meets an engine object: the dot scan gives each row up.
int EveryBoxMeetsAnObject(const StaveRecord*, int, int, int, int, int, int, int, int) { return 0; }

TEST_F(AppendageTest, RecognisedDotsStayWhereADotIsSeen) {
    struct DotCase {
        const char* name;
        int weight, dots;            // the note's, as the stage finds it
        bool objectOnDot;            // the scan gives up on every row
        int drawnX, drawnW, drawnH;  // ink right of the head at its middle (no ink when drawnW is 0)
        int wantDots;
    };
    const DotCase cases[] = {
        {"the scan finds the dot itself",                   100, 2, false, 337, 8,  8,  1},
        {"a recognised dot the scan gives up on",           100, 1, true,  337, 8,  8,  1},
        {"a recognised double dot with its first dot seen", 100, 2, true,  337, 8,  8,  2},
        {"a recognised dot where the page has no ink",      100, 1, true,  0,   0,  0,  0},
        {"a recognised dot where a head stands",            100, 1, true,  345, 26, 20, 0},
        {"a recognised dot where a thin upright stands",    100, 1, true,  337, 3,  14, 0},
        {"a recognised dot the next head's dot away",       100, 1, true,  353, 8,  8,  0},
        {"a scanned head's earlier dot counts for nothing", 80,  1, true,  337, 8,  8,  0},
    };
    for (const DotCase& c : cases) {
        SCOPED_TRACE(c.name);
        page_ = Page(600, 480);
        MarkPassSeam seam;
        seam.engineObjectInBox = c.objectOnDot ? EveryBoxMeetsAnObject : NoEngineObject;
        SetMarkPassSeam(seam);
        std::vector<NoteRecord> notes{Head(300, 15)};
        notes[0].weight = int16_t(c.weight);
        notes[0].dots = int16_t(c.dots);
        DrawHead(notes[0]);
        if (c.drawnW) pagedrawing::DrawHead(page_, c.drawnX, StepY(15), c.drawnW, c.drawnH);
        ASSERT_TRUE(Run(notes));
        EXPECT_EQ(c.wantDots, notes[0].dots);
        if (c.wantDots)
            EXPECT_EQ(std::vector<int>({kItemOneDot - 1 + c.wantDots}), Codes(notes[0]));
        else
            EXPECT_EQ(0, notes[0].itemCount);
    }
}

TEST_F(AppendageTest, CancelStopsTheStage) {
    std::vector<NoteRecord> notes{Head(300, 16)};
    ReadingAbortFlag = 1;
    EXPECT_FALSE(Run(notes));
    ReadingAbortFlag = 0;
}

TEST(CleanUpAppenditures, ChordMatesSharingAStemEndWithTheSameDots) {
    struct MateCase {
        const char* name;
        std::vector<int> dots;
        int agreed;
    };
    const MateCase cases[] = {
        {"one of three missed", {1, 1, 0}, 1},
        {"one of three stray",  {0, 0, 1}, 0},
        {"two dots and one",    {2, 2, 1}, 2},
    };
    StaveRecord stave = Stave();
    SetStaveDrawingUnits(&stave, 0);
    for (const MateCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NoteRecord> notes;
        for (size_t k = 0; k < c.dots.size(); k++) {
            NoteRecord n = Head(300, 14 + 2 * int(k));
            n.stemDown = 0;
            n.stemRight = 1;
            n.stemLength[1] = 3;
            n.stemOffset[1] = 12;
            n.dots = int16_t(c.dots[k]);
            notes.push_back(n);
        }
        NoteRecord apart = Head(400, 14);  // another chord keeps its own
        apart.dots = 1;
        notes.push_back(apart);
        CleanUpAppenditures(notes.data(), int32_t(notes.size()));
        for (size_t k = 0; k < c.dots.size(); k++) EXPECT_EQ(c.agreed, notes[k].dots) << k;
        EXPECT_EQ(1, notes.back().dots);
    }
}

// What a note to the left leaves of the accidental zone (x0 from 200, the
// head at 300, a space of 20): its stem, flag and dots stand where a sign
// would be looked for, and a stem with a flag or a dot beside it reads as a
// flat.
TEST(LimitAccidentalZone, NotesToTheLeftEndTheZone) {
    struct ZoneCase {
        const char* name;
        int step;  // the left note's, against the head's 16
        bool recognised, beamed, stemDown;
        int x0;
    };
    const ZoneCase cases[] = {
        {"a flagged eighth beside the head: past its flag",                    16, true,  false, false, 284},
        {"a beamed dotted eighth beside the head: past its stem",              15, true,  true,  false, 265},
        {"a scanned short-stemmed eighth alone may be a sign's bowl",          16, false, true,  false, 200},
        {"a flagged eighth two steps lower, its stem up past the head",        14, true,  false, false, 284},
        {"an eighth three steps higher, its stem down past the head",          19, true,  true,  true,  265},
        {"an eighth two steps lower with its stem down keeps out of the zone", 14, true,  true,  true,  200},
    };
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(c.name);
        NoteRecord left = Head(238, c.step, 4);
        left.weight = int16_t(c.recognised ? kWeightRecognised : 80);
        left.beamed = uint8_t(c.beamed);
        left.stemDown = uint8_t(c.stemDown);
        left.stemRight = uint8_t(!c.stemDown);
        left.stemLength[0] = 0;
        left.stemLength[c.stemDown ? 2 : 1] = 3;
        NoteRecord head = Head(300, 16);
        head.weight = kWeightRecognised;
        const NoteRecord notes[2] = {head, left};
        int x0 = 200, x1 = 290;
        LimitAccidentalZone(&x0, &x1, 0, notes, 2, kSpace / 2.0);
        EXPECT_EQ(c.x0, x0);
        EXPECT_EQ(290, x1);
    }
}

TEST(LimitDotZone, HeadsRightOfAnUpStem) {
    // An eighth at step 16 with its stem up at its right (x 264), and a head
    // of another column just past the stem.
    struct Case {
        const char* name;
        int step, left;  // the other head's
        int xEnd;
    } cases[] = {
        {"a step higher just across the stem: a second, the dot stands past it", 17, 270, 320},
        {"at the same step: another voice's head ends the zone",                 16, 270, 270},
        {"half a space and more away it ends the zone at any step",              17, 276, 276},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoteRecord eighth = Head(238, 16, 4);
        eighth.stemRight = 1;
        NoteRecord other = Head(c.left, c.step, kDurationHalf);
        other.doubt = -5;
        other.stemDown = 1;
        const NoteRecord notes[2] = {eighth, other};
        int xEnd = 320;
        LimitDotZone(&xEnd, 0, notes, 2, kSpace / 2.0);
        EXPECT_EQ(c.xEnd, xEnd);
    }
}

TEST(DropNotesAtAccidentalsAndDots, OpenHeadWhereADotStands) {
    // A dotted quarter at step 16 (right edge 264), and a scanned half head at
    // its step half a space further right, where the dot stands.
    struct Case {
        const char* name;
        int stem;  // the half head's stem down, in spaces
        bool kept;
    } cases[] = {
        {"without a stem it is the dot",                      0, false},
        {"a stub of a stem does not make it a note",          1, false},
        {"a stem of its own two spaces long makes it a note", 4, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoteRecord dotted = Head(238, 16);
        dotted.dots = 1;
        dotted.weight = kWeightRecognised;
        NoteRecord half = Head(274, 16, kDurationHalf);
        half.stemLength[0] = 0;
        half.stemDown = 1;
        half.stemLength[2] = int16_t(c.stem);
        NoteRecord notes[2] = {dotted, half};
        int32_t count = 2;
        DropNotesAtAccidentalsAndDots(notes, &count);
        EXPECT_EQ(c.kept ? 2 : 1, count);
    }
}

}  // namespace appendages_test

namespace appendages_test {

// Notes at the page's edges, on a page full of ink: both stages stay inside
// the image (the sanitizers watch the native run).
TEST_F(AppendageTest, NotesAtThePageEdgesStayInsideTheImage) {
    gSymbolClassifierTables = musicglyphs::AccidentalSamples(font_, kSpace, StepY(16));
    page_ = Page(96, 64);
    for (int y = 0; y < page_.height; y++)
        for (int x = (y * 7) % 5; x < page_.width; x += 3) page_.Set(x, y);
    std::vector<uint8_t> moves = markfixture::ReadProgramData("otable");
    MarkPassSeam seam = GetMarkPassSeam();
    seam.moveTable = moves.data();
    SetMarkPassSeam(seam);
    ReadingSettings settings = PageReadingSettings;
    PageReadingSettings.readArticulation = true;
    const int32_t resolution = ReadingScore.resolution;
    ReadingScore.resolution = 600;
    StaveRecord stave = Stave();
    stave.top = 10;
    stave.bottom = 50;
    staves_[0] = stave;
    std::vector<NoteRecord> notes;
    for (int left : {-10, 0, 80}) {
        for (int top : {-15, 0, 55}) {
            NoteRecord n = Head(left, 16);
            n.top = int16_t(top);
            n.bottom = int16_t(top + kSpace);
            n.highestHead = n.lowestHead = 1;
            n.step = int16_t(top < 10 ? 24 : 8);
            notes.push_back(n);
        }
    }
    int32_t count = int32_t(notes.size());
    notes.resize(notes.size() + 16);
    int32_t symbolCount = 0;
    EXPECT_TRUE(
        FindArticulation(Image(), staves_, 1, notes.data(), &count, symbols_, &symbolCount, 0, MarkTexts{}));
    EXPECT_TRUE(FindAppenditures(Image(), staves_, 1, notes.data(), &count, symbols_, &symbolCount, 0));
    PageReadingSettings = settings;
    ReadingScore.resolution = resolution;
}

}  // namespace appendages_test
