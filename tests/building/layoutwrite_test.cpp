#include "building/layoutwrite.h"

#include <cstring>
#include <map>
#include <vector>

#include "building/chordgrouping.h"
#include "building/layouttesting.h"
#include "building/pagestreams.h"
#include "building/scorenotes.h"
#include "pages/currentpages.h"
#include "pages/pagedata.h"
#include "score/scorefile.h"
#include "score/scorehooks.h"
#include "score/streams.h"

namespace building_test {
namespace {

void AddBars(int track, int bars) {
    for (int b = 0; b < bars; b++)
        for (int q = 0; q < 4; q++) AddChord(track, 0, 0, b, {5, 8 + (b + q) % 5});
}

// A page text token of the current format at stored x, y.
Bytes PageTextTok(int sub, int x, int y, const std::wstring& text) {
    Bytes payload = {uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8)};
    for (wchar_t c : text) {
        payload.push_back(uint8_t(c));
        payload.push_back(uint8_t(c >> 8));
    }
    Bytes t = {uint8_t(kTextToken | sub << 3), uint8_t(payload.size()), uint8_t(payload.size() >> 8)};
    return t + payload;
}

void ClearPages() {
    static const ScorePageSequence kNone;
    ScorePages = kNone;
}

struct AssemblyCall {
    int first, end, notes, hairpins;
};
std::vector<AssemblyCall> gAssembled;

class LayoutWrite : public LayoutTest {
protected:
    void SetUp() override {
        LayoutTest::SetUp();
        FreeScoreStreams(ScoreStreams);
        FreeScoreStreams(PageStaffStreams);
        ClearPages();
        gAssembled.clear();
        LayoutWriteHooks hooks;
        hooks.assembleStaveGroup = [](LayoutPageWork& work, int first, int end) {
            gAssembled.push_back({first, end, work.noteCount, work.hairpinCount});
            return true;
        };
        SetLayoutWriteHooks(hooks);
        LayoutRecordsLost = 0;
    }
    void TearDown() override {
        SetLayoutWriteHooks(LayoutWriteStages());
        FreeScoreStreams(ScoreStreams);
        ClearPages();
        LayoutTest::TearDown();
    }
    void Score(int tracks, int bars) {
        for (int t = 0; t < tracks; t++) {
            AddTrack(1);
            AddBars(t, bars);
        }
        state_ = PrepareLayout();
        CurrentLayout.pageWidth = 2100;
        CurrentLayout.pageHeight = 2970;
    }
    LayoutStatePtr state_;
};

TEST_F(LayoutWrite, FreeHeightIsSpreadOverSystemsAndStaves) {
    CurrentLayout.staffHeight = 6.0;  // 71 pixels
    struct Case {
        const char* name;
        int free, systems, staves;
        int gap, systemGap, staffGap;
    };
    const Case cases[] = {
        {"last page spreads nothing",     0,     3, 2, 0,    0,    0 },
        {"two systems of three staves",   120,   2, 3, 10,   30,   10},
        {"staff gap at most 1.25 staves", 12000, 1, 1, 3000, 9000, 88},
        {"rounded to the nearest pixel",  17,    1, 1, 4,    12,   4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutPageGaps g = ComputeLayoutPageGaps(c.free, c.systems, c.staves);
        EXPECT_EQ(c.gap, g.gap);
        EXPECT_EQ(c.systemGap, g.systemGap);
        EXPECT_EQ(c.staffGap, g.staffGap);
    }
}

TEST_F(LayoutWrite, MarginsFollowTheOldFirstPageOnlyWhenWider) {
    CurrentLayout.pageHeight = 2970;
    PreviousPageLayout previous = {};
    previous.pageHeight = 2970 * 2;
    struct Case {
        const char* name;
        int page, top, bottom;
        double topMm, bottomMm;
    };
    const Case cases[] = {
        {"small old margins give 18.5 and 13", 0, 100, 100, 18.5, 13.0},
        {"old margins scaled to the new page", 0, 600, 400, 30.0, 20.0},
        {"page 2 ignores the old page",        1, 600, 400, 18.5, 13.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        previous.topMargin = c.top;
        previous.bottomMargin = c.bottom;
        SetLayoutPageMargins(c.page, &previous);
        EXPECT_NEAR(c.topMm, CurrentLayout.topMargin, 1e-4);
        EXPECT_NEAR(c.bottomMm, CurrentLayout.bottomMargin, 1e-4);
        EXPECT_EQ(14.5, CurrentLayout.leftMargin);
        EXPECT_EQ(14.5, CurrentLayout.rightMargin);
    }
    SetLayoutPageMargins(0, nullptr);
    EXPECT_EQ(18.5, CurrentLayout.topMargin);
}

TEST_F(LayoutWrite, TitleTextsBecomeShortOrLongTextsOfTheNewPage) {
    CurrentLayout.pageWidth = 2100;
    CurrentLayout.pageHeight = 2970;
    PreviousPageLayout previous = {};
    previous.pageWidth = 4200;  // the new page is half as wide and as high
    previous.pageHeight = 5940;
    const std::wstring fifteen(15, L'a'), sixteen(16, L'b'), huge(5000, L'c');
    Bytes stream = PageTextTok(5, 1000, 400, fifteen) + PageTextTok(17, 0, 0, sixteen) +
                   PageTextTok(1, 0, 0, L"lyric") + PageTextTok(25, 0, 0, huge) + Bytes{0x88} +
                   PageTextTok(6, 0, 0, L"next page");
    previous.stream = stream.data();
    previous.length = int32_t(stream.size());
    LayoutPageWork work;
    PlaceTitleTexts(work, previous);
    ASSERT_EQ(1, work.shortTextCount);
    ASSERT_EQ(2, work.textCount);
    const ShortTextItem& title = work.shortTexts[0];
    EXPECT_EQ(fifteen, title.text);
    EXPECT_EQ(1, title.type);
    // 500 stored units / 5 = 100 mm at 300 dpi; 200 stored units down = 40 mm.
    EXPECT_EQ(1181, title.left);
    EXPECT_EQ(472, title.baseline);
    EXPECT_EQ(1181 + 177, title.right);  // a millimetre a character
    EXPECT_EQ(472 - 24, title.top);
    EXPECT_EQ(sixteen, work.texts[0].text);
    EXPECT_EQ(18, work.texts[0].type);
    EXPECT_EQ(17, work.texts[1].type);
    EXPECT_EQ(std::wstring(kTextItemChars - 1, L'c'), work.texts[1].text);  // cut to the record
}

TEST_F(LayoutWrite, CodaGapIndentsTheSystemAndHiddenStavesGetNoRecord) {
    Score(2, 2);
    CurrentLayout.resolution = 300;
    CurrentLayout.staffHeight = 4.5;
    LayoutRows rows = {};
    rows.height[0][0] = rows.height[1][0] = 100;
    rows.offset[1][0] = 20;
    struct Case {
        const char* name;
        int barCode;
        bool secondHidden;
        int left, staves;
    };
    // 15 mm x 4.5 / 8 = 8.4375 mm: 99.66 pixels.
    const Case cases[] = {
        {"plain bar",    48, false, 171,       2},
        {"coda gap",     57, false, 171 + 100, 2},
        {"hidden staff", 48, true,  171,       1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutStatePtr state = NewLayoutState();
        CopyLayoutState(*state, *state_);
        state->barLineCodes[0] = c.barCode;
        state->staffEmpty[1][0] = c.secondHidden;
        LayoutPageWork work;
        int stave = 0, y = 300;
        WriteLayoutSystem(*state, work, 0, stave, y, 10, rows, nullptr, 0, 200, 2.0, nullptr, nullptr);
        ASSERT_EQ(c.staves, stave);
        EXPECT_EQ(c.left, work.staves[0].left);
        EXPECT_EQ(300, work.staves[0].top);
        EXPECT_EQ(1, work.staves[0].staffInSystem);
        if (!c.secondHidden) {
            EXPECT_EQ(300 + 110 + 20, work.staves[1].top);
            EXPECT_EQ(2, work.staves[1].staffInSystem);
            EXPECT_EQ(work.staves[1].top + 53, work.staves[1].bottom);
        } else {
            EXPECT_EQ(-1, work.staveOf[1][0]);
        }
    }
}

// A system that meets a full page table starts the next page: the state and
// the page's stave records are as before it.
TEST_F(LayoutWrite, SystemMeetingAFullTableIsDeferred) {
    Score(1, 2);
    LayoutPageWork work;
    work.noteCount = kPageNoteRoom;
    LayoutStatePtr before = NewLayoutState();
    CopyLayoutState(*before, *state_);
    LayoutRows rows = {};
    int stave = 3, y = 500;
    work.staveCount = 3;
    bool deferred = false;
    EXPECT_FALSE(WriteLayoutSystem(*state_, work, 1, stave, y, 0, rows, nullptr, 0, 200, 2.0, before.get(),
                                   &deferred));
    EXPECT_TRUE(deferred);
    EXPECT_EQ(3, stave);
    EXPECT_EQ(3, work.staveCount);
    EXPECT_EQ(500, y);
    EXPECT_FALSE(work.LostAny());
    EXPECT_EQ(0, CompareLayoutCursors(*state_, *before));
    EXPECT_TRUE(gAssembled.empty());
}

// Pages of a whole score go into the streams one after another: every slot of
// every page ends with its page end, each counted page has its starts, and
// each system reached the assembly with its own records only.
TEST_F(LayoutWrite, PagesAreAppendedUntilEveryNoteIsPlaced) {
    Score(3, 120);
    int pages = 0;
    bool done = false;
    while (!done && pages < 20) done = LayOutNextPage(*state_, pages++, nullptr, nullptr);
    ASSERT_TRUE(done);
    EXPECT_GT(pages, 1);
    EXPECT_EQ(pages, ScorePages.pageCount);
    EXPECT_EQ(pages, ScorePages.currentPage);
    for (int slot = 0; slot < kScoreSlotCount; slot++) {
        SCOPED_TRACE(slot);
        ASSERT_EQ(pages + 1, ScoreStreams.used[slot]);  // the assembly is a stand-in: page ends only
        for (int p = 1; p <= pages; p++) EXPECT_EQ(p - 1, ScorePages.pageStarts[p][slot]);
        EXPECT_EQ(0x90, ScoreStreams.block[slot][pages]);
    }
    int notes = 0;
    for (const AssemblyCall& call : gAssembled) {
        EXPECT_EQ(3, call.end - call.first);
        EXPECT_LE(call.end, kPageStaffSlots);
        notes += call.notes;
    }
    EXPECT_EQ(3 * 120 * 4, notes);
    EXPECT_EQ(0, LayoutRecordsLost);
    EXPECT_STREQ(L"Base", StaveAttributes.name[0]);
}

// A laid-out page has no scanned image: whatever shift the page shown before
// had against its image, every new page starts unshifted, and the image
// strip's focus is reset once a page.
TEST_F(LayoutWrite, ALaidOutPageIsNotShiftedAgainstAnImage) {
    Score(3, 120);
    static int stripResets;
    stripResets = 0;
    LayoutWriteHooks hooks;
    hooks.clearStripFocus = [] { stripResets++; };
    SetLayoutWriteHooks(hooks);
    int pages = 0;
    for (bool done = false; !done && pages < 20; pages++) {
        MainPageLayout.dx = 31;
        MainPageLayout.dy = -12;
        done = LayOutNextPage(*state_, pages, nullptr, nullptr);
        EXPECT_EQ(0, MainPageLayout.dx);
        EXPECT_EQ(0, MainPageLayout.dy);
    }
    EXPECT_GT(pages, 1);
    EXPECT_EQ(pages, stripResets);
}

// While another owner (a read) holds the page streams, a page is not written:
// nothing is counted or appended, and the driver learns that the page failed.
TEST_F(LayoutWrite, APageWaitsForNobodyWhileAReadHoldsTheStreams) {
    Score(1, 4);
    const PageStreamsHold read = TakePageStreams(false);
    ASSERT_NE(0u, read);
    LayoutPageFailed = false;
    EXPECT_FALSE(LayOutNextPage(*state_, 0, nullptr, nullptr));
    EXPECT_TRUE(LayoutPageFailed);
    EXPECT_EQ(0, ScorePages.pageCount);
    EXPECT_TRUE(gAssembled.empty());
    GivePageStreamsBack(read);
    LayoutPageFailed = false;
    EXPECT_TRUE(LayOutNextPage(*state_, 0, nullptr, nullptr));
    EXPECT_EQ(1, ScorePages.pageCount);
}

// With the real steps (rest pairing, assembly, rhythm pass, page list) the
// laid-out notes reach the score: read back with the score model's reader,
// each staff voice holds the chords that went in, in order, every rest keeps
// its voice, and every page is listed with a folder and page id of its own.
TEST_F(LayoutWrite, LaidOutNotesReachTheScore) {
    SetLayoutWriteHooks(LayoutWriteStages());
    ClearScore();
    ScoreNoteLists expected;
    const int bars = 48;
    AddTrack(1);
    AddTrack(1);
    for (int b = 0; b < bars; b++) {
        for (int q = 0; q < 4; q++) {
            const int position = 14 + (b + q) % 6;
            AddChord(0, 0, 0, b, {5, position});
            expected[1][0].push_back({0, 5, 0, position - kNoteheadStepBias});
        }
        // Voice 2's rest stands beside voice 1's chords: the rest pairing
        // moves it and, in the layout, keeps its voice.
        AddChord(0, 0, 1, b, {6, 8, 0, true});
        expected[1][1].push_back({1, 6, 0, 8 - kNoteheadStepBias});
        AddRest(0, 0, 1, b, 6);
        AddRest(1, 0, 0, b, 5);
        for (int q = 1; q < 4; q++) {
            TrackNote& first = AddChord(1, 0, 0, b, {5, 10});
            const uint32_t index = uint32_t(&first - TrackNoteList(1, 0).notes);
            AddChordHead(1, 0, 0, index, 13);
            expected[2][0].push_back({0, 5, 0, 13 - kNoteheadStepBias});
            expected[2][0].push_back({0, 5, 0, 10 - kNoteheadStepBias});
        }
    }
    state_ = PrepareLayout();
    CurrentLayout.pageWidth = 2100;
    CurrentLayout.pageHeight = 2970;
    MainScore.staveCount = ReadingScore.staveCount = 3;
    MainScore.resolution = ReadingScore.resolution = 300;
    TracksLayoutActive = LayoutFromTracks = 1;
    int pages = 0;
    bool done = false;
    while (!done && pages < 20) done = LayOutNextPage(*state_, pages++, nullptr, nullptr);
    TracksLayoutActive = LayoutFromTracks = 0;
    ASSERT_TRUE(done);
    EXPECT_FALSE(LayoutPageFailed);
    EXPECT_EQ(pages, ScorePages.pageCount);
    EXPECT_EQ(expected, ReadScoreNotes());
    const std::map<int, std::vector<int>> rests = {
        {1, std::vector<int>(bars, 1)},
        {2, std::vector<int>(bars, 0)}
    };
    EXPECT_EQ(rests, ReadScoreRestVoices());
    for (int p = 1; p <= pages; p++) {
        SCOPED_TRACE(p);
        EXPECT_EQ(4096 + p - 1, ScorePagePlaces[p].folderNumber);
        EXPECT_NE(-1, ScorePagePlaces[p].pageId);
        EXPECT_EQ(300, ScorePagePlaces[p].resolution);
    }
    // The current (last) page carries its index entries and stave records.
    EXPECT_GT(MainScore.entryCount, 0);
    EXPECT_EQ(0, MainPageLayout.staveCount % 2);
    EXPECT_GT(MainPageLayout.staveCount, 0);
    ClearScore();
}

}  // namespace
}  // namespace building_test
