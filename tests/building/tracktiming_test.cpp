/*
 * Checks the arithmetic that turns a TrackItem into ticks, rest lengths, spacing widths and
 * seconds, and the readers that pick chord and attribute fields out of an item's tokens. Items are
 * built in memory and handed straight to the functions; only the voice search at the end needs the
 * track table and its fixture. Durations are codes in which each step doubles the length: 5 is a
 * quarter of 256 ticks, so 4 is 128 and 7 is 1024.
 */
#include "building/tracktiming.h"

#include <vector>

#include "building/buildingtesting.h"

namespace building_test {
namespace {

// Fields without a parameter stay zero. The defaults describe a plain note: a ratio of 1 to 1 is
// no tuplet, and place 1 is neither the first member (0) nor the last (2).
TrackItem Item(int code, int dots = 0, int numerator = 1, int denominator = 1, int place = 1, int unit = 0) {
    TrackItem item{};
    item.durationCode = uint8_t(code);
    item.dots = uint8_t(dots);
    item.tupletNumerator = uint8_t(numerator);
    item.tupletDenominator = uint8_t(denominator);
    item.tupletPlace = place;
    item.tupletUnit = uint8_t(unit);
    return item;
}

TEST(TrackItemTicks, PlainDottedAndTupletLengths) {
    struct Case {
        const char* name;
        TrackItem item;
        bool group;
        uint32_t ticks;
    };
    TrackItem carrier = Item(0);
    carrier.restKind = 1;
    // Two dots on a quarter give 256 + 128 + 64 = 448. A lone triplet eighth is 128 * 2 / 3, cut
    // to 85. When the group is counted as a whole, members before the last give 0 and the last
    // gives it all, 2 * 256 = 512 for unit code 5, so no rounded thirds are added up. Forty dots
    // on code 0 stop at 8 + 4 + 2 + 1 = 15.
    const Case cases[] = {
        {"double-dotted quarter", Item(5, 2), false,                       448                                    },
        {"triplet eighth alone",  Item(4, 0,  2,                           3,                                       1, 5), false, 85},
        {"triplet eighth inside its group",                     Item(4,                      0,                      2,                                                 3,                                                        1, 5), true, 0},
        {"triplet eighth completing it",                      Item(4,      0,2,3,2, 5), true, 512},
        {"carrier rest",                      carrier,                            false, 0},
        {"many dots stop adding",                      Item(0,                           40),                           false,                                                                                       15                                 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.ticks, TrackItemTicks(c.item, c.group));
    }
    EXPECT_TRUE(IsTupletLast(Item(4, 0, 2, 3, 2)));
    EXPECT_TRUE(IsTupletFirst(Item(4, 0, 2, 3, 0)));
    // Three in the time of three is no tuplet, so place 0 alone does not make an item the first of
    // one.
    EXPECT_FALSE(IsTupletFirst(Item(4, 0, 3, 3, 0)));
}

TEST(FitRestToMeter, WritesSpansOutAlongTheMetre) {
    struct Case {
        const char* name;
        uint32_t position, remaining;
        int numerator, code;
        uint32_t length;
        int durationCode, dots;
    };
    // The result may be shorter than the span, and the rest is then written by a further call. The
    // two 5/8 rows are such a pair: from 256 the first rest stops at the split, 384, after 128
    // ticks, and the second takes the remaining 256 up to the bar's end at 640. A span of 5 ticks
    // is below the shortest code, so code 0 is stored but 5 is returned.
    const Case cases[] = {
        {"2/4 from the start",       0,   512,  2, 5, 512,  6, 0},
        {"2/4 off the beat",         128, 384,  2, 5, 128,  4, 0},
        {"6/8 from the start",       0,   768,  6, 4, 384,  5, 1},
        {"5/8 cut at the split",     256, 384,  5, 4, 128,  4, 0},
        {"5/8 after the split",      384, 256,  5, 4, 256,  5, 0},
        {"span of 5 ticks",          0,   5,    4, 5, 5,    0, 0},
        {"3/4 from the second beat", 256, 512,  3, 5, 256,  5, 0},
        {"4/4 whole bar",            0,   1024, 4, 5, 1024, 7, 0},
        {"span of 0",                0,   0,    4, 5, 0,    0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with dots, a tuplet ratio and a bar count already set, so the checks below show
        // that the call overwrites old values.
        TrackItem item = Item(7, 2, 2, 3);
        item.barCount = 3;
        EXPECT_EQ(c.length, FitRestToMeter(item, c.position, c.remaining, c.numerator, c.code));
        EXPECT_EQ(c.durationCode, item.durationCode);
        EXPECT_EQ(c.dots, item.dots);
        EXPECT_EQ(1, item.tupletNumerator);
        EXPECT_EQ(1, item.tupletDenominator);
        EXPECT_EQ(0, item.barCount);
    }
}

TEST(NoteSpacingWidth, BarRestsLongNotesAndTheNarrowest) {
    TrackItem barRest = Item(7);
    barRest.barCount = 1;
    // A bar rest takes its width from the metre, not from its code: three quarters at 2.0 each
    // make 6.0, where a whole note would give 8.0. Code 0 would come to far less than 0.5 in
    // proportion, so 0.5 is a lower limit.
    EXPECT_DOUBLE_EQ(6.0, NoteSpacingWidth(barRest, 3, 4, true, 1.0));
    EXPECT_DOUBLE_EQ(8.0, NoteSpacingWidth(Item(8), 4, 4, false, 1.0));  // a breve: as a whole note
    EXPECT_DOUBLE_EQ(0.5, NoteSpacingWidth(Item(0), 4, 4, false, 1.0));
    EXPECT_DOUBLE_EQ(3.0, NoteSpacingWidth(Item(5), 4, 4, false, 1.5));
}

TEST(TrackItemSeconds, AQuarterAtTheDefaultTempoIsHalfASecond) {
    // The expected seconds hold only at this tempo, so a different global value ends the test
    // here. Two bars of 3/4 are six quarters of half a second, 3.0.
    ASSERT_EQ(120, PlaybackTempo);
    EXPECT_FLOAT_EQ(0.5f, TrackItemSeconds(Item(5), 4, 4));
    TrackItem bars = Item(7);
    bars.barCount = 2;
    EXPECT_FLOAT_EQ(3.0f, TrackItemSeconds(bars, 3, 4));
}

TEST(ItemTokenReaders, LastChordWinsAndAttributeTwoIsSigned) {
    uint8_t tokens[] = {0x0C, 0x14, 0x18, 0x81, 0xC4, 0x27,  // chord: one head
                        0x0C, 0x14, 0x08, 0x00, 0x20, 0x45,  // chord: the last one
                        0x16, 0x00, 0x00, 0x05, 0x83};       // attribute, sub-code 2
    TrackItem item{};
    item.tokens = tokens;
    item.tokenLength = int32_t(sizeof tokens);
    // Both chords are complete, so the reader has to go on past the first and let the second
    // replace its fields.
    const ItemChordFields out = ReadItemChordFields(item);
    EXPECT_TRUE(out.found);
    EXPECT_EQ(5, out.headPosition);
    EXPECT_EQ(2, out.headAccidental);
    EXPECT_EQ(kCrossStaffAbove, out.chord.crossStaff);
    EXPECT_EQ(1, out.chord.stemDown);
    EXPECT_EQ(0, out.chord.beamed);
    int first = 0, second = 0;
    EXPECT_TRUE(ReadAttributeTwo(item, &first, &second));
    EXPECT_EQ(5, first);
    EXPECT_EQ(-3, second);
    // No tokens and a length of zero must be reported as not found, with the head position left at
    // zero.
    TrackItem empty{};
    const ItemChordFields none = ReadItemChordFields(empty);
    EXPECT_FALSE(none.found);
    EXPECT_EQ(0, none.headPosition);
    EXPECT_FALSE(ReadAttributeTwo(empty, &first, &second));
}

// A chord of several heads is stored as notes: the first note's item holds
// whatever came before the chord, then its header and first head byte; the
// further heads are the next notes' items.
TEST(ItemTokenReaders, TheFirstHeadOfAChordOfSeveralHoldsTheHeaderAndItsHead) {
    struct Case {
        const char* name;
        bool found;
        int position, accidental, stemDown;
        std::vector<uint8_t> tokens;
    } cases[] = {
        {"three heads after a time", true,  18, 0, 1, {0xA3, 0xC2, 0x1C, 0x16, 0x00, 0x00, 0x20, 0x12}},
        {"two heads, a sharp first", true,  11, 2, 0, {0x14, 0x16, 0x00, 0x00, 0x00, 0x4B}            },
        {"the header cut short",     false, 0,  0, 0, {0xA3, 0xC2, 0x1C, 0x16, 0x00, 0x00, 0x20}      },
    };
    // The third row is the first without its final byte. Since tokenLength is the vector's size,
    // the header ends before any head byte, and the reader must report nothing found with zero
    // fields rather than read beyond the end.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> tokens = c.tokens;
        TrackItem item{};
        item.tokens = tokens.data();
        item.tokenLength = int32_t(tokens.size());
        const ItemChordFields out = ReadItemChordFields(item);
        EXPECT_EQ(c.found, out.found);
        EXPECT_EQ(c.position, out.headPosition);
        EXPECT_EQ(c.accidental, out.headAccidental);
        EXPECT_EQ(c.stemDown, out.chord.stemDown);
    }
}

using VoiceNotes = TrackTest;

TEST_F(VoiceNotes, NextNoteSkipsOtherVoicesAndFurtherHeads) {
    ASSERT_EQ(0, BLWAddTrack(0, 1));
    struct Note {
        int voice, restCount;
    };
    // The third note has restCount -1, which marks a further head of the chord before it, so the
    // search must not stop there although its voice matches.
    const Note notes[] = {
        {0, 0 },
        {1, 0 },
        {0, -1},
        {0, 1 }
    };
    for (const Note& n : notes) {
        ASSERT_TRUE(BLWAddNote(0, 0));
        // Looked up again in each pass, because adding a note can move the list.
        TrackNote& note = NoteTracks[0].voices[0].notes[NoteTracks[0].voices[0].count - 1];
        note.voice = uint8_t(n.voice);
        note.restCount = n.restCount;
    }
    // The search begins after the given index: from 0 it passes note 1 (other voice) and note 2
    // (further head) and stops at 3. With nothing left, or a start beyond the end such as 9, it
    // returns the note count, 4, so callers must compare with the count before indexing.
    EXPECT_EQ(3u, FindNextVoiceNote(0, 0, 0, 0));
    EXPECT_EQ(4u, FindNextVoiceNote(3, 0, 0, 0));
    EXPECT_EQ(1u, FindNextVoiceNote(0, 0, 0, 1));
    EXPECT_EQ(4u, FindNextVoiceNote(9, 0, 0, 1));
}

}  // namespace
}  // namespace building_test
