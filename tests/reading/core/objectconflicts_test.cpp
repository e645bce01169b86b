// Object conflict resolution on one five-line stave: who wins a conflicting
// set, what is never deleted, and the deletion bookkeeping of the two tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "reading/core/objectconflicts.h"
#include "reading/core/readingjob.h"
#include "reading/core/staves.h"

namespace objectconflicts_test {

// Top line at y 100, spacing 12: symbol row r lies at y 100 + 6 (r - 4).
StaveRecord FiveLines() {
    // Value-initialised, so fields not set below are zero. Top 100 to bottom 148 is four spaces of
    // 12, which the row arithmetic of the tests relies on.
    StaveRecord s{};
    s.left = 10;
    s.right = 900;
    s.top = 100;
    s.bottom = 148;
    s.lineCount = 5;
    s.kind = kStaveNormal;
    s.staffInSystem = 1;
    s.curveMidX = 455;
    // Both curve heights equal the top, so the stave is straight and a row has the same y at every
    // x.
    s.curveMidY = s.curveRightY = 100;
    return s;
}

// The tests fill this by position, so the order of the fields matters. A lower doubt minus weight
// is a surer symbol: doubt 5 with weight -2 gives 7 and loses to doubt 3 with weight 0.
struct Sym {
    int code, left, right, topRow, bottomRow, doubt, weight;
};

SymbolRecord Symbol(const Sym& d) {
    SymbolRecord s;
    // Clears the whole record, so every field a test does not name reads as zero.
    std::memset(&s, 0, sizeof s);
    s.code = int16_t(d.code);
    s.left = int16_t(d.left);
    s.right = int16_t(d.right);
    s.topRow = int16_t(d.topRow);
    s.bottomRow = int16_t(d.bottomRow);
    s.doubt = int16_t(d.doubt);
    s.weight = int16_t(d.weight);
    // Matches the spacing of the stave from FiveLines, so the symbol's rows and the stave's rows
    // fall on the same y.
    s.space = 12;
    return s;
}

// A scanned quarter head at x left..left+12, top y 130 (a space below the middle line).
NoteRecord Head(int left, int doubt = 0, int weight = 6) {
    NoteRecord n;
    std::memset(&n, 0, sizeof n);
    n.left = int16_t(left);
    n.right = int16_t(left + 12);
    n.top = 130;
    n.bottom = 142;
    n.step = 14;
    n.duration = kDurationQuarter;
    n.doubt = int16_t(doubt);
    n.weight = int16_t(weight);
    return n;
}

// The tables are allocated at full size from the start, so the two counts, not the vectors' sizes,
// say how many records are in use. Adding does not check for room; a test must stay within it.
struct Group {
    StaveRecord stave = FiveLines();
    std::vector<SymbolRecord> symbols = std::vector<SymbolRecord>(kSymbolTableRoom);
    std::vector<NoteRecord> notes = std::vector<NoteRecord>(kNoteTableRoom);
    int32_t symbolCount = 0, noteCount = 0;

    void Add(const Sym& d) { symbols[symbolCount++] = Symbol(d); }
    void AddNote(const NoteRecord& n) { notes[noteCount++] = n; }
    void Resolve() {
        // The counts go in by address because resolution deletes records in place and shortens the
        // tables. The tests read the same tables and counts afterwards.
        ResolveObjectConflicts(&stave, 1, notes.data(), &noteCount, symbols.data(), &symbolCount, 0);
    }
    // The codes and left edges that are left, in table order.
    std::string Symbols() const {
        // Every entry ends in a space, so expected strings do too, and an empty table gives an
        // empty string.
        std::string out;
        for (int i = 0; i < symbolCount; i++)
            out += std::to_string(symbols[i].code) + "@" + std::to_string(symbols[i].left) + " ";
        return out;
    }
};

TEST(ObjectConflicts, SymbolAgainstSymbol) {
    // This is global state shared with other code, so each test sets it and does not depend on
    // what ran before.
    ReadingBusy = 0;
    // Doubt minus weight explains the rows about scores. The exceptions are the point of the
    // others: the key signature stays although the symbol over it has -5 - 90 = -95, and a weight
    // of 100 keeps a symbol out of any conflict.
    struct Row {
        const char* name;
        std::vector<Sym> symbols;
        const char* left;
    } rows[] = {
        {"scores 7 then 3: the 3 stays",
         {{69, 300, 320, 6, 10, 5, -2}, {69, 305, 325, 6, 10, 3, 0}},
         "69@305 "                                                                                                                                                 },
        {"scores 3 then 7: the 3 stays",
         {{69, 305, 325, 6, 10, 3, 0}, {69, 300, 320, 6, 10, 5, -2}},
         "69@305 "                                                                                                                                                 },
        {"a loser first: the walk goes on with the record that moved into its place",
         {{69, 300, 320, 6, 10, 5, -2}, {69, 305, 325, 6, 10, 3, 0}, {69, 310, 330, 6, 10, 5, -2}},
         "69@305 "                                                                                                                                                 },
        {"apart: both stay",                                                          {{69, 300, 320, 6, 10, 3, 0}, {69, 330, 350, 6, 10, 5, -2}}, "69@300 69@330 "},
        {"a key signature is never deleted, even against a surer symbol",
         {{16, 300, 320, 4, 12, 0, 0}, {69, 305, 325, 6, 10, -5, 90}},
         "16@300 "                                                                                                                                                 },
        {"a bar line does not conflict",
         {{48, 300, 302, 4, 12, 5, 0}, {69, 295, 325, 6, 10, -5, 0}},
         "48@300 69@295 "                                                                                                                                          },
        {"a clef only meets clefs",
         {{8, 300, 330, 4, 12, 6, 0}, {69, 305, 325, 6, 10, 0, 0}},
         "8@300 69@305 "                                                                                                                                           },
        {"from the engine: never in conflict",
         {{69, 300, 320, 6, 10, 5, 100}, {69, 305, 325, 6, 10, 3, 0}},
         "69@300 69@305 "                                                                                                                                          },
        {"time digits on different rows do not conflict",
         {{36, 300, 320, 4, 8, 3, 0}, {36, 300, 320, 7, 12, 5, 0}},
         "36@300 36@300 "                                                                                                                                          },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh group for each row, since resolving changes the tables.
        Group g;
        // The order of adding is the table order, which is all that the first two rows differ in.
        for (const Sym& s : r.symbols) g.Add(s);
        g.Resolve();
        EXPECT_EQ(r.left, g.Symbols());
    }
}

TEST(ObjectConflicts, MisreadClefAtTheStaveStartTakesItsKeysAlong) {
    ReadingBusy = 0;
    Group g;
    // Its x range 14..34 lies inside the other clef's 12..36, so the two conflict, and doubt 6
    // stands against doubt 0.
    g.Add({2, 14, 34, 2, 14, 6, 0});     // a rejected treble clef over the bass clef
    g.Add({8, 12, 36, 4, 10, 0, 0});     // the clef at the stave start
    g.Add({16, 40, 50, 4, 10, 0, 0});    // keys after the misread clef...
    g.Add({17, 55, 62, 4, 10, 0, 0});    //
    g.Add({8, 300, 320, 4, 10, 0, 0});   // ...up to the next clef
    g.Add({16, 330, 340, 4, 10, 0, 0});  // governed by that one
    g.Resolve();
    // Key signatures are not deleted by a conflict of their own. The two at 40 and 55 go because
    // the clef before them goes, and the clef at 300 ends that run, so the key at 330 survives.
    EXPECT_EQ("8@12 8@300 16@330 ", g.Symbols());
}

// Code 69 with doubt -5 would win most contests, so its loss shows that a stem is judged by a
// score of its own (-131072 in ScoresByCategory).
TEST(ObjectConflicts, SymbolOverAStemLoses) {
    ReadingBusy = 0;
    struct Row {
        const char* name;
        int noteWeight, code;
        const char* left;
    } rows[] = {
        {"a surest rest over a scanned stem",          6,   69, ""       },
        {"the same rest over an engine note's stem",   100, 69, "69@305 "},
        {"a key signature over a stem is not deleted", 6,   16, "16@305 "},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Group g;
        NoteRecord n = Head(300, 0, r.noteWeight);
        n.stemRight = 1;
        n.stemLength[1] = 3;  // up at the right: x 310..314, y 93..130
        n.stemOffset[1] = 8;
        g.AddNote(n);
        // The head only starts at y 130, below the symbol's bottom at 112, so nothing but the stem
        // can decide the outcome.
        g.Add({r.code, 305, 325, 4, 6, -5, 0});  // y 100..112: the stem only
        g.Resolve();
        EXPECT_EQ(r.left, g.Symbols());
        // The note stays in every row, even where the key signature over its stem stays as well.
        EXPECT_EQ(1, g.noteCount);
    }
}

// The item's right edge is 312 and its note starts at 330, so it scores 330 - 312 - 32768 =
// -32750. An ordinary head has 0 - 6 = -6 and loses. The beamed head's -4096 - 6 = -4102 is still
// the higher number, so it is not plain doubt minus weight that keeps it.
TEST(ObjectConflicts, HeadsAndAttachedItems) {
    ReadingBusy = 0;
    struct Row {
        const char* name;
        int headDoubt;
        int heads, items;
    } rows[] = {
  // An item scores about -32768 by its gap to its own note.
        {"a surely beamed head wins, the accidental over it stays", -4096, 2, 1},
        {"an ordinary head loses to the accidental over it",        0,     1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Group g;
        g.AddNote(Head(300, r.headDoubt));
        NoteRecord owner = Head(330);
        int32_t box[4] = {300, 128, 312, 145};  // across the first head's middle
        g.AddNote(owner);
        // Index 1 attaches the item to the second note, although its box covers the first head.
        // The assertion matters because without an item there would be no conflict to test.
        ASSERT_TRUE(AddNoteItem(129, g.notes.data(), 1, box));
        g.Resolve();
        EXPECT_EQ(r.heads, g.noteCount);
        int items = 0;
        // Summed over all notes, because the owner moves from index 1 to 0 when the first head is
        // deleted.
        for (int i = 0; i < g.noteCount; i++) items += g.notes[i].itemCount;
        EXPECT_EQ(r.items, items);
    }
}

TEST(ObjectConflicts, SymbolBeatsAHeadAndTheHeadsItemsGoWithIt) {
    ReadingBusy = 0;
    Group g;
    NoteRecord n = Head(300, 5);  // score 5 - 6
    // The box ends at x 295, left of the symbol's 298, so the item is in no conflict itself and
    // can only disappear with its note.
    int32_t box[4] = {285, 128, 295, 145};
    g.AddNote(n);
    ASSERT_TRUE(AddNoteItem(130, g.notes.data(), 0, box));
    g.AddNote(Head(500));
    g.Add({69, 298, 316, 8, 10, -5, 90});  // y 124..136 over the head
    g.Resolve();
    ASSERT_EQ(1, g.noteCount);
    EXPECT_EQ(500, g.notes[0].left);
    // The note from x 500 has moved into the first place and must not have picked up the deleted
    // note's item.
    EXPECT_EQ(0, g.notes[0].itemCount);
    EXPECT_EQ("69@298 ", g.Symbols());
}

// The same head and box as in the test before, where code 69 deleted the head. Only the code
// differs, so the pairing of a rest with a quarter head is what prevents the conflict.
TEST(ObjectConflicts, RestsAndQuarterHeadsDoNotConflict) {
    ReadingBusy = 0;
    Group g;
    g.AddNote(Head(300, 5));
    g.Add({70, 298, 316, 8, 10, -5, 90});
    g.Resolve();
    EXPECT_EQ(1, g.noteCount);
    EXPECT_EQ("70@298 ", g.Symbols());
}

TEST(ObjectConflicts, ScoresByCategory) {
    ReadingBusy = 0;
    Group g;
    g.Add({16, 300, 320, 4, 12, 0, 0});
    g.Add({2, 12, 30, 2, 14, 3, 0});    // a clef at the stave start stands
    g.Add({2, 200, 230, 2, 14, 3, 0});  // elsewhere it is doubt - neighbours (10 for a treble clef)
    g.Add({71, 400, 420, 6, 8, 3, 0});
    g.Add({69, 500, 520, 6, 8, 7, 0});
    NoteRecord n = Head(300, 2);
    int32_t box[4] = {280, 128, 294, 145};
    g.AddNote(n);
    ASSERT_TRUE(AddNoteItem(129, g.notes.data(), 0, box));
    // Built by hand and never resolved, so nothing is deleted and the indices below are the order
    // of adding.
    ConflictTables t{&g.stave, 1, 0, g.notes.data(), &g.noteCount, g.symbols.data(), &g.symbolCount};
    // Doubt and weight are 16-bit, so their difference lies within -65535..65535. A fixed -65536
    // is therefore surer than any such difference.
    EXPECT_EQ(-65536, ConflictItemScore(t, kConflictSymbols, 0));
    EXPECT_EQ(-65536, ConflictItemScore(t, kConflictSymbols, 1));
    EXPECT_EQ(3 - 10, ConflictItemScore(t, kConflictSymbols, 2));
    EXPECT_EQ(5, ConflictItemScore(t, kConflictSymbols, 3));
    // Doubt 7 does not give 7 here but a fixed 65536, one above the largest difference of two
    // 16-bit fields, so it loses to any of them.
    EXPECT_EQ(65536, ConflictItemScore(t, kConflictSymbols, 4));
    EXPECT_EQ(2 - 6, ConflictItemScore(t, kConflictHeads, 0));  // doubt - weight, no related notes
    EXPECT_EQ(-131072, ConflictItemScore(t, kConflictStems, 0));
    // The gap from the item's right edge to its note's left edge is 6, which gives -32762. A
    // nearer item is surer.
    EXPECT_EQ(300 - 294 - 32768, ConflictItemScore(t, kConflictItems, 0));
    EXPECT_EQ(1, ConflictCategorySize(t, kConflictItems));
    EXPECT_EQ(5, ConflictCategorySize(t, kConflictSymbols));
}

// One symbol over 1030 heads: it is judged against the first 1024 (mean 5,
// so its 3 wins); the six surest heads, never listed, stay.
TEST(ObjectConflicts, ConflictListHoldsTheFirst1024) {
    ReadingBusy = 0;
    Group g;
    // All heads lie at the same place under the symbol, and weight 0 makes the score equal the
    // doubt. Averaging all 1030 would give (5120 - 180000) / 1030, about -170, and the symbol's 3
    // would lose.
    for (int i = 0; i < 1030; i++) g.AddNote(Head(300, i < 1024 ? 5 : -30000, 0));
    g.Add({69, 298, 316, 8, 10, 3, 0});
    g.Resolve();
    EXPECT_EQ("69@298 ", g.Symbols());
    ASSERT_EQ(6, g.noteCount);
    // The survivors were the last six added; deletion has closed the table up to them.
    EXPECT_EQ(-30000, g.notes[0].doubt);
}

}  // namespace objectconflicts_test
