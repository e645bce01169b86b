// Notehead places and made rests shared by both export writers.
#include "export/exportrecords.h"

#include <gtest/gtest.h>

TEST(ChordHeadStaffStep, DependsOnTheStavesLines) {
    struct Case {
        const char* name;
        int lines;
        bool tablature;
        int position;
        int string;
        int step;
    } cases[] = {
        {"one line",           1, false, 4,  255, 0 },
        {"two lines",          2, false, 4,  255, 1 },
        {"two lines, below",   2, false, -2, 255, -1},
        {"three lines",        3, false, 3,  255, 2 },
        {"five lines",         5, false, 7,  255, 7 },
        {"tablature string 3", 6, true,  0,  3,   6 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StaveChord chord;
        chord.lineCount = c.lines;
        chord.tablature = c.tablature;
        StaveNotehead head;
        head.position = int8_t(c.position);
        head.string = uint8_t(c.string);
        chord.noteheads.push_back(head);
        EXPECT_EQ(c.step, ChordHeadStaffStep(chord, 0));
        // The slot is not reduced by the number of lines: it is the plain position, or the string
        // on a tablature stave.
        EXPECT_EQ(c.tablature ? c.string : c.position, ChordHeadSlot(chord, 0));
    }
}

TEST(MadeRests, CarryTheirRestCodes) {
    RestRecord bar = MakeWholeBarRest(CBeatCounter(3, 4), 1);
    EXPECT_TRUE(bar.duration.SameValue(CBeatCounter(3, 4)));
    // A whole-bar rest has the code of a whole rest, 2, even in 3/4; only its duration and bar
    // count tell it apart.
    EXPECT_EQ(2, bar.niffRestCode);
    EXPECT_EQ(1, bar.barCount);
    struct Case {
        int n;
        int code;
    } cases[] = {
        {1,   2},
        {2,   3},
        {4,   4},
        {8,   5},
        {64,  8},
        {128, 9},
        {3,   9}
    };
    // Each halving adds one to the code, from 2 for a whole rest to 9 for a 128th. The 3 matches
    // no note value and also gets 9, but its duration stays 1/3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        RestRecord rest = MakeUnitRest(c.n, 0);
        EXPECT_EQ(c.code, rest.niffRestCode);
        EXPECT_EQ(0, rest.barCount);
        EXPECT_TRUE(rest.duration.SameValue(CBeatCounter(1, c.n)));
    }
}
