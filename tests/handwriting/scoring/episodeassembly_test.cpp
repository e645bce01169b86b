// A recognised bar assembled into the page streams with canned page records
// (as the reading passes fill them from the recogniser's results): the
// several-voices flag, the re-marking after a key change, gap bars, the
// reading state given back as it was, and the library run ended on every
// way out.
#include "handwriting/scoring/episodeassembly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "building/pagestreams.h"
#include "building/staveassembly.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/recognition.h"
#include "platform/qhw/qhwrecords.h"
#include "reading/core/noterecords.h"
#include "reading/core/pagereading.h"
#include "reading/core/readingjob.h"
#include "score/tokens.h"
#include "text/interpretation.h"

namespace episodeassembly_test {

// What the reading passes would have made of the bar.
struct Canned {
    // Voice numbers count from 0, so {0, 1, 0, 1} gives four quarter notes alternating between
    // voice 1 and voice 2.
    std::vector<int> voices;  // one quarter note per entry, in that voice
    int firstX = 300;         // where the first of them stands
    // Tells a refused bar (0 calls of the reading step) from an assembled one (1 call).
    int readCalls = 0;
    // Holds what the assembly passed in its latest call of the reading step, and stays false when
    // that step was not reached.
    bool gapBar = false;
    int endedRuns = 0;
    bool ownKeyBefore = false;
    uint8_t ownKey[kKeySignatureRecordBytes] = {};
    bool otherPartsKey = false;
};
// The step lambdas capture nothing and reach the canned data through this one object, so what a
// test or case leaves here carries over until Canned{} is assigned again.
Canned gCanned;

// The record must have room for kKeySignatureRecordBytes. It is zeroed first, so two records made
// with the same kind and count are equal byte for byte; the tests pass kind 2 for flats.
void KeyRecord(uint8_t* record, int32_t kind, uint8_t count) {
    std::memset(record, 0, kKeySignatureRecordBytes);
    std::memcpy(record + kQHWKeyKind, &kind, 4);
    record[kQHWKeyCount] = count;
    const int32_t box[4] = {10, 200, 60, 260};
    std::memcpy(record + kQHWKeyBox, box, sizeof box);
}

// Puts canned steps in place of the reading passes, so a test decides what was read and checks
// only what the assembly makes of it. The ink store, tracks, page streams and reading flags are
// globals, so they are set up before each test and cleared after it.
class EpisodeAssembly : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CreateInkStoreMutex());
        SetInkStoreHooks({});
        SetTrackBarListRelease(ReleaseInkPartBars);
        BLWClearAllTracks();
        ClearPageStreams();
        gCanned = Canned{};
        EpisodeReadingSteps steps;
        steps.episodeStaves = [](StaveRecord* staves, int32_t room) -> int32_t {
            if (room < 1) return 0;
            StaveRecord& s = staves[0];
            s = {};
            s.left = 100;
            s.right = 2000;
            s.top = 200;
            s.bottom = 240;
            s.lineCount = 5;
            s.staffInSystem = 1;
            s.gapStartX = s.gapEndX = -1;
            return 1;
        };
        steps.readBar = [](EpisodeWork& work, bool gapBar) {
            gCanned.readCalls++;
            gCanned.gapBar = gapBar;
            // A gap bar leaves the records without notes, whatever voices the test has set.
            if (gapBar) return;
            SetStaveDrawingUnits(work.staves, 0);
            int x = gCanned.firstX;
            for (int voice : gCanned.voices) {
                NoteRecord& n = work.records.notes[work.records.noteCount++];
                n = {};
                n.left = int16_t(x);
                n.right = int16_t(x + 12);
                // From 215 to 225 the head is one line space high, matching headHeight, and is
                // centred at 220 on the middle line of the stave.
                n.top = 215;
                n.bottom = 225;
                n.step = 14;
                n.duration = kDurationQuarter;
                n.weight = 6;
                n.stemRight = 1;
                n.headHeight = 10;
                n.voice = int16_t(voice);
                // With the default start, three entries stand at 300, 600 and 900, far enough
                // apart not to overlap at a width of 12.
                x += 300;
            }
        };
        steps.endLibraryRun = [] { gCanned.endedRuns++; };
        // The record is filled even when the answer is false; it is then all zero unless the test
        // wrote a key into it.
        steps.ownKeyBeforeRecognition = [](uint8_t* record) {
            std::memcpy(record, gCanned.ownKey, kKeySignatureRecordBytes);
            return gCanned.ownKeyBefore;
        };
        // Gives only the answer and leaves the caller's record untouched.
        steps.otherPartsKeyBeforeRecognition = [](uint8_t*) { return gCanned.otherPartsKey; };
        SetEpisodeReadingSteps(steps);
        RecognitionFlags.libraryOpen = 1;
        ReadingBusy = 0;
    }
    void TearDown() override {
        // Comes first so that a test which stopped between assembling and leaving has its page
        // streams back before they are cleared. Most tests have already left by now, so a second
        // call must do no harm.
        LeaveEpisodeReadingState();
        ClearPageStreams();
        SetEpisodeReadingSteps({});
        RecognitionFlags.libraryOpen = 0;
        ReadingBusy = 0;
        // Dropped before the tracks are cleared, so it does not go on pointing at a bar of a
        // cleared track.
        EpisodeBar = nullptr;
        CurrentInkPart = -1;
        BLWClearAllTracks();
    }
    // Expects no tracks to exist, since the numbers given out must start at 0; a test calling it
    // again clears the tracks first.
    void MakeParts(int parts, int bars) {
        for (int p = 0; p < parts; p++) {
            ASSERT_EQ(p, BLWAddTrack(p, 1));
            // The count runs from 0 to bars inclusive: MakeParts(1, 2) inserts three bars, and the
            // tests use those at index 1 and 2, leaving index 0 alone.
            for (int b = 0; b <= bars; b++) InsertBar(nullptr, false, p, false, false)->width = 450;
        }
        CurrentInkPart = 0;
    }
    // Runs the assembly on the bar and gives the reading state back.
    static bool Assemble(InkBar* bar) {
        EpisodeBar = bar;
        RecognitionFlags.libraryOpen = 1;
        const bool built = AssembleEpisodeStreams();
        // Runs after a failed assembly too. The episode's page streams are no longer in place
        // afterwards, so tests that count chord tokens call AssembleEpisodeStreams themselves and
        // leave only after counting.
        LeaveEpisodeReadingState();
        return built;
    }
    static int ChordTokensInPageStreams() {
        int chords = 0;
        for (int slot = 1; slot < kScoreSlotCount; slot++) {
            const uint8_t* s = PageStaffStreams.block[slot];
            const int32_t end = s ? PageStaffStreams.used[slot] : 0;
            // A slot without a block has an end of 0 and is passed over. The walk stops at a token
            // that would run past the used length, so bytes beyond it are not read.
            for (int32_t p = 0; p < end && TokenFitsBefore(s, p, end); p = NextTokenOffset(s, p, end))
                if (TokenKindOf(s + p) == kChordToken) chords++;
        }
        return chords;
    }
    // A handwritten key signature recognised as an item of a stroke.
    static void WriteKey(InkBar* bar, int32_t kind, uint8_t count) {
        ASSERT_TRUE(AppendStroke(2, bar, true));
        InkStroke* s = bar->lastStroke;
        // The two points are opposite corners of the box that the item and its key record also
        // carry.
        s->points[0] = {10, 200};
        s->points[1] = {60, 260};
        bar->committedStroke = s;
        // The item and its payload are allocated singly and handed over to the stroke; the test
        // does not free them.
        auto* item = static_cast<StrokeItem*>(std::calloc(1, sizeof(StrokeItem)));
        item->type = kKeySignatureItem;
        item->left = 10, item->top = 200, item->right = 60, item->bottom = 260;
        item->coverage = 10;
        item->payload = std::calloc(1, kKeySignatureRecordBytes);
        KeyRecord(static_cast<uint8_t*>(item->payload), kind, count);
        s->items[0] = item;
        s->itemCount = 1;
    }
};

TEST_F(EpisodeAssembly, MoreThanOneVoiceSetsTheSeveralVoicesFlag) {
    struct Case {
        const char* name;
        std::vector<int> voices;
        bool flagBefore, flagAfter;
    };
    const Case cases[] = {
        {"voices 1 and 2",            {0, 1, 0, 1}, false, true },
        {"voice 1 alone",             {0, 0},       false, false},
        {"voice 2 alone",             {1, 1},       false, false},
        {"one voice clears the flag", {0},          true,  false},
    };
    MakeParts(1, 1);
    InkBar* bar = GetBarAtIndex(0, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gCanned.voices = c.voices;
        // Overwrites all the flags, so the outcome of the case before cannot leak in. The last
        // case starts with the flag set, which shows that assembling one voice clears it rather
        // than just not setting it.
        bar->flags = c.flagBefore ? kBarSeveralVoices : 0;
        EpisodeBar = bar;
        ASSERT_TRUE(AssembleEpisodeStreams());
        // Counted before the state is given back, because the page streams hold this bar's tokens
        // only until then.
        EXPECT_EQ(int(c.voices.size()), ChordTokensInPageStreams());
        LeaveEpisodeReadingState();
        EXPECT_EQ(c.flagAfter, (bar->flags & kBarSeveralVoices) != 0);
    }
}

TEST_F(EpisodeAssembly, AGapBarIsReadForItsTypedSymbolsOnly) {
    MakeParts(1, 2);
    gCanned.voices = {0, 0};
    for (int32_t style : {0, 5}) {
        SCOPED_TRACE(style);
        InkBar* bar = GetBarAtIndex(0, 1);
        ASSERT_TRUE(AppendStroke(2, bar, true));
        // Each pass adds another stroke to the same bar, so the committed stroke has to move on to
        // the new one for its barline style to count.
        bar->committedStroke = bar->lastStroke;
        bar->lastStroke->link = static_cast<StrokeLink*>(std::calloc(1, sizeof(StrokeLink)));
        bar->lastStroke->link->kind = kBarlineLink;
        bar->lastStroke->link->payload = std::calloc(1, kBarlineRecordBytes);
        std::memcpy(static_cast<uint8_t*>(bar->lastStroke->link->payload) + kBarlineStyleAt, &style, 4);
        EpisodeBar = bar;
        ASSERT_TRUE(AssembleEpisodeStreams());
        EXPECT_EQ(style == 5, gCanned.gapBar);
        // With style 5 the reading step returns before adding notes, giving 0 chords; with style 0
        // both canned notes arrive, giving 2.
        EXPECT_EQ(style == 5 ? 0 : 2, ChordTokensInPageStreams());
        LeaveEpisodeReadingState();
    }
}

// The page reader's state comes back exactly, its page streams included.
TEST_F(EpisodeAssembly, TheReadingStateIsGivenBackAsItWas) {
    MakeParts(1, 1);
    gCanned.voices = {0};
    const uint8_t bytes[] = {0x3C, 0x14, 0x80, 0x90};
    PageStaffStreams.block[3] = static_cast<uint8_t*>(std::malloc(sizeof bytes));
    std::memcpy(PageStaffStreams.block[3], bytes, sizeof bytes);
    PageStaffStreams.used[3] = sizeof bytes;
    HandwrittenPageFlag = 0;
    ReadingHandwritten = 0;
    // Differs from the 300 that the episode works at, so a resolution left unrestored would show.
    // The values below are likewise set to be recognised again afterwards.
    ReadingScore.resolution = 400;
    ComputeScoreMetrics(ReadingScore);
    ReadingScore.staveCount = 7;
    ReadingScore.pageWidth254 = 2159;
    ScorePagePosition = 4;
    Scale127 = 127.0 / 400;
    StaffClefState.code[2] = 9;
    PageReadingSettings.textTypes = 0x1234;
    InkConversionFlag = 0;

    // Copies the pointers and lengths, not the bytes. Comparing the tables later therefore proves
    // that the very same blocks came back, and the bytes are compared separately.
    const ScoreStreamTable streams = PageStaffStreams;
    const double scales[3] = {ReadingScore.pixelsTo127, ReadingScore.pixelsTo254,
                              ReadingScore.pixelsToHalfMm};
    StaffClefSlots clefs;
    std::memcpy(&clefs, &StaffClefState, sizeof clefs);

    EpisodeBar = GetBarAtIndex(0, 1);
    ASSERT_TRUE(AssembleEpisodeStreams());
    EXPECT_TRUE(InEpisodeReadingState());
    EXPECT_EQ(1, HandwrittenPageFlag);
    EXPECT_EQ(300, ReadingScore.resolution);
    EXPECT_NE(streams.block[3], PageStaffStreams.block[3]);  // set aside for the episode
    // A hold of 0 means the streams were refused.
    EXPECT_EQ(0u, TakePageStreams(false));                   // the episode holds them
    LeaveEpisodeReadingState();

    EXPECT_FALSE(InEpisodeReadingState());
    EXPECT_EQ(0, std::memcmp(&streams, &PageStaffStreams, sizeof streams));
    EXPECT_EQ(0, std::memcmp(bytes, PageStaffStreams.block[3], sizeof bytes));
    EXPECT_EQ(0, HandwrittenPageFlag);
    EXPECT_EQ(0, ReadingHandwritten);
    EXPECT_EQ(400, ReadingScore.resolution);
    EXPECT_EQ(7, ReadingScore.staveCount);
    EXPECT_EQ(2159, ReadingScore.pageWidth254);
    const double after[3] = {ReadingScore.pixelsTo127, ReadingScore.pixelsTo254, ReadingScore.pixelsToHalfMm};
    EXPECT_EQ(0, std::memcmp(scales, after, sizeof scales));
    EXPECT_EQ(4, ScorePagePosition);
    EXPECT_EQ(127.0 / 400, Scale127);
    EXPECT_EQ(0, std::memcmp(&clefs, &StaffClefState, sizeof clefs));
    EXPECT_EQ(0x1234u, PageReadingSettings.textTypes);
    const PageStreamsHold hold = TakePageStreams(false);
    EXPECT_NE(0u, hold);  // given back
    GivePageStreamsBack(hold);
    // TearDown does not reset these settings, so the changed text types would otherwise reach
    // later tests.
    PageReadingSettings = ReadingSettings{};
}

// Each bar's streams come with index entries of their own, counted from the
// first: the boxes of a bar read before are never taken for this bar's.
TEST_F(EpisodeAssembly, EachBarIsIndexedAfresh) {
    MakeParts(1, 2);
    gCanned.voices = {0};
    ASSERT_TRUE(Assemble(GetBarAtIndex(0, 1)));
    // Read after the reading state was given back, so the index entries have to outlast that step.
    const int16_t entries = ReadingScore.entryCount;
    ASSERT_GT(entries, 0);
    gCanned.firstX = 900;
    ASSERT_TRUE(Assemble(GetBarAtIndex(0, 2)));
    // Both bars hold one canned note, so the counts must match; entries added behind those of the
    // first bar would make the second count larger.
    ASSERT_EQ(entries, ReadingScore.entryCount);
    std::vector<int32_t> lefts;
    for (int i = 0; i < entries; i++) lefts.push_back(ReadingScore.entries[i].left);
    EXPECT_NE(lefts.end(), std::find(lefts.begin(), lefts.end(), 900)) << "the second bar's note";
    EXPECT_EQ(lefts.end(), std::find(lefts.begin(), lefts.end(), 300)) << "none of the first bar's";
}

// Every way out ends the library run opened for the bar; the failures enter
// nothing.
TEST_F(EpisodeAssembly, EveryWayOutEndsTheLibraryRun) {
    struct Case {
        const char* name;
        bool readingBusy, noEpisode, streamsTaken;
        bool built;
    };
    const Case cases[] = {
        {"a page is being read", true,  false, false, false},
        {"no episode",           false, true,  false, false},
        {"page streams taken",   false, false, true,  false},
        {"assembled",            false, false, false, true },
    };
    MakeParts(1, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the counters back to 0, so the single ended run expected below belongs to this case
        // alone.
        gCanned = Canned{};
        ReadingBusy = c.readingBusy ? 1 : 0;
        const PageStreamsHold taken = c.streamsTaken ? TakePageStreams(false) : 0;
        EXPECT_EQ(c.built, Assemble(c.noEpisode ? nullptr : GetBarAtIndex(0, 1)));
        EXPECT_EQ(1, gCanned.endedRuns);
        // The canned step only counts, so the flag must have been cleared by the code under test.
        EXPECT_EQ(0, RecognitionFlags.libraryOpen);
        EXPECT_EQ(c.built ? 1 : 0, gCanned.readCalls);
        // Given back before the next case, which would otherwise find the streams still taken.
        if (taken) GivePageStreamsBack(taken);
        ReadingBusy = 0;
    }
}

// A key the recogniser did not know of re-marks the bar's column once.
TEST_F(EpisodeAssembly, AKeyWrittenInTheBarReMarksItsColumnOnce) {
    struct Case {
        const char* name;
        bool keyBefore;
        uint8_t countBefore;  // flats
        bool otherPartsKey;
        bool remarked;
    };
    const Case cases[] = {
        {"two flats, none before",            false, 0, false, true },
        {"two flats, one flat before",        true,  1, false, true },
        {"the same key as before",            true,  2, false, false},
        {"the other parts' key was in force", false, 0, true,  false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BLWClearAllTracks();
        MakeParts(2, 4);
        gCanned = Canned{};
        gCanned.ownKeyBefore = c.keyBefore;
        // Uses the same kind as the key written below, so only the count can differ: 1 against 2
        // is a change, 2 against 2 is not.
        if (c.keyBefore) KeyRecord(gCanned.ownKey, 2, c.countBefore);
        gCanned.otherPartsKey = c.otherPartsKey;
        // Both bars have index 3, one in each part, and so form the column. A bar follows at index
        // 4 to show that the marking does not spread to later bars.
        InkBar* top = GetBarAtIndex(0, 3);
        InkBar* lower = GetBarAtIndex(1, 3);
        WriteKey(top, 2, 2);
        top->flags = kBarNeedsRecognition;
        ASSERT_TRUE(Assemble(top));
        EXPECT_EQ(c.remarked, (lower->flags & kBarNeedsRecognition) != 0);
        EXPECT_EQ(c.remarked, (lower->flags & kBarKeyChangeRemarked) != 0);
        EXPECT_EQ(0, top->flags & kBarKeyChangeRemarked);  // transient
        EXPECT_EQ(0, GetBarAtIndex(1, 4)->flags & kBarNeedsRecognition);
        if (!c.remarked) continue;
        EXPECT_EQ(0, top->flags & kBarNeedsRecognition);
        // The lower part's bar is read again in the new key and marks nothing more.
        ASSERT_TRUE(Assemble(lower));
        // If the lower bar marked the top one in its turn, the two would keep sending each other
        // back to be read.
        EXPECT_EQ(0, top->flags & kBarNeedsRecognition);
        EXPECT_EQ(0, lower->flags & kBarKeyChangeRemarked);
    }
}

}  // namespace episodeassembly_test
