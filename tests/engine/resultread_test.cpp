/*
 * Checks how the reading functions hand out a built recognition result by system, stave, bar and
 * kind, and how object queries are answered from the symbol list. BuildOneBar lays a bar of known
 * events on the fixture's two-system page, and the tests compare counts, values and found flags
 * with what was put in. Bad indexes go through RunEngineGuarded, which must report an unfinished
 * run and leave result, symbol list and stave count empty; that ends the engine, so those cases
 * rebuild their state each time round.
 */
#include "engine/core/resultread.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/core/fatal.h"
#include "engine/pipeline/engine.h"
#include "resultfixture.h"

namespace {

using engine::RecognitionResult;
using engine::SymbolList;
using resulttest::ResultFixture;

class ResultRead : public ResultFixture {
protected:
    // One bar on stave (0, 0): a clef, two keys, two time signatures, three
    // chords of p 0, 8, 16 and a double bar line.
    void BuildOneBar() {
        BuildTwoSystemPage();
        engine::AddResultBar(0, 0);
        engine::AppendBarEvent(0, 0, ClefEvent(40));
        engine::AppendBarEvent(0, 0, KeyEvent(3, 50));
        engine::AppendBarEvent(0, 0, KeyEvent(-2, 55));
        engine::AppendBarEvent(0, 0, TimeEvent(3, 4, 60));
        engine::AppendBarEvent(0, 0, TimeEvent(6, 8, 70));
        for (int32_t i = 0; i < 3; i++)
            engine::AppendChordEvent(engine::LastResultBar(0, 0), Chord(8 * i, 100 + 30 * i, 102 + 30 * i),
                                     0);
        CloseBar(0, 300, engine::kBarDouble);
    }
};

TEST_F(ResultRead, BarAccessorsCopyTheEventsOfEachKind) {
    BuildOneBar();
    int32_t count = 0, found = 0;
    const engine::ChordRecord* chords = engine::GetResultChords(0, 0, 0, &count);
    ASSERT_EQ(3, count);
    for (int32_t i = 0; i < 3; i++) EXPECT_EQ(8 * i, chords[i].notes[0].p);
    const engine::ResultClef* clefs = engine::GetResultClefs(0, 0, 0, &count);
    ASSERT_EQ(1, count);
    EXPECT_EQ(40, clefs[0].centre.x);
    const engine::ResultKeySignature* keys = engine::GetResultKeySignatures(0, 0, 0, &count);
    ASSERT_EQ(2, count);
    EXPECT_EQ(3, keys[0].key);
    EXPECT_EQ(-2, keys[1].key);
    engine::ResultTimeSignature time = engine::GetResultTimeSignature(0, 0, 0, &found);
    EXPECT_EQ(1, found);
    EXPECT_EQ(3, time.top);  // the first of two
    engine::ResultBarline bar = engine::GetResultBarline(0, 0, 0, &found);
    EXPECT_EQ(1, found);
    EXPECT_EQ(engine::kBarDouble, bar.type);
    // Result units count from the stave's first column, 16 to a space of 10 pixels: (300 - 20) *
    // 16 / 10 = 448.
    EXPECT_EQ(448, bar.leftlinex);

    // The found flag still holds 1 from the first bar, so the time signature read has to clear it
    // itself; the missing bar line comes back with a zero position.
    engine::AddResultBar(0, 0);  // open, no events yet
    engine::GetResultTimeSignature(0, 0, 1, &found);
    EXPECT_EQ(0, found);
    bar = engine::GetResultBarline(0, 0, 1, &found);
    EXPECT_EQ(0, found);
    EXPECT_EQ(0, bar.leftlinex);
}

TEST_F(ResultRead, OnlyTheFirstHundredChordsOfABarAreHandedOut) {
    BuildTwoSystemPage();
    engine::AddResultBar(0, 0);
    for (int32_t i = 0; i < 101; i++) {
        engine::ChordRecord c = Chord(0, 30 + 3 * i, 30 + 3 * i);
        // Used here as a serial number: chords[99].nflags == 99 shows that the hundredth chord
        // handed out is the hundredth appended.
        c.nflags = i;
        engine::AppendChordEvent(engine::LastResultBar(0, 0), c, 0);
    }
    CloseBar(0, 370);
    int32_t count = 0;
    const engine::ChordRecord* chords = engine::GetResultChords(0, 0, 0, &count);
    EXPECT_EQ(100, count);
    EXPECT_EQ(99, chords[99].nflags);
    // 101 chords and the bar line: the limit applies to the chords handed out, not to the events
    // the bar stores.
    EXPECT_EQ(102, engine::GetResultBar(0, 0, 0).eventCount);
}

struct BadIndexCase {
    const char* name;
    std::function<void()> read;
};

TEST_F(ResultRead, ABadIndexEndsTheEngineThroughTheGuard) {
    // System 0 has staves 0 and 1, system 1 has one stave, and only stave (0, 0) has a bar, at
    // index 0. So (1, 1) is out of range though system 0 has a stave 1, and bar 1 is one past the
    // last. The symbol list holds one symbol, at index 0.
    const BadIndexCase kCases[] = {
        {"stave of a missing system",        [] { engine::GetResultStave(2, 0); }                         },
        {"stave outside its system",         [] { engine::GetResultStave(1, 1); }                         },
        {"negative bar",                     [] { engine::GetResultBar(0, 0, -1); }                       },
        {"bar past the last",                [] { engine::GetResultChords(0, 0, 1, nullptr); }            },
        {"clefs of a missing bar",           [] { engine::GetResultClefs(0, 1, 0, nullptr); }             },
        {"slur",                             [] { engine::GetResultSlur(0, 0); }                          },
        {"text",                             [] { engine::GetResultText(0, 0, 0); }                       },
        {"lyric line",                       [] { engine::GetResultLyricLine(0, 0, 0); }                  },
        {"syllable count of a missing line", [] { engine::GetResultLyricElementCount(0, 0, 0); }          },
        {"dynamic",                          [] { engine::GetResultDynamic(0, 0, 0); }                    },
        {"flow control",                     [] { engine::GetResultFlowControl(0, 0, 0); }                },
        {"floating symbol",                  [] { engine::GetResultFloatingSymbol(0, 0, 0); }             },
        {"box of a symbol outside the list", [] { engine::GetObjectBox(80, 1); }                          },
        {"box of a deleted symbol",          [] { engine::DeleteSymbol(0), engine::GetObjectBox(80, 0); } },
        {"no page",                          [] { engine::DestroyResult(), engine::GetResultStave(0, 0); }},
    };
    for (const BadIndexCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // The case before ended with the engine released, so arena, page, result and symbol are
        // set up anew.
        engine::ArenaCreate();
        page_.Load();
        BuildOneBar();
        engine::AddSymbol(80, 0, 1, 2, 3, 4, 2);
        bool completed = engine::RunEngineGuarded(c.read);
        EXPECT_FALSE(completed);
        EXPECT_EQ(0, RecognitionResult.pageCount);  // the engine was released
        EXPECT_EQ(0, SymbolList.count);
        EXPECT_EQ(0, engine::StaveCount);
        // SetUp runs once per test and not once per case, so the space is set again by hand for
        // the next round.
        engine::DominantSpace = 10 * 1024;
    }
    // The last case ended the engine too; TearDown gets an arena to work with again.
    engine::ArenaCreate();
}

struct ObjectCase {
    const char* name;
    int32_t kind, index;
    bool symbol;  // answered from the symbol list
};

TEST_F(ResultRead, ObjectBoxesAndScoresComeFromTheSymbolListForResultSymbols) {
    engine::AddSymbol(120, 300, 10, 20, 30, 40, 25);
    engine::AddSymbol(115, 400, 11, 21, 31, 41, 25);
    // The kind decides, not the index: 115 has a symbol with score 400 at index 1, yet it must get
    // the absent box and score 0. The last three kinds ask for index 0, which holds a symbol of
    // another kind.
    const ObjectCase kCases[] = {
        {"a mark the application takes", 120, 0, true },
        {"a mark it does not take",      115, 1, false},
        {"a bar line object",            6,   0, false},
        {"kind 4",                       4,   0, false},
        {"a ledger line",                7,   0, false},
    };
    for (const ObjectCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.symbol, engine::IsResultSymbolType(c.kind));
        engine::SymbolBox box = engine::GetObjectBox(c.kind, c.index);
        int32_t score = engine::GetObjectScore(c.kind, c.index);
        if (c.symbol) {
            EXPECT_EQ(10, box.x0);
            EXPECT_EQ(40, box.y1);
            EXPECT_EQ(300, score);
        } else {
            EXPECT_EQ(engine::kAbsentBoxValue, box.x0);
            EXPECT_EQ(engine::kAbsentBoxValue, box.y0);
            EXPECT_EQ(engine::kAbsentBoxValue, box.x1);
            EXPECT_EQ(engine::kAbsentBoxValue, box.y1);
            EXPECT_EQ(0, score);
        }
    }
    // The two lists meet at the ends of the accepted ranges, for example 64 and 65, 110 and 111,
    // 507 and 508, 1000 and 1001, 1999 and 2000.
    for (int32_t code : {40, 64, 74, 82, 96, 110, 122, 490, 507, 517, 706, 726, 1001, 1999})
        EXPECT_TRUE(engine::IsResultSymbolType(code)) << code;
    for (int32_t code : {1, 2, 39, 47, 65, 111, 119, 140, 150, 300, 508, 518, 800, 1000, 2000})
        EXPECT_FALSE(engine::IsResultSymbolType(code)) << code;
}

}  // namespace
