/*
 * Checks how a page layout turns into bytes and back, and what the program's globals hold after
 * page data is loaded or saved. The format tests use no files: they encode TwoStaveLayout, or
 * build older versions with PutI32, and look at what DecodePageData returns. The store tests write
 * real files below a temporary folder, and SetUp fills globals such as PageList and MainScore so
 * that a stored page and a score page share folder 3.
 */
#include "pages/pagedata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pages/pagelist.h"
#include "score/scorefile.h"
#include "foundation/folders.h"
#include "foundation/messages.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

int IgnoreBox(HWND, const wchar_t*, const wchar_t*, UINT) { return IDOK; }

// Appends the value lowest byte first: 0x0301 becomes 01 03 00 00. The cast to unsigned comes
// before the shift, so -1 gives four FF bytes.
void PutI32(Bytes& b, int32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

// The gap values 3 and 4 differ from the -1 that a version without gaps decodes to, so a round
// trip shows that they were really stored.
PageStaveRecord Stave(int16_t left, int16_t top, int16_t lines) {
    PageStaveRecord s;
    s.left = left;
    s.top = top;
    s.right = int16_t(left + 1500);
    s.bottom = int16_t(top + 80);
    s.lineCount = lines;
    s.lineThickness = 20;
    s.curveMidX = 700;
    s.curveMidY = int16_t(top + 1);
    s.kind = kStaveNormal;
    s.storedSpacing = 19.5;
    s.gapStartX = 3;
    s.gapEndX = 4;
    return s;
}

// A layout of two staves, the first with profiles, and three entries.
std::unique_ptr<PageLayout> TwoStaveLayout() {
    auto layout = std::make_unique<PageLayout>();
    layout->staveCount = 2;
    layout->staves[0] = Stave(100, 200, 5);
    layout->staves[1] = Stave(100, 400, 6);
    layout->profiles[0].profileValid = 1;
    layout->profiles[0].profileIrregular = 1;
    for (int line = 0; line < 5; line++)
        for (int i = 0; i < kProfileSamples; i++)
            layout->profiles[0].samples[line][i] = int16_t(line * 100 - i);
    // Gives 0.25, 0.5 and 0.75, which are whole thousandths, so a version that stores thousandths
    // loses nothing.
    for (int i = 0; i < 3; i++) layout->entryValues[i] = 0.25f * float(i + 1);
    layout->tail[0] = 7;
    layout->tail[1] = 8;
    layout->dx = -5;
    layout->dy = 9;
    return layout;
}
const ScoreIndexEntry kEntries[3] = {
    {1,  2,  3,  4 },
    {-5, 6,  7,  8 },
    {9,  10, 11, 12}
};

void ExpectSameStave(const PageStaveRecord& a, const PageStaveRecord& b) {
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.top, b.top);
    EXPECT_EQ(a.right, b.right);
    EXPECT_EQ(a.bottom, b.bottom);
    EXPECT_EQ(a.lineCount, b.lineCount);
    EXPECT_EQ(a.curveMidY, b.curveMidY);
    EXPECT_EQ(a.storedSpacing, b.storedSpacing);
    EXPECT_EQ(a.gapStartX, b.gapStartX);
    EXPECT_EQ(a.gapEndX, b.gapEndX);
}

TEST(PageDataFormat, WorkingCopyRoundTrips) {
    auto layout = TwoStaveLayout();
    Bytes bytes = EncodePageData(*layout, kEntries, 3, 4242, kWorkingPageDataVersion, true);
    auto back = std::make_unique<PageLayout>();
    DecodedPageData data;
    ASSERT_TRUE(DecodePageData(bytes.data(), bytes.size(), back.get(), &data));
    EXPECT_EQ(7, data.version);
    EXPECT_EQ(4242, data.layoutId);
    ASSERT_EQ(3, data.entryCount);
    EXPECT_EQ(-5, data.entries[1].left);
    EXPECT_EQ(12, data.entries[2].bottom);
    ASSERT_EQ(2, back->staveCount);
    for (int s = 0; s < 2; s++) ExpectSameStave(layout->staves[s], back->staves[s]);
    EXPECT_EQ(1, back->profiles[0].profileValid);
    EXPECT_EQ(0, back->profiles[1].profileValid);
    EXPECT_EQ(400 - 1023, back->profiles[0].samples[4][1023]);
    EXPECT_FLOAT_EQ(0.75f, back->entryValues[2]);
    EXPECT_EQ(8, back->tail[1]);
    EXPECT_EQ(-5, back->dx);
    EXPECT_EQ(9, back->dy);
    // The stored copy of the same layout carries no offsets and writes thousandths.
    Bytes stored = EncodePageData(*layout, kEntries, 3, 4242, kStoredPageDataVersion, true);
    // Decodes into the same layout, where dx is still -5 from the working copy. The 0 below shows
    // that decoding resets the offset.
    ASSERT_TRUE(DecodePageData(stored.data(), stored.size(), back.get(), &data));
    EXPECT_EQ(0, back->dx);
    EXPECT_FLOAT_EQ(0.75f, back->entryValues[2]);
}

TEST(PageDataFormat, OlderVersionsRead) {
    // Version 3 by hand: one stave, its twelve fields, the spacing; no entries.
    Bytes v3;
    // The header has the stave count in its low byte and the version in the next: 1 | 3 << 8 is
    // 0x0301, as the shift binds tighter.
    PutI32(v3, 1 | 3 << 8);
    // The file order is not the one Stave uses: the second number, 900, is read as right and the
    // third, 20, as top. The kind comes last.
    for (int32_t v : {10, 900, 20, 100, 0, 1, 5, 20, 450, 21, 0, int(kStaveTablature)}) PutI32(v3, v);
    const double spacing = 20.5;
    uint64_t bits;
    // Taking the bits as an integer lets the loop write the double lowest byte first, as PutI32
    // does.
    memcpy(&bits, &spacing, 8);
    for (int i = 0; i < 8; i++) v3.push_back(uint8_t(bits >> (8 * i)));
    PutI32(v3, 0);
    PutI32(v3, 77);
    auto layout = std::make_unique<PageLayout>();
    DecodedPageData data;
    ASSERT_TRUE(DecodePageData(v3.data(), v3.size(), layout.get(), &data));
    ASSERT_EQ(1, layout->staveCount);
    EXPECT_EQ(900, layout->staves[0].right);
    EXPECT_EQ(20, layout->staves[0].top);
    EXPECT_EQ(kStaveTablature, layout->staves[0].kind);
    EXPECT_EQ(20.5, layout->staves[0].storedSpacing);
    // Version 3 has no bytes for profiles or gaps, so the decoder has to supply 0 and -1 itself.
    EXPECT_EQ(0, layout->profiles[0].profileValid);
    EXPECT_EQ(-1, layout->staves[0].gapStartX);
    EXPECT_EQ(-1, layout->staves[0].gapEndX);
    EXPECT_EQ(77, data.layoutId);

    struct Case {
        const char* name;
        int version;
        int samplesPerLine;
    };
    const Case cases[] = {
        {"version 4", 4, 256 },
        {"version 5", 5, 1024}
    };
    auto source = TwoStaveLayout();
    // Leaves only the stave with profiles, so the size below counts one stave: 2646 bytes for
    // version 4, 10326 for version 5.
    source->staveCount = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = EncodePageData(*source, nullptr, 0, 1, c.version, false);
        // Header, 12 fields, spacing, two profile bytes, 5 lines of samples, N, id, values' tail.
        EXPECT_EQ(4u + 48 + 8 + 2 + 5u * 2 * c.samplesPerLine + 4 + 4 + 16, bytes.size());
        ASSERT_TRUE(DecodePageData(bytes.data(), bytes.size(), layout.get(), &data));
        EXPECT_EQ(1, layout->profiles[0].profileValid);
        EXPECT_EQ(300 - (c.samplesPerLine - 1), layout->profiles[0].samples[3][c.samplesPerLine - 1]);
    }
}

TEST(PageDataFormat, ThousandthsAndExtraStaves) {
    // Version 6: 70 staves of 12 fields, spacing, no profiles, 2 further values.
    Bytes v6;
    PutI32(v6, 70 | 6 << 8);
    // More staves than a PageLayout holds. The decoder keeps the first kMaxPageStaves but must
    // still step over the rest, or the entry and the id after them would be read from the wrong
    // place.
    for (int s = 0; s < 70; s++) {
        for (int f = 0; f < 12; f++) PutI32(v6, s);
        for (int i = 0; i < 8; i++) v6.push_back(0);
        // One zero byte means no profile; neither a second profile byte nor samples follow it.
        v6.push_back(0);
        PutI32(v6, -1);
        PutI32(v6, -1);
    }
    PutI32(v6, 1);
    for (int32_t v : {1, 2, 3, 4}) PutI32(v6, v);
    PutI32(v6, 55);
    PutI32(v6, 1500);
    for (int i = 0; i < 4; i++) PutI32(v6, 0);
    auto layout = std::make_unique<PageLayout>();
    DecodedPageData data;
    ASSERT_TRUE(DecodePageData(v6.data(), v6.size(), layout.get(), &data));
    EXPECT_EQ(kMaxPageStaves, layout->staveCount);
    EXPECT_EQ(63, layout->staves[63].left);
    EXPECT_EQ(1, data.entryCount);
    EXPECT_EQ(4, data.entries[0].bottom);
    EXPECT_EQ(55, data.layoutId);
    EXPECT_FLOAT_EQ(1.5f, layout->entryValues[0]);
}

TEST(PageDataFormat, TruncatedFilesReadWithoutHarm) {
    auto layout = TwoStaveLayout();
    Bytes bytes = EncodePageData(*layout, kEntries, 3, 1, kWorkingPageDataVersion, true);
    auto back = std::make_unique<PageLayout>();
    // Steps of 7 cut at changing places inside the four- and eight-byte fields. Once the 4 header
    // bytes are there, decoding succeeds with what it has, so only n = 0 is refused here.
    for (size_t n = 0; n < bytes.size(); n += 7) {
        DecodedPageData data;
        bool read = DecodePageData(bytes.data(), n, back.get(), &data);
        EXPECT_EQ(n >= 4, read) << "cut at " << n;
        EXPECT_LE(back->staveCount, kMaxPageStaves);
        EXPECT_LE(data.entryCount, 3);
    }
}

// A page store with one stored page (folder 3) that is also page 1 of the score.
class PageDataStore : public testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / (L"pdata_" + std::to_wstring(GetCurrentProcessId()));
        fs::create_directories(root_ / L"Velkorant" / L"VazadIvoza_v5");
        // Must come before InitDataFolder, so that the data folder lies below root_ and not in the
        // user's own.
        SetAppDataFolderForTesting(root_.c_str());
        ASSERT_TRUE(InitDataFolder());
        previousBox_ = SetMessageBoxHandler(IgnoreBox);
        PageList.count = 1;
        PageList.records[0] = PageRecord{};
        PageList.records[0].folderNumber = 3;
        PageList.records[0].pageId = 900;
        PageList.records[0].resolution = 300;
        // Stored pages count from 0 and score pages from 1, so record 0 and place 1 are the same
        // page. They agree in folder 3, resolution 300 and page id 900; 31 is the score's layout
        // id.
        CurrentStoredPage = 0;
        ScorePages.pageCount = 1;
        ScorePages.currentPage = 1;
        ScorePagePlaces[1] = {3, 300, 900, 31};
        MainScore.entryCount = 0;
        ResetPageLayout(MainPageLayout);
        ResetPageLayout(PageViewLayout);
    }
    void TearDown() override {
        PageList.count = 0;
        CurrentStoredPage = -1;
        ScorePages.pageCount = ScorePages.currentPage = 0;
        ClearScorePagePlaces();
        MainScore.entryCount = 0;
        SetMessageBoxHandler(previousBox_);
        SetAppDataFolderForTesting(nullptr);
        DataFolderPath[0] = L'\0';
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // Only the working copy gets entries. A failed ASSERT_TRUE leaves just this function, and the
    // calling test goes on.
    void WriteFile(bool working, int32_t layoutId) {
        auto layout = TwoStaveLayout();
        int version = working ? kWorkingPageDataVersion : kStoredPageDataVersion;
        Bytes bytes = EncodePageData(*layout, kEntries, working ? 3 : 0, layoutId, version, working);
        wchar_t path[MAX_PATH];
        ASSERT_TRUE(working ? BuildWorkingDataPath(path, MAX_PATH, 3) : BuildDataFilePath(path, MAX_PATH, 3));
        fs::create_directories(fs::path(path).parent_path());
        FILE* f = _wfopen(path, L"wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    fs::path root_;
    MessageBoxHandler previousBox_ = nullptr;
};

TEST_F(PageDataStore, EntriesAreKeptOnlyUnderTheScoresLayoutId) {
    struct Case {
        const char* name;
        bool stored, working;
        int32_t fileId;
        int expectedEntries;
    };
    const Case cases[] = {
        {"stored copy only",               true,  false, 31, 0},
        {"working copy of another id",     false, true,  30, 0},
        {"working copy of the score's id", false, true,  31, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(root_ / L"Velkorant" / L"VazadIvoza_v5", ignored);
        if (c.stored) WriteFile(false, c.fileId);
        if (c.working) WriteFile(true, c.fileId);
        // No case expects 99, so each load has to set the count, even where the result is 0.
        MainScore.entryCount = 99;
        LoadCurrentPageData(false, false);
        EXPECT_EQ(2, MainPageLayout.staveCount);
        EXPECT_EQ(2, PageViewLayout.staveCount);
        EXPECT_EQ(c.expectedEntries, MainScore.entryCount);
    }
}

TEST_F(PageDataStore, StavesOfThePageViewAreShiftedByTheOffset) {
    // With dx = -5 and dy = 9, a left of 100 becomes 95 and a top of 400 becomes 409.
    WriteFile(true, 31);
    LoadPageData(0);
    ASSERT_EQ(2, PageViewLayout.staveCount);
    EXPECT_EQ(100 - 5, PageViewLayout.staves[0].left);
    EXPECT_EQ(400 + 9, PageViewLayout.staves[1].top);
}

TEST_F(PageDataStore, WorkingCopyWithANewIdIsTrustedWhenLoaded) {
    SaveWorkingPageData(true);
    wchar_t path[MAX_PATH];
    ASSERT_TRUE(BuildWorkingDataPath(path, MAX_PATH, 3));
    EXPECT_FALSE(fs::exists(path)) << "nothing is written without entries";

    auto layout = TwoStaveLayout();
    MainPageLayout.staveCount = 2;
    MainPageLayout.staves[0] = layout->staves[0];
    MainPageLayout.staves[1] = layout->staves[1];
    MainScore.entryCount = 3;
    memcpy(MainScore.entries, kEntries, sizeof kEntries);
    SaveWorkingPageData(true);
    ASSERT_TRUE(fs::exists(path));
    // Saving gave the page a new layout id, in the file and in the score's place alike. If only
    // one had changed, the load below would find two ids and drop the entries.
    EXPECT_NE(31, ScorePagePlaces[1].layoutId);
    MainScore.entryCount = 0;
    LoadCurrentPageData(false, false);
    EXPECT_EQ(3, MainScore.entryCount);
    EXPECT_EQ(9, MainScore.entries[2].left);
}

}  // namespace
