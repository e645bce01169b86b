// The anchor x of notes and the verdicts that decide chords and side-by-side
// voices from head geometry.
#include "building/chordgrouping.h"

#include <gtest/gtest.h>

#include "building/pagerecords.h"

namespace {

using building_test::PageRecords;

const int kUnit = 3;

// Stem slots of the note records.
const int kUpLeft = 0, kUpRight = 1, kDownLeft = 2;

void GiveStem(NoteRecord& n, int slot, int length, int offset) {
    n.stemDown = slot >= 2;
    n.stemRight = slot % 2;
    n.stemLength[slot] = int16_t(length);
    n.stemOffset[slot] = int16_t(offset);
}

class ChordGrouping : public ::testing::Test {
protected:
    void TearDown() override {
        HandwrittenPageFlag = 0;
        TracksLayoutActive = 0;
    }
    int Judge(int a, int b, bool neighbours = false, int kind = kStaveNormal) {
        return JudgeChordOverlap(page.notes.data(), page.noteCount, page.symbols.data(), page.symbolCount, a,
                                 b, kUnit, neighbours, kind);
    }
    PageRecords page;
};

TEST_F(ChordGrouping, AnchorIsTheStemXUnlessHandwrittenOrLaidOut) {
    NoteRecord& up = page.Note(0, 300, 16);
    GiveStem(up, kUpRight, 3, 4 * kUnit + 1);  // stem 1 pixel inside the right edge
    NoteRecord& left = page.Note(0, 400, 16);
    GiveStem(left, kUpLeft, 3, 4 * kUnit + 2);
    page.Note(0, 500, 16);                  // no stem length
    page.Note(0, 600, 16, kDurationWhole);  // no stem at all
    page.notes[3].stemLength[kUpRight] = 3;
    struct Case {
        const char* name;
        uint8_t handwritten, layout;
        int anchors[4];
    } cases[] = {
        {"printed page",     0, 0, {311, 402, 500, 600}},
        {"handwritten page", 1, 0, {300, 400, 500, 600}},
        {"layout running",   0, 1, {300, 400, 500, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandwrittenPageFlag = c.handwritten;
        TracksLayoutActive = c.layout;
        for (int i = 0; i < 4; i++) EXPECT_EQ(GetNoteAnchorX(page.notes.data(), i, kUnit), c.anchors[i]) << i;
    }
}

TEST_F(ChordGrouping, SecondOnBothSidesOfOneStemOverlapsWithinTheAllowance) {
    NoteRecord& a = page.Note(0, 300, 16);
    GiveStem(a, kUpRight, 3, 4 * kUnit);  // stem at a's right edge, x 312
    NoteRecord& b = page.Note(0, 312, 17);
    GiveStem(b, kUpLeft, 3, 4 * kUnit);  // the same stem, at b's left edge
    EXPECT_EQ(Judge(0, 1), kNotesNearlyOverlap);
    EXPECT_TRUE(HeadExtentsOverlap(page.notes.data(), 0, 1, 5.0f));
    EXPECT_TRUE(NotesWithinDistance(page.notes.data(), 0, 1, 5.0f));
}

TEST_F(ChordGrouping, BarLineBetweenNotesRemovesTheAllowance) {
    struct Case {
        const char* name;
        int secondLeft;
        int barLeft, barWidth;  // no bar line when the width is 0
        int verdict;
    } cases[] = {
        {"close, no bar line",                   316, 0,   0, kNotesNearlyOverlap},
        {"close, bar line between",              316, 312, 2, kNotesSeparate     },
        {"boxes overlap, bar line through both", 308, 305, 8, kNotesOverlap      },
        {"far apart",                            340, 0,   0, kNotesSeparate     },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page = PageRecords();
        page.Note(0, 300, 16);
        page.Note(0, c.secondLeft, 12);
        if (c.barWidth) page.Symbol(kSymbolBarLine, 0, c.barLeft, 0, c.barWidth);
        page.Symbol(kSymbolBarLine, 1, 312, 0, 2);  // another staff's bar line counts for nothing
        EXPECT_EQ(Judge(0, 1), c.verdict);
    }
}

TEST_F(ChordGrouping, NeighbourInsideTheCandidateSeparatesOpposedStems) {
    NoteRecord& a = page.Note(0, 300, 16);
    GiveStem(a, kUpRight, 3, 4 * kUnit);  // stem x 312
    NoteRecord& b = page.Note(0, 313, 12);
    GiveStem(b, kDownLeft, 3, 4 * kUnit);  // stem x 313
    EXPECT_EQ(Judge(0, 1, true), kNotesOverlap);
    page.Note(0, 318, 10);
    EXPECT_EQ(Judge(0, 1, false), kNotesOverlap);
    EXPECT_EQ(Judge(0, 1, true), kNotesSeparate);
    page.notes[2].doubt = 10;  // a note already written is no neighbour
    EXPECT_EQ(Judge(0, 1, true), kNotesOverlap);
}

// A whole-note chord and a stem-down chord of the other voice printed right
// beside it: they start together when the lower chord reaches a second below
// the whole notes, whose lower head the assembly has already written into
// their chord; only two steps and more apart are they two moments.
TEST_F(ChordGrouping, ChordBesideAWholeNoteChordSeesTheChordsWrittenHeads) {
    struct Case {
        const char* name;
        int mateStep;  // the whole-note chord's second head; 0 none
        int16_t mateDoubt;
        int verdict;
    } cases[] = {
        {"second head written, a second above", 18, kDoubtWritten, kNotesNearlyOverlap},
        {"second head live, a second above",    18, 0,             kNotesNearlyOverlap},
        {"no second head: three steps clear",   0,  0,             kNotesSeparate     },
        {"second head dropped",                 18, 100,           kNotesSeparate     },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page = PageRecords();
        page.Note(0, 300, 20, kDurationWhole);
        NoteRecord& lower = page.Note(0, 312, 17);  // beside the whole note's right edge
        GiveStem(lower, kDownLeft, 3, 4 * kUnit);   // stem x 312
        if (c.mateStep) page.Note(0, 300, c.mateStep, kDurationWhole).doubt = c.mateDoubt;
        EXPECT_EQ(Judge(0, 1), c.verdict);
    }
}

TEST_F(ChordGrouping, StretchingIsSkippedOnTablature) {
    // b lies right of its up-stem: on a normal stave its box reaches one
    // head width to the left, over a.
    page.Note(0, 300, 16);
    NoteRecord& b = page.Note(0, 321, 16);
    b.stemRight = 0;
    EXPECT_EQ(Judge(0, 1, false, kStaveNormal), kNotesNearlyOverlap);
    EXPECT_EQ(Judge(0, 1, false, kStaveTablature), kNotesSeparate);
}

TEST_F(ChordGrouping, StemReachesAndDistances) {
    NoteRecord& a = page.Note(0, 300, 16);  // top 220
    GiveStem(a, kUpRight, 3, 12);
    NoteRecord& b = page.Note(0, 300, 20);  // bottom 210
    GiveStem(b, kDownLeft, 0, 0);
    // a's stem reaches from 220 up to 220 - 7 x 5; b is only its bottom point.
    EXPECT_TRUE(HeadExtentsOverlap(page.notes.data(), 0, 1, 5.0f));
    page.notes[1].bottom = 150;
    EXPECT_FALSE(HeadExtentsOverlap(page.notes.data(), 0, 1, 5.0f));
    page.notes[1].stemDown = 0;
    EXPECT_TRUE(HeadExtentsOverlap(page.notes.data(), 0, 1, 5.0f)) << "equal stems always reach";

    struct Case {
        const char* name;
        int bLeft;
        uint8_t bStemRight;
        bool within;
    } cases[] = {
        {"same side, same x",                      300, 1, true },
        {"same side, 5 apart",                     305, 1, false},
        {"other side, right of a by a half-space", 305, 0, true },
        {"other side, 2 right",                    302, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page.notes[1] = page.notes[0];
        page.notes[1].left = int16_t(c.bLeft);
        page.notes[1].right = int16_t(c.bLeft + 12);
        page.notes[1].stemRight = c.bStemRight;
        EXPECT_EQ(NotesWithinDistance(page.notes.data(), 0, 1, 5.0f), c.within);
    }
}

}  // namespace
