// A recognised bar's one-bar score (the page streams as the assembly leaves
// them) stored as the bar's notes, the pick-up markers of its column, and the
// whole road from stored bars to the main score's staves.
#include "handwriting/scoring/barnotes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "building/layouttesting.h"
#include "building/layoutwrite.h"
#include "building/scorenotes.h"
#include "building/trackfile.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/scoring/inkscore.h"
#include "pages/currentpages.h"
#include "score/streambuilder.h"
#include "score/streams.h"
#include "score/tokens.h"
#include "text/interpretation.h"

namespace barnotes_test {

using score_test::StreamBuilder;

class BarNotes : public building_test::LayoutTest {
protected:
    void SetUp() override {
        LayoutTest::SetUp();
        ASSERT_TRUE(CreateInkStoreMutex());
        SetInkStoreHooks({});
        SetTrackBarListRelease(ReleaseInkPartBars);
        SetInkScoreHooks({});
        FreeScoreStreams(PageStaffStreams);
    }
    void TearDown() override {
        FreeScoreStreams(PageStaffStreams);
        EpisodeBar = nullptr;
        CurrentInkPart = -1;
        ClearScore();
        LayoutTest::TearDown();
    }
    void MakeParts(int parts, int bars) {
        for (int p = 0; p < parts; p++) {
            ASSERT_EQ(p, BLWAddTrack(p, 1));
            std::wcscpy(NoteTracks[p].name, L"Piano");
            for (int b = 0; b <= bars; b++) InsertBar(nullptr, false, p, false, false)->width = 450;
        }
        CurrentInkPart = 0;
    }
    // The assembly's result for one staff: the bar's tokens in page slot 1.
    static void PutOneBarScore(const StreamBuilder& b) {
        FreeScoreStreams(PageStaffStreams);
        PageStaffStreams.block[1] = static_cast<uint8_t*>(std::malloc(b.bytes.size()));
        std::memcpy(PageStaffStreams.block[1], b.bytes.data(), b.bytes.size());
        PageStaffStreams.used[1] = int32_t(b.bytes.size());
        ReadingScore.staveCount = 2;
    }
    static void Store(InkBar* bar, const StreamBuilder& b) {
        PutOneBarScore(b);
        EpisodeBar = bar;
        StoreRecognisedBarNotes();
        EpisodeBar = nullptr;
    }
    static StreamBuilder Quarters(std::vector<int> steps) {
        StreamBuilder b;
        for (int step : steps) b.Chord(5, 0, step);
        b.BarEnd().End();
        return b;
    }
};

TEST_F(BarNotes, StoringKeepsTheNotesInTheBarAndLeavesNoTrackBehind) {
    MakeParts(1, 2);
    InkBar* bar = GetBarAtIndex(0, 2);
    Store(bar, Quarters({4, 5, 6, 7}));
    EXPECT_EQ(1, TrackCount);
    ASSERT_EQ(4, bar->notes[0].count);
    for (int i = 0; i < 4; i++) {
        const TrackItem& item = bar->notes[0].notes[i].eventItem;
        EXPECT_EQ(1, bar->notes[0].notes[i].eventCount);
        EXPECT_EQ(5, item.durationCode);
        ASSERT_NE(nullptr, item.tokens);
        EXPECT_EQ(kChordToken, TokenKindOf(item.tokens + item.tokenLength - 6));
    }
    EXPECT_EQ(0, bar->notes[1].count);
    EXPECT_EQ(0, bar->flags & kBarPickUp);
    // Storing again replaces the notes (ASan sees the old blocks go).
    Store(bar, Quarters({4, 4}));
    EXPECT_EQ(2, bar->notes[0].count);
}

// The first music bar of every part decides together whether the column is a
// pick-up: the longest content becomes every staff's bar length.
TEST_F(BarNotes, PickUpMarkersFollowTheWholeColumn) {
    struct Case {
        const char* name;
        std::vector<int> codes0, codes1;  // quarters 5, eighths 4 of each part's first music bar
        bool pickup;
        int numerator, code;  // the bar-length marker of a pick-up
    };
    const Case cases[] = {
        {"one quarter and two quarters", {5},          {5, 5}, true,  16, 2},
        {"two eighths in both",          {4, 4},       {4, 4}, true,  16, 1},
        {"a full bar in one part",       {5, 5, 5, 5}, {5},    false, 0,  0},
        {"nothing read in one part",     {5},          {},     false, 0,  0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BLWClearAllTracks();
        MakeParts(2, 2);
        for (int p = 0; p < 2; p++) {
            const std::vector<int>& codes = p ? c.codes1 : c.codes0;
            StreamBuilder b;
            for (int code : codes) b.Chord(code);
            b.BarEnd().End();
            if (!codes.empty()) Store(GetBarAtIndex(p, 1), b);
        }
        for (int p = 0; p < 2; p++) {
            InkBar* bar = GetBarAtIndex(p, 1);
            EXPECT_EQ(c.pickup, (bar->flags & kBarPickUp) != 0) << p;
            const uint8_t* marker = FindBarLengthMarker(bar, 0, kBarLengthMarker);
            if (!marker) {
                EXPECT_FALSE(c.pickup);
                continue;
            }
            if (c.pickup) {
                EXPECT_EQ(c.numerator * 8 + 3, marker[0]);
                EXPECT_EQ(c.code + kBarLengthMarkerBit, marker[1]);
            } else {
                EXPECT_NE(0, marker[1] & kHiddenTimeBit);
            }
        }
    }
}

TEST_F(BarNotes, OnlyTheFirstMusicBarIsAPickUp) {
    MakeParts(1, 3);
    InkBar* second = GetBarAtIndex(0, 2);
    StreamBuilder b;
    b.Chord(5).BarEnd().End();
    Store(second, b);
    EXPECT_EQ(0, second->flags & kBarPickUp);
    EXPECT_EQ(nullptr, FindBarLengthMarker(second, 0, kContentLengthMarker));
}

// Two parts of four bars recognised and stored, then converted: the main
// score's two staves hold every chord with its duration, in order.
TEST_F(BarNotes, TwoPartsOfFourBarsEndAsTheMainScoresStaves) {
    SetLayoutWriteHooks(LayoutWriteStages());
    MakeParts(2, 4);
    const int steps[2][4][4] = {
        {{4, 5, 6, 7}, {8, 7, 6, 5}, {4, 6, 8, 6}, {4, 4, 4, 4}},
        {{0, 1, 2, 3}, {2, 2, 3, 3}, {1, 0, 1, 0}, {3, 2, 1, 0}},
    };
    for (int p = 0; p < 2; p++)
        for (int b = 0; b < 4; b++) {
            const int* s = steps[p][b];
            Store(GetBarAtIndex(p, b + 1), Quarters({s[0], s[1], s[2], s[3]}));
        }
    ConvertHandwritingToScore();
    const building_test::ScoreNoteLists lists = building_test::ReadScoreNotes();
    for (int p = 0; p < 2; p++) {
        SCOPED_TRACE(p);
        ASSERT_EQ(1u, lists.count(p + 1));
        ASSERT_EQ(1u, lists.at(p + 1).size());  // one voice
        const std::vector<building_test::ReadNote>& notes = lists.at(p + 1).at(0);
        ASSERT_EQ(16u, notes.size());
        for (size_t i = 0; i < 16; i++) {
            EXPECT_EQ(5, notes[i].durationCode);
            EXPECT_EQ(0, notes[i].dots);
            EXPECT_EQ(steps[p][i / 4][i % 4] - steps[p][0][0], notes[i].position - notes[0].position) << i;
        }
    }
    EXPECT_EQ(1, ScorePages.currentPage);
    EXPECT_EQ(1, InkConversionFlag);
    InkConversionFlag = 0;
}

// The score's title, composer and copyright head the converted score's first
// page as page texts (the composer below the title and right of it); an
// empty one is left out.
TEST_F(BarNotes, TheScoresTextsHeadItsFirstPage) {
    SetLayoutWriteHooks(LayoutWriteStages());
    MakeParts(1, 1);
    Store(GetBarAtIndex(0, 1), Quarters({4, 5, 6, 7}));
    std::wcscpy(ScoreTitleText, L"Waltz");
    std::wcscpy(ScoreComposerText, L"Tap here to edit composer");
    ScoreCopyrightText[0] = 0;
    ConvertHandwritingToScore();
    ScoreTitleText[0] = ScoreComposerText[0] = 0;
    InkConversionFlag = 0;

    std::map<int, std::wstring> texts;
    std::map<int, int> xs, ys;
    const uint8_t* s = ScoreStreams.block[0];
    const int32_t used = ScoreStreams.used[0];
    for (int32_t at = 0; s && at < used && s[at] != 0x88; at = NextTokenOffset(s, at, used)) {
        if (TokenKindOf(s + at) != kTextToken) continue;
        const int sub = TextToken::SubCode::Get(s + at);
        std::wstring text;
        for (int i = 0; i < TextCharacterCount(s + at, ScoreFormatVersion); i++)
            text.push_back(wchar_t(TextCharacterAt(s + at, ScoreFormatVersion, i)));
        texts[sub] = text;
        xs[sub] = TextPageX(s + at, ScoreFormatVersion);
        ys[sub] = TextPageY(s + at, ScoreFormatVersion);
    }
    ASSERT_EQ(2u, texts.size());
    EXPECT_EQ(L"Waltz", texts[kTextTitle]);
    EXPECT_EQ(L"Tap here to edit composer", texts[kTextComposer]);
    EXPECT_EQ(0u, texts.count(kTextCopyright));
    EXPECT_LT(ys[kTextTitle], ys[kTextComposer]);
    EXPECT_GT(xs[kTextComposer], xs[kTextTitle]);
}

}  // namespace barnotes_test
