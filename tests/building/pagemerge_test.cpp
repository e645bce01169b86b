// A read page's streams into the main score: places, page starts, the page
// list, staff counts, and the endings of a cancel, an empty read, a full score
// and missing room, each of which still reports the read done.
#include "building/pagemerge.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "building/pagerecords.h"
#include "reading/core/readingjob.h"
#include "resources/resourceids.h"

namespace {

using building_test::AssemblyBoxes;
using building_test::AssemblyTest;
using Bytes = std::vector<uint8_t>;

// Counts calls of the postReadingDone hook. Tests that merge more than once either expect the
// running total or set it back to zero before each merge.
int DonePosts = 0;
// One pair per resetPageRecord call: the page index and whether the read ended as a cancel. A
// merge that succeeds leaves this empty.
std::vector<std::pair<int, bool>> Resets;

// A copy by value of the score state a merge may touch. The defaulted comparison covers every
// member, so one changed stream byte, page start or page id makes two snapshots differ.
struct ScoreSnapshot {
    std::vector<Bytes> streams;
    std::vector<int32_t> starts;
    int32_t pageCount;
    std::vector<int32_t> pageIds;
    bool operator==(const ScoreSnapshot&) const = default;
};

// Copies only the used bytes of each stream, so a block that was merely reallocated or grown still
// compares equal.
ScoreSnapshot Snapshot() {
    ScoreSnapshot s;
    for (int slot = 0; slot < kScoreSlotCount; slot++) {
        const uint8_t* b = ScoreStreams.block[slot];
        s.streams.push_back(b ? Bytes(b, b + ScoreStreams.used[slot]) : Bytes());
    }
    // Reads one row beyond the page count, where a half-inserted page would leave traces. The
    // second bound keeps the index inside the table when a test sets the count to kMaxScorePages.
    for (int p = 0; p <= ScorePages.pageCount + 1 && p <= kMaxScorePages; p++)
        for (int slot = 0; slot < kScoreSlotCount; slot++) s.starts.push_back(ScorePages.pageStarts[p][slot]);
    s.pageCount = ScorePages.pageCount;
    for (int p = 1; p <= ScorePages.pageCount + 1 && p <= kMaxScorePages; p++)
        s.pageIds.push_back(ScorePagePlaces[p].pageId);
    return s;
}

class PageMerge : public AssemblyTest {
protected:
    void SetUp() override {
        AssemblyTest::SetUp();
        FreeScoreStreams(ScoreStreams);
        ScorePages = {};
        ClearScorePagePlaces();
        MainScore.staveCount = 0;
        DonePosts = 0;
        Resets.clear();
        ReadPageMergeHooks hooks;
        hooks.pageIdentity = [](int index, ScorePagePlace* place) {
            place->folderNumber = 7;
            // Ties the id to the read and not to the place: the page merged with index 4 keeps id
            // 104 wherever it ends up, which lets tests check the order of the page list.
            place->resolution = 300;
            place->pageId = 100 + index;
        };
        hooks.postReadingDone = [] { DonePosts++; };
        hooks.resetPageRecord = [](int index, bool cancelled) { Resets.push_back({index, cancelled}); };
        SetReadPageMergeHooks(hooks);
    }
    void TearDown() override {
        SetReadPageMergeHooks({});
        // Runs even when an ASSERT leaves the test early, so a growth failure still armed at that
        // point can't reach the next test.
        SetStreamGrowthFailsAfterForTesting(-1);
        StaveGroupWritten = 0;
        ReadingAbortFlag = 0;
        FreeScoreStreams(ScoreStreams);
        ScorePages = {};
        ClearScorePagePlaces();
        ScorePageWidth254 = ScorePageHeight254 = 0;
        AssemblyTest::TearDown();
    }
    // Page streams of `staves` staves, each slot holding `mark` + slot, in
    // blocks of exactly their size, as a read leaves them.
    static void ReadPage(int staves, uint8_t mark) {
        ClearPageStreams();
        // Slot 0 counts too: a page of 2 staves fills slots 0 to 2 and has a count of 3.
        ReadingScore.staveCount = staves + 1;
        for (int slot = 0; slot <= staves; slot++) {
            PageStaffStreams.block[slot] = static_cast<uint8_t*>(malloc(2));
            PageStaffStreams.block[slot][0] = uint8_t(mark + slot);
            PageStaffStreams.block[slot][1] = 0x80;
            PageStaffStreams.used[slot] = 2;
        }
        // Marks the page as written and not cancelled. A test that wants another ending has to set
        // these flags after calling ReadPage.
        StaveGroupWritten = 1;
        ReadingAbortFlag = 0;
    }
    // The place counts from 1. The index only identifies the read and comes back through the
    // identity and reset hooks.
    static void Merge(int place, int pageIndex) {
        ReadingInsertPosition = place;
        ReadingPageIndex = pageIndex;
        MergeReadPage();
    }
};

TEST_F(PageMerge, FirstPageOfAnEmptyScore) {
    MainScore.staveCount = 9;
    ReadPage(2, 0x10);
    Merge(1, 4);
    EXPECT_EQ(DonePosts, 1);
    EXPECT_EQ(ScorePages.pageCount, 1);
    EXPECT_EQ(MainScore.staveCount, 3) << "the first page sets the staff count, also smaller";
    EXPECT_EQ(Stream(0), Bytes()) << "the page streams are emptied";
    for (int slot = 0; slot < kScoreSlotCount; slot++) {
        SCOPED_TRACE(slot);
        // Slot 1 holds 0x11 0x80 0x88 0x90. Slots beyond the page's staves still get 0x88 for the
        // page and the closing 0x90, so all slots have the same number of pages.
        Bytes expected = slot <= 2 ? Bytes{uint8_t(0x10 + slot), 0x80, 0x88, 0x90} : Bytes{0x88, 0x90};
        EXPECT_EQ(Snapshot().streams[slot], expected);
        EXPECT_EQ(ScorePages.pageStarts[1][slot], 0);
    }
    EXPECT_EQ(ScorePagePlaces[1].pageId, 104);
    EXPECT_EQ(ScorePagePlaces[1].layoutId, -1);
    EXPECT_EQ(ScorePages.currentPage, 1);
    EXPECT_FALSE(ScoreSaved);
    EXPECT_TRUE(Resets.empty());
}

// The order grows as A, then A B, C A B, C A D B and finally C A D B E. The ids follow the order
// of reading, so C, the third page read, has id 102 at place 1.
TEST_F(PageMerge, PagesTakeTheirPlacesAndLaterPagesMoveUp) {
    struct Step {
        int place;  // 0 and 9: outside 1 .. count + 1, so at the end
        uint8_t mark;
        int staves;
    } steps[] = {
        {1, 0xA0, 2},
        {9, 0xB0, 3},
        {1, 0xC0, 1},
        {3, 0xD0, 2},
        {0, 0xE0, 1}
    };
    int index = 0;
    for (const Step& s : steps) {
        ReadPage(s.staves, s.mark);
        Merge(s.place, index++);
    }
    EXPECT_EQ(DonePosts, 5);
    EXPECT_EQ(ScorePages.pageCount, 5);
    EXPECT_EQ(MainScore.staveCount, 4) << "a page with more staves adds them";
    // Order by place: C, A, D, B, E.
    const uint8_t order[] = {0xC0, 0xA0, 0xD0, 0xB0, 0xE0};
    const int staves[] = {1, 2, 2, 3, 1};
    const int ids[] = {102, 100, 103, 101, 104};
    for (int slot = 0; slot < kScoreSlotCount; slot++) {
        SCOPED_TRACE(slot);
        Bytes expected;
        for (int p = 0; p < 5; p++) {
            // Starts differ between slots. In slot 3 only page B has a stave, so the pages there
            // start at 0, 1, 2, 3 and 6: one byte for each page without it, three for B.
            EXPECT_EQ(ScorePages.pageStarts[p + 1][slot], int32_t(expected.size())) << "page " << p + 1;
            if (slot <= staves[p]) {
                expected.push_back(uint8_t(order[p] + slot));
                expected.push_back(0x80);
            }
            expected.push_back(0x88);
        }
        expected.push_back(0x90);
        EXPECT_EQ(Snapshot().streams[slot], expected);
    }
    for (int p = 0; p < 5; p++) EXPECT_EQ(ScorePagePlaces[p + 1].pageId, ids[p]) << p;
}

// The width of the first page is 2480 * 254 / 300 = 2099.7, cut to 2099. The second merge must
// leave the score's size at the first page's values.
TEST_F(PageMerge, TheFirstPageGivesTheScoreItsPageSize) {
    ScorePageWidth254 = ScorePageHeight254 = 0;
    struct Read {
        int32_t width, height, dpi;     // the page image
        int32_t pageWidth, pageHeight;  // the page's size, tenths of a millimetre
    } reads[] = {
        {2480, 3508, 300, 2099, 2970}, // A4 at 300 dpi; cut, never rounded
        {1700, 2200, 200, 2159, 2794}, // a letter page later on keeps its own size only
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.width);
        ReadPage(1, 0x10);
        ReadingScore.imageWidth = r.width;
        ReadingScore.imageHeight = r.height;
        ReadingScore.resolution = r.dpi;
        Merge(0, 0);
        EXPECT_EQ(ReadingScore.pageWidth254, r.pageWidth);
        EXPECT_EQ(ReadingScore.pageHeight254, r.pageHeight);
    }
    EXPECT_EQ(ScorePageWidth254, 2099);
    EXPECT_EQ(ScorePageHeight254, 2970);
}

TEST_F(PageMerge, EndingsThatChangeNothing) {
    ReadPage(2, 0x10);
    Merge(1, 0);
    struct Case {
        const char* name;
        bool written, cancelled;
        int32_t pageCount;  // set before the merge
        bool full;
        bool resetAsCancel;
    } cases[] = {
        {"nothing written", false, false, 1,              false, false},
        {"cancelled",       true,  true,  1,              false, true },
        {"a 401st page",    true,  false, kMaxScorePages, true,  true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScorePages.pageCount = c.pageCount;
        // Taken after the page count is forced, so the comparison expects that forced count to
        // survive the merge.
        ScoreSnapshot before = Snapshot();
        ReadPage(1, 0x20);
        StaveGroupWritten = c.written;
        ReadingAbortFlag = c.cancelled;
        DonePosts = 0;
        Resets.clear();
        AssemblyBoxes().clear();
        // Set beforehand so that the check for 0 below proves the merge cleared it.
        ReadingBusy = 1;
        Merge(1, 5);
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(DonePosts, 1);
        EXPECT_EQ(ReadingBusy, 0);
        ASSERT_EQ(Resets.size(), 1u);
        EXPECT_EQ(Resets[0], std::make_pair(5, c.resetAsCancel));
        EXPECT_EQ(AssemblyBoxes().size(), c.full ? 1u : 0u);
        if (c.full) {
            EXPECT_EQ(AssemblyBoxes()[0].substr(0, 20), ResourceString(IDS_MAX_SCORE_PAGES).substr(0, 20));
        }
        EXPECT_TRUE(Stream(1).empty()) << "the page streams are emptied";
    }
}

TEST_F(PageMerge, MissingRoomAtAnyStreamChangesNothing) {
    // Two pages first; before every try the main blocks are cut to their
    // size, so that each stream has to grow.
    for (int page = 0; page < 2; page++) {
        ReadPage(2, uint8_t(0x10 * (page + 1)));
        Merge(page + 1, page);
    }
    int failures = 0;
    // Each try lets one more growth succeed before the failure, so every growth in the merge fails
    // once. The loop ends with the first try that adds the third page.
    for (int growths = 0;; growths++) {
        SCOPED_TRACE(growths);
        for (int slot = 0; slot < kScoreSlotCount; slot++) {
            // Exact blocks again before each try, because room left over from an earlier one would
            // let a stream take the page without growing.
            uint8_t* exact = static_cast<uint8_t*>(malloc(size_t(ScoreStreams.used[slot])));
            std::memcpy(exact, ScoreStreams.block[slot], size_t(ScoreStreams.used[slot]));
            free(ScoreStreams.block[slot]);
            ScoreStreams.block[slot] = exact;
        }
        ScoreSnapshot before = Snapshot();
        ReadPage(2, 0x70);
        DonePosts = 0;
        Resets.clear();
        SetStreamGrowthFailsAfterForTesting(growths);
        Merge(2, 9);
        SetStreamGrowthFailsAfterForTesting(-1);
        EXPECT_EQ(DonePosts, 1);
        if (ScorePages.pageCount == 3) break;
        failures++;
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(Resets, (std::vector<std::pair<int, bool>>{
                              {9, true}
        }))
            << "ends as a cancel";
        // Stops the otherwise unbounded loop if the merge never succeeds.
        ASSERT_LE(failures, 2 * kScoreSlotCount);
    }
    // With N slots, tries 0 to 2N - 1 fail and try 2N succeeds: one growth per slot for the page
    // streams and one for the main streams.
    EXPECT_EQ(failures, 2 * kScoreSlotCount) << "each page stream and each main stream grew once";
    EXPECT_EQ(ScorePagePlaces[2].pageId, 109);
}

}  // namespace
