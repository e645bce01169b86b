// The page list pane in a temporary profile (geometry, clicks, drags,
// removal, painting), the thumbnail loader on good, short and damaged page
// files, and the scanned-page view's zoom, title and buttons.
#include "views/pagelist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "filebytes.h"
#include "pages/imagefiles.h"
#include "pages/pagedata.h"
#include "pages/pageimages.h"
#include "pages/pagelist.h"
#include "reading/core/readingjob.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/pagethumbnail.h"
#include "views/pageview.h"
#include "views/toolbar.h"
#include "views/viewcoords.h"
#include "resources/resourceids.h"

namespace {

namespace fs = std::filesystem;

// ---- The profile, the pages and the pane ----

std::vector<std::wstring> gQuestions;
// The button AnswerBox reports as pressed. SetUp puts it back to IDNO before each test, so a test
// that wants a removal carried out has to ask for it by setting IDYES.
int gAnswer = IDNO;
// Takes the place of the program's message box, so a question is recorded instead of waiting for a
// user. The text goes into gQuestions, a null text as an empty string, and tests check both how
// many questions came and what they said.
int AnswerBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
    gQuestions.push_back(text ? text : L"");
    return gAnswer;
}

std::vector<ScorePageEntry> gScorePages;
// Copies no more than `capacity` entries but returns the full number held, so a caller with a
// small array can get back a count larger than what was written.
int ScorePagesOfTest(ScorePageEntry* pages, int capacity) {
    for (int i = 0; i < capacity && i < int(gScorePages.size()); i++) pages[i] = gScorePages[size_t(i)];
    return int(gScorePages.size());
}

// `i` counts bytes of image data, not pixels or rows. Bytes 0 to 39 of each 120 are 0xFF and the
// rest are 0, except that multiples of 97 give 0x18: byte 97 falls in a zero stretch (97 / 40 = 2)
// and so becomes 0x18. The data thus has long runs as well as lone odd bytes.
uint8_t Stripes(size_t i) { return (i / 40) % 3 == 0 ? 0xFF : (i % 97 == 0 ? 0x18 : 0); }

// A malloc'd area holding one 1-bit sprite whose pixels `fill` gives.
SpriteArea* NewArea(int width, int height, const char* name, uint8_t (*fill)(size_t)) {
    // The area has to hold the pixel bytes, the kSpritePixelRows bytes that come before them, and
    // some room to spare. The caller owns the result: tests either free() it or put it into
    // PageImageAreas and call FreePageImageAreas.
    int64_t image = SpriteImageBytes(width, height, kSpriteMode1Bit);
    size_t bytes = size_t(image) + kSpritePixelRows + 100;
    SpriteArea* area = InitSpriteArea(malloc(bytes), int32_t(bytes));
    EXPECT_EQ(nullptr, CreateSprite(area, name, width, height, kSpriteMode1Bit));
    // This offset is counted from the start of the area, which works because the new sprite is the
    // only one in it.
    uint8_t* pixels = reinterpret_cast<uint8_t*>(area) + kSpritePixelRows;
    for (size_t i = 0; i < size_t(image); i++) pixels[i] = fill(i);
    return area;
}

// The pane keeps its state in globals, so this fixture sets each of those the tests lean on to a
// known value, points the program at a temporary profile, and builds a real frame with a pane
// window inside it. The helpers below add pages, find lines, paint and click; the later fixtures
// derive from it.
class PageListPane : public testing::Test {
protected:
    void SetUp() override {
        // The counter together with the process id gives each test a folder of its own, also when
        // several test processes run at once. The accented letter in the name makes every path
        // under it non-ASCII.
        static int next = 0;
        root_ = fs::temp_directory_path() /
                (L"plist_\u00e9_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(next++));
        // Tests look for stored pages directly under this folder, so its last two parts have to
        // agree with the place the program uses below the application data folder. It exists
        // before InitDataFolder is called.
        store_ = root_ / L"Velkorant" / L"VazadIvoza_v5";
        fs::create_directories(store_);
        SetAppDataFolderForTesting(root_.c_str());
        ASSERT_TRUE(InitDataFolder());
        PageList.count = 0;
        CurrentStoredPage = -1;
        gScorePages.clear();
        PageStoreHooks hooks;
        hooks.scorePages = ScorePagesOfTest;
        SetPageStoreHooks(hooks);
        SetPageListHooks(PageListHooks());
        FreePageImageAreas();
        PageImageAreas.resolutionDpi = 300;
        ReadingBusy = 0;
        ReadingPageIndex = -1;
        ReadingProgressValue = -1;
        ReadingProgressScale = 100;
        ReadingAbortFlag = 0;
        gQuestions.clear();
        gAnswer = IDNO;
        // The earlier handler is kept so that TearDown can put it back.
        previousBox_ = SetMessageBoxHandler(AnswerBox);

        PageListPaneWidth = 320;
        ScansSectionHeight = 200;
        ScansScrollPosition = ScoresScrollPosition = PageListHorizontalScroll = 0;
        HoveredPageEntry = HoveredGroupEntry = -1;
        // HoveredPart is 1 over the thumbnail's open button, 3 over a line's read box and 4 over a
        // remove button, of a page or of a group. PageListDragKind is 0 with no drag, 1 for the
        // pane's edge, 2 for the border between the sections and 3 for a scan being moved.
        HoveredPart = ReadAsHover = PageListDragKind = 0;
        PointerOnPaneEdge = PointerOnSectionBorder = false;
        PageListButtons = {};
        WNDCLASSW wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = PageListWndProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ViewPagesUnderTest";
        // The result is ignored on purpose of repetition: the class stays registered for the life
        // of the process, so from the second test on this call fails and the first registration
        // goes on serving.
        RegisterClassW(&wc);
        // A popup without a border has a client area of exactly 800 by 524. The pane sits 24 down
        // and is 500 high, and the expected numbers in the geometry tests come from these sizes.
        frame_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 524, nullptr, nullptr,
                                 nullptr, nullptr);
        MainFrameWindow = frame_;
        PageListWindow = CreateWindowExW(0, L"ViewPagesUnderTest", L"", WS_CHILD | WS_VISIBLE, 0, 24, 320,
                                         500, frame_, nullptr, wc.hInstance, nullptr);
        // The pane's two scroll bars, one for each section. They start to the left of the visible
        // area and are made before the layout call below, which comes last so that it finds the
        // windows and all the values set above.
        for (int i = 0; i < 2; i++)
            CreateWindowExW(0, L"SCROLLBAR", L"", WS_CHILD | WS_VISIBLE | SBS_VERT, -200, 10, 20, 200,
                            PageListWindow, nullptr, nullptr, nullptr);
        LayoutPageListPane();
    }
    void TearDown() override {
        // Destroying the frame also destroys the pane and its scroll bars. This comes before the
        // handles are cleared, so the pane's window procedure still sees valid globals while it
        // handles its last messages.
        DestroyWindow(frame_);
        PageListWindow = nullptr;
        MainFrameWindow = nullptr;
        PageList.count = 0;
        FreeStoredPageRecord(&PageListThumbnail);
        PageListThumbnailShown = false;
        FreePageImageAreas();
        ReadingBusy = 0;
        ReadingPageIndex = -1;
        SetPageStoreHooks(PageStoreHooks{});
        SetPageListHooks(PageListHooks());
        SetMessageBoxHandler(previousBox_);
        SetAppDataFolderForTesting(nullptr);
        DataFolderPath[0] = L'\0';
        PageListPaneWidth = 320;
        std::error_code ignored;
        // The overload with an error code does not throw, so a file that is still held open cannot
        // turn the clean-up into a test failure.
        fs::remove_all(root_, ignored);
    }

    // A listed page without files: unread scans have state 0 and place 0,
    // read pages belong to `score` at `place`.
    int AddRecord(const wchar_t* name, uint8_t state = 0, const wchar_t* score = L"", int place = 0) {
        // The record goes into the slot at the current count and the count is raised last, so the
        // value returned is the new record's index. The fourth record of a list gets index 3,
        // folder number 103 and page id 5003. Folder numbers from 100 up keep clear of the low
        // ones that AddScan's pages receive.
        PageRecord& page = PageList.records[PageList.count];
        page = PageRecord{};
        page.folderNumber = int16_t(100 + PageList.count);
        wcscpy(page.name, name);
        page.resolution = 300;
        page.state = state;
        page.pageId = 5000 + PageList.count;
        wcscpy(page.scorePath, score);
        // A read page's place within its score is kept in removedMark.
        page.removedMark = int16_t(place);
        return PageList.count++;
    }
    // A stored page added from a generated scan, as the program adds one.
    int AddScan(const wchar_t* name, int width = 64, int height = 40) {
        // AddPage works from globals, so the image, its sprite name and the source path all have
        // to be set before it is called. It writes the page's file to the store, after which the
        // image in memory can be released. The new page is the last in the list, hence the index
        // returned.
        PageImageAreas.pageImage = NewArea(width, height, "scan", Stripes);
        GetSpriteName(PageImageAreas.pageImage, PageImageAreas.pageImageName,
                      sizeof PageImageAreas.pageImageName);
        wcscpy(SourceFilePath, name);
        EXPECT_TRUE(AddPage(true));
        FreePageImageAreas();
        return PageList.count - 1;
    }
    std::vector<std::wstring> Names() const {
        std::vector<std::wstring> names;
        for (int i = 0; i < PageList.count; i++) names.push_back(PageList.records[i].name);
        return names;
    }
    // The client point in the middle of a record's line, scrolled as shown.
    POINT LinePoint(int record) const {
        RECT r{};
        // With false this gives the entry's line; with true it gives the box of its thumbnail.
        // Either way the rectangle ignores scrolling, so the offset of the section the record
        // belongs to, Scores for a read page and Scans otherwise, is taken off afterwards.
        PageListEntryRect(record, &r, false);
        int scroll = PageIsRead(record) ? ScoresScrollPosition : ScansScrollPosition;
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2 - scroll};
    }
    // Paints the pane into a bitmap of the client's size; pixels read back with Pixel.
    void Paint() {
        RECT client{};
        GetClientRect(PageListWindow, &client);
        HDC screen = GetDC(PageListWindow);
        HDC memory = CreateCompatibleDC(screen);
        // The bitmap of the last Paint can be deleted because it was taken out of its device
        // context at the end of that call. Windows does not delete a bitmap that is still
        // selected.
        if (canvas_) DeleteObject(canvas_);
        // Made from the window's device context, not the memory one: a fresh memory context holds
        // a monochrome bitmap, and a bitmap compatible with it would lose the colours the tests
        // look at.
        canvas_ = CreateCompatibleBitmap(screen, client.right, client.bottom);
        ReleaseDC(PageListWindow, screen);
        HGDIOBJ old = SelectObject(memory, canvas_);
        // PaintPageList draws through the global CurrentDrawDC, so that is pointed at the bitmap
        // for the length of the call and then put back. Painting also records where the buttons
        // lie in PageListButtons, which is why tests call Paint before they aim at a button.
        HDC previous = CurrentDrawDC;
        CurrentDrawDC = memory;
        PaintPageList(1, 0, PageListWindow, &client);
        CurrentDrawDC = previous;
        // The pixels are copied out row by row while the bitmap is still selected, as GetPixel
        // reads whatever the context holds at that moment. Pixel then works on the copy, after the
        // context is gone.
        pixels_.assign(size_t(client.right) * size_t(client.bottom), 0);
        for (int y = 0; y < client.bottom; y++)
            for (int x = 0; x < client.right; x++)
                pixels_[size_t(y) * size_t(client.right) + size_t(x)] = GetPixel(memory, x, y);
        width_ = client.right;
        SelectObject(memory, old);
        DeleteDC(memory);
    }
    // Reads the copy made by the last Paint, so Paint has to be called first and again after each
    // change. In a client 320 wide, the point (40, 10) is element 10 * 320 + 40 = 3240. The point
    // must lie inside the client area.
    COLORREF Pixel(int x, int y) const { return pixels_[size_t(y) * size_t(width_) + size_t(x)]; }
    void Click(POINT p, uint32_t flags = kPaneEventClick) {
        // PageListClick expects y with its sign turned round: a click at y 45 is passed as -45.
        // Mouse moves and drags take y as it is.
        PageListClick({p.x, -p.y, flags, PageListWindow});
    }

    fs::path root_, store_;
    HWND frame_ = nullptr;
    HBITMAP canvas_ = nullptr;
    std::vector<COLORREF> pixels_;
    int width_ = 0;
    MessageBoxHandler previousBox_ = nullptr;
};

// ---- Geometry ----

TEST_F(PageListPane, DragsResizeThePaneAndKeepTheBorderFromTheEnds) {
    struct Case {
        const char* name;
        int kind, x, y, width, border;
    };
    // The frame is 800 wide, the pane's client 500 high (half: 250).
    const Case cases[] = {
        {"edge at 60 collapses",       1, 60,   0,   4,   200},
        {"edge at 61 opens to 64",     1, 61,   0,   64,  200},
        {"edge at 200",                1, 200,  0,   203, 200},
        {"edge beyond half the frame", 1, 1000, 0,   400, 200},
        {"border near the top",        2, 0,    10,  320, 64 },
        {"border near the bottom",     2, 0,    490, 320, 436},
        {"border in the middle",       2, 0,    300, 320, 298},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageListPaneWidth = 320;
        ScansSectionHeight = 200;
        // The drag is begun by setting its kind directly, without the hover and click that start
        // one in use. Width and border are reset above for each case, so no case depends on the
        // one before.
        PageListDragKind = c.kind;
        PageListDragTo(c.x, c.y);
        PageListDragEnd();
        EXPECT_EQ(c.width, PageListPaneWidth);
        EXPECT_EQ(c.border, ScansSectionHeight);
        EXPECT_EQ(0, PageListDragKind);
    }
    // A short pane keeps the border at half its height.
    MoveWindow(PageListWindow, 0, 24, 320, 100, FALSE);
    // In a pane 100 high the usual limits would cross: 64 from the top lies below 100 - 64 = 36.
    // The border therefore goes to the middle, 50, wherever the pointer is.
    for (int y : {0, 50, 99}) {
        PageListDragKind = 2;
        PageListDragTo(0, y);
        EXPECT_EQ(50, ScansSectionHeight) << y;
    }
    // These drags were never ended, so the kind is cleared by hand.
    PageListDragKind = 0;
}

// Scans start at y 57 and each line is 16 high, so scan 39 is at 57 + 39 * 16 = 681. The Scores
// section starts at 200 with a header of 27, and each group adds a header of 18: the first read
// line is at 245 and, after two lines and another group header, the second group's line is at 295.
TEST_F(PageListPane, EntriesStackBySectionAndGroupAndScrollInSixteens) {
    for (int i = 0; i < 40; i++) AddRecord((L"scan " + std::to_wstring(i)).c_str());
    // Pages are grouped by score path, so the two pages of a.opt form one group and the page of
    // b.opt another.
    int firstRead = AddRecord(L"read a1", 3, L"C:\\Scores\\a.opt", 1);
    AddRecord(L"read a2", 3, L"C:\\Scores\\a.opt", 2);
    int secondGroup = AddRecord(L"read b1", 3, L"C:\\Scores\\b.opt", 1);
    LayoutPageListPane();

    RECT r{};
    PageListEntryRect(0, &r, false);
    EXPECT_EQ(57, r.top);
    EXPECT_EQ(73, r.bottom);
    PageListEntryRect(39, &r, false);
    EXPECT_EQ(57 + 39 * 16, r.top);
    PageListEntryRect(firstRead, &r, false);
    EXPECT_EQ(200 + 27 + 18, r.top) << "below the Scores header and the group's header";
    PageListEntryRect(secondGroup, &r, false);
    EXPECT_EQ(200 + 27 + 18 + 32 + 18, r.top);
    // The thumbnail's box begins where the line ends, at 73.
    PageListEntryRect(0, &r, true);
    EXPECT_EQ(73, r.top);
    EXPECT_EQ(73 + ThumbnailHeight, r.bottom);
    EXPECT_EQ(192, ThumbnailHeight);

    // A collapsed group takes no room but keeps its header.
    PageList.records[firstRead].flags |= kPageListPaneBit;
    // Every record of the group carries the collapsed bit here, not just the first. No new layout
    // is needed before the next check, since the entry's rectangle follows the records' flags at
    // once.
    PageList.records[firstRead + 1].flags |= kPageListPaneBit;
    PageListEntryRect(secondGroup, &r, false);
    EXPECT_EQ(200 + 27 + 18 + 18, r.top);
    PageList.records[firstRead].flags = PageList.records[firstRead + 1].flags = 0;

    HWND scans = nullptr;
    // The loop leaves the pane's last child in `scans`, the bar that belongs to the Scans section.
    // The checks below confirm the choice: only the Scans position moves.
    for (HWND w = GetWindow(PageListWindow, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) scans = w;
    struct Step {
        const char* name;
        int code, track;
    };
    const Step steps[] = {
        {"line down",    SB_LINEDOWN,      0  },
        {"thumb at 37",  SB_THUMBTRACK,    37 },
        {"page down",    SB_PAGEDOWN,      0  },
        {"thumb at 301", SB_THUMBPOSITION, 301},
        {"to the end",   SB_BOTTOM,        0  },
        {"line up",      SB_LINEUP,        0  },
    };
    // No valid position is negative, so the first step passes the check that each step moves the
    // list.
    int previous = -1;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // The low word holds the scroll code and the high word the thumb's position; the last
        // parameter says which bar sent the message. Neither 37 nor 301 is a multiple of 16, so
        // the thumb steps only pass if the position is brought to a whole line.
        SendMessageW(PageListWindow, WM_VSCROLL, MAKEWPARAM(s.code, s.track), LPARAM(scans));
        EXPECT_EQ(0, ScansScrollPosition % 16) << ScansScrollPosition;
        EXPECT_GE(ScansScrollPosition, 0);
        EXPECT_LE(ScansScrollPosition, ScansExtent.bottom - ScansSectionHeight);
        EXPECT_NE(previous, ScansScrollPosition);
        previous = ScansScrollPosition;
    }
    EXPECT_EQ(0, ScoresScrollPosition) << "the other section stays";
}

TEST_F(PageListPane, OnlyScansMoveAndADropOntoAReadEntryDoesNothing) {
    AddRecord(L"one");
    AddRecord(L"two");
    AddRecord(L"three");
    AddRecord(L"read", 3, L"C:\\Scores\\a.opt", 1);
    LayoutPageListPane();

    POINT read = LinePoint(3);
    // The move comes first because a drag starts on the entry under the pointer, which is what
    // HoveredPageEntry records.
    PageListMouseMove(read.x, read.y);
    ASSERT_EQ(3, HoveredPageEntry);
    Click(read, kPaneEventDragStart);
    EXPECT_EQ(0, PageListDragKind) << "a read entry cannot be dragged";

    POINT first = LinePoint(0);
    PageListMouseMove(first.x, first.y);
    ASSERT_EQ(0, HoveredPageEntry);
    // Makes the page about to be dragged the current one, so the test can see its index change
    // along with the record.
    CurrentStoredPage = 0;
    Click(first, kPaneEventDragStart);
    ASSERT_EQ(3, PageListDragKind);
    PageListDragTo(read.x, read.y);
    EXPECT_EQ((std::vector<std::wstring>{L"one", L"two", L"three", L"read"}), Names());
    POINT third = LinePoint(2);
    // This is still the same drag, as the drop on the read line did not end it. The record moves
    // during the drag and not at its end: going from index 0 to index 2 shifts the two scans
    // between up by one, and the order is checked before PageListDragEnd is called.
    PageListDragTo(third.x, third.y);
    EXPECT_EQ((std::vector<std::wstring>{L"two", L"three", L"one", L"read"}), Names());
    EXPECT_EQ(2, CurrentStoredPage) << "the current page follows its record";
    EXPECT_EQ(2, HoveredPageEntry);
    PageListDragEnd();
    EXPECT_EQ(0, PageListDragKind);
}

TEST_F(PageListPane, RemovingAllSelectedScansSkipsTheOneBeingRead) {
    for (const wchar_t* name : {L"a", L"b", L"c", L"d"}) AddScan(name);
    // Selects a, b and c but not d. With b being read, a and c are the only ones that may go.
    for (int i = 0; i < 3; i++) PageList.records[i].flags |= kPageSelected;
    ReadingBusy = 1;
    ReadingPageIndex = 1;
    ReadingProgressValue = 0;
    LayoutPageListPane();
    Paint();
    POINT line = LinePoint(0);
    PageListMouseMove(line.x, line.y);
    // The second Paint is needed because the first ran before any line was hovered; the button
    // positions read next come from the state with the pointer on the line. A button whose left
    // and right edges are equal is not there.
    Paint();
    ASSERT_LT(PageListButtons.removeLeft[0], PageListButtons.removeRight[0]);
    EXPECT_EQ(PageListButtons.removeLeft[1], PageListButtons.removeRight[1])
        << "no button on the page being read";
    PageListMouseMove(PageListButtons.removeLeft[0] + 2, line.y);
    ASSERT_EQ(4, HoveredPart);
    gAnswer = IDYES;
    Click({PageListButtons.removeLeft[0] + 2, line.y});
    ASSERT_EQ(1u, gQuestions.size());
    EXPECT_EQ(ResourceString(IDS_REMOVE_SELECTED_SCANS), gQuestions[0]);
    EXPECT_EQ((std::vector<std::wstring>{L"b", L"d"}), Names());
    // The page being read was at index 1 and moves to 0 once the page before it is gone, so the
    // index has to be corrected with the list.
    EXPECT_EQ(0, ReadingPageIndex.load()) << "still names the page being read";
    EXPECT_FALSE(fs::exists(store_ / L"Dir0000" / L"Scan0000"));
    EXPECT_TRUE(fs::exists(store_ / L"Dir0000" / L"Scan0001"));
}

// Each case builds the same five records: 0 is a lone scan, 1 and 2 are the pair to select, 3 is a
// handwriting page with no score path and 4 is a read page of a score. The kind of record under
// the button, and for scans whether others are selected too, decides which question is asked.
TEST_F(PageListPane, EveryRemovalAnsweredNoChangesNothing) {
    struct Case {
        const char* name;
        int record;
        bool group;
        UINT question;
    };
    const Case cases[] = {
        {"a scan",                 0, false, IDS_REMOVE_SCAN          },
        {"a selection of scans",   1, false, IDS_REMOVE_SELECTED_SCANS},
        {"a Scrivlet score",       3, false, IDS_REMOVE_SCRIVLET_SCORE},
        {"a read page of a score", 4, false, IDS_REMOVE_READ_SCAN     },
        {"a score's group",        4, true,  IDS_REMOVE_SCORE_SCANS   },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the list is emptied. The files from earlier cases stay in the store until TearDown
        // removes the folder.
        PageList.count = 0;
        AddScan(L"alone");
        AddScan(L"picked 1");
        AddScan(L"picked 2");
        int scrivlet = AddRecord(L"ink", 3, L"", 0);
        PageList.records[scrivlet].flags |= kPageHandwritingMode;
        AddRecord(L"read", 3, L"C:\\Scores\\a.opt", 1);
        PageList.records[c.record].flags |= kPageSelected;
        // The question about a selection needs a second selected scan, so record 2 joins record 1
        // here. In the other cases the record under the pointer is the only one selected.
        if (c.record == 1) PageList.records[2].flags |= kPageSelected;
        LayoutPageListPane();
        HoveredPageEntry = HoveredGroupEntry = -1;
        Paint();
        POINT line = LinePoint(c.record);
        if (c.group) line.y -= 16;
        PageListMouseMove(line.x, line.y);
        Paint();
        // Group buttons are filed under a record's index as well. Record 4 is alone in its group,
        // so both kinds of button are looked up with the same number.
        int left = c.group ? PageListButtons.groupRemoveLeft[c.record] : PageListButtons.removeLeft[c.record];
        PageListMouseMove(left + 2, line.y);
        ASSERT_EQ(4, HoveredPart);
        // Copied just before the click and compared byte for byte afterwards, so a changed flag,
        // place or order shows up. The count is asserted first, since the comparison reads as many
        // records as there were before.
        std::vector<PageRecord> before(PageList.records, PageList.records + PageList.count);
        gQuestions.clear();
        Click({left + 2, line.y});
        ASSERT_EQ(1u, gQuestions.size());
        EXPECT_EQ(ResourceString(c.question), gQuestions[0]);
        ASSERT_EQ(int(before.size()), PageList.count);
        EXPECT_EQ(0, memcmp(before.data(), PageList.records, before.size() * sizeof(PageRecord)));
        EXPECT_TRUE(fs::exists(store_ / L"Dir0000" / L"Scan0000"));
    }
}

TEST_F(PageListPane, ReadBoxMarksAndUnmarksAndReadAsChoosesTheRecogniser) {
    // The hook lambdas capture nothing, so whatever they share with the test has to be static.
    // Statics keep their values if the test is run again in the same process, hence the resets
    // below.
    static int reads = 0;
    static bool handwritten = false;
    reads = 0;
    handwritten = false;
    PageListHooks hooks;
    hooks.readNextMarkedPage = [] { reads++; };
    hooks.readHandwritten = [] { return handwritten; };
    hooks.setReadHandwritten = [](bool on) { handwritten = on; };
    SetPageListHooks(hooks);
    AddScan(L"a");
    // Gives the flags bits besides the reading mark. The first click has to leave exactly the
    // mark, so these must all be gone, and the second click must leave zero.
    PageList.records[0].flags |= 0x80 | (7 << 16);
    LayoutPageListPane();
    Paint();
    POINT line = LinePoint(0);
    PageListMouseMove(PageListButtons.readLeft[0] + 3, line.y);
    ASSERT_EQ(3, HoveredPart);
    Click({PageListButtons.readLeft[0] + 3, line.y});
    EXPECT_EQ(kPageMarkedForReading, PageList.records[0].flags) << "marked, its target cleared";
    Click({PageListButtons.readLeft[0] + 3, line.y});
    EXPECT_EQ(0, PageList.records[0].flags);
    // The hook runs for the click that removes the mark as well as for the one that sets it.
    EXPECT_EQ(2, reads);

    // The hover value runs against the array index: the choice at index 1, on the lower row at y
    // 45, gives 1 and picks handwriting, while the one at index 0, at y 30, gives 2. The positions
    // still come from the Paint before the first click.
    PageListMouseMove(PageListButtons.readAsLeft[1] + 2, 45);
    ASSERT_EQ(1, ReadAsHover);
    Click({PageListButtons.readAsLeft[1] + 2, 45});
    EXPECT_TRUE(handwritten);
    PageListMouseMove(PageListButtons.readAsLeft[0] + 2, 30);
    ASSERT_EQ(2, ReadAsHover);
    // Set after the hover was checked, so the pointer is on the choice and the busy state is the
    // only thing that can make the click do nothing.
    ReadingBusy = 1;
    Click({PageListButtons.readAsLeft[0] + 2, 30});
    EXPECT_TRUE(handwritten) << "no change while a page is read";
}

// ---- Painting ----

TEST_F(PageListPane, ACollapsedPaneDrawsNoScoresSection) {
    AddRecord(L"scan");
    AddRecord(L"read", 3, L"C:\\Scores\\a.opt", 1);
    LayoutPageListPane();
    const COLORREF header = RGB(0xC8, 0xC8, 0xD8);  // 0xD8C8C8 as COLORREF bytes
    Paint();
    EXPECT_EQ(header, Pixel(40, ScansSectionHeight + 12)) << "the Scores header";
    EXPECT_EQ(header, Pixel(40, 10)) << "the Scans header";
    PageListPaneWidth = 4;
    LayoutPageListPane();
    // The band's colour is swapped for one that stands out, so that it can be recognised in the
    // pixels. It is put back straight after painting, ahead of the checks, so a failed check
    // cannot leave the table changed for later tests.
    const COLORREF band = ColourTable[16];
    ColourTable[16] = RGB(10, 200, 30);
    Paint();
    ColourTable[16] = band;
    EXPECT_NE(header, Pixel(40, ScansSectionHeight + 12));
    // Runs from just inside the Scores section down to y 480 in steps of 7. Lines are 16 high, so
    // no whole line can slip between two samples.
    for (int y = ScansSectionHeight + 8; y < 480; y += 7)
        ASSERT_NE(COLORREF(0xEFE0E0), Pixel(100, y)) << "nothing of the Scores section at y " << y;
    EXPECT_EQ(RGB(10, 200, 30), Pixel(1, 300)) << "the frame's left band";
}

TEST_F(PageListPane, NamesLoseTheirExtensionFirstThenCharactersBeforeThePageNumber) {
    // Measuring text needs only a font, so no bitmap is selected. FitTextToWidth measures through
    // CurrentDrawDC, which is why that is pointed here until the end of the test.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    HDC previous = CurrentDrawDC;
    CurrentDrawDC = dc;
    // The limits in the table are measured with the same font that the function will use, so the
    // cases do not depend on how wide that font is on the machine running them.
    auto width = [dc](const std::wstring& text) {
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
        return int(size.cx);
    };
    struct Case {
        const char* name;
        std::wstring text;
        int width;
        std::wstring expected;  // empty: check the shape only
    };
    // With one pixel too few the extension goes and the rest stays. With less room, characters
    // before the page number give way to an ellipsis and the number is kept: "Sonata in", the
    // ellipsis, then 12. With no number the end is cut. The shortest result is the ellipsis and
    // the number, even if that is still too wide.
    const std::wstring full = L"Sonata in C - page 12.tif";
    const Case cases[] = {
        {"fits as it is",             full,                width(full),                 full                    },
        {"the extension goes",        full,                width(full) - 1,             L"Sonata in C - page 12"},
        {"trailing space goes too",   L"Sonata   .tif",    width(L"Sonata"),            L"Sonata"               },
        {"a leading dot stays",       L".hidden name",     width(L".hidden"),           L""                     },
        {"before the number",         full,                width(L"Sonata in\u202612"), L"Sonata in\u202612"    },
        {"no number at all",          L"Moonlight sonata", width(L"Moon\u2026"),        L"Moon\u2026"           },
        {"nothing before the number", full,                1,                           L"\u202612"             },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wchar_t text[300];
        wcscpy(text, c.text.c_str());
        FitTextToWidth(text, c.width);
        if (!c.expected.empty()) {
            EXPECT_EQ(c.expected, std::wstring(text));
        } else {
            // Where this name is cut depends on the font, so only its two ends are checked. The
            // leading dot must not be taken for the start of an extension, or nothing would be
            // left of the name.
            EXPECT_EQ(L'.', text[0]);
            EXPECT_EQ(L'\u2026', text[wcslen(text) - 1]);
        }
        // A width of 1 cannot hold even the ellipsis and the number, so that case is left out of
        // the width check.
        if (c.width > 1) {
            EXPECT_LE(width(text), c.width);
        }
    }
    CurrentDrawDC = previous;
    SelectObject(dc, old);
    DeleteDC(dc);
}

// The two prefixes depend on the section. "[H] " appears for a handwritten page only while it is
// unread, and "* " for a new page only once it is read, so each flag is tried on both kinds. For
// the box, cancelling wins over being read, and being read wins over the mark.
TEST_F(PageListPane, EntryTextsAndLabelsFollowTheRecordsState) {
    int handwritten = AddRecord(L"hand");
    PageList.records[handwritten].flags |= kPageHandwritten;
    int fresh = AddRecord(L"fresh", 3, L"C:\\Scores\\a.opt", 1);
    PageList.records[fresh].flags |= kPageNewMark;
    int readHand = AddRecord(L"read hand", 3, L"C:\\Scores\\a.opt", 2);
    PageList.records[readHand].flags |= kPageHandwritten;
    int newScan = AddRecord(L"new scan");
    PageList.records[newScan].flags |= kPageNewMark;
    EXPECT_EQ(L"[H] hand", PageListEntryText(handwritten));
    EXPECT_EQ(L"* fresh", PageListEntryText(fresh));
    EXPECT_EQ(L"read hand", PageListEntryText(readHand));
    EXPECT_EQ(L"new scan", PageListEntryText(newScan));

    int marked = AddRecord(L"marked");
    PageList.records[marked].flags |= kPageMarkedForReading;
    EXPECT_EQ(UINT(IDS_READ), ReadBoxLabel(handwritten));
    EXPECT_EQ(UINT(IDS_DONT_READ), ReadBoxLabel(marked));
    ReadingBusy = 1;
    ReadingPageIndex = marked;
    ReadingProgressValue = 0;
    EXPECT_EQ(UINT(IDS_CANCEL_READING), ReadBoxLabel(marked));
    ReadingAbortFlag = 1;
    EXPECT_EQ(UINT(IDS_CANCELING_READING), ReadBoxLabel(marked));
    // TearDown does not reset this flag, so the test does it itself.
    ReadingAbortFlag = 0;
}

TEST_F(PageListPane, ThePageBeingReadCarriesTheGreenBar) {
    AddRecord(L"r");
    PageList.records[0].flags |= kPageMarkedForReading;
    LayoutPageListPane();
    ReadingBusy = 1;
    ReadingPageIndex = 0;
    // The bar's share is value over scale: 100 of 200 fills half the line. The sample at a quarter
    // of the width must be inside the bar and the one at three fifths beyond it.
    ReadingProgressScale = 200;
    ReadingProgressValue = 100;  // 50 %
    Paint();
    RECT r{};
    PageListEntryRect(0, &r, false);
    int quarter = r.left + (r.right - r.left) / 4, y = r.top + 10;
    COLORREF bar = Pixel(quarter, y);
    EXPECT_EQ(0, GetRValue(bar));
    EXPECT_EQ(0, GetBValue(bar));
    EXPECT_GT(GetGValue(bar), 200) << "green";
    COLORREF beyond = Pixel(r.left + (r.right - r.left) * 3 / 5, y);
    EXPECT_GT(GetBValue(beyond), 150) << "the rest of the line keeps its colour";
    // The page still counts as the one being read; only the negative progress value keeps the bar
    // away.
    ReadingProgressValue = -1;
    Paint();
    EXPECT_GT(GetBValue(Pixel(quarter, y)), 150) << "no bar before the reading starts";
}

// ---- Thumbnails ----

class StoredPageFiles : public PageListPane {
protected:
    // A good compressed page file's bytes (64 x 40 stripes).
    std::vector<uint8_t> GoodFile() {
        // This also leaves a record behind: on an empty list the page becomes record 0, whose file
        // the tests then overwrite.
        int page = AddScan(L"good");
        return ReadBytes(ScanPath(PageList.records[page].folderNumber));
    }
    fs::path ScanPath(int folder) const {
        // The path comes from the program's own builder, so these tests follow its arrangement of
        // Dir and Scan names.
        wchar_t path[MAX_PATH];
        EXPECT_TRUE(BuildScanFilePath(path, MAX_PATH, folder));
        return path;
    }
};

// The scan's name is the folder number in hexadecimal: 40 is 0x28, hence Scan0028. The number is
// also high enough to fall into the second directory.
TEST_F(StoredPageFiles, FolderFortyIsReadFromDir0001Scan0028) {
    int page = AddRecord(L"forty");
    PageList.records[page].folderNumber = 40;
    // Differs from the 300 that AddRecord sets, so the check on the loaded record shows that the
    // resolution is taken from the list.
    PageList.records[page].resolution = 150;
    StoredPageRecord record;
    EXPECT_FALSE(LoadStoredPageIntoRecord(&record, page)) << "no file yet";
    EXPECT_TRUE(gQuestions.empty()) << "no message for a missing file";
    SpriteArea* area = NewArea(90, 30, "scanned", Stripes);
    fs::create_directories(store_ / L"Dir0001");
    // The image functions return null on success and something else on failure, hence the
    // comparisons with nullptr throughout these tests.
    EXPECT_EQ(nullptr, WritePageImageFile(area, (store_ / L"Dir0001" / L"Scan0028").c_str()));
    free(area);
    ASSERT_TRUE(LoadStoredPageIntoRecord(&record, page));
    EXPECT_EQ(90, record.imageWidth);
    EXPECT_EQ(30, record.imageHeight);
    EXPECT_EQ(150, record.resolution);
    EXPECT_STREQ("scanned", record.spriteName);
}

TEST_F(StoredPageFiles, CompressedFollowedByAnotherByteIsAnImageFile) {
    std::vector<uint8_t> good = GoodFile();
    // Eleven bytes are compared: the ten letters and the zero that ends them. Changing byte 10
    // below alters only that zero, which is enough for the file no longer to count as compressed.
    ASSERT_EQ(0, memcmp(good.data(), "Compressed", 11));
    std::vector<uint8_t> other = good;
    other[10] = 1;
    fs::path path = store_ / L"other";
    WriteBytes(path, other);
    bool plain = false;
    EXPECT_EQ(nullptr, ReadPageImageFile(path.c_str(), &plain, true));
    EXPECT_TRUE(plain) << "read as an image file, which it is not";
    EXPECT_TRUE(gQuestions.empty());

    // A page stored as a BMP loads through the same reader.
    SpriteArea* area = NewArea(70, 20, "scanned", Stripes);
    int page = AddRecord(L"bmp");
    // The record's folder number lies in a directory that no stored scan has created yet, so the
    // directory has to be made before the file is written.
    fs::create_directories(ScanPath(PageList.records[page].folderNumber).parent_path());
    ASSERT_EQ(nullptr, WriteSpriteAsBmp(area, ScanPath(PageList.records[page].folderNumber).c_str()));
    free(area);
    StoredPageRecord record;
    ASSERT_TRUE(LoadStoredPageIntoRecord(&record, page));
    EXPECT_EQ(70, record.imageWidth);
}

TEST_F(StoredPageFiles, ShortDamagedOrOverlongFilesLeaveTheRecordAsItWas) {
    std::vector<uint8_t> good = GoodFile();
    int page = 0;
    StoredPageRecord record;
    ASSERT_TRUE(LoadStoredPageIntoRecord(&record, page));
    // Both the address and the contents are kept. A load that fails must neither release the image
    // already held nor write into it, and expectUnchanged checks the two separately.
    const SpriteArea* heldArea = record.area;
    std::vector<uint8_t> heldBytes(
        reinterpret_cast<const uint8_t*>(heldArea),
        reinterpret_cast<const uint8_t*>(heldArea) + StoredPageImageBytes(heldArea));
    auto expectUnchanged = [&] {
        EXPECT_EQ(heldArea, record.area);
        EXPECT_EQ(64, record.imageWidth);
        EXPECT_EQ(40, record.imageHeight);
        EXPECT_STREQ("scan", record.spriteName);
        EXPECT_EQ(0, memcmp(heldBytes.data(), record.area, heldBytes.size()));
    };
    fs::path path = ScanPath(PageList.records[page].folderNumber);
    // Tries every length from an empty file up to one byte short of the whole, so cuts inside the
    // tag, inside the size and inside the pixel data are all covered.
    for (size_t length = 0; length < good.size(); length++) {
        SCOPED_TRACE("cut to " + std::to_string(length));
        WriteBytes(path, std::vector<uint8_t>(good.begin(), good.begin() + long(length)));
        EXPECT_FALSE(LoadStoredPageIntoRecord(&record, page));
        expectUnchanged();
    }
    auto withLength = [&](uint32_t raw) {
        std::vector<uint8_t> bytes = good;
        // The decoded size is stored after the eleven bytes of the tag, in bytes 11 to 14 with the
        // lowest first, and the pixel data starts at 15. For 0x80000000 the four bytes written are
        // 0, 0, 0 and 0x80.
        for (int i = 0; i < 4; i++) bytes[size_t(11 + i)] = uint8_t(raw >> (8 * i));
        return bytes;
    };
    // The highest byte is widened to unsigned before the shift, because a value of 0x80 or more
    // moved up by 24 bits does not fit a signed int.
    uint32_t raw = good[11] | good[12] << 8 | good[13] << 16 | uint32_t(good[14]) << 24;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> zeroLiteral = good, extraRun = good, oddByte = good;
    std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 15);
    zeroLiteral[15] = 0;
    zeroLiteral[16] = 0;
    // Two bytes added behind data that is already complete would decode to more than the size in
    // the header. The case below adds a single byte, which does not make a full pair.
    extraRun.insert(extraRun.end(), {0x55, 0x09});
    oddByte.push_back(0x7F);
    const Case cases[] = {
        {"a decoded size one larger",  withLength(raw + 1)    },
        {"a decoded size one smaller", withLength(raw - 1)    },
        {"a decoded size of 2 GB",     withLength(0x80000000u)},
        {"a decoded size of zero",     withLength(0)          },
        {"a zero-length literal",      zeroLiteral            },
        {"one run too many",           extraRun               },
        {"an odd trailing byte",       oddByte                },
        {"no pixels after the header", headerOnly             },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path, c.bytes);
        EXPECT_FALSE(LoadStoredPageIntoRecord(&record, page));
        expectUnchanged();
    }
    // Any single damaged byte: never a crash, and a refusal changes nothing.
    for (size_t i = 0; i < good.size(); i++) {
        std::vector<uint8_t> bytes = good;
        // The mask is not zero, so each byte really changes.
        bytes[i] ^= 0xA5;
        WriteBytes(path, bytes);
        StoredPageRecord other;
        // A damaged byte may still decode, for instance to other pixels, so success is allowed
        // here. Only after a refusal must the fresh record still be without an image.
        if (!LoadStoredPageIntoRecord(&other, page)) {
            EXPECT_EQ(nullptr, other.area) << "byte " << i;
        }
    }
    EXPECT_TRUE(gQuestions.empty()) << "no message for a broken file";
}

TEST_F(StoredPageFiles, HoveringAnEngravedPageLoadsItsThumbnail) {
    // The empty wide literal joins the macro's literal and makes the whole path wide.
    std::wstring fixture = std::wstring(L"" MERROWDALE_PAGE_FIXTURES) + L"/chords.tif";
    ImageFileInfo info{};
    ASSERT_EQ(nullptr, GetImageFileInfo(fixture.c_str(), &info));
    // The file's details say how large an area the image needs, so they are read before the memory
    // is allocated.
    void* block = malloc(size_t(info.areaBytes));
    SpriteArea* area = InitSpriteArea(block, int32_t(info.areaBytes));
    ASSERT_EQ(nullptr, LoadPageImage(area, fixture.c_str(), false));
    SpriteSize size{};
    ASSERT_EQ(nullptr, GetSpriteSize(area, "scanned", &size));
    // The image now belongs to PageImageAreas and is released by the FreePageImageAreas call after
    // the page has been stored.
    PageImageAreas.pageImage = area;
    strcpy(PageImageAreas.pageImageName, "scanned");
    wcscpy(SourceFilePath, L"chords.tif");
    ASSERT_TRUE(AddPage(true));
    FreePageImageAreas();
    int handwriting = AddRecord(L"ink");
    PageList.records[handwriting].flags |= kPageHandwritingMode;
    LayoutPageListPane();

    POINT line = LinePoint(0);
    PageListMouseMove(line.x, line.y);
    ASSERT_EQ(0, HoveredPageEntry);
    ASSERT_TRUE(PageListThumbnailShown);
    EXPECT_EQ(size.width, PageListThumbnail.imageWidth);
    EXPECT_EQ(size.height, PageListThumbnail.imageHeight);
    Paint();
    RECT box = PageListButtons.openButton;
    EXPECT_GT(box.right - box.left, 5);
    EXPECT_GT(box.bottom - box.top, 5);
    // The pointer has left the entry's own line for the thumbnail below it. The entry has to stay
    // hovered, or the thumbnail would vanish before its button could be reached.
    PageListMouseMove((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    EXPECT_EQ(0, HoveredPageEntry);
    EXPECT_EQ(1, HoveredPart) << "over the thumbnail's open button";

    RECT inkLine{};
    PageListEntryRect(handwriting, &inkLine, false);
    PageListMouseMove(inkLine.left + 2, inkLine.top + 8);  // left of the thumbnail that covers the line
    EXPECT_EQ(handwriting, HoveredPageEntry);
    EXPECT_FALSE(PageListThumbnailShown) << "a handwriting page has no image";
}

TEST_F(StoredPageFiles, ThumbnailsKeepThePagesShape) {
    struct Case {
        const char* name;
        int width, height;
        bool read;
    };
    const Case cases[] = {
        {"portrait scan",       40, 64, false},
        {"landscape scan",      64, 40, false},
        {"portrait read page",  40, 64, true },
        {"landscape read page", 64, 40, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageList.count = 0;
        HoveredPageEntry = -1;
        int page = AddScan(L"page", c.width, c.height);
        // Turns the stored scan into a read page by hand. AddRecord would not do here, as its
        // pages have no file from which a thumbnail could be loaded.
        if (c.read) {
            PageList.records[page].state = 3;
            wcscpy(PageList.records[page].scorePath, L"C:\\Scores\\a.opt");
            PageList.records[page].removedMark = 1;
        }
        LayoutPageListPane();
        POINT line = LinePoint(page);
        PageListMouseMove(line.x, line.y);
        ASSERT_TRUE(PageListThumbnailShown);
        Paint();
        const RECT& preview = PageListButtons.openButton;
        int w = preview.right - preview.left, h = preview.bottom - preview.top;
        // Asserted before the proportions are worked out, since an empty box would mean dividing
        // by zero.
        ASSERT_GT(w, 5);
        ASSERT_GT(h, 5);
        // Within a pixel of the page's own proportions.
        EXPECT_NEAR(double(c.height) / c.width, double(h) / w, 2.0 / std::min(w, h));
    }
}

TEST_F(StoredPageFiles, NoStaleThumbnailStaysOverTheEntriesBelow) {
    struct Case {
        const char* name;
        void (*change)();
    };
    // Both changes happen without a mouse move that would clear the hover: either the pointer goes
    // elsewhere and only the leave message arrives, or the records change places while the pointer
    // rests.
    const Case cases[] = {
        {"the pointer leaves for a window that reports nothing",
         [] { SendMessageW(PageListWindow, WM_MOUSELEAVE, 0, 0); }},
        {"the list changes under the pointer",
         [] {
             std::swap(PageList.records[0], PageList.records[1]);
             LayoutPageListPane();
         }                                                        },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageList.count = 0;
        HoveredPageEntry = -1;
        FreeStoredPageRecord(&PageListThumbnail);
        PageListThumbnailShown = false;
        AddScan(L"first");
        AddScan(L"second");
        LayoutPageListPane();
        POINT below = LinePoint(1);
        Paint();
        // Taken before anything is hovered, as the colour this point must return to. The check
        // that the thumbnail covers it in between keeps the test from passing when nothing was
        // ever drawn there.
        const COLORREF plain = Pixel(below.x, below.y);
        POINT first = LinePoint(0);
        PageListMouseMove(first.x, first.y);
        ASSERT_TRUE(PageListThumbnailShown);
        Paint();
        ASSERT_NE(plain, Pixel(below.x, below.y)) << "the thumbnail covers the next entry while hovered";

        c.change();
        Paint();
        EXPECT_EQ(plain, Pixel(below.x, below.y));
        // The next move over the first line shows the page it now holds.
        PageListMouseMove(first.x, first.y);
        ASSERT_TRUE(PageListThumbnailShown);
        // After the swap the first line holds the other page, so a thumbnail kept from before
        // would carry the wrong page id.
        EXPECT_EQ(PageList.records[0].pageId, PageListThumbnail.pageId);
    }
}

// ---- The scanned-page view ----

class ScannedPageView : public PageListPane {
protected:
    // The base fixture is set up first and taken down last. The window of 400 by 326 stands for
    // the MDI client area, whose size the fitted zoom is worked out from.
    void SetUp() override {
        PageListPane::SetUp();
        client_ =
            CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 400, 326, nullptr, nullptr, nullptr, nullptr);
        MdiClientWindow = client_;
        ViewZoomState = ViewZoomRecord();
        PreviewScanOnShow = false;
        strcpy(PageImageSpriteName, "scanned");
    }
    void TearDown() override {
        DestroyWindow(client_);
        MdiClientWindow = nullptr;
        PageImageSize = {};
        PreviewScanOnShow = false;
        // Put back because one test switches this name to that of the waiting image.
        strcpy(PageImageSpriteName, "scanned");
        ViewZoomState = ViewZoomRecord();
        PageListPane::TearDown();
    }
    HWND client_ = nullptr;
};

TEST_F(ScannedPageView, FitsTheImageByWidthOrHeightWithinOneTo999) {
    struct Case {
        const char* name;
        int clientWidth, clientHeight, imageWidth, imageHeight, zoom;
    };
    const Case cases[] = {
        {"twice the window's width, short",  400, 326, 800,    200,    50 },
        {"twice the window's width, square", 400, 326, 800,    600,    50 },
        {"tall: by height",                  400, 326, 800,    6000,   5  },
        {"tiny: at most 999",                400, 326, 2,      2,      999},
        {"huge: at least 1",                 400, 326, 900000, 900000, 1  },
        {"no client area",                   0,   0,   800,    600,    1  },
    };
    // The smaller of the two ratios wins: an image of 800 by 600 would allow 50 % by width and 54
    // % by height, and gets 50. A height of 6000 allows only about 5 %. Results outside 1 to 999
    // are brought to the nearer limit, and an empty client area gives 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveWindow(client_, 0, 0, c.clientWidth, c.clientHeight, FALSE);
        PageImageSize = {c.imageWidth, c.imageHeight, 0, kSpriteMode1Bit};
        EXPECT_EQ(c.zoom, PageViewFitZoom());
    }
}

TEST_F(ScannedPageView, TitlesNameThePageOrThePreview) {
    for (int i = 0; i < 12; i++) AddRecord(L"p");
    struct Case {
        const char* name;
        const wchar_t* path;
        bool preview;
        int current, zoom;
        const wchar_t* title;
    };
    const Case cases[] = {
        {"a stored page", L"C:\\Music\\Scan0003", false, 2,  75,  L"Scan0003 (page 3 of 12) - at 75%"},
        {"a preview",     L"C:\\Music\\name",     true,  -1, 50,  L"name (Preview) - at 50%"         },
        {"a bare name",   L"Opus",                false, 11, 999, L"Opus (page 12 of 12) - at 999%"  },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wcscpy(SourceFilePath, c.path);
        PreviewScanOnShow = c.preview;
        CurrentStoredPage = c.current;
        // The name is the part after the last backslash, or the whole path if there is none. The
        // page number is the index plus one, so index 2 reads as page 3 of 12. A preview has no
        // place in the list and shows no number.
        EXPECT_EQ(c.title, PageViewTitle(c.zoom));
    }
}

TEST_F(ScannedPageView, TheWaitingImagePaintsAtFullSizeAndIsNotRefreshed) {
    PageImageAreas.pageImage = NewArea(20, 20, kWaitingImageSpriteName, [](size_t) { return uint8_t(0xFF); });
    strcpy(PageImageAreas.pageImageName, kWaitingImageSpriteName);
    strcpy(PageImageSpriteName, kWaitingImageSpriteName);
    PageImageSize = {20, 20, 0, kSpriteMode1Bit};
    CurrentStoredPage = 0;
    AddRecord(L"p");
    ViewZoomState.pageZoomPercent = 300;
    // With fitting on, a refresh that went ahead would replace the 300: an image 20 pixels square
    // in this client area fits at the upper limit of 999. An unchanged value therefore shows that
    // the refresh was skipped.
    ViewZoomState.pageFit = true;
    RefreshScannedPageView();
    EXPECT_EQ(300, ViewZoomState.pageZoomPercent) << "nothing while the waiting image is shown";

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 100, 100);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(memory, bitmap);
    HDC previous = CurrentDrawDC;
    CurrentDrawDC = memory;
    RECT area{0, 0, 99, 99};
    PaintScannedPageView(1, 1, client_, &area);
    CurrentDrawDC = previous;
    // At full size the image covers only the first 20 pixels each way, so (10, 10) is inside and
    // (40, 40) outside. At 300 % it would be 60 wide and cover both. The pixels are read before
    // the bitmap is taken out and deleted.
    COLORREF inside = GetPixel(memory, 10, 10), outside = GetPixel(memory, 40, 40);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    EXPECT_LT(GetRValue(inside) + GetGValue(inside) + GetBValue(inside), 300) << "the black waiting image";
    EXPECT_EQ(RGB(255, 255, 255), outside) << "at 300 % it would reach here";
}

TEST_F(ScannedPageView, PreviousAndNextFollowThePagesPlace) {
    for (int i = 0; i < 3; i++) AddRecord(L"p");
    HWND view =
        CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
    HWND document =
        CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
    ScannedChildWindow = document;
    HWND toolbar =
        CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 24, nullptr, nullptr, nullptr, nullptr);
    ScannedPageWindow = view;
    PageToolbarWindow = toolbar;
    ToolbarStrip* strip = CreateToolbarStrip(toolbar, nullptr, false);
    // The order matters to the checks: the previous button becomes item 0 of the strip and the
    // next button item 1.
    AddToolbarButton(strip, 0, 22, kPreviousPageButton, kPushButton, 1);
    AddToolbarButton(strip, 0, 22, kNextPageButton, kPushButton, 1);
    PageImageSize = {800, 600, 0, kSpriteMode1Bit};
    struct Case {
        const char* name;
        int current;
        bool preview, previous, next;
    };
    const Case cases[] = {
        {"first page",  0, false, false, true },
        {"middle page", 1, false, true,  true },
        {"last page",   2, false, true,  false},
        {"a preview",   1, true,  false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurrentStoredPage = c.current;
        PreviewScanOnShow = c.preview;
        RefreshScannedPageView();
        // Asserted first because the two lines below index the items directly.
        ASSERT_EQ(2u, strip->items.size());
        EXPECT_EQ(c.previous, strip->items[0].state != kItemDisabled);
        EXPECT_EQ(c.next, strip->items[1].state != kItemDisabled);
        wchar_t title[200] = {};
        GetWindowTextW(document, title, 200);
        EXPECT_NE(nullptr, wcsstr(title, c.preview ? L"(Preview)" : L"of 3)")) << title;
    }
    int width = 0, height = 0;
    ViewZoomState.pageZoomPercent = 50;
    // Half of 800 by 600 is 400 by 300; the sizes handed back are 5 and 4 larger than the scaled
    // image.
    ApplyPageViewZoom(&width, &height);
    EXPECT_EQ(405, width);
    EXPECT_EQ(304, height);
    // The strip is tied to the toolbar's window handle, so it is dropped while that window still
    // exists.
    ForgetToolbarStrip(toolbar);
    DestroyWindow(toolbar);
    DestroyWindow(view);
    DestroyWindow(document);
    ScannedPageWindow = ScannedChildWindow = PageToolbarWindow = nullptr;
}

}  // namespace
