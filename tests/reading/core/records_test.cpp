// Note and symbol records: the step scale, chord extremes, the note table's
// primitives, symbol rows on staves of 1, 2 and 5 lines, sorting and deleting,
// and the item boxes the stages compare.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "reading/core/noterecords.h"
#include "reading/core/objectqueries.h"
#include "reading/core/readingjob.h"
#include "reading/core/staves.h"
#include "reading/core/symbolrecords.h"

namespace records_test {

// A level stave whose line count and kind the caller chooses. 455 is halfway between 10 and 900.
StaveRecord Stave(int top, int bottom, int lines, int kind, int staffInSystem = 1) {
    StaveRecord s{};
    s.left = 10;
    s.right = 900;
    s.top = int16_t(top);
    s.bottom = int16_t(bottom);
    s.lineCount = int16_t(lines);
    s.kind = int16_t(kind);
    s.staffInSystem = int16_t(staffInSystem);
    s.curveMidX = 455;
    s.curveMidY = s.curveRightY = int16_t(top);
    return s;
}

// A head 12 wide and 10 high whose y follows from its step: 5 less for each step up, so step 14
// lies at 130 to 140. Everything else is 0, meaning no stem length, no doubt, no beams and no
// items.
NoteRecord Note(int left, int step, int duration, int staff = 0, int stemDown = 0) {
    NoteRecord n;
    std::memset(&n, 0, sizeof n);
    n.left = int16_t(left);
    n.right = int16_t(left + 12);
    n.top = int16_t(200 - 5 * step);
    n.bottom = int16_t(n.top + 10);
    n.step = int16_t(step);
    n.duration = duration;
    n.staff = int16_t(staff);
    n.stemDown = uint8_t(stemDown);
    return n;
}

TEST(StepScale, InsideRangesByLineCount) {
    struct Row {
        const char* name;
        int lines, step;
        bool below, inside, above;
    } rows[] = {
        {"five lines: space below the bottom line", 5, 11, false, true,  false},
        {"five lines: first ledger line below",     5, 10, true,  false, false},
        {"five lines: space above the top line",    5, 21, false, true,  false},
        {"five lines: first ledger line above",     5, 22, false, false, true },
        {"three lines: step 8 inside",              3, 8,  false, true,  false},
        {"three lines: step 7 below",               3, 7,  true,  false, false},
        {"one line: 22 is the last inside",         1, 22, false, true,  false},
        {"two lines: 9 inside, 21 inside",          2, 9,  false, true,  false},
        {"two lines: 22 above",                     2, 22, false, false, true },
    };
    // All three questions are asked for each step, so a step that counted as both inside and
    // outside would fail, and so would one that belonged nowhere.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.below, IsStepBelowStave(r.step, r.lines));
        EXPECT_EQ(r.inside, IsStepInStave(r.step, r.lines));
        EXPECT_EQ(r.above, IsStepAboveStave(r.step, r.lines));
    }
    // The upward step scale meets the note positions of the geometry: on five
    // lines the top line is step 20 and position 11, the bottom line 12 and 19.
    EXPECT_EQ(11, StepToNotePosition(20, 5));
    EXPECT_EQ(19, StepToNotePosition(12, 5));
    // The two scales run in opposite directions and on five lines add up to 31: 31 - 20 = 11 and
    // 31 - 12 = 19. This line checks the way back.
    EXPECT_EQ(12, NotePositionToStep(19, 5));
}

TEST(NoteRecords, ChordExtremes) {
    // Only the first two heads make a chord, since they agree in x, duration and stem direction.
    // Step 13 is the lowest and 15 the highest; a head without a mate is marked as both.
    std::vector<NoteRecord> notes = {Note(100, 13, 5), Note(100, 15, 5), Note(300, 14, 5),
                                     Note(100, 17, 4),         // another duration: no chord-mate
                                     Note(101, 19, 5, 0, 1)};  // another stem direction
    // If this rejected head at step 9 counted, it would become the lowest of the pair's chord and
    // the first row below would fail.
    notes.push_back(Note(100, 9, 5));
    notes.back().doubt = 6;  // rejected heads take no part
    MarkChordExtremes(notes.data(), int32_t(notes.size()));
    struct Row {
        const char* name;
        int index;
        int highest, lowest;
    } rows[] = {
        {"lower head of the pair", 0, 0, 1},
        {"upper head of the pair", 1, 1, 0},
        {"a head alone",           2, 1, 1},
        {"other duration",         3, 1, 1},
        {"other stem",             4, 1, 1}
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.highest, notes[r.index].highestHead);
        EXPECT_EQ(r.lowest, notes[r.index].lowestHead);
    }
}

TEST(NoteRecords, ItemsStopAtTen) {
    NoteRecord n = Note(100, 13, 5, 2);
    // The box goes in as left, top, right, bottom. The checks below read the sides by name, so
    // swapped coordinates would show up.
    int32_t box[4] = {80, 60, 90, 75};
    for (int i = 0; i < kMaxNoteItems; i++) ASSERT_TRUE(AddNoteItem(kItemNatural, &n, 0, box));
    // The eleventh item is refused and the count stays at 10, so the ten already stored are left
    // as they were.
    EXPECT_FALSE(AddNoteItem(kItemNatural, &n, 0, box));
    EXPECT_EQ(10, n.itemCount);
    EXPECT_EQ(80, n.items[9].left);
    EXPECT_EQ(90, n.items[9].right);
    EXPECT_EQ(60, n.items[9].top);
    EXPECT_EQ(75, n.items[9].bottom);
    EXPECT_EQ(-5, n.items[9].doubt);
    EXPECT_EQ(2, n.items[9].staff);
}

TEST(NoteRecords, DeletingClosesTheGap) {
    std::vector<NoteRecord> notes = {Note(1, 1, 5), Note(2, 2, 5), Note(3, 3, 5)};
    int32_t count = 3;
    DeleteNoteRecord(notes.data(), &count, 0);
    ASSERT_EQ(2, count);
    EXPECT_EQ(2, notes[0].left);
    EXPECT_EQ(3, notes[1].left);
}

TEST(NoteRecords, StemRelations) {
    // This is a global, so it is set here to keep the result independent of the tests that ran
    // earlier.
    StaveLineUnit = 2;
    // A second on either side of one up stem: the lower head left with its
    // stem at its right, the upper head right of it with its stem at its left.
    NoteRecord lower = Note(100, 14, 5), upper = Note(111, 15, 5);
    // In these notes slot 1 of stemLength goes with a stem at the head's right and slot 0 with one
    // at its left. The lower head ends at x 112 and the upper one starts at 111, so both stems
    // fall on nearly the same x.
    lower.stemRight = 1;
    lower.stemLength[1] = 3;
    upper.stemLength[0] = 3;
    NoteRecord whole = Note(300, 14, kDurationWhole);
    NoteRecord sharing = Note(101, 18, 5);
    sharing.stemRight = 1;
    sharing.stemLength[1] = 3;
    std::vector<NoteRecord> notes = {lower, upper, whole, sharing};
    EXPECT_TRUE(InSameChord(notes.data(), 0, 1));
    // The answer depends on the order of the two notes: 3 when the first one is the left-hand
    // head, 2 when they are swapped. Callers must not treat it as symmetric.
    EXPECT_EQ(3, CompareNoteStems(notes.data(), 0, 1)) << "note i is the left-hand head";
    EXPECT_EQ(2, CompareNoteStems(notes.data(), 1, 0));
    EXPECT_EQ(1, CompareNoteStems(notes.data(), 0, 3)) << "two heads on one stem";
    EXPECT_EQ(0, CompareNoteStems(notes.data(), 0, 2));
    notes[3].staff = 1;
    EXPECT_EQ(0, CompareNoteStems(notes.data(), 0, 3)) << "other staff";
    notes[0].weight = 6;
    notes[1].staff = 0;
    // The score is the note's own weight, 6, plus 1 for the upper head. The note at index 3 would
    // share the stem too, but it was moved to another staff above and so adds nothing.
    EXPECT_EQ(6 + 1, RelatedNoteScore(notes.data(), 4, 0)) << "one related note adds 1";
    EXPECT_EQ(0, RelatedNoteScore(notes.data(), 4, 2)) << "a whole note scores 0";
}

TEST(NoteRecords, FindingNotesInBoxesAndBeamRegions) {
    ReadingBusy = 0;
    StaveRecord staves[] = {Stave(100, 140, 5, kStaveNormal)};
    std::vector<NoteRecord> notes = {Note(100, 14, 5), Note(104, 18, 4), Note(400, 14, 3)};
    notes[0].stemLength[1] = 3;
    notes[2].cue = 1;
    // Both start at -1, a value the checks do not expect, so a result that was never written would
    // be noticed.
    int longest = -1, column = -1;
    // Two notes lie in the box, with durations 5 and 4, and the 4 is returned. The longest stem,
    // 3, comes from the other note, so the outputs need not describe the same head.
    EXPECT_EQ(4, FindNoteInBox(notes.data(), 3, staves, 1, 0, 90, 120, 0, 300, -1, &longest, &column));
    EXPECT_EQ(3, longest);
    EXPECT_EQ(1, column);
    EXPECT_EQ(-1, FindNoteInBox(notes.data(), 3, staves, 1, 0, 390, 420, 0, 300, -1, &longest, &column))
        << "cue notes are not looked at";
    // A search that finds nothing sets the stem length back to 0 and does not leave the 3 of the
    // previous call.
    EXPECT_EQ(0, longest);
    EXPECT_EQ(1, column);

    NoteRecord beamed = Note(200, 14, 4);
    beamed.space = 10;
    beamed.stemRight = 1;
    beamed.beamsRight = 1;
    beamed.beamed = 1;
    beamed.flagTop = 100;
    beamed.flagBottom = 120;
    // The stem stands at the head's right edge, 200 + 12 = 212. The rectangle from 205 to 215
    // contains it, while the next one starts at 213, just past it, and must miss.
    EXPECT_TRUE(FindNoteOverlappingRect(&beamed, 1, 205, 105, 215, 110, 0, true)) << "contains the stem x";
    EXPECT_FALSE(FindNoteOverlappingRect(&beamed, 1, 213, 105, 230, 110, 0, true));
    // With no beams to the right the region turns to the other side of the stem, so a rectangle at
    // 175 to 180, well left of the head, is now a hit.
    beamed.beamsRight = 0;
    EXPECT_TRUE(FindNoteOverlappingRect(&beamed, 1, 175, 105, 180, 110, 0, true)) << "beams to the left";
    EXPECT_FALSE(FindNoteOverlappingRect(&beamed, 1, 175, 105, 180, 110, 2, true)) << "not short enough";
}

TEST(NoteRecords, ABeamRegionReachesFurtherThanAFlag) {
    // An eighth with its stem down on the left (space 10, left 200): its
    // beams leave the stem to the right over up to four spaces, its flag no
    // further than the head beside it (a mark on the next head is no flag).
    const struct {
        const char* name;
        bool beamed;
        int x0, x1;
        bool overlaps;
    } cases[] = {
        {"beamed, two and a half spaces on",  true,  225, 230, true },
        {"flagged, two and a half spaces on", false, 225, 230, false},
        {"flagged, beside the stem",          false, 205, 212, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NoteRecord n = Note(200, 14, 4);
        n.space = 10;
        // A down stem stands at the head's left edge, x 200. The rectangle at 225 lies within four
        // spaces of it but beyond the head, which ends at 212, so only the beamed note may claim
        // it.
        n.stemDown = 1;
        n.beamsRight = 1;
        n.beamed = uint8_t(c.beamed);
        n.flagTop = 100;
        n.flagBottom = 120;
        EXPECT_EQ(c.overlaps, FindNoteOverlappingRect(&n, 1, c.x0, 105, c.x1, 110, 1, false));
    }
}

struct RowCase {
    const char* name;
    int lines;
    int top, bottom;  // the symbol's box
    int topRow, bottomRow;
};

TEST(SymbolRecords, RowsOnStavesOfOneTwoAndFiveLines) {
    ReadingBusy = 0;
    // Staves with a spacing of 10 (offsets +0.5 round to +1): five lines from
    // 100, two lines from 300 and one line at 500.
    StaveRecord staves[] = {Stave(100, 140, 5, kStaveNormal), Stave(300, 310, 2, kStaveSpacingFromOthers),
                            Stave(500, 500, 1, kStaveSpacingFromOthers)};
    // The top and bottom of a one-line stave are equal, so no spacing can be worked out from its
    // height. This stored value provides the 10.
    staves[2].storedSpacing = 10;
    // One space is two rows, with the top of five lines at row 4. A box top at 70 lies three
    // spaces above, 4 - 6 = -2, and is held at 0; a bottom at 190 would come to 22 and is held at
    // 15.
    RowCase rows[] = {
        {"five lines, top to bottom line",      5, 100, 142, 4,  12},
        {"five lines, box far above the stave", 5, 70,  95,  0,  4 },
        {"five lines, box far below the stave", 5, 150, 190, 14, 15},
        {"two lines, both lines",               2, 300, 312, 6,  8 },
        {"one line, centred on the line",       1, 496, 506, 6,  10},
    };
    std::vector<SymbolRecord> symbols(4);
    for (const RowCase& r : rows) {
        SCOPED_TRACE(r.name);
        int stave = r.lines == 5 ? 0 : r.lines == 2 ? 1 : 2;
        int32_t box[4] = {200, r.top, 220, r.bottom};
        // Each case writes record 0 again. The 3 before the stave index is the staff number to
        // store and the index only picks the geometry, which is why every case expects staff 3.
        AppendSymbolRecord(staves, 3, symbols.data(), 0, box, 100, 3, stave);
        EXPECT_EQ(r.topRow, symbols[0].topRow);
        EXPECT_EQ(r.bottomRow, symbols[0].bottomRow);
        EXPECT_EQ(-5, symbols[0].doubt) << "confidence 100";
        EXPECT_EQ(3, symbols[0].staff);
        EXPECT_EQ(kWeightRecognised, symbols[0].weight);
    }
    // The last case used the one-line stave, so this 10 is its stored spacing.
    EXPECT_EQ(10, symbols[0].space);
}

TEST(SymbolRecords, StableSortAndDelete) {
    std::vector<SymbolRecord> symbols(5);
    for (auto& s : symbols) std::memset(&s, 0, sizeof s);
    // The sort is by staff first and by left x second. The tag travels in the code field, which
    // takes no part in the comparison.
    int16_t keys[5][3] = {
        {1, 50, 1},
        {0, 80, 2},
        {1, 20, 3},
        {0, 80, 4},
        {0, 10, 5}
    };  // staff, left, tag
    for (int i = 0; i < 5; i++) {
        symbols[i].staff = keys[i][0];
        symbols[i].left = keys[i][1];
        symbols[i].code = keys[i][2];
    }
    SortSymbolRecords(symbols.data(), 5);
    // Staff 0 comes first with x 10, 80, 80 (tags 5, 2, 4), then staff 1 with 20 and 50 (tags 3,
    // 1). Deleting index 1 removes tag 2 and moves tag 4 into its place.
    int16_t order[5] = {5, 2, 4, 3, 1};  // equal keys (tags 2 and 4) keep their order
    for (int i = 0; i < 5; i++) EXPECT_EQ(order[i], symbols[i].code) << i;
    int32_t count = 5;
    DeleteSymbolRecord(symbols.data(), &count, 1);
    EXPECT_EQ(4, count);
    EXPECT_EQ(4, symbols[1].code);
    DeleteSymbolRecord(symbols.data(), &count, 3);
    EXPECT_EQ(3, count) << "deleting the last only lowers the count";
    EXPECT_EQ(3, symbols[2].code);
}

TEST(SymbolRecords, AppendsRefusedWhenFull) {
    // The table has 16 records more than the limit, so if an append were wrongly accepted the test
    // would report it and not write past the end.
    std::vector<SymbolRecord> symbols(kMaxPageSymbols + 16);
    StaveRecord staves[] = {Stave(100, 140, 5, kStaveNormal)};
    // One place is left: the first append takes it, and after that both kinds of append must
    // return false and leave the count alone.
    int32_t count = kMaxPageSymbols - 1;
    EXPECT_TRUE(AppendBarRestSymbol(symbols.data(), &count, 12, 100, 160, 0, 5.0, staves, 0));
    EXPECT_EQ(kMaxPageSymbols, count);
    EXPECT_FALSE(AppendBarRestSymbol(symbols.data(), &count, 12, 100, 160, 0, 5.0, staves, 0));
    uint8_t header[8] = {2, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(AppendClassifiedSymbol(symbols.data(), &count, header, 10, 16, 4, 0, 93, 93, 91, 5.0, 100));
    EXPECT_EQ(kMaxPageSymbols, count);
    const SymbolRecord& rest = symbols[kMaxPageSymbols - 1];
    EXPECT_EQ(kSymbolMultiBarRest, rest.code);
    EXPECT_EQ(12, rest.value);
    EXPECT_EQ(10, rest.space);
    count = 0;
    // Passed in with the limits 93 and 91, a confidence of 93 gives no doubt, 92 gives 2 and 91
    // gives 5.
    for (int confidence : {91, 92, 93}) {
        ASSERT_TRUE(AppendClassifiedSymbol(symbols.data(), &count, header, 10, 16, 4, 0, confidence, 93, 91,
                                           5.0, 100));
    }
    EXPECT_EQ(5, symbols[0].doubt);
    EXPECT_EQ(2, symbols[1].doubt);
    EXPECT_EQ(0, symbols[2].doubt);
}

TEST(ItemBounds, HeadsStemsAndDots) {
    ReadingBusy = 0;
    StaveRecord staves[] = {Stave(100, 150, 5, kStaveNormal)};  // spacing 12.5 (rounded 13), line unit 2
    NoteRecord half = Note(300, 14, kDurationHalf), whole = Note(400, 14, kDurationWhole),
               breve = Note(500, 14, 8), dotted = Note(600, 14, 5);
    // Only the half note has a stem slot filled. The dotted note has none, so asking for its stem
    // must give the empty box.
    half.stemLength[0] = 3;
    half.stemOffset[0] = 16;
    dotted.dots = 2;
    std::vector<NoteRecord> notes = {half, whole, breve, dotted};
    // Heads are narrowed on both sides in line units of 2: the half note, 300 to 312, loses 4 a
    // side and becomes 304 to 308. Two dots start at the head's right edge and take one rounded
    // spacing each, 612 + 2 * 13 = 638.
    struct Row {
        const char* name;
        int index, kind;
        ItemBox box;
    } rows[] = {
        {"half note head narrowed by two units",           0, kItemHead, {304, 308, 130, 143}                            },
        {"whole note head narrowed by one unit",           1, kItemHead, {402, 410, 130, 143}                            },
        {"breve head as it is",                            2, kItemHead, {500, 512, 130, 143}                            },
        {"up stem, 4 units in from outside the left edge", 0, kItemStem, {306, 310, 87, 130}                             },
        {"no stem slot: no box",                           3, kItemStem, {kNoItemBox, kNoItemBox, kNoItemBox, kNoItemBox}},
        {"two dots",                                       3, kItemDots, {612, 638, 132, 141}                            },
        {"no dots: no box",                                0, kItemDots, {kNoItemBox, kNoItemBox, kNoItemBox, kNoItemBox}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The symbol table is null here. All rows ask for parts of notes, so the notes and the
        // staves are enough.
        ItemBox b = GetItemBoundsByKind(notes.data(), 4, nullptr, staves, 1, 0, r.index, r.kind);
        EXPECT_EQ(r.box.left, b.left);
        EXPECT_EQ(r.box.right, b.right);
        EXPECT_EQ(r.box.top, b.top);
        EXPECT_EQ(r.box.bottom, b.bottom);
    }
}

}  // namespace records_test
