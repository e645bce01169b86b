// Score building's stages of a page read: the hold on the page streams (who
// may give it back), the page's place and scales, and a drawn page read
// through the installed stages up to the merge.
#include "building/readpagestages.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "building/chordgrouping.h"
#include "building/pagemerge.h"
#include "building/pagestreams.h"
#include "building/staveassembly.h"
#include "reading/core/readingjob.h"
#include "reading/core/stavegroup.h"
#include "reading/pipeline/pagedrawing.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "foundation/messages.h"

// Text interpretation's records come with page reading's header, so the token
// headers (and the assembly tests' record builder) stay out of this file.
namespace {

using Bytes = std::vector<uint8_t>;
const uint8_t kGroupEnd = 0x80;

StaveRecord MakeStave(int top, int system) {
    StaveRecord s{};
    s.left = 100;
    s.right = 1100;
    s.top = int16_t(top);
    s.bottom = int16_t(top + 40);
    s.lineCount = 5;
    s.lineThickness = 2;
    s.system = int16_t(system);
    s.staffInSystem = 1;
    s.curveMidX = 600;
    s.curveMidY = s.curveRightY = s.top;
    s.gapStartX = s.gapEndX = -1;
    return s;
}

Bytes PageStream(int slot) {
    const uint8_t* b = PageStaffStreams.block[slot];
    return b ? Bytes(b, b + PageStaffStreams.used[slot]) : Bytes();
}

// The staff-start marker of a stave at left x, top y on a page of `dpi`.
Bytes StaffStart(int left, int top, int dpi) {
    int x = int(left * 127.0 / dpi), y = int(top * 127.0 / dpi);
    return {0x87, 4, 0, uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8)};
}

int NoBox(HWND, const wchar_t*, const wchar_t*, UINT) { return IDOK; }

TEST(PageStreamsHold, OnlyTheCurrentHoldGivesThemBack) {
    PageStreamsHold first = TakePageStreams(true);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(TakePageStreams(false), 0u) << "the UI thread is refused, never kept waiting";
    GivePageStreamsBack(0);
    GivePageStreamsBack(first + 1);
    EXPECT_EQ(TakePageStreams(false), 0u) << "no hold but the current one frees them";

    GivePageStreamsBack(first);
    PageStreamsHold second = TakePageStreams(false);
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, first);
    GivePageStreamsBack(first);
    EXPECT_EQ(TakePageStreams(false), 0u) << "a finished owner's late give-back frees nothing";
    GivePageStreamsBack(second);
    GivePageStreamsBack(second);  // twice: the second does nothing
    PageStreamsHold third = TakePageStreams(false);
    EXPECT_NE(third, 0u);
    EXPECT_EQ(TakePageStreams(false), 0u);
    GivePageStreamsBack(third);
}

class ReadPageStages : public ::testing::Test {
protected:
    void SetUp() override {
        previousBox_ = SetMessageBoxHandler(NoBox);
        ResetPage();
        savedGroup_ = GetStaveGroupStages();
        savedRead_ = GetReadingStages();
        InstallReadPageBuilding();
    }
    void TearDown() override {
        SetStaveGroupStages(savedGroup_);
        SetReadingStages(savedRead_);
        ReadingInsertPosition = 1;
        ReadingScore.resolution = 0;
        ResetPage();
        SetMessageBoxHandler(previousBox_);
    }
    // Empty page streams and page score record; a page of one staff.
    static void ResetPage() {
        ClearPageStreams();
        ReadingScore.entryCount = 0;
        ReadingScore.staveCount = 2;
        ScorePagePosition = 1;
        TracksLayoutActive = 0;
        HandwrittenPageFlag = 0;
        SetStaveAssemblySettings({});
    }

private:
    MessageBoxHandler previousBox_ = nullptr;
    StaveGroupStages savedGroup_;
    ReadingStages savedRead_;
};

TEST_F(ReadPageStages, PlaceAndScalesComeFromTheRead) {
    struct Row {
        const char* name;
        int32_t place, dpi;
        int32_t expectedDpi;
        bool clefsReset;  // only the score's first page starts from treble clefs
    } rows[] = {
        {"first page at 300 dpi",        1, 300, 300, true },
        {"third place at 600 dpi",       3, 600, 600, false},
        {"first page at 150 dpi",        1, 150, 150, true },
        {"no resolution is read as 300", 2, 0,   300, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ResetPage();
        StaffClefState.code[1] = kSymbolBassClef;
        StaveRecord stave = MakeStave(200, 0);
        PageWorkingSet set;
        ASSERT_TRUE(set.Allocate());
        ReadingPass pass;
        pass.staves = &stave;
        pass.staveCount = 1;
        pass.set = &set;
        ReadingInsertPosition = r.place;
        ReadingScore.resolution = r.dpi;

        ASSERT_TRUE(GetStaveGroupStages().assembleStaveGroupStreams(pass, 0));
        EXPECT_EQ(ScorePagePosition, r.place);
        EXPECT_DOUBLE_EQ(Scale127, 127.0 / r.expectedDpi);
        EXPECT_DOUBLE_EQ(Scale50, 50.8 / r.expectedDpi);
        // The staff start holds the system's left x and the stave's top in 1/127 inch.
        Bytes marker = StaffStart(100, 200, r.expectedDpi);
        Bytes stream = PageStream(1);
        ASSERT_GE(stream.size(), marker.size());
        EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 7), marker);
        EXPECT_EQ(StaffClefState.code[1], r.clefsReset ? kSymbolTrebleClef : kSymbolBassClef);
        set.Free();
    }
}

// A drawn page of two systems read through page reading's thread body with
// the engine faked and score building's stages installed as the program has
// them.
struct DrawnRead {
    pagedrawing::Page page{1200, 1600};
    std::unique_ptr<PageLayout> layout{new PageLayout()};
    std::vector<StaveRecord> staves;
    int recognise = 0;
    std::vector<ReadingPost> posts;
    int donePosts = 0;
};
DrawnRead* gRead = nullptr;

class ReadPageThroughStages : public ReadPageStages {
protected:
    DrawnRead read;

    void SetUp() override {
        ReadPageStages::SetUp();
        gRead = &read;
        for (int system = 0; system < 2; system++)
            for (int staff = 0; staff < 2; staff++) {
                StaveRecord s = MakeStave(200 + 500 * system + 100 * staff, system);
                read.staves.push_back(s);
                pagedrawing::DrawStave(read.page, s.left, s.right, s.top, 10, 2);
            }
        PageReadingHooks hooks;
        hooks.loadPage = [](PageToRead* page) {
            page->image = gRead->page.Plane();
            page->resolution = 300;
            page->layout = gRead->layout.get();
            return true;
        };
        hooks.locateStaves = [](const BitPlane&, StaveRecord* staves, int* count) {
            *count = int(gRead->staves.size());
            for (size_t i = 0; i < gRead->staves.size(); i++) staves[i] = gRead->staves[i];
            return true;
        };
        hooks.post = [](ReadingPost m) { gRead->posts.push_back(m); };
        SetPageReadingHooks(hooks);
        ReadingEngineSeam engine;
        engine.init = [](const char*, const char*) { return 0; };
        engine.loadPageBitmap = [](const uint8_t*, int32_t, int32_t) { return 0; };
        engine.stavesFromApplication = [](const StaveRecord*, const int16_t*, int32_t) { return 0; };
        engine.recognisePage = [] { return gRead->recognise; };
        engine.release = [] {};
        SetReadingEngine(engine);
        StaveGroupStages group = GetStaveGroupStages();
        group.currentScorePage = [] { return 1; };  // no metronome text
        // Without the stave pass, which would give each empty stave a clef
        // and a key placeholder: the streams hold only the staffs' starts.
        group.scanStaveSymbols = [](ReadingPass&, int) {};
        SetStaveGroupStages(group);
        ReadPageMergeHooks merge;
        merge.postReadingDone = [] { gRead->donePosts++; };
        SetReadPageMergeHooks(merge);
        FreeScoreStreams(ScoreStreams);
        ScorePages = {};
        ClearScorePagePlaces();
        MainScore.staveCount = 0;
        ReadingBusy = 1;
    }
    void TearDown() override {
        SetPageReadingHooks(PageReadingHooks());
        SetReadingEngine(DefaultReadingEngine());
        SetReadPageMergeHooks({});
        ReleaseReadingStreams();
        ReadingStavePage.profiles = nullptr;
        ReadingBusy = 0;
        StaveGroupWritten = 0;
        ReadingAbortFlag = 0;
        FreeScoreStreams(ScoreStreams);
        ScorePages = {};
        ClearScorePagePlaces();
        gRead = nullptr;
        ReadPageStages::TearDown();
    }
};

TEST_F(ReadPageThroughStages, TheReadHoldsThePageStreamsUntilTheMerge) {
    ReadPageOnThread();
    ASSERT_EQ(read.posts, std::vector<ReadingPost>{ReadingPost::kPageRead});
    EXPECT_EQ(TakePageStreams(false), 0u) << "the merge still needs the page streams";
    // Both systems are in the page streams: each staff's start, then the group's end.
    for (int slot = 1; slot <= 2; slot++) {
        SCOPED_TRACE(slot);
        Bytes expected;
        for (int system = 0; system < 2; system++) {
            Bytes start = StaffStart(100, 200 + 500 * system + 100 * (slot - 1), 300);
            expected.insert(expected.end(), start.begin(), start.end());
            expected.push_back(kGroupEnd);
        }
        EXPECT_EQ(PageStream(slot), expected);
    }

    MergeReadPage();
    EXPECT_EQ(read.donePosts, 1);
    EXPECT_EQ(ScorePages.pageCount, 1);
    EXPECT_EQ(MainScore.staveCount, 3);
    PageStreamsHold worker = TakePageStreams(false);
    ASSERT_NE(worker, 0u) << "the merge gave the streams back";
    // The reading-done handler that follows the merge leaves the next owner's hold alone.
    ReleaseReadingStreams();
    EXPECT_EQ(TakePageStreams(false), 0u);
    GivePageStreamsBack(worker);
}

TEST_F(ReadPageThroughStages, AReadEndingWithoutAMergeGivesThemBack) {
    struct Row {
        const char* name;
        void (*arrange)(DrawnRead&);
    } rows[] = {
        {"the engine stops with an error", [](DrawnRead& r) { r.recognise = 1; } },
        {"no staves on the page",          [](DrawnRead& r) { r.staves.clear(); }},
        {"the read is cancelled",
         [](DrawnRead&) {
             ReadingStages stages = GetReadingStages();
             stages.findBigSymbols = [](ReadingPass&, int, int, int) {
                 ReadingAbortFlag = 1;
                 return false;
             };
             SetReadingStages(stages);
         }                                                                       },
    };
    const ReadingStages installed = GetReadingStages();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SetReadingStages(installed);
        read.posts.clear();
        read.recognise = 0;
        read.layout->staveCount = 0;  // located afresh, not taken from the row before
        ReadingBusy = 1;
        r.arrange(read);
        ReadPageOnThread();
        EXPECT_EQ(read.posts, std::vector<ReadingPost>{ReadingPost::kReadingDone});
        PageStreamsHold next = TakePageStreams(false);
        ASSERT_NE(next, 0u) << "given back before the read said it was done";
        ReleaseReadingStreams();
        EXPECT_EQ(TakePageStreams(false), 0u) << "the reading-done handler frees no one else's hold";
        GivePageStreamsBack(next);
    }
}

}  // namespace
