// The program's side of reading a page: a stored page loads for the reading
// thread whether its file is compressed or a plain bitmap, and a read that
// cannot load its page tells the frame there is nothing to merge.
#include "reading/pipeline/pagereadingthread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/privatemessages.h"
#include "pages/pagedata.h"
#include "pages/pageimages.h"
#include "pages/pagelist.h"
#include "pages/sprites.h"
#include "reading/core/readingjob.h"
#include "reading/pipeline/pagedrawing.h"
#include "unicode/utils/folders.h"
#include "unicode/utils/messages.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::wstring> gBoxes;
int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
    gBoxes.push_back(text ? text : L"");
    return IDOK;
}

// A 1-bit page image area holding `page`.
SpriteArea* AreaOf(const pagedrawing::Page& page) {
    int64_t bytes = kSpritePixelRows + SpriteImageBytes(page.width, page.height, kSpriteMode1Bit);
    SpriteArea* area = InitSpriteArea(malloc(size_t(bytes)), int32_t(bytes));
    EXPECT_EQ(nullptr, CreateSprite(area, "scan", page.width, page.height, kSpriteMode1Bit));
    SpriteHeader sprite{};
    EXPECT_EQ(nullptr, FindSprite(area, "scan", &sprite));
    for (int y = 0; y < page.height; y++)
        memcpy(sprite.pixels + size_t(y) * sprite.rowBytes, page.bits.data() + size_t(y) * page.rowBytes,
               size_t(page.rowBytes));
    return area;
}

class StoredPageForReading : public testing::Test {
protected:
    void SetUp() override {
        static int next = 0;
        root_ = fs::temp_directory_path() /
                (L"readpg_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(next++));
        fs::create_directories(root_ / L"Velkorant" / L"VazadIvoza_v5");
        SetAppDataFolderForTesting(root_.c_str());
        ASSERT_TRUE(InitDataFolder());
        PageList.count = 0;
        CurrentStoredPage = -1;
        SetPageStoreHooks(PageStoreHooks{});
        FreePageImageAreas();
        PageImageAreas.resolutionDpi = 200;
        gBoxes.clear();
        previousBox_ = SetMessageBoxHandler(RecordBox);
    }
    void TearDown() override {
        FreePageImageAreas();
        SetMessageBoxHandler(previousBox_);
        SetAppDataFolderForTesting(nullptr);
        DataFolderPath[0] = L'\0';
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // Stores the page as the page store does and forgets the image it held.
    void Store(const pagedrawing::Page& page) {
        PageImageAreas.pageImage = AreaOf(page);
        GetSpriteName(PageImageAreas.pageImage, PageImageAreas.pageImageName,
                      sizeof PageImageAreas.pageImageName);
        ASSERT_TRUE(AddPage(true));
        FreePageImageAreas();
    }
    std::vector<uint8_t> ScanFileStart(int folder) {
        wchar_t path[MAX_PATH];
        EXPECT_TRUE(BuildScanFilePath(path, MAX_PATH, folder));
        std::vector<uint8_t> bytes(11, 0);
        if (FILE* f = _wfopen(path, L"rb")) {
            bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
            fclose(f);
        }
        return bytes;
    }

    fs::path root_;
    MessageBoxHandler previousBox_ = nullptr;
};

TEST_F(StoredPageForReading, LoadsCompressedAndPlainPages) {
    pagedrawing::Page staves(640, 400);
    pagedrawing::DrawStave(staves, 40, 600, 100, 10, 2);
    pagedrawing::Page noise(640, 400);  // does not compress: stored as a bitmap
    srand(7);
    for (uint8_t& b : noise.bits) b = uint8_t(rand());
    struct Row {
        const char* name;
        pagedrawing::Page* page;
        bool compressed;
    } rows[] = {
        {"compressed",   &staves, true },
        {"plain bitmap", &noise,  false}
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Store(*r.page);
        int index = PageList.count - 1;
        std::vector<uint8_t> start = ScanFileStart(PageList.records[index].folderNumber);
        ASSERT_EQ(11u, start.size());
        EXPECT_EQ(r.compressed, memcmp(start.data(), "Compressed", 11) == 0);

        ReadingPageIndex = index;
        PageToRead loaded;
        ASSERT_TRUE(LoadReadingPageImage(&loaded));
        ASSERT_NE(nullptr, loaded.image.bits);
        EXPECT_EQ(640, loaded.image.width);
        EXPECT_EQ(400, loaded.image.height);
        EXPECT_EQ(200, loaded.resolution);
        EXPECT_EQ(&ReadingPageLayout, loaded.layout);
        EXPECT_EQ(nullptr, loaded.grey.pixels);
        // Away from the border, which loading whitens, every row is the stored one.
        for (int y = 100; y < 110; y++)
            EXPECT_EQ(0, memcmp(loaded.image.Row(y) + 8,
                                r.page->bits.data() + size_t(y) * r.page->rowBytes + 8, 40))
                << y;
    }
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(StoredPageForReading, AMissingPageEndsTheReadWithNothingToMerge) {
    PageRecord page{};
    page.folderNumber = 9;
    page.resolution = 300;
    PageList.records[PageList.count++] = page;
    static bool ran = false;
    ran = false;
    // Run the body on this thread, so that its message lands in this queue.
    SetReadingThreadStarter([](unsigned(__stdcall * body)(void*)) {
        ran = true;
        body(nullptr);
        return true;
    });
    InstallPageReading();
    MSG stale;
    while (PeekMessageW(&stale, nullptr, PM_READINGDONE, PM_PAGEREAD, PM_REMOVE)) {
    }
    ASSERT_TRUE(StartPageReading(0));
    EXPECT_TRUE(ran);
    EXPECT_EQ(0, ReadingPageIndex.load());
    EXPECT_EQ(0, ReadingBusy.load());
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, PM_READINGDONE, PM_PAGEREAD, PM_REMOVE));
    EXPECT_EQ(PM_READINGDONE, message.message);
    EXPECT_FALSE(PeekMessageW(&message, nullptr, PM_READINGDONE, PM_PAGEREAD, PM_REMOVE));
    SetReadingThreadStarter(nullptr);
}

}  // namespace
