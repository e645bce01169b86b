/*
 * Drives the open queue from file to stored page: BMP, TIFF, score and stave files are written to
 * a temporary folder, queued, opened by OpenQueuedFiles, and checked in the page list, the stored
 * data and the recorded message boxes. Hooks stand in for preparing pages, loading projects,
 * recognition and display, and note their calls in gRec. The program keeps its state in globals,
 * so the OpenFiles fixture resets them before and after a test and installs the hooks before a
 * queue runs. Stave decoding, stave placement and the recent-file list are also tested directly,
 * without the fixture.
 */
#include "pages/openfiles.h"

#include <windows.h>  // before tiffio.h

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>

#include "pages/imagefiles.h"
#include "pages/imageformats.h"
#include "pages/pagedata.h"
#include "pages/pageimages.h"
#include "pages/pagelist.h"
#include "pages/recentfiles.h"
#include "pages/stavefiles.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "filebytes.h"
#include "pagestoretesting.h"

namespace {

namespace fs = std::filesystem;

// ---- Images made in code ----

// A sprite area in a vector; paint(x, y) gives a pixel's value.
struct TestImage {
    // The area is built inside block, so block must keep its size and outlive any use of area and
    // sprite.
    std::vector<uint8_t> block;
    SpriteArea* area = nullptr;
    SpriteHeader sprite{};
};

// Pixels are painted for 1, 4 and 8 bits; in any other mode the result of paint is dropped and the
// image stays as created. The colour tests rely on that and pass Blank.
template <typename Paint>
std::unique_ptr<TestImage> MakeImage(int width, int height, int mode, Paint paint) {
    auto image = std::make_unique<TestImage>();
    int64_t bytes = kSpritePixelRows + SpriteImageBytes(width, height, mode);
    // The 1-bit and 4-bit branches below OR pixels into their bytes, so the block has to start out
    // as zeros.
    image->block.assign(size_t(bytes), 0);
    image->area = InitSpriteArea(image->block.data(), int32_t(bytes));
    EXPECT_EQ(nullptr, CreateSprite(image->area, "scanned", width, height, mode));
    EXPECT_EQ(nullptr, FindSprite(image->area, "scanned", &image->sprite));
    for (int y = 0; y < height; y++) {
        uint8_t* row = image->sprite.pixels + size_t(y) * size_t(image->sprite.rowBytes);
        for (int x = 0; x < width; x++) {
            int v = paint(x, y);
            // A byte holds its leftmost 1-bit pixel in the lowest bit, but its leftmost 4-bit
            // pixel in the high half. In 1-bit mode x = 10 sets bit 2 of byte 1; in 4-bit mode x =
            // 2 with value 5 and x = 3 with value 6 make byte 1 0x56.
            if (mode == kSpriteMode1Bit && v) row[x / 8] |= uint8_t(1 << (x % 8));
            if (mode == kSpriteMode4Bit) row[x / 2] |= uint8_t(x % 2 ? v & 15 : (v & 15) << 4);
            if (mode == kSpriteMode8Bit) row[x] = uint8_t(v);
        }
    }
    return image;
}

int Blank(int, int) { return 0; }

// The pattern gives values 0 to 6. In 1-bit mode any value but 0 is ink, which leaves columns 0,
// 7, 14 and so on blank. A failed ASSERT leaves just this helper, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE to stop the test too.
void WriteBmp(const fs::path& path, int mode = kSpriteMode1Bit) {
    auto image = MakeImage(64, 48, mode, [](int x, int) { return x % 7; });
    ASSERT_EQ(nullptr, WriteSpriteAsBmp(image->area, path.c_str()));
}

// A 1-bit TIFF of `pages` directories.
void WriteTiff(const fs::path& path, int pages) {
    SilenceTiffHandlers();
    TIFF* tif = TIFFOpenW(path.c_str(), "w");
    ASSERT_NE(nullptr, tif);
    // Four bytes hold the 32 one-bit pixels of a row; a change to the image width has to change
    // this size as well.
    std::vector<uint8_t> row(4, 0x0F);
    for (int p = 0; p < pages; p++) {
        // TIFFWriteDirectory starts the next directory without these tags, so they are set again
        // for each page. The height grows with p (16, 17, 18) so that a test can tell which
        // directory a stored page came from.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 32);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 16 + p);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        for (int y = 0; y < 16 + p; y++) ASSERT_EQ(1, TIFFWriteScanline(tif, row.data(), uint32_t(y), 0));
        ASSERT_EQ(1, TIFFWriteDirectory(tif));
    }
    TIFFClose(tif);
}

// ---- Stave files ----

struct StvStave {
    // The members stand in file order, each written as 32 bits. A stave takes 24 bytes behind the
    // four-byte count, so a file of two staves is 52 bytes long.
    int32_t lines, sameSystem, left, top, width, height;
};

// Writes the low byte first. The cast to unsigned makes the shift well defined for negative
// values: -1 becomes four bytes of 0xFF.
void Put32(std::vector<uint8_t>* bytes, int32_t v) {
    for (int i = 0; i < 4; i++) bytes->push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

std::vector<uint8_t> StaveFileBytes(const std::vector<StvStave>& staves, int32_t count = -1) {
    std::vector<uint8_t> bytes;
    Put32(&bytes, count < 0 ? int32_t(staves.size()) : count);
    for (const StvStave& s : staves)
        for (int32_t v : {s.lines, s.sameSystem, s.left, s.top, s.width, s.height}) Put32(&bytes, v);
    return bytes;
}

// ---- Hooks that record ----

struct Recorded {
    // Two kinds of members live here: lists and counters that the hooks fill, and switches that a
    // test sets for the hooks to read, such as projectHasBars, handwritingDisplay and
    // escapeAfterFiles.
    std::vector<std::wstring> projects, ownImages;
    std::vector<int> prepareLevels;
    int readNextCalls = 0, recognitionCalls = 0;
    std::vector<std::wstring> shownPages;  // the current stored page each time the opened page is shown
    bool handwritingDisplay = false, projectHasBars = false, handwrittenMusic = false;
    int escapeAfterFiles = -1;  // Esc reads as held once this many files were opened
    int filesOpened = 0;
    std::wstring appendWhileOpening;  // queued (and the queue re-entered) by the project loader
};
// Global because the hooks are free functions and lambdas without captures, which have no way to
// reach the fixture. SetUp replaces it, so nothing recorded carries over into the next fixture
// test.
Recorded gRec;

int LoadProject(const wchar_t* path) {
    gRec.projects.push_back(path);
    gRec.filesOpened++;
    if (!gRec.appendWhileOpening.empty()) {
        AppendToOpenQueue(gRec.appendWhileOpening.c_str(), L"");
        // Cleared before the queue is entered again, so that a project loaded from the nested call
        // could not append the same file a second time.
        gRec.appendWhileOpening.clear();
        OpenQueuedFiles();  // as a DDE request arriving now would
    }
    return 0;
}

// Takes the scan image over as the page image without changing a pixel. ScanImage is set to null
// because ownership has moved; two pointers to one area could lead to it being freed twice. The
// level count is noted so that tests can check it.
bool PrepareAsItStands(int levels) {
    gRec.prepareLevels.push_back(levels);
    PageImageAreas.pageImage = ScanImage;
    memcpy(PageImageAreas.pageImageName, ScanImageName, sizeof PageImageAreas.pageImageName);
    ScanImage = nullptr;
    return true;
}

// The lambdas read gRec when they are called, not when they are installed, so a test may set its
// switches after SetUp has run.
OpenFilesHooks RecordingHooks() {
    OpenFilesHooks hooks;
    hooks.preparePageImage = PrepareAsItStands;
    hooks.loadTrackProject = LoadProject;
    hooks.projectHasHandwritingBars = [] { return gRec.projectHasBars; };
    hooks.runHandwritingRecognition = [] { gRec.recognitionCalls++; };
    hooks.importOwnImageFile = [](const wchar_t* path) { gRec.ownImages.push_back(path); };
    hooks.readNextMarkedPage = [] { gRec.readNextCalls++; };
    hooks.showOpenedPage = [] {
        // CurrentStoredPage is -1 when no page is current, so the index is checked before the
        // record is read.
        gRec.shownPages.push_back(CurrentStoredPage >= 0 && CurrentStoredPage < PageList.count
                                      ? PageList.records[CurrentStoredPage].name
                                      : L"(none)");
    };
    hooks.handwritingDisplayShown = [] { return gRec.handwritingDisplay; };
    hooks.handwrittenMusicChosen = [] { return gRec.handwrittenMusic; };
    // Held is judged by the number of stored pages: with escapeAfterFiles at 1, Esc reads as held
    // from the first stored page on. At -1 it is not held at all.
    hooks.escapeHeld = [] { return gRec.escapeAfterFiles >= 0 && PageList.count >= gRec.escapeAfterFiles; };
    return hooks;
}

// A page store in a temporary profile, a folder of files to open, recording
// hooks and message boxes.
class OpenFiles : public testing::Test {
protected:
    void SetUp() override {
        // The counter and the process id together give each test its own root, even when several
        // test processes run at once.
        static int next = 0;
        root_ = fs::temp_directory_path() /
                (L"open_\u00e9_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(next++));
        fs::create_directories(root_ / L"Velkorant" / L"VazadIvoza_v5");
        files_ = root_ / L"in \u4e50";
        fs::create_directories(files_);
        // The redirect comes before InitDataFolder so that the data folder is set up under root_
        // and not in the profile of whoever runs the tests. TearDown withdraws it before root_ is
        // deleted.
        SetAppDataFolderForTesting(root_.c_str());
        ASSERT_TRUE(InitDataFolder());
        PageList.count = 0;
        CurrentStoredPage = -1;
        SetPageStoreHooks(PageStoreHooks{});
        // Images and layout are global too; they are dropped here so that a page from an earlier
        // test is not taken for the current one.
        FreePageImageAreas();
        ResetPageLayout(PageViewLayout);
        ScorePages = ScorePageSequence();
        OpenQueue.count = 0;
        ScoreSaved = true;  // as at start-up: no changes to ask about
        PreviewScanOnShow = false;
        gRec = Recorded{};
        SetOpenFilesHooks(RecordingHooks());
        gBoxes.clear();
        // The earlier handler is kept so that TearDown can put it back.
        previousBox_ = SetMessageBoxHandler(RecordBox);
    }
    void TearDown() override {
        FreePageImageAreas();
        ResetPageLayout(PageViewLayout);
        UnsavedNewScore = false;
        SourcePageIndex = 0;
        SourcePageCount = 1;
        SetOpenFilesHooks(OpenFilesHooks{});
        SetMessageBoxHandler(previousBox_);
        OpenQueue.count = 0;
        PageList.count = 0;
        CurrentStoredPage = -1;
        SetAppDataFolderForTesting(nullptr);
        DataFolderPath[0] = L'\0';
        // Removal reports through an error code instead of throwing, so a file that is still open
        // cannot turn a passed test into a failed one.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    std::wstring File(const std::wstring& name) const { return (files_ / name).wstring(); }
    void Queue(const std::wstring& name, const wchar_t* hint = L"") {
        ASSERT_TRUE(AppendToOpenQueue(File(name).c_str(), hint));
    }
    std::vector<std::wstring> PageNames() const {
        std::vector<std::wstring> names;
        for (int i = 0; i < PageList.count; i++) names.push_back(PageList.records[i].name);
        return names;
    }
    // The stored staves of a page as its data file holds them.
    int StoredStaveCount(int page) const {
        // The count comes from the data file on disk, not from PageViewLayout, so it shows what
        // was really saved. A file that cannot be decoded gives -1 and so cannot pass for a page
        // without staves.
        wchar_t path[MAX_PATH];
        EXPECT_TRUE(BuildDataFilePath(path, MAX_PATH, PageList.records[page].folderNumber));
        std::vector<uint8_t> bytes = ReadBytes(path);
        auto layout = std::make_unique<PageLayout>();
        DecodedPageData data;
        if (!DecodePageData(bytes.data(), bytes.size(), layout.get(), &data)) return -1;
        return layout->staveCount;
    }

    fs::path root_, files_;
    MessageBoxHandler previousBox_ = nullptr;
};

// ---- The queue ----

std::vector<std::wstring> gHandedOver;
// Joins path and type hint with a bar, so one comparison checks the order and also that each hint
// moved along with its path.
void RecordQueue(const OpenQueueTable& queue) {
    for (int i = 0; i < queue.count; i++)
        gHandedOver.push_back(std::wstring(queue.entries[i].path) + L"|" + queue.entries[i].typeHint);
}

TEST_F(OpenFiles, TheQueueIsSortedByPathIgnoringCaseWithItsTypeStrings) {
    gHandedOver.clear();
    // The replacement opener receives the whole queue, so these paths need not exist. It is taken
    // out again straight after the run, since it would otherwise swallow the queues of later
    // tests.
    SetQueuedFilesOpener(RecordQueue);
    AppendToOpenQueue(L"C:\\m\\b.tif", L".tif");
    AppendToOpenQueue(L"C:\\m\\A.bmp", L"");
    AppendToOpenQueue(L"C:\\m\\c", L".pdf");
    AppendToOpenQueue(L"C:\\M\\a.BMP", L"second");
    OpenQueuedFiles();
    SetQueuedFilesOpener(nullptr);
    // The two spellings of a.bmp are equal when case is ignored and keep the order in which they
    // were appended.
    std::vector<std::wstring> expected = {L"C:\\m\\A.bmp|", L"C:\\M\\a.BMP|second", L"C:\\m\\b.tif|.tif",
                                          L"C:\\m\\c|.pdf"};
    EXPECT_EQ(expected, gHandedOver);
    EXPECT_EQ(0, OpenQueue.count);
    EXPECT_FALSE(OpeningFilesInProgress);
}

TEST_F(OpenFiles, InsertingAndAppendingRespectTheLimits) {
    struct Case {
        const char* name;
        int position;
        const wchar_t* path;
        size_t longPathUnits;  // instead of path when not 0
        bool accepted;
    };
    // The cases share one queue, so each position refers to what the cases before it left. From
    // head, next the queue grows to head, p1, next, then head, p1, p2, next; position 4 is then
    // the end, and 6 lies beyond the five entries. A path of 259 units still fits 260 with its
    // terminator, one of 260 does not.
    const Case cases[] = {
        {"behind the head",     1,  L"p1", 0,   true },
        {"behind that one",     2,  L"p2", 0,   true },
        {"at the end",          4,  L"e",  0,   true },
        {"beyond the end",      6,  L"x",  0,   false},
        {"negative",            -1, L"x",  0,   false},
        {"a path of 260 units", 1,  L"",   260, false},
        {"a path of 259 units", 5,  L"",   259, true },
    };
    AppendToOpenQueue(L"head.pdf", L"");
    AppendToOpenQueue(L"next.tif", L"");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int before = OpenQueue.count;
        std::wstring path = c.longPathUnits ? std::wstring(c.longPathUnits, L'n') : c.path;
        EXPECT_EQ(c.accepted, InsertIntoOpenQueue(c.position, path.c_str(), L".pdf"));
        EXPECT_EQ(before + (c.accepted ? 1 : 0), OpenQueue.count);
    }
    const wchar_t* order[] = {L"head.pdf", L"p1", L"p2", L"next.tif", L"e"};
    for (int i = 0; i < 5; i++) EXPECT_STREQ(order[i], OpenQueue.entries[i].path) << i;
    EXPECT_STREQ(L".pdf", OpenQueue.entries[1].typeHint);

    // The count is set by hand to reach the limit without filling the queue. The last place can be
    // taken once; after that both ways of adding are refused and the count stays put.
    OpenQueue.count = kOpenQueueCapacity - 1;
    EXPECT_TRUE(AppendToOpenQueue(L"last", L""));
    EXPECT_FALSE(AppendToOpenQueue(L"one too many", L""));
    EXPECT_FALSE(InsertIntoOpenQueue(1, L"one too many", L""));
    EXPECT_EQ(kOpenQueueCapacity, OpenQueue.count);
}

TEST_F(OpenFiles, ImagesOpenInPathOrderAndReadingStartsOnce) {
    ASSERT_NO_FATAL_FAILURE(WriteTiff(File(L"b.tif"), 1));
    ASSERT_NO_FATAL_FAILURE(WriteBmp(File(L"A.bmp")));
    ASSERT_NO_FATAL_FAILURE(WriteTiff(File(L"c.TIF"), 1));
    Queue(L"b.tif");
    Queue(L"c.TIF");
    Queue(L"A.bmp");
    OpenQueuedFiles();
    EXPECT_EQ((std::vector<std::wstring>{L"A.bmp", L"b.tif", L"c.TIF"}), PageNames());
    EXPECT_EQ(1, gRec.readNextCalls);
    EXPECT_EQ(std::vector<std::wstring>{L"c.TIF"}, gRec.shownPages) << "the newest page is shown, once";
    // One-bit pictures have two levels, whether they come from a BMP or a TIFF.
    EXPECT_EQ((std::vector<int>{2, 2, 2}), gRec.prepareLevels);
    EXPECT_EQ(300, PageList.records[1].resolution);
    EXPECT_EQ(0, OpenQueue.count);
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(OpenFiles, EachDirectoryOfATiffBecomesANumberedPage) {
    ASSERT_NO_FATAL_FAILURE(WriteTiff(File(L"x.tif"), 3));
    Queue(L"x.tif");
    OpenQueuedFiles();
    // The page number goes in front of the extension. A TIFF with a single directory keeps its
    // plain name, as b.tif does in the test above.
    EXPECT_EQ((std::vector<std::wstring>{L"x pg1.tif", L"x pg2.tif", L"x pg3.tif"}), PageNames());
    // Each page is its own directory: the heights differ.
    EXPECT_EQ(3, SourcePageCount);
    EXPECT_EQ(2, SourcePageIndex);  // the last page, not one past it
    // Each page is loaded back from the store, so a directory that was imported twice would show
    // up as a wrong height even though the names are right.
    for (int i = 0; i < PageList.count; i++) {
        SCOPED_TRACE(i);
        CurrentStoredPage = i;
        ASSERT_TRUE(LoadStoredPageImage(true));
        EXPECT_EQ(16 + i, PageImageSize.height);
    }
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(OpenFiles, AFileWithoutExtensionIsTypedByItsHintOrItsContent) {
    ASSERT_NO_FATAL_FAILURE(WriteTiff(File(L"scan one"), 2));
    ASSERT_NO_FATAL_FAILURE(WriteBmp(File(L"page two")));
    Queue(L"scan one");           // typed by its first bytes
    Queue(L"page two", L".bmp");  // typed by the hint
    OpenQueuedFiles();
    // Without an extension the page number simply ends the name. The two-page file was recognised
    // as a TIFF from its content; the BMP was queued second but sorts first.
    EXPECT_EQ((std::vector<std::wstring>{L"page two", L"scan one pg1", L"scan one pg2"}), PageNames());
}

TEST_F(OpenFiles, GreyPicturesArePreparedAtTheirNumberOfLevels) {
    ASSERT_NO_FATAL_FAILURE(WriteBmp(File(L"g4.bmp"), kSpriteMode4Bit));
    ASSERT_NO_FATAL_FAILURE(WriteBmp(File(L"g8.bmp"), kSpriteMode8Bit));
    Queue(L"g4.bmp");
    Queue(L"g8.bmp");
    OpenQueuedFiles();
    // The level count follows from the bits per pixel, not from the values used: both pictures
    // contain nothing but 0 to 6.
    EXPECT_EQ((std::vector<int>{16, 256}), gRec.prepareLevels);
    EXPECT_EQ(2, PageList.count);
}

// One bad file among good ones: its message (none for a type that is not
// opened), and the file after it still opens.
TEST_F(OpenFiles, UnknownAndDamagedFilesDoNotStopTheQueue) {
    struct Case {
        const char* name;
        std::wstring file;
        std::vector<uint8_t> bytes;
        size_t boxes;
        std::wstring message;  // the first box; empty: not compared
    };
    // The bad names begin with "a" so that they sort before "b good.bmp" and are opened first. The
    // damaged BMP and TIFF still carry their formats' signatures, so what fails is the content
    // behind them.
    const Case cases[] = {
        {"a text file",     L"a notes.txt", {'h', 'i'},                         0, L""                   },
        {"a damaged BMP",   L"a bad.bmp",   {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8}, 1, L"Bad Bitmap file.(2)"},
        {"a damaged TIFF",  L"a bad.tif",   {'I', 'I', 42, 0, 9, 9},            1, L"TIFF didn't Open"   },
        {"an empty JPEG",   L"a empty.jpg", {},                                 1, L""                   },
        {"a damaged score", L"a bad.opt",   {'n', 'o', 't', 'e', 's'},          1, L""                   },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gBoxes.clear();
        PageList.count = 0;
        // Set to true because opening a score clears it; a bad file wrongly counted as an opened
        // score would show here.
        UnsavedNewScore = true;
        ASSERT_NO_FATAL_FAILURE(WriteBytes(File(c.file), c.bytes));
        ASSERT_NO_FATAL_FAILURE(WriteBmp(File(L"b good.bmp")));
        Queue(c.file);
        Queue(L"b good.bmp");
        OpenQueuedFiles();
        EXPECT_EQ(std::vector<std::wstring>{L"b good.bmp"}, PageNames());
        std::wstring said;
        for (const std::wstring& box : gBoxes) said += box + L" | ";
        // On a mismatch the collected box texts are printed, since the count alone would not say
        // which message was unexpected.
        ASSERT_EQ(c.boxes, gBoxes.size()) << std::string(said.begin(), said.end());
        if (!c.message.empty()) {
            EXPECT_EQ(c.message, gBoxes[0]);
        }
        EXPECT_TRUE(UnsavedNewScore);  // nothing was opened as a score
        EXPECT_EQ(0, OpenQueue.count);
    }
}

// Neither picture reaches the allocation of the scan image or its preparation.
TEST_F(OpenFiles, ColourBitmapsAreRefusedBeforeAnythingIsAllocated) {
    struct Case {
        const char* name;
        int mode;
        std::wstring message;
    };
    const Case cases[] = {
        {"24 bits", kSpriteMode24Bit, L"Cannot load 24-bit images."                },
        {"32 bits", kSpriteMode32Bit,
         L"Sorry, only black & white and 4,16 or 256 gray-scale scans can be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gBoxes.clear();
        auto image = MakeImage(16, 8, c.mode, Blank);
        ASSERT_EQ(nullptr, WriteSpriteAsBmp(image->area, File(L"photo.bmp").c_str()));
        Queue(L"photo.bmp");
        OpenQueuedFiles();
        EXPECT_EQ(0, PageList.count);
        ASSERT_EQ(1u, gBoxes.size());
        EXPECT_EQ(c.message, gBoxes[0]);
        // No scan image and no prepare call show that the refusal came from the file's
        // measurements, and no page means that reading is not started.
        EXPECT_EQ(nullptr, ScanImage);
        EXPECT_TRUE(gRec.prepareLevels.empty());
        EXPECT_EQ(0, gRec.readNextCalls);
    }
}

TEST_F(OpenFiles, AnOpenedScoreFileCountsAsSaved) {
    // The program's own writer makes the file, so it is a valid score. UnsavedNewScore is set to
    // true first, because a flag that was already false would prove nothing.
    ASSERT_TRUE(WriteScoreFile(File(L"song.opt").c_str(), false, 0, false, false, 0, false));
    UnsavedNewScore = true;
    Queue(L"song.opt");
    OpenQueuedFiles();
    EXPECT_TRUE(gBoxes.empty());
    EXPECT_FALSE(UnsavedNewScore);
    EXPECT_EQ(0, gRec.readNextCalls);
}

// The scan's end of storing: the image is already prepared.
class StoringAScan : public OpenFiles {
protected:
    void SetUp() override {
        // The base set-up must run first, as it installs the hooks and the page store. One
        // ordinary page of 48 rows is then stored, which gives the tests a page 0 to replace or to
        // protect.
        OpenFiles::SetUp();
        ASSERT_NO_FATAL_FAILURE(WriteBmp(File(L"first.bmp")));
        Queue(L"first.bmp");
        OpenQueuedFiles();
        ASSERT_EQ(1, PageList.count);
        PageFromScanner = true;
        wcscpy(SourceFilePath, L"Scanner X");
        // At 30 rows the scan differs from the 48 rows of the first page, so a stored height tells
        // which picture was written.
        scan_ = MakeImage(40, 30, kSpriteMode1Bit, [](int x, int y) { return (x + y) % 2; });
        // Whatever the opened page left behind is released before the pointer is overwritten with
        // the scan.
        FreePageImageAreas();
        PageImageAreas.pageImage = scan_->area;
        strcpy(PageImageAreas.pageImageName, "scanned");
    }
    void TearDown() override {
        // This has to happen before the base TearDown, which calls FreePageImageAreas and would
        // otherwise free memory belonging to scan_.
        PageImageAreas.pageImage = nullptr;  // the vector owns it
        PageFromScanner = false;
        ReplaceStoredPageMark = false;
        OpenFiles::TearDown();
    }
    // Loads a stored page and reports its height. It changes CurrentStoredPage and leaves no page
    // image behind, so a test that stores the scan again must first set pageImage anew. The
    // pointer is dropped without freeing because scan_ may still own that area.
    int StoredHeight(int page) {
        CurrentStoredPage = page;
        PageImageAreas.pageImage = nullptr;
        EXPECT_TRUE(LoadStoredPageImage(true));
        int height = PageImageSize.height;
        FreePageImageAreas();
        return height;
    }
    std::unique_ptr<TestImage> scan_;
};

TEST_F(StoringAScan, ANewPageOrTheMarkedOneIsWritten) {
    ReplaceStoredPageMark = true;
    PageToReplace = 0;
    ASSERT_TRUE(StoreAcquiredPage());
    // With the mark set no page is added, and page 0 now has the 30 rows of the scan in place of
    // its former 48.
    EXPECT_EQ(1, PageList.count);
    EXPECT_EQ(30, StoredHeight(0));

    PageImageAreas.pageImage = scan_->area;
    wcscpy(SourceFilePath, L"Scanner X");
    ReplaceStoredPageMark = false;
    gRec.handwrittenMusic = true;
    ASSERT_TRUE(StoreAcquiredPage());
    ASSERT_EQ(2, PageList.count);
    EXPECT_STREQ(L"Scanner X", PageList.records[1].name);
    // The hook is asked while the page is being stored: only the page added after handwrittenMusic
    // was set carries the flag.
    EXPECT_TRUE(PageList.records[1].flags & kPageHandwritten);
    EXPECT_FALSE(PageList.records[0].flags & kPageHandwritten);
    EXPECT_EQ(0, StoredStaveCount(1));
    EXPECT_TRUE(gBoxes.empty());
}

// A page that cannot be added must not cost the current page its staves.
TEST_F(StoringAScan, AFullListLeavesTheCurrentPageAlone) {
    PageViewLayout.staveCount = 1;
    PageViewLayout.staves[0] = PageStaveRecord{};
    PageViewLayout.staves[0].lineCount = 5;
    CurrentStoredPage = 0;
    // The single stave is written to the data file of page 0 and read back at once, so the later
    // check starts from a known state on disk.
    SavePageData();
    ASSERT_EQ(1, StoredStaveCount(0));
    // Only the count is raised; the records behind page 0 are not filled. It goes back to 1 before
    // the page is looked at again.
    PageList.count = kMaxStoredPages;
    EXPECT_FALSE(StoreAcquiredPage());
    PageList.count = 1;
    EXPECT_EQ(0, CurrentStoredPage);
    // Read from disk again: had the failed attempt saved an emptied layout over page 0, this would
    // be 0.
    EXPECT_EQ(1, StoredStaveCount(0));
    ASSERT_EQ(1u, gBoxes.size());
    EXPECT_NE(std::wstring::npos, gBoxes[0].find(L"maximum number of scanned pages"));
}

TEST_F(OpenFiles, EscStopsTheQueueBetweenFiles) {
    for (const wchar_t* name : {L"1.bmp", L"2.bmp", L"3.bmp"}) {
        ASSERT_NO_FATAL_FAILURE(WriteBmp(File(name)));
        Queue(name);
    }
    // The first picture is stored, then the hook reports Esc as held. The two remaining files are
    // dropped from the queue, not kept for a later run.
    gRec.escapeAfterFiles = 1;
    OpenQueuedFiles();
    EXPECT_EQ(std::vector<std::wstring>{L"1.bmp"}, PageNames());
    EXPECT_EQ(0, OpenQueue.count);
    EXPECT_EQ(0, gRec.readNextCalls);  // stopped: reading is not started
    EXPECT_TRUE(gRec.shownPages.empty());
    EXPECT_FALSE(OpeningFilesInProgress);
}

TEST_F(OpenFiles, ProjectsAndOwnImageFilesGoToTheirLoaders) {
    // One byte is enough for each file, because the hooks only note the path and do not read the
    // content.
    for (const wchar_t* name : {L"p.bwp", L"q.SVL", L"r.tsk", L"s.mri", L"t"}) WriteBytes(File(name), {1});
    gRec.projectHasBars = true;
    Queue(L"p.bwp");
    Queue(L"q.SVL");
    Queue(L"r.tsk");
    Queue(L"s.mri");
    Queue(L"t", L".tsk");
    OpenQueuedFiles();
    EXPECT_EQ((std::vector<std::wstring>{File(L"p.bwp"), File(L"q.SVL"), File(L"r.tsk"), File(L"t")}),
              gRec.projects);
    // Recognition runs once for each of the four projects, as projectHasBars is set, and not for
    // the s.mri file.
    EXPECT_EQ(4, gRec.recognitionCalls);
    EXPECT_EQ(std::vector<std::wstring>{File(L"s.mri")}, gRec.ownImages);
    EXPECT_EQ(0, PageList.count);
    EXPECT_EQ(0, gRec.readNextCalls);  // no image pages were added
    EXPECT_TRUE(gRec.shownPages.empty());
}

TEST_F(OpenFiles, AFileQueuedWhileOpeningIsOpenedByTheRunningLoop) {
    WriteBytes(File(L"p.bwp"), {1});
    ASSERT_NO_FATAL_FAILURE(WriteBmp(File(L"late.bmp")));
    // LoadProject appends this file and calls OpenQueuedFiles while the outer call is still at
    // work. The single page and the single start of reading show that the late file was handled
    // once.
    gRec.appendWhileOpening = File(L"late.bmp");
    Queue(L"p.bwp");
    OpenQueuedFiles();
    EXPECT_EQ(1u, gRec.projects.size());
    EXPECT_EQ(std::vector<std::wstring>{L"late.bmp"}, PageNames());
    EXPECT_EQ(0, OpenQueue.count);
    EXPECT_EQ(1, gRec.readNextCalls);
}

// ---- Stave files ----

TEST(StaveFile, DecodesStavesAndKeepsTheFirst64) {
    std::vector<StvStave> staves(70, StvStave{5, 0, 10, 20, 300, 40});
    staves[0] = {6, 1, 0x10000 + 7, 30, 100, 50};  // only the low 16 bits count
    std::vector<uint8_t> bytes = StaveFileBytes(staves);
    std::vector<StaveFileEntry> entries;
    ASSERT_TRUE(DecodeStaveFile(bytes.data(), bytes.size(), &entries));
    ASSERT_EQ(size_t(kMaxPageStaves), entries.size());
    EXPECT_EQ(6, entries[0].lineCount);
    EXPECT_TRUE(entries[0].sameSystemAsPrevious);
    // The upper half of 0x10007 is dropped, leaving 7. Width and height are turned into edges: 7 +
    // 100 = 107 on the right and 30 + 50 = 80 at the bottom.
    EXPECT_EQ(7, entries[0].left);
    EXPECT_EQ(107, entries[0].right);
    EXPECT_EQ(80, entries[0].bottom);
    EXPECT_FALSE(entries[1].sameSystemAsPrevious);
}

TEST(StaveFile, RefusesEveryTruncationAndImpossibleLineCounts) {
    std::vector<uint8_t> bytes = StaveFileBytes({
        {5, 0, 1, 2, 3, 4},
        {4, 1, 5, 6, 7, 8}
    });
    std::vector<StaveFileEntry> entries;
    // The lengths include 28, where the first stave is complete but the count still promises two.
    // A failure must leave entries empty, not holding that first stave.
    for (size_t n = 0; n < bytes.size(); n++)
        EXPECT_FALSE(DecodeStaveFile(bytes.data(), n, &entries)) << "cut at byte " << n;
    EXPECT_TRUE(entries.empty());
    for (int32_t lines : {0, 7, -1}) {
        std::vector<uint8_t> bad = StaveFileBytes({
            {lines, 0, 1, 2, 3, 4}
        });
        EXPECT_FALSE(DecodeStaveFile(bad.data(), bad.size(), &entries)) << lines << " lines";
    }
    // A count of zero is valid: the four bytes decode successfully and give no staves.
    std::vector<uint8_t> none = StaveFileBytes({});
    EXPECT_TRUE(DecodeStaveFile(none.data(), none.size(), &entries));
    EXPECT_TRUE(entries.empty());
}

// Two staves 100 rows apart at the same left edge (x = 40); ink in a column near
// that edge joins them into one system when it covers more than 89 % of the rows.
TEST(StaveFile, InkBridgingTheGapJoinsTheSystem) {
    struct Case {
        const char* name;
        int inkColumn;
        int inkedRows;  // of the 100 rows between the staves
        int32_t flag;
        int secondSystem;
    };
    const Case cases[] = {
        {"no ink",                     40, 0,   0, 2},
        {"89 rows of 100",             40, 89,  0, 2},
        {"90 rows of 100",             40, 90,  0, 1},
        {"ink at the band's edge",     29, 100, 0, 1}, // 40 - 80 / 8 = 30, byte 3 holds 24 to 31
        {"ink outside the band",       20, 100, 0, 2},
        {"the flag joins without ink", 40, 0,   1, 1},
    };
    // One layout serves all the cases, so each call has to replace what the case before it left
    // there.
    auto layout = std::make_unique<PageLayout>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The ink starts at row 60, the bottom of the first stave, and the second begins at row
        // 160, which gives the 100 rows between them. So 89 inked rows are exactly 89 % and not
        // enough, while 90 are.
        auto image = MakeImage(200, 300, kSpriteMode1Bit, [&](int x, int y) {
            return x == c.inkColumn && y >= 60 && y < 60 + c.inkedRows;
        });
        std::vector<StaveFileEntry> entries = {
            {5, false,       40, 20,  140, 60 },
            {5, c.flag != 0, 40, 160, 140, 200},
        };
        ApplyStaveFileEntries(entries, image->area, 80, layout.get());
        ASSERT_EQ(2, layout->staveCount);
        EXPECT_EQ(1, layout->staves[0].system);
        // Systems are numbered from 1: a second stave that joins stays in system 1, otherwise it
        // opens system 2.
        EXPECT_EQ(c.secondSystem, layout->staves[1].system);
    }
}

TEST(StaveFile, StavesGetTheirKindAndStraightLines) {
    struct Case {
        const char* name;
        int16_t lines;
        int16_t kind;
        int16_t lastLineOffset;
    };
    const Case cases[] = {
        {"5 lines", 5, kStaveNormal,            50},
        {"6 lines", 6, kStaveTablature,         50},
        {"4 lines", 4, kStaveTablature,         50},
        {"3 lines", 3, kStaveSpacingFromOthers, 50},
        {"1 line",  1, kStaveSpacingFromOthers, 0 },
    };
    auto layout = std::make_unique<PageLayout>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApplyStaveFileEntries(
            {
                {c.lines, false, 100, 20, 301, 70}
        },
            nullptr, 300, layout.get());
        const PageStaveRecord& s = layout->staves[0];
        EXPECT_EQ(c.kind, s.kind);
        EXPECT_EQ(c.lines, s.lineCount);
        EXPECT_EQ(1, s.lineThickness);
        // The middle of 100 and 301 is 200.5, cut down to 200. The curve's middle and right
        // heights both equal the top edge, so the stave is level.
        EXPECT_EQ(200, s.curveMidX);
        EXPECT_EQ(20, s.curveMidY);
        EXPECT_EQ(20, s.curveRightY);
        EXPECT_EQ(-1, s.gapStartX);
        const StaveLineProfile& p = layout->profiles[0];
        EXPECT_EQ(1, p.profileValid);
        EXPECT_EQ(0, p.samples[0][0]);
        EXPECT_EQ(c.lastLineOffset, p.samples[c.lines - 1][0]);
        // The first and last samples of a line are equal, as they must be for a straight line.
        EXPECT_EQ(c.lastLineOffset, p.samples[c.lines - 1][kProfileSamples - 1]);
    }
    // 50 rows over 3 gaps: 16.67 and 33.33 round to 17 and 33.
    ApplyStaveFileEntries(
        {
            {4, false, 0, 0, 10, 50}
    },
        nullptr, 300, layout.get());
    EXPECT_EQ(17, layout->profiles[0].samples[1][512]);
    EXPECT_EQ(33, layout->profiles[0].samples[2][512]);
}

TEST_F(OpenFiles, ACompanionStaveFileGivesTheImportedPageItsStaves) {
    // 70 staves are more than a page keeps. The surplus is dropped without a message, and the
    // six-line first stave makes it possible to recognise the file's data after loading.
    std::vector<StvStave> staves(70, StvStave{5, 0, 4, 2, 50, 8});
    staves[0].lines = 6;
    ASSERT_NO_FATAL_FAILURE(WriteBmp(File(L"x.bmp")));
    // The companion's name is the full image name with .stv behind it, not in place of .bmp.
    WriteBytes(File(L"x.bmp.stv"), StaveFileBytes(staves));
    ASSERT_NO_FATAL_FAILURE(WriteBmp(File(L"y.bmp")));
    Queue(L"x.bmp");
    Queue(L"y.bmp");
    OpenQueuedFiles();
    ASSERT_EQ(2, PageList.count);
    EXPECT_TRUE(gBoxes.empty());
    EXPECT_TRUE(PageList.records[0].flags & kPageStavesFromFile);
    // y.bmp has no companion and is opened right after x.bmp, so a flag or staves left over from
    // the first page would show here.
    EXPECT_FALSE(PageList.records[1].flags & kPageStavesFromFile);
    EXPECT_EQ(kMaxPageStaves, StoredStaveCount(0));
    EXPECT_EQ(0, StoredStaveCount(1));
    CurrentStoredPage = 0;
    LoadPageData(0);
    ASSERT_EQ(kMaxPageStaves, PageViewLayout.staveCount);
    EXPECT_EQ(kStaveTablature, PageViewLayout.staves[0].kind);
}

TEST_F(OpenFiles, StaveFilesAreLeftAloneOrRefusedWhenTheyShouldBe) {
    struct Case {
        const char* name;
        bool handwritingDisplay;
        std::vector<uint8_t> stv;
        size_t boxes;
    };
    std::vector<uint8_t> good = StaveFileBytes({
        {5, 0, 4, 2, 50, 8}
    });
    // While the handwriting display is shown, even a good stave file is passed over without a
    // message. The truncated one lacks the last of its 28 bytes and is refused with one box.
    const Case cases[] = {
        {"the handwriting display is shown", true,  good,                           0},
        {"a truncated file",                 false, {good.begin(), good.end() - 1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageList.count = 0;
        gBoxes.clear();
        gRec.handwritingDisplay = c.handwritingDisplay;
        ASSERT_NO_FATAL_FAILURE(WriteBmp(File(L"x.bmp")));
        WriteBytes(File(L"x.bmp.stv"), c.stv);
        Queue(L"x.bmp");
        OpenQueuedFiles();
        ASSERT_EQ(1, PageList.count);  // the page itself is stored either way
        EXPECT_FALSE(PageList.records[0].flags & kPageStavesFromFile);
        EXPECT_EQ(0, StoredStaveCount(0));
        EXPECT_EQ(c.boxes, gBoxes.size());
    }
}

// ---- Recent files ----

TEST(RecentFiles, MostRecentFirstWithoutRepeatsAndAtMostFive) {
    // The list is global and this test has no fixture, so it is emptied at both ends.
    RecentFileList = {};
    for (const wchar_t* path : {L"C:\\s\\1.opt", L"C:\\s\\2.opt", L"C:\\s\\3.opt", L"C:\\s\\4.opt",
                                L"C:\\s\\5.opt", L"C:\\S\\2.OPT", L"C:\\s\\6.opt"})
        AddRecentFile(path);
    ASSERT_EQ(kRecentFileCapacity, RecentFileList.count);
    // After five paths the list reads 5, 4, 3, 2, 1. S\2.OPT matches 2.opt when case is ignored,
    // so it moves to the front in its new spelling; 6 then pushes out 1.
    const wchar_t* expected[] = {L"C:\\s\\6.opt", L"C:\\S\\2.OPT", L"C:\\s\\5.opt", L"C:\\s\\4.opt",
                                 L"C:\\s\\3.opt"};
    for (int i = 0; i < kRecentFileCapacity; i++) EXPECT_STREQ(expected[i], RecentFileList.paths[i]) << i;

    EXPECT_EQ(L"1 6.opt", RecentFileMenuText(0));
    EXPECT_EQ(L"2 2.OPT", RecentFileMenuText(1));
    // Five entries have the indexes 0 to 4. An index on either side gives an empty text instead of
    // reading outside the list.
    EXPECT_EQ(L"", RecentFileMenuText(5));
    EXPECT_EQ(L"", RecentFileMenuText(-1));

    // MAX_PATH characters leave no room for the terminator. The path is refused, not shortened, so
    // the head of the list stays as it was.
    AddRecentFile(std::wstring(MAX_PATH, L'x').c_str());  // cannot be kept whole
    EXPECT_STREQ(L"C:\\s\\6.opt", RecentFileList.paths[0]);
    RecentFileList = {};
}

}  // namespace
