/*
 * Checks the run-length code for page images and the files that hold those images in the page
 * store. The first tests call RleEncode and RleDecode on plain byte vectors. The store tests build
 * a sprite area in memory, hand it to PageImageAreas through HoldPageImage, write it with AddPage,
 * free or damage something, and read it back with LoadStoredPageImage. They share global state, so
 * SetUp resets it, points the data folder at a temporary one and collects message boxes in gBoxes
 * instead of showing them.
 */
#include "pages/pageimages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pages/imagefiles.h"
#include "pages/pagelist.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "filebytes.h"
#include "pagestoretesting.h"

namespace {

namespace fs = std::filesystem;

// ---- Run-length code ----

std::vector<uint8_t> Encode(const std::vector<uint8_t>& raw, size_t limit, bool* ok) {
    // The buffer is one byte larger than the limit, so it has storage even for a limit of 0. A
    // failed encode is returned as an empty vector.
    std::vector<uint8_t> code(limit + 1);
    size_t n = 0;
    *ok = RleEncode(raw.data(), raw.size(), code.data(), limit, &n);
    code.resize(*ok ? n : 0);
    return code;
}

std::vector<uint8_t> Decode(const std::vector<uint8_t>& code, size_t capacity, int64_t* produced) {
    std::vector<uint8_t> raw(capacity);
    *produced = RleDecode(code.data(), code.size(), raw.data(), capacity);
    // A refused code gives -1, which would turn into a huge size without this check.
    raw.resize(*produced > 0 ? size_t(*produced) : 0);
    return raw;
}

std::vector<uint8_t> Repeat(uint8_t value, size_t n) { return std::vector<uint8_t>(n, value); }

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Bytes 0, 1, 2, ... without any run.
std::vector<uint8_t> Distinct(size_t n) {
    std::vector<uint8_t> bytes(n);
    // After 250 the bytes start again at 0, so neighbours differ across the wrap too.
    for (size_t i = 0; i < n; i++) bytes[i] = uint8_t(i % 251);
    return bytes;
}

struct CodeCase {
    const char* name;
    std::vector<uint8_t> raw, code;
};

// The code consists of two kinds of item. A run is the value and then its count; a literal stretch
// is its length, a 0 and then the bytes. A run's count is never 0, which is how the two are told
// apart. Counts stop at 255, so 600 zeros become runs of 255, 255 and 90 (0x5A). A run of 3 joins
// the literal before other bytes, but at the end of the input it is written as a run.
TEST(RleEncode, WritesRunsAndLiteralStretches) {
    const CodeCase cases[] = {
        {"600 zeros",     Repeat(0,          600),                                 {0x00, 0xFF, 0x00, 0xFF, 0x00, 0x5A}},
        {"three singles, then a run of 4",
         {0x61, 0x62, 0x63, 0x64, 0x64, 0x64, 0x64},
         {0x03, 0x00, 0x61, 0x62, 0x63, 0x64, 0x04}                              },
        {"a short last run stays a run",
         {0x61, 0x62, 0x63, 0x63, 0x63},
         {0x02, 0x00, 0x61, 0x62, 0x63, 0x03}                                          },
        {"a run of 3 joins the literal",               {7, 7, 7, 8, 9, 9, 9, 9},   {0x04, 0x00, 7, 7, 7, 8, 9, 4}},
        {"a run of exactly 256",               Repeat(5,           256),                                                                   {5, 255, 5, 1}},
        {"one byte", {42},                  {42, 1}},
        {"a literal before a split run",        Join({{1}, Repeat(2, 257)}),        {1, 0, 1, 2, 255, 2, 2}                                    },
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        EXPECT_EQ(c.code, Encode(c.raw, 4096, &ok));
        EXPECT_TRUE(ok);
    }
}

TEST(RleEncode, SplitsLiteralStretchesAt255Bytes) {
    // The 300 bytes without runs split into 255 and 45. The first stretch takes 2 + 255 bytes, so
    // the second one's length stands at index 257. The ten nines end the code as a run.
    std::vector<uint8_t> raw = Join({Distinct(300), Repeat(9, 10)});
    bool ok = false;
    std::vector<uint8_t> code = Encode(raw, 4096, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(2u + 255 + 2 + 45 + 2, code.size());
    EXPECT_EQ(255, code[0]);
    EXPECT_EQ(0, code[1]);
    EXPECT_EQ(45, code[257]);
    EXPECT_EQ(0, code[258]);
    EXPECT_EQ(9, code[code.size() - 2]);
    EXPECT_EQ(10, code[code.size() - 1]);
}

TEST(RleEncode, FailsWhenTheCodeWouldReachTheLimit) {
    // The code is 2, 0, 0x61, 0x62, 0x63, 3. It must stay below the limit, not just within it, so
    // 6 fails and 7 succeeds.
    const std::vector<uint8_t> raw = {0x61, 0x62, 0x63, 0x63, 0x63};  // 6 bytes of code
    bool ok = true;
    Encode(raw, 6, &ok);
    EXPECT_FALSE(ok);
    Encode(raw, 7, &ok);
    EXPECT_TRUE(ok);
    // 1000 bytes need four literal stretches with 2 extra bytes each, which makes 1008.
    Encode(Distinct(1000), 1000, &ok);  // no runs: the code only grows
    EXPECT_FALSE(ok);
}

TEST(RleDecode, GivesBackWhatWasEncoded) {
    uint32_t seed = 12345;
    // The comma expression first advances the seed and then returns its upper half, because the
    // low bits of such a generator repeat after a few steps. The fixed seed lets a failing round
    // be repeated.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    std::vector<std::vector<uint8_t>> inputs = {Repeat(0, 100000), Distinct(5000)};
    for (int round = 0; round < 20; round++) {
        std::vector<uint8_t> raw;
        while (raw.size() < 20000) {
            std::vector<uint8_t> piece =
                next() % 2 ? Repeat(uint8_t(next()), next() % 700) : Distinct(next() % 600);
            raw.insert(raw.end(), piece.begin(), piece.end());
        }
        inputs.push_back(raw);
    }
    for (size_t i = 0; i < inputs.size(); i++) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t>& raw = inputs[i];
        bool ok = false;
        // Leaves room for code that grows: Distinct(5000) takes 20 stretches and so 5040 bytes.
        // Decode below gets exactly the raw size, so filling the capacity to the last byte must be
        // allowed.
        std::vector<uint8_t> code = Encode(raw, raw.size() * 2, &ok);
        ASSERT_TRUE(ok);
        int64_t produced = 0;
        EXPECT_EQ(raw, Decode(code, raw.size(), &produced));
        EXPECT_EQ(int64_t(raw.size()), produced);
    }
}

TEST(RleDecode, RefusesDamagedCode) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        size_t capacity;
    };
    // Each case gives -1 for the whole input, even when it starts well: 5, 3, 7 holds a complete
    // run of three fives before the lone 7. The two capacity cases are one byte too long, 200 into
    // 199 and 3 into 2.
    const Case cases[] = {
        {"an odd trailing byte",         {5, 3, 7},       10 },
        {"a literal stretch cut short",  {4, 0, 1, 2, 3}, 10 },
        {"a literal stretch of 0 bytes", {0, 0},          10 },
        {"a run past the capacity",      {5, 200},        199},
        {"a literal past the capacity",  {3, 0, 1, 2, 3}, 2  },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t produced = 0;
        Decode(c.code, c.capacity, &produced);
        EXPECT_EQ(-1, produced);
    }
}

// ---- Allocation ----

TEST(AllocWithMessage, TellsHowMuchMemoryIsMissing) {
    MessageBoxHandler previous = SetMessageBoxHandler(RecordBox);
    for (int exitAfter : {0, 1}) {
        SCOPED_TRACE(exitAfter);
        gBoxes.clear();
        // Starts as a non-null pointer, so the check below proves that a failed call clears it.
        void* block = reinterpret_cast<void*>(1);
        EXPECT_FALSE(AllocWithMessage(&block, SIZE_MAX / 4, kTextNoMemoryToDecompress, exitAfter));
        EXPECT_EQ(nullptr, block);
        ASSERT_EQ(1u, gBoxes.size());
        const std::wstring& text = gBoxes[0];
        EXPECT_EQ(0u, text.find(L"Insufficient memory available to decompress page - Need "));
        EXPECT_NE(std::wstring::npos, text.find(L"k more."));
        EXPECT_EQ(exitAfter == 1, text.find(L" - Merrowdale will now exit.") != std::wstring::npos);
    }
    void* block = nullptr;
    EXPECT_TRUE(AllocWithMessage(&block, 100, kTextNoMemoryToLoad, 0));
    free(block);
    SetMessageBoxHandler(previous);
}

// ---- Page image files in the store ----

// A malloc'd area holding one sprite of this size, its pixels filled by `fill`.
SpriteArea* NewArea(int width, int height, int mode, const char* name, uint8_t (*fill)(size_t i)) {
    int64_t image = SpriteImageBytes(width, height, mode);
    // The pixel rows start kSpritePixelRows bytes into the area, and 100 spare bytes follow them.
    // The area comes from malloc, and whoever receives it has to free it.
    size_t bytes = size_t(image) + kSpritePixelRows + 100;
    SpriteArea* area = InitSpriteArea(malloc(bytes), int32_t(bytes));
    EXPECT_EQ(nullptr, CreateSprite(area, name, width, height, mode));
    uint8_t* pixels = reinterpret_cast<uint8_t*>(area) + kSpritePixelRows;
    for (size_t i = 0; i < size_t(image); i++) pixels[i] = fill(i);
    return area;
}

// 40 bytes of 0xFF alternate with 80 that are nearly all 0, so the long runs compress well. Byte
// 97, for example, is 0x18 and breaks up a run of zeros.
uint8_t Stripes(size_t i) { return (i / 40) % 3 == 0 ? 0xFF : (i % 97 == 0 ? 0x18 : 0); }
// Each byte is 187 or 188 more than the one before, modulo 256. No two neighbours are equal, so
// run-length code can only make the image longer.
uint8_t Noise(size_t i) { return uint8_t((i * 2654435761u) >> 13); }

std::vector<uint8_t> StoredBytes(const SpriteArea* area) {
    const uint8_t* start = reinterpret_cast<const uint8_t*>(area);
    return std::vector<uint8_t>(start, start + StoredPageImageBytes(area));
}

std::vector<uint8_t> PixelRows(const SpriteArea* area) {
    const uint8_t* start = reinterpret_cast<const uint8_t*>(area);
    size_t end = StoredPageImageBytes(area);
    // With a size of 0 the end would lie before the first pixel row, so that case returns an empty
    // vector.
    return end ? std::vector<uint8_t>(start + kSpritePixelRows, start + end) : std::vector<uint8_t>();
}

class PageImageStore : public testing::Test {
protected:
    void SetUp() override {
        // The counter gives each test of this process its own folder, and the process id keeps
        // parallel runs apart.
        static int next = 0;
        root_ = fs::temp_directory_path() /
                (L"pimg_\u00e9_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(next++));
        store_ = root_ / L"Velkorant" / L"VazadIvoza_v5";
        fs::create_directories(store_);
        SetAppDataFolderForTesting(root_.c_str());
        ASSERT_TRUE(InitDataFolder());
        PageList.count = 0;
        CurrentStoredPage = -1;
        WarningPageList.count = 0;
        SetPageStoreHooks(PageStoreHooks{});
        FreePageImageAreas();
        PageImageAreas.resolutionDpi = 300;
        PageFromScanner = false;
        PreviewScanOnShow = false;
        SourcePageIndex = 0;
        SourcePageCount = 1;
        wcscpy(SourceFilePath, L"C:\\Music\\opus.tif");
        gBoxes.clear();
        previousBox_ = SetMessageBoxHandler(RecordBox);
    }
    void TearDown() override {
        FreePageImageAreas();
        SetPageStoreHooks(PageStoreHooks{});
        SetMessageBoxHandler(previousBox_);
        SetAppDataFolderForTesting(nullptr);
        DataFolderPath[0] = L'\0';
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // PageImageAreas takes over the area, and FreePageImageAreas frees it later. An image already
    // held is not freed here, so a test that holds a second one calls FreePageImageAreas first.
    void HoldPageImage(SpriteArea* area) {
        PageImageAreas.pageImage = area;
        GetSpriteName(area, PageImageAreas.pageImageName, sizeof PageImageAreas.pageImageName);
    }
    fs::path ScanFile(int folder) const {
        wchar_t path[MAX_PATH];
        // ASSERT_TRUE cannot be used here, because it returns without a value.
        EXPECT_TRUE(BuildScanFilePath(path, MAX_PATH, folder));
        return path;
    }

    fs::path root_, store_;
    MessageBoxHandler previousBox_ = nullptr;
};

TEST_F(PageImageStore, AnAddedPageLoadsBackByteIdentical) {
    // 203 pixels of one bit fill 25 bytes and 3 bits, so the rows do not end on a byte boundary.
    HoldPageImage(NewArea(203, 120, kSpriteMode1Bit, "scan", Stripes));
    std::vector<uint8_t> original = StoredBytes(PageImageAreas.pageImage);
    ASSERT_FALSE(original.empty());

    ASSERT_TRUE(AddPage(true));
    ASSERT_EQ(1, PageList.count);
    EXPECT_EQ(0, CurrentStoredPage);
    const PageRecord& page = PageList.records[0];
    EXPECT_EQ(0, page.folderNumber);
    EXPECT_STREQ(L"opus.tif", page.name);
    EXPECT_EQ(300, page.resolution);
    EXPECT_EQ(0, page.flags);
    EXPECT_EQ(kPageStateNew, page.state);
    std::vector<uint8_t> file = ReadBytes(ScanFile(0));
    ASSERT_GT(file.size(), 15u);
    // The 11 bytes are the ten letters and their terminating zero. The raw length follows in bytes
    // 11 to 14, lowest first, and the code starts at byte 15.
    EXPECT_EQ(0, memcmp(file.data(), "Compressed", 11));
    EXPECT_EQ(original.size(), size_t(file[11] | file[12] << 8 | file[13] << 16 | file[14] << 24));
    EXPECT_LT(file.size(), original.size());
    EXPECT_EQ(819u + 13u, ReadBytes(store_ / L"!Index").size());

    FreePageImageAreas();
    // A wrong value on purpose: the 300 expected below has to come from the stored page.
    PageImageAreas.resolutionDpi = 72;
    ASSERT_TRUE(LoadStoredPageImage(true));
    ASSERT_NE(nullptr, PageImageAreas.pageImage);
    EXPECT_EQ(original, StoredBytes(PageImageAreas.pageImage));  // the stored areaSize included
    EXPECT_STREQ("scan", PageImageAreas.pageImageName);
    EXPECT_EQ(203, PageImageSize.width);
    EXPECT_EQ(120, PageImageSize.height);
    EXPECT_EQ(300, PageImageAreas.resolutionDpi);
    EXPECT_EQ(std::wstring(ResourceFolderPath) + L"opus.tif", SourceFilePath);
    EXPECT_EQ(nullptr, PageImageAreas.secondImage);
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(PageImageStore, AnIncompressibleImageIsStoredAsABitmap) {
    HoldPageImage(NewArea(64, 40, kSpriteMode8Bit, "scanned", Noise));
    std::vector<uint8_t> rows = PixelRows(PageImageAreas.pageImage);
    ASSERT_TRUE(AddPage(true));
    std::vector<uint8_t> file = ReadBytes(ScanFile(0));
    ASSERT_GT(file.size(), 2u);
    EXPECT_EQ('B', file[0]);
    EXPECT_EQ('M', file[1]);

    FreePageImageAreas();
    ASSERT_TRUE(LoadStoredPageImage(true));
    EXPECT_EQ(rows, PixelRows(PageImageAreas.pageImage));
    EXPECT_EQ(64, PageImageSize.width);
    EXPECT_EQ(kSpriteMode8Bit, PageImageSize.mode);
    EXPECT_STREQ(L"opus.tif", SourceFilePath);  // a plain page keeps its name alone
}

TEST_F(PageImageStore, NewPagesAreNamedFromTheirSource) {
    struct Case {
        const char* name;
        bool scanner;
        const wchar_t* source;
        int index, count;
        const wchar_t* pageName;
        const wchar_t* proposed;
    };
    // A scanner's name is taken whole, while a file loses its folder. The index counts from 0, so
    // index 1 of 3 gives "pg2", and only for files with several pages. The proposed names drop the
    // extension. The dot in the folder "in.d" must not be taken for the start of one.
    const Case cases[] = {
        {"a scanned page",              true,  L"Scanner 5000",       0, 1, L"Scanner 5000", L"Scanner 5000"},
        {"a single-page file",          false, L"C:\\in\\Sonata.bmp", 0, 1, L"Sonata.bmp",   L"Sonata"      },
        {"page 2 of a three-page file", false, L"C:\\in\\opus.tif",   1, 3, L"opus pg2.tif", L"opus pg2"    },
        {"a file without extension",    false, L"C:\\in.d\\scan",     0, 1, L"scan",         L"scan"        },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreePageImageAreas();
        HoldPageImage(NewArea(32, 8, kSpriteMode1Bit, "scanned", Stripes));
        PageFromScanner = c.scanner;
        wcscpy(SourceFilePath, c.source);
        SourcePageIndex = c.index;
        SourcePageCount = c.count;
        ASSERT_TRUE(AddPage(true));
        EXPECT_STREQ(c.pageName, PageList.records[PageList.count - 1].name);
        EXPECT_STREQ(c.proposed, SavedImageNames.bmp.proposed);
        EXPECT_STREQ(c.proposed, SavedImageNames.tiff.proposed);
    }
}

TEST_F(PageImageStore, NewPagesTakeAFreeFolderNumberAndTheAutoReadSetting) {
    PageRecord listed = {};
    listed.folderNumber = 8;
    PageList.records[PageList.count++] = listed;
    // The list uses folder 8 and the score pages use 3 and 7. The new page gets 9, one above the
    // highest in either, and not the first gap, which would be 0.
    PageStoreHooks hooks = WithScorePages({
        {3, 300, 1, 2},
        {7, 300, 3, 4}
    });
    hooks.autoReadAlways = [] { return true; };
    SetPageStoreHooks(hooks);
    HoldPageImage(NewArea(32, 8, kSpriteMode1Bit, "scanned", Stripes));

    ASSERT_TRUE(AddPage(true));
    const PageRecord& page = PageList.records[1];
    EXPECT_EQ(9, page.folderNumber);
    EXPECT_EQ(kPageAutoRead | kPageMarkedForReading, page.flags);
    EXPECT_TRUE(fs::exists(ScanFile(9)));
}

TEST_F(PageImageStore, AFullListRefusesNewPages) {
    PageList.count = kMaxStoredPages;
    for (int i = 0; i < kMaxStoredPages; i++) PageList.records[i].folderNumber = int16_t(i);
    HoldPageImage(NewArea(32, 8, kSpriteMode1Bit, "scanned", Stripes));
    EXPECT_FALSE(AddPage(true));
    EXPECT_EQ(kMaxStoredPages, PageList.count);
    ASSERT_EQ(1u, gBoxes.size());
    EXPECT_EQ(0u, gBoxes[0].find(L"Sorry, the maximum number of scanned pages has been reached"));
    EXPECT_FALSE(fs::exists(store_ / L"!Index"));
}

TEST_F(PageImageStore, TheSecondImageIsWrittenAndAStaleOneDeleted) {
    HoldPageImage(NewArea(40, 20, kSpriteMode1Bit, "scanned", Stripes));
    PageImageAreas.secondImage = NewArea(40, 20, kSpriteMode8Bit, "scanned", Noise);
    std::vector<uint8_t> grey = PixelRows(PageImageAreas.secondImage);
    ASSERT_TRUE(AddPage(true));
    fs::path second = ScanFile(0).wstring() + L".tif";
    ASSERT_TRUE(fs::exists(second));

    FreePageImageAreas();
    ASSERT_TRUE(LoadStoredPageImage(false));
    ASSERT_NE(nullptr, PageImageAreas.secondImage);
    EXPECT_EQ(grey, PixelRows(PageImageAreas.secondImage));

    // Cleared by hand after the free, or FreePageImageAreas in TearDown would free it again.
    free(PageImageAreas.secondImage);
    PageImageAreas.secondImage = nullptr;
    // Without a second image, saving must delete the old .tif, or a later load would read it back
    // as belonging to this page.
    ASSERT_TRUE(AddPage(false));  // rewrites the current page's files
    EXPECT_EQ(1, PageList.count);
    EXPECT_FALSE(fs::exists(second));
}

TEST_F(PageImageStore, DamagedPageFilesAreRefusedAndTheHeldImageStays) {
    struct Case {
        const char* name;
        int mode;
        uint8_t (*fill)(size_t);
    };
    const Case cases[] = {
        {"compressed", kSpriteMode1Bit, Stripes},
        {"bitmap",     kSpriteMode8Bit, Noise  },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the list makes AddPage use folder 0 again, which is the file that the cuts
        // below overwrite.
        PageList.count = 0;
        FreePageImageAreas();
        HoldPageImage(NewArea(24, 12, c.mode, "scanned", c.fill));
        ASSERT_TRUE(AddPage(true));
        std::vector<uint8_t> whole = ReadBytes(ScanFile(0));
        SpriteArea* held = PageImageAreas.pageImage;
        for (size_t n = 0; n < whole.size(); n++) {
            WriteBytes(ScanFile(0), std::vector<uint8_t>(whole.begin(), whole.begin() + long(n)));
            gBoxes.clear();
            EXPECT_FALSE(LoadStoredPageImage(true)) << "cut at byte " << n;
            // The same pointer must still be held, so loading may replace the image only once the
            // whole file has been read.
            EXPECT_EQ(held, PageImageAreas.pageImage);
            EXPECT_EQ(1u, gBoxes.size());
        }
    }
}

TEST_F(PageImageStore, ARawLengthTheCodeCannotHoldIsRefusedBeforeAllocating) {
    HoldPageImage(NewArea(24, 12, kSpriteMode1Bit, "scanned", Stripes));
    ASSERT_TRUE(AddPage(true));
    std::vector<uint8_t> file = ReadBytes(ScanFile(0));
    // Sets the raw length to 0x3FFFFFFF, about 1 GB. Two bytes of code give at most 255 bytes, so
    // this short file cannot reach it. AllocWithMessage writes "Need" into its text, so a box
    // without that word shows that the refusal did not come from a failed allocation.
    file[11] = file[12] = file[13] = 0xFF;
    file[14] = 0x3F;
    WriteBytes(ScanFile(0), file);
    gBoxes.clear();
    EXPECT_FALSE(LoadStoredPageImage(true));
    ASSERT_EQ(1u, gBoxes.size());
    EXPECT_EQ(std::wstring::npos, gBoxes[0].find(L"Need"));
}

TEST_F(PageImageStore, AMissingPageFileIsReported) {
    PageRecord page = {};
    page.folderNumber = 5;
    PageList.records[PageList.count++] = page;
    CurrentStoredPage = 0;
    PreviewScanOnShow = true;
    // Static, so the lambda can set it without a capture. The separate assignment sets it again
    // each time the test runs, which an initializer would do only once.
    static bool rotateEnabled;
    rotateEnabled = true;
    PageStoreHooks hooks;
    hooks.enableRotateCommands = [](bool enable) { rotateEnabled = enable; };
    SetPageStoreHooks(hooks);

    EXPECT_FALSE(LoadStoredPageImage(true));
    ASSERT_EQ(1u, gBoxes.size());
    EXPECT_EQ(L"Cannot open " + ScanFile(5).wstring(), gBoxes[0]);
    EXPECT_FALSE(PreviewScanOnShow);  // the preview was left all the same
    EXPECT_FALSE(rotateEnabled);
}

}  // namespace
