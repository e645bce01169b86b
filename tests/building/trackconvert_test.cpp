/*
 * Builds token streams for one or two staves, converts them to note tracks and checks the notes,
 * rests, bar codes and boxes that come out. A test fills a StreamBuilder, hands it to SetStaff,
 * calls Convert and then reads the global NoteTracks through List or VoiceTicks. Lengths are in
 * ticks: duration code 5 is a quarter of 256, and a step up or down in code doubles or halves it.
 * The score record is shared by the fixture's tests, so a test that fills its position entries
 * zeroes them again at its end.
 */
#include "building/trackconvert.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "building/buildingtesting.h"
#include "building/tracktiming.h"
#include "score/streambuilder.h"

namespace building_test {
namespace {

using score_test::StreamBuilder;

// Sets the token's fields by hand to get a dotted chord. With one head the token is six bytes
// long.
StreamBuilder& DottedChord(StreamBuilder& b, int code, int dots, int voice = 0) {
    uint8_t t[6] = {kChordToken, 0, 0, 0, 0, 0};
    ChordToken::HeadCount::Set(t, 1);
    ChordToken::DurationCode::Set(t, code);
    ChordToken::Dots::Set(t, dots);
    ChordToken::Voice::Set(t, voice);
    return b.Append(t, 6);
}

class Conversion : public TrackTest {
protected:
    void TearDown() override {
        FreeScoreStreams(streams_);
        FreePreviousPageLayout(previous_);
        TrackTest::TearDown();
    }
    // Copies the stream into malloc'ed memory that streams_ then owns. The slot's old pointer is
    // overwritten, not freed, so a test that converts in a loop calls FreeScoreStreams first.
    // Slots count from 1 to match the staff numbers in Convert, which makes staveCount at least 2
    // for slot 1.
    void SetStaff(int slot, const StreamBuilder& b) {
        streams_.block[slot] = static_cast<uint8_t*>(malloc(b.bytes.size()));
        memcpy(streams_.block[slot], b.bytes.data(), b.bytes.size());
        streams_.used[slot] = int32_t(b.bytes.size());
        score_.staveCount = std::max(score_.staveCount, slot + 1);
    }
    // Converts staves 1 .. n with the given voice masks.
    bool Convert(std::vector<uint8_t> masks, ConvertOptions options = {}) {
        std::vector<StaffVoiceEntry> entries(masks.size());
        for (size_t k = 0; k < masks.size(); k++) {
            entries[k].staff = int32_t(k + 1);
            // A mask has one bit for a voice: 0x05 selects voices 0 and 2, 0x03 voices 0 and 1.
            entries[k].selectedVoices = masks[k];
        }
        int32_t barIndex = 0;
        return ConvertScoreToTracks(streams_, entries.data(), int(entries.size()), barCodes_, &barIndex,
                                    &previous_, score_, options);
    }
    const TrackVoice& List(int track, int list = 0) const { return NoteTracks[track].voices[list]; }
    // The rest items of a voice in time order, with their lengths.
    uint32_t VoiceTicks(int track, int voice) const {
        // Adds the rests held in front of a note and then the note's own event, so the sum is the
        // time the voice fills, silence included.
        uint32_t ticks = 0;
        const TrackVoice& list = List(track);
        for (uint32_t i = 0; i < list.count; i++) {
            const TrackNote& note = list.notes[i];
            if (note.voice != voice || note.restCount == -1)
                continue;  // further heads share the first's time
            for (int r = 0; r < std::max(note.restCount, 0); r++)
                ticks += TrackItemTicks(note.restItems[r], false);
            if (note.eventCount == 1) ticks += TrackItemTicks(note.eventItem, false);
        }
        return ticks;
    }

    ScoreStreamTable streams_;
    static inline ScoreRecord score_;
    // Starts zeroed, so the first zero after a conversion marks where the written codes end.
    int32_t barCodes_[kBarLineCodeCount] = {};
    PreviousPageLayout previous_{};
};

// Voice 0 fills the 4/4 bar with 256 + 256 + 512 ticks. Voice 2's quarter is not part of that sum,
// which is why the last check expects 1024 and not 1280.
TEST_F(Conversion, VoiceMapAndChordHeads) {
    StreamBuilder b;
    b.Time(4, 5).RawChord(5, {1, 3, 5}).Chord(5, 2, 0, true).Chord(5).Chord(6).BarEnd().End();
    SetStaff(1, b);
    Convert({0x05});  // voices 0 and 2
    ASSERT_EQ(1, TrackCount);
    const TrackVoice& list = List(0);
    ASSERT_GE(list.count, 5u);
    for (int h = 0; h < 3; h++) {
        SCOPED_TRACE(h);
        // The three heads of the chord become the notes at list positions 0 to 2. The first holds
        // the rest count and the chord's token bytes; the other two carry -1 as their rest count.
        EXPECT_EQ(0.0f, list.notes[h].chordLink);
        EXPECT_EQ(h == 0 ? 0 : -1, list.notes[h].restCount);
        EXPECT_EQ(1, list.notes[h].headCount);
    }
    EXPECT_EQ(6, list.notes[0].eventItem.tokenLength - 2);  // the time signature went first
    EXPECT_EQ(1, list.notes[1].eventItem.tokenLength);
    EXPECT_EQ(1, list.notes[3].voice);  // voice 2 written as track voice 1
    EXPECT_EQ(-1.0f, list.notes[4].chordLink);
    EXPECT_EQ(1024u, VoiceTicks(0, 0));
}

TEST_F(Conversion, GraceChordsAndTriplets) {
    StreamBuilder b;
    b.Time(2, 5).Chord(4, 0, 0, false, true);
    // Three eighths of 128 ticks in the place of two take 3 * 128 * 2 / 3 = 256 ticks. With the
    // closing quarter that fills the 2/4 bar of 512, so no filling rest joins the five notes.
    b.Tuplet(32, 3, 15).Chord(4).Chord(4).Chord(4).Chord(5).BarEnd().End();
    SetStaff(1, b);
    Convert({0x01});
    const TrackVoice& list = List(0);
    ASSERT_EQ(5u, list.count);
    EXPECT_EQ(kGraceNoteFlag, list.notes[0].noteFlags);
    const int places[3] = {0, 1, 2};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const TrackItem& item = list.notes[1 + i].eventItem;
        EXPECT_EQ(2, item.tupletNumerator);
        EXPECT_EQ(3, item.tupletDenominator);
        EXPECT_EQ(places[i], item.tupletPlace);
    }
    // The grace chord took no time: the triplet starts at 0 and ends exactly on the beat.
    const TrackItem& first = list.notes[1].eventItem;
    // The chord's own box comes after those of the tokens in front of it, and its tag is the start
    // tick within the bar.
    EXPECT_EQ(0, first.boxes[first.boxCount - 1].tag);
    const TrackItem& after = list.notes[4].eventItem;
    EXPECT_EQ(256, after.boxes[after.boxCount - 1].tag);
    EXPECT_EQ(1, after.tupletNumerator);
    EXPECT_EQ(1, after.tupletDenominator);
}

TEST_F(Conversion, BarRests) {
    struct Case {
        const char* name;
        int numerator;
        bool multi;
        int barCount;
        int firstCodes;  // bar codes of 48 written before the closing bar line
    };
    // A whole rest stands for a bar where it fits exactly: its 1024 ticks equal a 4/4 bar but
    // exceed the 768 of 3/4, so there it keeps barCount 0 and sets overflow.
    const Case cases[] = {
        {"four-bar multirest",                4, true,  4, 3},
        {"whole rest in 4/4 is one bar",      4, false, 1, 0},
        {"whole rest in 3/4 is a note value", 3, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The results of the case before must go: SetStaff would lose the old block, and leftover
        // codes would hide the zero looked for after the last one.
        BLWClearAllTracks();
        FreeScoreStreams(streams_);
        memset(barCodes_, 0, sizeof barCodes_);
        StreamBuilder b;
        b.Time(c.numerator, 5);
        if (c.multi)
            b.MultiBarRest(4);
        else
            b.Rest(7);
        b.BarEnd().End();
        SetStaff(1, b);
        Convert({0x01});
        const TrackItem& rest = List(0).notes[0].restItems[0];
        EXPECT_EQ(c.barCount, rest.barCount);
        EXPECT_EQ(0, rest.bar);
        // A bar rest has tag -1 in its last box, where a rest of a note value has its start tick.
        EXPECT_EQ(c.barCount > 0 ? -1 : 0, rest.boxes[rest.boxCount - 1].tag);
        // Four bars of rest write four codes: three for the inner bar lines at 0 to 2 and one for
        // the closing line at 3, with entry 4 still zero.
        for (int i = 0; i < c.firstCodes; i++) EXPECT_EQ(48, barCodes_[i]);
        EXPECT_EQ(48, barCodes_[c.firstCodes]);
        EXPECT_EQ(0, barCodes_[c.firstCodes + 1]);
        EXPECT_EQ(c.numerator == 3 ? 1 : 0, rest.overflow);  // 1024 ticks in a bar of 768
    }
}

TEST_F(Conversion, TitleTextsStayBehind) {
    StreamBuilder b;
    b.Time(4, 5).Chord(7);
    // Of these five texts just the kTextMisc one reaches the track. It follows the two bytes of
    // the time signature and the six of the chord, so it starts at offset 8.
    for (int sub : {kTextTitle, kTextComposer, kTextLyricist, kTextCopyright, kTextMisc}) b.Text(sub);
    b.BarEnd().End();
    SetStaff(1, b);
    Convert({0x01});
    const TrackItem& item = List(0).notes[0].eventItem;
    ASSERT_EQ(2 + 6 + 7, item.tokenLength);  // the time signature, the chord and one text
    EXPECT_EQ(kTextMisc, TextToken::SubCode::Get(item.tokens + 8));
    EXPECT_EQ(0 | kAttributeTagMark, item.boxes[2].tag);  // the chord's start
}

TEST_F(Conversion, FillingRestsInRescoreNotInHandwriting) {
    for (bool handwriting : {false, true}) {
        SCOPED_TRACE(handwriting ? "handwriting" : "Rescore");
        BLWClearAllTracks();
        FreeScoreStreams(streams_);
        StreamBuilder b;
        b.Time(4, 5).Chord(5).BarEnd().End();
        SetStaff(1, b);
        ConvertOptions options;
        options.handwritingMode = handwriting;
        Convert({0x01}, options);
        // The quarter leaves 768 ticks of the 4/4 bar open. Outside handwriting mode rests fill
        // them up to 1024; in it the voice keeps its written 256.
        EXPECT_EQ(handwriting ? 256u : 1024u, VoiceTicks(0, 0));
    }
}

TEST_F(Conversion, ShortFirstBarIsRetimed) {
    StreamBuilder b;
    DottedChord(b, 5, 1).BarEnd().End();  // 384 ticks: n = 48 is above 31, so 24 over code 1
    SetStaff(1, b);
    ConvertOptions options;
    options.oneTrack = true;
    options.numerator = 4;
    options.denominatorCode = 5;
    options.prependTimeSignature = true;
    options.handwritingMode = true;
    EXPECT_TRUE(Convert({0x01}, options));
    const TrackItem& item = List(0).notes[0].eventItem;
    ASSERT_GE(item.tokenLength, 4);
    // The 384 ticks are 48 units of 8 or 24 units of 16. The numerator sits above three low bits
    // of its byte, so 31 is the largest that fits and the coarser unit is taken.
    const uint8_t expected[4] = {24 * 8 + 3, 0xC1, 24 * 8 + 3, 9};
    EXPECT_EQ(0, memcmp(expected, item.tokens, 4));
    // The added signature has no token in the stream; its box is one unit wide and has tag -1.
    EXPECT_EQ(-1, item.boxes[0].tag);
    EXPECT_EQ(item.boxes[0].left, item.boxes[0].right - 1);
}

// More tokens than pending boxes, and more than the position table holds.
TEST_F(Conversion, PendingBoxesAndThePositionTableAreBounded) {
    StreamBuilder b;
    b.Time(4, 5);
    for (int i = 0; i < kMaxScoreIndexEntries + 10; i++) b.Text(kTextFingering);
    b.Chord(7).BarEnd().End();
    SetStaff(1, b);
    // Top 5 and bottom 3 are in reverse order, so a conversion that sorted a text's edges would
    // show.
    for (int i = 0; i < kMaxScoreIndexEntries; i++) score_.entries[i] = {i, i + 1, 5, 3};
    Convert({0x01});
    const TrackItem& item = List(0).notes[0].eventItem;
    // The tokens are kept in full while their boxes stop at kMaxPendingBoxes, after which the
    // chord's own box is added. The time signature takes entry 0 and the first text entry 1, which
    // gives box 1 its left of 1.
    EXPECT_EQ(2 + 7 * (kMaxScoreIndexEntries + 10) + 6, item.tokenLength);
    ASSERT_EQ(kMaxPendingBoxes + 1, item.boxCount);
    EXPECT_EQ(1, item.boxes[1].left);
    EXPECT_EQ(5, item.boxes[1].top);                  // texts keep their entry's order
    EXPECT_EQ(-1, item.boxes[kMaxPendingBoxes].tag);  // the chord's entry lies past the table
    memset(score_.entries, 0, sizeof score_.entries);
}

// A staff without music in a system rests through the bars another staff has there.
TEST_F(Conversion, AnEmptySystemTakesTheBarsOfAnotherStaff) {
    StreamBuilder full, empty;
    full.Time(4, 5).Chord(7).BarEnd().Chord(7).BarEnd().Bar().End();
    empty.Time(4, 5).Bar().End();
    SetStaff(1, full);
    SetStaff(2, empty);
    // The first staff closes two bars before its system ends, the second none. Both selected
    // voices of the second staff therefore get one rest of barCount 2, which keeps the two tracks
    // level in time.
    Convert({0x01, 0x03});
    ASSERT_EQ(2, TrackCount);
    const TrackVoice& list = List(1);
    ASSERT_EQ(2u, list.count);
    const int kinds[2] = {2, 1};
    for (uint32_t v = 0; v < 2; v++) {
        SCOPED_TRACE(v);
        const TrackItem& rest = list.notes[v].restItems[0];
        EXPECT_EQ(v, list.notes[v].voice);
        EXPECT_EQ(2, rest.barCount);
        EXPECT_EQ(0, rest.bar);
        EXPECT_EQ(kinds[v], rest.restKind);
    }
}

// A handwritten bar's one-bar score has position entries for its tokens and
// bar lines, none for a row's end: the second staff's boxes are its own, so a
// bar rest or a pick-up's markers below a written note stay inside the bar.
TEST_F(Conversion, TheSecondStaffOfAHandwrittenBarTakesItsOwnEntries) {
    struct Case {
        const char* name;
        bool pickup;
        int32_t firstLeft;  // the left of the second staff's first box
    };
    const Case cases[] = {
        {"a bar rest below a whole note",            false, 200},
        {"an empty staff below a pick-up's quarter", true,  41 }, // just right of the clef
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BLWClearAllTracks();
        FreeScoreStreams(streams_);
        StreamBuilder upper, lower;
        upper.Chord(c.pickup ? 5 : 7).BarEnd().Bar();
        if (c.pickup)
            lower.Clef(2).BarEnd().Bar();
        else
            lower.Rest(7).BarEnd().Bar();
        SetStaff(1, upper);
        SetStaff(2, lower);
        // The entries follow token order: the upper staff's note and bar line, then the lower
        // staff's first token and bar line. If Bar took an entry too, the lower staff would start
        // at the last one, whose left is the bar line's 400.
        const ScoreIndexEntry entries[4] = {
            {100,                 130,                 10, 20},
            {400,                 400,                 0,  40},
            {c.pickup ? 20 : 200, c.pickup ? 40 : 230, 60, 70},
            {400,                 400,                 50, 90}
        };
        std::copy(std::begin(entries), std::end(entries), score_.entries);
        score_.entryCount = 4;
        ConvertOptions options;
        options.oneTrack = true;
        options.numerator = 4;
        options.denominatorCode = 5;
        options.prependTimeSignature = c.pickup;
        options.handwritingMode = true;
        // The answer is true just for the pick-up, whose 256 ticks fall short of the 4/4 bar and
        // whose signature is prepended. With oneTrack the staves become lists 0 and 1 of a single
        // track.
        EXPECT_EQ(c.pickup, Convert({0x01, 0x01}, options));
        ASSERT_EQ(1, TrackCount);
        const TrackVoice& list = List(0, 1);
        ASSERT_GE(list.count, 1u);
        ASSERT_GE(list.notes[0].restCount, 1);
        const TrackItem& item = list.notes[0].restItems[0];
        ASSERT_GE(item.boxCount, 1);
        // The bar rest takes its entry's left of 200. The clef's entry ends at 40, so the box
        // after it starts at 41.
        EXPECT_EQ(c.firstLeft, item.boxes[0].left);
        for (int32_t i = 0; i < item.boxCount; i++) EXPECT_LT(item.boxes[i].left, 400) << i;
        memset(score_.entries, 0, sizeof score_.entries);
        score_.entryCount = 0;
    }
}

}  // namespace
}  // namespace building_test
