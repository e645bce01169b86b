// The system index: one node per system and stave, made to agree across the
// staves (time signatures, lengths, bar counts, start times).
#include "export/scoreindex.h"

#include <gtest/gtest.h>

#include "export/exporttesting.h"

namespace {

// Bars of quarter notes without a time signature or a system end, so callers can add either or
// leave them out.
Tokens Bars(int count, int beats = 4) {
    Tokens t;
    for (int bar = 0; bar < count; bar++) {
        for (int beat = 0; beat < beats; beat++) t.Note(5);
        t.BarEnd();
    }
    return t;
}

void ExpectNode(const CExportScoreIndex& index, int system, int stave, CBeatCounter start, int beats,
                int beatType, CBeatCounter length, int bars) {
    SCOPED_TRACE(::testing::Message() << "system " << system << ", stave " << stave);
    const IndexBarRecord* node = index.FindNode(system, stave);
    // ASSERT, because the node is dereferenced below. Times are compared with SameValue, not by
    // their numerators and denominators.
    ASSERT_NE(nullptr, node);
    EXPECT_TRUE(node->startTime.SameValue(start));
    EXPECT_EQ(beats, node->signature.numerator);
    EXPECT_EQ(beatType, node->signature.denominator);
    EXPECT_TRUE(node->timeRead.SameValue(length))
        << node->timeRead.numerator << "/" << node->timeRead.denominator;
    EXPECT_EQ(bars, node->barSpan);
}

}  // namespace

TEST(ExportScoreIndex, StavesAgreeOnTimeSignatureLengthAndBars) {
    ExportScore score;
    Tokens one;
    one.Time(3, 5);
    for (int bar = 0; bar < 4; bar++) one.Note(5).Note(5).Note(5).BarEnd();
    one.SystemEnd();
    one.Time(2, 5).Note(5).Note(5).BarEnd().SystemEnd().End();
    // Three bars of three quarters against the first stave's four. The index has to raise this
    // stave to 3/4 time, 4 bars and a length of 3/1, which is 4 times 3/4.
    Tokens two = Bars(3, 3);  // no time signature; one bar short
    two.SystemEnd().Note(6).BarEnd().SystemEnd().End();
    Tokens three;  // empty in the first system
    three.SystemEnd().Note(6).BarEnd().SystemEnd().End();
    score.Set(1, one.bytes);
    score.Set(2, two.bytes);
    score.Set(3, three.bytes);
    CExportScoreIndex index;
    index.IndexScoreAndPages();

    EXPECT_EQ(2, index.SystemCount());
    // Four bars in the first system and one in the second, counted once and not once for each
    // stave.
    EXPECT_EQ(5, index.GetTotalBars());
    for (int stave = 1; stave <= 2; stave++) {
        ExpectNode(index, 0, stave, CBeatCounter(), 3, 4, CBeatCounter(3, 1), 4);
        // The second system starts at 3/1, the length of the first.
        ExpectNode(index, 1, stave, CBeatCounter(3, 1), 2, 4, CBeatCounter(1, 2), 1);
    }
    // Empty in the first system: no length and no bars, but the system's start
    // and time signature.
    ExpectNode(index, 0, 3, CBeatCounter(), 3, 4, CBeatCounter(), 0);
    EXPECT_EQ(2, index.CountSystemsOnPage(-1));
    EXPECT_EQ(index.FindNode(0, 1), index.FindFirstFilledNode(0));
}

TEST(ExportScoreIndex, AStaveWithoutSystemEndsHasNoNodes) {
    ExportScore score;
    // The notes and bar lines are there, but a node comes from a system end. Without one, asking
    // for a duration throws instead of returning zero.
    score.Set(1, Bars(2).End().bytes);
    CExportScoreIndex index;
    index.IndexScore();
    EXPECT_EQ(0, index.SystemCount());
    EXPECT_EQ(0, index.GetTotalBars());
    EXPECT_EQ(nullptr, index.FindNode(0, 1));
    EXPECT_THROW(index.GetSystemDuration(1, 0), CNiffWriterError);
}

TEST(ExportScoreIndex, ALongerStaveWithFewerBarsIsInconsistent) {
    std::vector<std::vector<IndexBarRecord>> staves(2, std::vector<IndexBarRecord>(1));
    // Stave 0 has 2 bars in a length of 2, stave 1 has 1 bar in a length of 3. The longer stave
    // would have to set the length and the other the bar count, so the records are refused.
    staves[0][0].timeRead = CBeatCounter(2, 1);
    staves[0][0].barSpan = 2;
    staves[1][0].timeRead = CBeatCounter(3, 1);
    staves[1][0].barSpan = 1;
    CExportScoreIndex index;
    EXPECT_THROW(index.SetStaveRecords(staves), CNiffWriterError);
}
