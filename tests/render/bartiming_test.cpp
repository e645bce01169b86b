// bartiming_test.cpp: the bar timing check over bars built with the shared
// score builder, the rhythm warning's page list, and the timing marks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glyphrecording.h"
#include "render/bartiming.h"
#include "render/textstyles.h"
#include "score/streamevents.h"
#include "testscores.h"

namespace bartiming_test {

using Fields = Tokens::ChordFields;

// Notes of one voice in one bar, each in its own time slice.
Tokens& Notes(Tokens& t, std::initializer_list<int> codes, int voice = 0) {
    // A code stands for 8 << code ticks: 0 is 8, 4 is 128, 5 is 256 and 7 is 1024, a whole 4/4
    // bar. The totals in the cases below follow from this.
    for (int code : codes) t.Chord(Fields{.code = code, .voice = voice});
    return t;
}

// A triplet of eighths in a span of `span` token units (8 ticks each).
Tokens& EighthTriplet(Tokens& t, int span) {
    // A span of 31 units is 248 ticks. Shared by three notes that is 82.67, which rounds to 83
    // each, so one triplet counts 249 and four of them 996.
    t.Tuplet(span, 3, 8);
    return Notes(t, {4, 4, 4});
}

// The bar is a function rather than ready tokens, so each case builds its own. The lambdas below
// capture nothing and therefore convert to this plain pointer. They may leave the last bar open,
// since WrongBars closes it.
struct BarCase {
    const char* name;
    Tokens (*bar)();
    int wrongBars;
};

// The time signature is a number of beats and the duration code of one beat: 4 beats of code 5
// make 4 * 256 = 1024 ticks.
Tokens Opening(int beats = 4, int code = 5) {
    Tokens t;
    t.RowStart(60, 100).Clef(1).Time(beats, code);
    return t;
}

// The cases pin the tolerance from both sides. Without tuplets a bar 4 ticks short passes and one
// 8 short fails; with tuplets 12 short still passes and 20 short fails, which leaves room for
// their rounding.
const BarCase kBarCases[] = {
    {"whole bar in voice 0, half in voice 1",
     [] {
         Tokens t = Opening();
         // The together flag starts voice 1 in the whole note's time slice. Its 512 ticks fill
         // only half the bar, which is accepted beside a full voice 0.
         t.Chord(Fields{.code = 7}).Chord(Fields{.code = 6, .voice = 1, .together = true});
         return t;
     },                                                                     0},
    {"4 ticks short",
     [] {
         Tokens t = Opening();
         Notes(t, {6, 5, 4, 3, 2, 1});
         t.Chord(Fields{.code = 0, .dots = 1});  // 12 ticks: 1020 in all
         return t;
     },                                                                     0},
    {"8 ticks short",
     [] {
         Tokens t = Opening();
         Notes(t, {6, 5, 4, 3, 2, 1, 0});  // 1016
         return t;
     },                                                                     1},
    {"tuplets 12 ticks short",
     [] {
         Tokens t = Opening();
         for (int i = 0; i < 4; i++) EighthTriplet(t, 31);  // each 3 x 83 ticks
         Notes(t, {1});                                     // 996 + 16 = 1012
         return t;
     },                                                                     0},
    {"tuplets 20 ticks short",
     [] {
         Tokens t = Opening();
         for (int i = 0; i < 4; i++) EighthTriplet(t, 31);
         Notes(t, {0});  // 1004
         return t;
     },                                                                     1},
    {"grace chords add nothing",
     [] {
         Tokens t = Opening();
         // Only the whole note counts, so the voice stays at 1024; were the grace notes' own codes
         // added, it would be 256 too long.
         t.Chord(Fields{.code = 4, .grace = true}).Chord(Fields{.code = 7});
         t.Chord(Fields{.code = 3, .grace = true}).Chord(Fields{.code = 3, .grace = true});
         return t;
     },                                                                     0},
    {"voice 1: a grace beside a whole, quarters",
     [] {
         Tokens t = Opening();
         // The grace opens voice 1 in the slice of the whole note, and the four quarters after it
         // must still add up to 1024 by themselves.
         const Fields grace{.code = 4, .voice = 1, .together = true, .grace = true};
         t.Chord(Fields{.code = 7}).Chord(grace);
         return Notes(t, {5, 5, 5, 5}, 1);
     },                                                                     0},
    {"voice 1: quarters, a grace, quarters",
     [] {
         Tokens t = Opening();
         t.Chord(Fields{.code = 7}).Chord(Fields{.code = 5, .voice = 1, .together = true});
         // The grace stands between the first quarter and the other three, so the count of voice 1
         // has to carry on across it.
         t.Chord(Fields{.code = 4, .voice = 1, .grace = true});
         return Notes(t, {5, 5, 5}, 1);
     },                                                                     0},
    {"a quarter too long",
     [] {
         Tokens t = Opening();
         return Notes(t, {7, 5});
     },                                                                     1},
    {"a quarter too long beside a full voice 1",
     [] {
         Tokens t = Opening();
         t.Chord(Fields{.code = 7}).Chord(Fields{.code = 7, .voice = 1, .together = true});
         // Voice 0 reaches 1024 + 256 = 1280; a voice 1 of the right length does not hide that.
         return Notes(t, {5});
     },                                                                     1},
    {"an empty bar",                              [] { return Opening(); }, 0},
    {"a pick-up bar",
     [] {
         Tokens t = Opening();
         // The first bar holds a single quarter and is counted as wrong, as an opening bar gets no
         // exception; the full bar after it is right.
         Notes(t, {5}).BarEnd();
         return Notes(t, {7});
     },                                                                     1},
    {"a triplet of wholes over two wholes",
     [] {
         Tokens t = Opening(8, 5);  // 2048 ticks
         // 256 units are 2048 ticks, the whole bar. Unscaled, the three wholes would come to 3072.
         t.Tuplet(256, 3, 1);       // the span needs the 14-bit field
         return Notes(t, {7, 7, 7});
     },                                                                     0},
};

class BarTimingCheck : public testing::Test {
protected:
    // The hooks are global, so one left installed would go on answering for later tests.
    void TearDown() override { SetBarTimingHooks({}); }
    // Closes the bar, the system and the stream, checks the score and returns the number of wrong
    // bars. The outputs start at -1 so that one never written shows up. The bar needs a time
    // signature, as Opening provides, or the timeSeen expectation fails. The two counts agree
    // because these short scores stay far below the record limit.
    int WrongBars(const Tokens& bar) {
        Tokens t = bar;
        t.BarEnd().SystemEnd().End();
        score_.Set(1, t.bytes);
        score_.Finish();
        int bad = -1, count = -1;
        bool timeSeen = false;
        // False means nothing is drawn, and -1 takes all pages where a page number would take one.
        EXPECT_TRUE(CheckBarTimings(false, &bad, &count, &timeSeen, -1, records_, nullptr));
        EXPECT_TRUE(timeSeen);
        EXPECT_EQ(bad, count);
        return count;
    }
    TestScore score_;
    // Room for the most records the check stores; it is told no size, so a caller's array must be
    // this long.
    BadTimingRecord records_[kMaxBadTimingRecords] = {};
};

TEST_F(BarTimingCheck, FindsTheBarsWhoseVoicesDoNotAddUp) {
    for (const BarCase& c : kBarCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.wrongBars, WrongBars(c.bar()));
    }
}

// Page reading judges a page by its share of wrong bars: every bar checked is
// counted, right or wrong, on both staves.
TEST_F(BarTimingCheck, CountsEveryCheckedBarBesideTheWrongOnes) {
    Tokens upper = Opening(), lower = Opening();
    Notes(upper, {7}).BarEnd();
    // The only wrong bar of the six, a half note of 512 ticks in a bar of 1024.
    Notes(upper, {6}).BarEnd();
    Notes(upper, {7}).BarEnd().SystemEnd().End();
    Notes(lower, {7}).BarEnd();
    Notes(lower, {7}).BarEnd();
    Notes(lower, {7}).BarEnd().SystemEnd().End();
    score_.Set(1, upper.bytes);
    score_.Set(2, lower.bytes);
    score_.Finish();
    int bad = -1, count = -1, checked = -1;
    ASSERT_TRUE(CheckBarTimings(false, &bad, &count, nullptr, -1, records_, nullptr, &checked));
    EXPECT_EQ(1, bad);
    EXPECT_EQ(6, checked);
}

// Three wrong bars are spread so that the sort keys disagree: staff 2 has one in the very first
// bar, ahead of both of staff 1's. Pages and staves count from 1, while bars count from 0 and
// start again on each page. Both staves carry the same system and page breaks.
TEST_F(BarTimingCheck, RecordsArePlacedAndSortedByPageBarAndStaff) {
    Tokens upper = Opening(), lower = Opening();
    Notes(upper, {7}).BarEnd();
    Notes(upper, {6}).BarEnd().SystemEnd().PageStart();
    Notes(upper, {6}).BarEnd().SystemEnd().End();
    Notes(lower, {6}).BarEnd();
    Notes(lower, {7}).BarEnd().SystemEnd().PageStart();
    Notes(lower, {7}).BarEnd().SystemEnd().End();
    score_.Set(1, upper.bytes);
    score_.Set(2, lower.bytes);
    score_.Finish();
    int count = 0;
    ASSERT_TRUE(CheckBarTimings(false, nullptr, &count, nullptr, -1, records_, nullptr));
    ASSERT_EQ(3, count);
    EXPECT_EQ(1, records_[0].page);
    EXPECT_EQ(0, records_[0].bar);
    EXPECT_EQ(2, records_[0].staff);
    EXPECT_EQ(1, records_[1].page);
    EXPECT_EQ(1, records_[1].bar);
    EXPECT_EQ(1, records_[1].staff);
    EXPECT_EQ(2, records_[2].page);
    EXPECT_EQ(0, records_[2].bar);
    EXPECT_EQ(1, records_[2].staff);
    // This bar is the last of its system, so the byte after its bar line must be the system end.
    EXPECT_EQ(kSystemEndByte, ScoreStreams.block[1][records_[1].offset + 1]);  // the bar line's offset
    // One page alone.
    ASSERT_TRUE(CheckBarTimings(false, nullptr, &count, nullptr, 2, records_, nullptr));
    // Of the three wrong bars only the one on page 2 is left.
    EXPECT_EQ(1, count);
}

TEST_F(BarTimingCheck, StoresAtMost256RecordsAndCountsOn) {
    Tokens t = Opening();
    for (int i = 0; i < 300; i++) Notes(t, {6}).BarEnd();
    score_.Set(1, t.SystemEnd().End().bytes);
    score_.Finish();
    // One element longer than the limit and filled with -7, so that a write past the last
    // permitted record can be seen.
    std::vector<BadTimingRecord> records(kMaxBadTimingRecords + 1, BadTimingRecord{-7, -7, -7, -7});
    int bad = 0, count = 0;
    ASSERT_TRUE(CheckBarTimings(false, &bad, &count, nullptr, -1, records.data(), nullptr));
    EXPECT_EQ(300, bad);
    EXPECT_EQ(300, count);
    // Bar numbers start at 0 and every bar is wrong, so the last record kept is for bar 255.
    EXPECT_EQ(255, records[255].bar);
    // The marker in element 256 is untouched even though 300 bars were counted.
    EXPECT_EQ(-7, records[256].page);
}

// Compares the prepared table with the lookup that walks the score, row by row. The signatures
// differ in where they stand: only the upper staff opens with one, both change at the second
// system, and only the lower staff has one on page 2.
TEST_F(BarTimingCheck, RowTimeSignaturesAgreeWithTheScoreWalk) {
    Tokens upper = Opening(), lower;
    lower.Clef(1);
    // From here a bar is 3 * 256 = 768 ticks, which 512 + 256 fills.
    Notes(upper, {7}).BarEnd().SystemEnd().Time(3, 5);
    Notes(upper, {6, 5}).BarEnd().SystemEnd().PageStart();
    Notes(upper, {6, 5}).BarEnd().SystemEnd().End();
    Notes(lower, {7}).BarEnd().SystemEnd().Time(3, 5);
    // Six beats of code 4 are 6 * 128 = 768 ticks, the same length as before, so the same notes
    // still fill the bar and the final check finds nothing wrong.
    Notes(lower, {6, 5}).BarEnd().SystemEnd().PageStart().Time(6, 4);
    // Then 2/4 and a hidden 5/8.
    Notes(lower, {6, 5}).BarEnd().SystemEnd().Time(2, 6).Add({3 | 5 << 3, 4 | 0x80}).End();
    score_.Set(1, upper.bytes);
    score_.Set(2, lower.bytes);
    score_.Finish();
    ASSERT_EQ(2, ScorePages.pageCount);
    RowTimeSignatures table(3), firstPage(3, 1);
    // Each stream has three system ends, so row 4 asks about the place after the last one, where
    // two more signatures stand.
    for (int row = 1; row <= 4; row++) {
        SCOPED_TRACE(row);
        // Starting from -1 makes a value that only one of the two lookups fills in show as a
        // difference.
        int n = -1, c = -1, tn = -1, tc = -1, fn = -1, fc = -1;
        int32_t ticks = 0;
        EXPECT_EQ(FindTimeSignatureAtBar(row, &n, &c, &ticks, 3, false), table.At(row, &tn, &tc));
        EXPECT_EQ(n, tn);
        EXPECT_EQ(c, tc);
        if (row > 2) continue;  // past the first page
        firstPage.At(row, &fn, &fc);
        EXPECT_EQ(n, fn);
        EXPECT_EQ(c, fc);
    }
    int count = -1;
    EXPECT_TRUE(CheckBarTimings(false, nullptr, &count, nullptr, -1, records_, nullptr));
    EXPECT_EQ(0, count);
}

// The question hook captures nothing, so it passes the page text, the number of calls and the
// answer through these globals.
std::wstring gAsked;
int gQuestions = 0;
bool gAnswer = true;

TEST_F(BarTimingCheck, TheWritersQuestionListsSixPagesAndMore) {
    Tokens t = Opening();
    for (int page = 1; page <= 7; page++) {
        Notes(t, {6}).BarEnd().SystemEnd();
        // No page start after the last system, so the score has seven pages: one more than the
        // question lists by number.
        if (page < 7) t.PageStart();
    }
    score_.Set(1, t.End().bytes);
    score_.Finish();
    BarTimingHooks hooks;
    hooks.askToContinue = [](const wchar_t* pages) {
        gAsked = pages;
        gQuestions++;
        return gAnswer;
    };
    SetBarTimingHooks(hooks);
    for (bool answer : {true, false}) {
        gAnswer = answer;
        // With every output null and nothing drawn, the user is asked, and the answer becomes the
        // result.
        EXPECT_EQ(answer, CheckBarTimings(false, nullptr, nullptr, nullptr, -1, nullptr, nullptr));
    }
    EXPECT_EQ(L"1, 2, 3, 4, 5, 6 and more...", gAsked);
    // Not asked when the setting is off, nor for a score that adds up.
    hooks.showWarningDialog = [] { return false; };
    SetBarTimingHooks(hooks);
    gQuestions = 0;
    // Were the question asked after all, the check would return false and the expectation below
    // would fail along with the counter.
    gAnswer = false;
    EXPECT_TRUE(CheckBarTimings(false, nullptr, nullptr, nullptr, -1, nullptr, nullptr));
    EXPECT_EQ(0, gQuestions);
}

// The pages may come in any order. Six are still listed in full; the ending seen in the test above
// appears with a seventh.
TEST(RhythmWarningPageText, SortsAndShortens) {
    EXPECT_EQ(L"2", RhythmWarningPageText({2}));
    EXPECT_EQ(L"1, 3, 9", RhythmWarningPageText({9, 1, 3}));
    EXPECT_EQ(L"1, 2, 3, 4, 5, 6", RhythmWarningPageText({6, 5, 4, 3, 2, 1}));
}

// ---- The marks ----

class TimingMarks : public GlyphRecordingTest {
protected:
    // The plus and minus signs are drawn as text and the durations as glyphs, so the marks need
    // both recorders.
    void SetUp() override {
        GlyphRecordingTest::SetUp();
        gTexts.clear();
        SetStyledTextRecorderForTesting(RecordText);
    }
    // Takes out the recorder, the hooks and the selected bar, all global, before the base class
    // cleans up.
    void TearDown() override {
        SetStyledTextRecorderForTesting(nullptr);
        SetBarTimingHooks({});
        SelectedBadBar = {};
        GlyphRecordingTest::TearDown();
    }
    std::vector<std::string> GlyphNames() const {
        std::vector<std::string> names;
        for (const DrawnGlyph& g : gGlyphs) names.push_back(g.name);
        return names;
    }
};

// The bar is 1024 ticks, and the difference is split into durations from the largest down, the
// glyph's digit being the duration code. For 756 ticks, 268 are missing: 256 gives code 5, and the
// remaining 12 give code 0 with a dot, 8 + 4. An excess of 3072 is 2048 + 1024, codes 8 and 7.
// With two wrong voices the second is drawn first.
TEST_F(TimingMarks, ShowEachWrongVoiceAsASignAndDurations) {
    struct Case {
        const char* name;
        // Ticks per voice. A zero stands for a voice without notes and gets no mark, although it
        // too differs from the bar's length.
        int32_t lengths[4];
        std::vector<std::wstring> signs;
        std::vector<std::string> glyphs;
    };
    const Case cases[] = {
        {"a quarter too long",      {1280, 0, 0, 0},        {L"+"},       {"timecount5"}                      },
        {"268 ticks short",         {756, 0, 0, 0},         {L"-"},       {"timecount5", "timecount0", "rdot"}},
        {"two voices wrong",        {1280, 512, 0, 0},      {L"-", L"+"}, {"timecount6", "timecount5"}        },
        {"a breve and a half over", {1024 + 3072, 0, 0, 0}, {L"+"},       {"timecount8", "timecount7"}        },
        {"right",                   {1024, 1024, 0, 0},     {},           {}                                  },
    };
    DrawingCanvas canvas(200, 200);
    PrepareCanvas(canvas);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gGlyphs.clear();
        gTexts.clear();
        // A copy, because drawing clears the lengths it is given, as the last expectation shows.
        int32_t lengths[4] = {c.lengths[0], c.lengths[1], c.lengths[2], c.lengths[3]};
        uint8_t tuplets[4] = {};
        DrawTimingMarks(lengths, 4, 5, 100, -50, tuplets, false, 10, 24, false);
        std::vector<std::wstring> signs;
        for (const DrawnText& t : gTexts) signs.push_back(t.text);
        EXPECT_EQ(c.signs, signs);
        EXPECT_EQ(c.glyphs, GlyphNames());
        EXPECT_EQ(0, lengths[0]);
    }
}

// Matches the exact colour, so a pixel where the mark blends into the background does not count.
bool IsTimingRed(uint32_t pixel) { return pixel == 0xFF0040; }

TEST_F(TimingMarks, TheScoreViewMarksOnlyTheWrongBar) {
    Tokens t = Opening();
    Notes(t, {7}).BarEnd();
    Notes(t, {7, 5}).BarEnd();
    Notes(t, {7}).BarEnd().SystemEnd().End();
    Render(t);
    // Rendering alone must leave no red, or the box measured below could not be put down to the
    // check.
    ASSERT_TRUE(FindInk(*canvas_, IsTimingRed).Empty());
    EXPECT_TRUE(CheckBarTimings(true, nullptr, nullptr, nullptr, -1, nullptr, nullptr));
    PixelBox red = FindInk(*canvas_, IsTimingRed);
    ASSERT_FALSE(red.Empty());
    // The marked bar lies between the first and second bar lines.
    std::vector<int> barLines;
    // An object whose stream byte is 0 is a bar line; its right edge is kept.
    for (int i = 0; i < HitBoxCount(); i++)
        if (ScoreStreams.block[1][ObjectHitBoxes[i].offset] == 0) barLines.push_back(ObjectHitBoxes[i].x1);
    ASSERT_EQ(3u, barLines.size());
    EXPECT_GE(red.left, barLines[0] - 2);
    EXPECT_LE(red.right, barLines[1] + 2);
    // The second bar holds 1024 + 256 ticks, so its excess is a single quarter.
    EXPECT_EQ(1u, Named("timecount5").size());
    EXPECT_TRUE(MatchesReferenceImage(canvas_->Image(), "bar-timing-marks"));
    // Off, nothing is drawn.
    BarTimingHooks hooks;
    hooks.showBadTiming = [] { return false; };
    SetBarTimingHooks(hooks);
    // Wipes the marks and glyphs of the first run, which would otherwise be taken for new ones.
    canvas_->Fill(RGB(255, 255, 255));
    gGlyphs.clear();
    EXPECT_TRUE(CheckBarTimings(true, nullptr, nullptr, nullptr, -1, nullptr, nullptr));
    EXPECT_TRUE(FindInk(*canvas_, IsTimingRed).Empty());
    EXPECT_TRUE(gGlyphs.empty());
}

}  // namespace bartiming_test
