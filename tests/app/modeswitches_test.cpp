// Scores between the main score and the handwriting document, in a profile
// of the test's own: the export as a score file, the formatted score in the
// score window, the main score written as handwriting with its one-time
// overlay question, the page score files of handwriting pages, and the
// import of the program's own page files.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/documentwindows.h"
#include "app/framecommands.h"
#include "app/modeswitching.h"
#include "app/stubs/handwriting.h"
#include "app/windowclasses.h"
#include "apptesting.h"
#include "building/trackfile.h"
#include "building/tracks.h"
#include "export/sendto.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/windowslots.h"
#include "handwriting/documents/handwritingstate.h"
#include "handwriting/documents/modeswitches.h"
#include "handwriting/documents/ownpagefilebytes.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/handwritingmode.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/strokeitems.h"
#include "handwriting/scoring/inkscore.h"
#include "pages/currentpages.h"
#include "pages/openfiles.h"
#include "pages/pageimages.h"
#include "pages/pagelist.h"
#include "reading/core/readingjob.h"
#include "resources/resourceids.h"
#include "score/scorefile.h"
#include "score/scorefileparse.h"
#include "testscores.h"
#include "views/viewcoords.h"

namespace modeswitches_test {

using namespace apptesting;

std::vector<uint8_t> FileBytes(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring PagesPath(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    return BuildPagesPath(path, name) ? path : L"";
}

void WriteFile(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path.c_str(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The page store, the stored scores and the switches' hooks as the program
// installs them, in a profile of the test's own.
class ModeSwitches : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(OpenTestProfile(L"modeswitches", &profile_));
        savedMode_ = GetHandwritingModeHooks();
        savedState_ = GetHandwritingStateHooks();
        savedInk_ = GetInkScoreHooks();
        savedProject_ = GetTrackProjectHooks();
        savedFiles_ = GetOpenFilesHooks();
        SetHandwritingModeHooks({});
        SetInkScoreHooks({});
        InstallModeSwitchHooks();
        PageList.count = 0;
        CurrentStoredPage = -1;
        StoredScores = StoredScoreList{};
        HandwritingPreferences = HandwritingPrefs{};
        HandwritingPlacement = 1;
        ReadingBusy = 0;
    }
    void TearDown() override {
        if (IsWindow(HandwritingChildWindow)) DestroyWindow(HandwritingChildWindow);
        HandwritingChildWindow = nullptr;
        PageList.count = 0;
        CurrentStoredPage = -1;
        StoredScores = StoredScoreList{};
        FreePageImageAreas();
        SetModeSwitchHooks({});
        SetHandwritingModeHooks(savedMode_);
        SetHandwritingStateHooks(savedState_);
        SetInkScoreHooks(savedInk_);
        SetTrackProjectHooks(savedProject_);
        SetOpenFilesHooks(savedFiles_);
        wcscpy(ScoreFilePath, kDefaultScoreName);
        CloseTestProfile(profile_);
    }
    // The formatted display on: the main score already holds the conversion.
    static void FormattedDisplayOn() {
        InkScoreHooks ink = GetInkScoreHooks();
        ink.formattedDisplayOn = [] { return true; };
        SetInkScoreHooks(ink);
    }
    static void OneStoredScore(const wchar_t* name) {
        StoredScoreEntry entry{};
        wcsncpy(entry.name, name, kStoredScoreEntryChars - 1);
        entry.flags = kStoredScoreListed;
        StoredScores.entries = {entry};
        StoredScores.current = 0;
    }
    // The program's frame and windows over a page store holding one
    // handwriting page, "Nocturne".
    static void FrameWithAHandwritingPage() {
        RegisterClassesAndCreateFrame(GetModuleHandleW(nullptr));
        InstallDocumentWindowHooks();
        ASSERT_TRUE(IsWindow(MainFrameWindow));
        PageList.count = 1;
        PageList.records[0] = PageRecord{};
        PageList.records[0].flags = kPageHandwritingMode;
        PageList.records[0].state = kPageStateMerged;
        wcscpy(PageList.records[0].name, L"Nocturne");
    }
    // The frame closed and the document windows it held forgotten.
    static void CloseFrame() {
        CloseTestFrame();
        OutputChildWindow = ScoreViewWindow = nullptr;
        HandwritingChildWindow = HandwritingWindow = nullptr;
    }
    std::wstring profile_;
    HandwritingModeHooks savedMode_;
    HandwritingStateHooks savedState_;
    InkScoreHooks savedInk_;
    TrackProjectHooks savedProject_;
    OpenFilesHooks savedFiles_;
};

TEST_F(ModeSwitches, ExportsOverwriteTheStoredScoresOneFile) {
    TestScore score;
    BuildFullPage(score);
    FormattedDisplayOn();
    EXPECT_EQ(L"", ExportHandwritingAsOpt()) << "no stored score: no name to write under";

    OneStoredScore(L"Etude");
    const std::wstring expected = PagesPath(L"Etude.opt");
    ASSERT_EQ(expected, ExportHandwritingAsOpt());
    const std::vector<uint8_t> first = FileBytes(expected);
    ASSERT_GT(first.size(), 8u);
    EXPECT_EQ(0, std::memcmp(first.data(), "Ruvadaze", 8)) << "the saved form";
    WriteFile(expected, {1, 2, 3});
    EXPECT_EQ(expected, ExportHandwritingAsOpt());
    EXPECT_EQ(first, FileBytes(expected)) << "the second export replaces the first";

    // A name that could not stand in a path writes nothing.
    OneStoredScore(L"..\\Etude");
    EXPECT_EQ(L"", ExportHandwritingAsOpt());
    EXPECT_FALSE(Exists(PagesPath(L"..\\Etude.opt")));
}

TEST_F(ModeSwitches, PageScoreFilesLieInThePagesFolder) {
    const struct {
        int folder;
        const wchar_t* file;
    } cases[] = {
        {0x0041, L"Dir0002\\SCVT0041"},
        {-1,     L"Dirffff\\SCVTffff"},
        {0,      L"Dir0000\\SCVT0000"},
        {0x7fff, L"Dir03ff\\SCVT7fff"},
    };
    PageList.count = 1;
    wcscpy(PageList.records[0].name, L"Nocturne");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        PageList.records[0].folderNumber = int16_t(c.folder);
        std::wstring display;
        EXPECT_EQ(PagesPath(c.file), GetPageScoreFilePath(0, &display));
        EXPECT_EQ(L"Nocturne.svl", display);
    }
    EXPECT_EQ(L"", GetPageScoreFilePath(1)) << "no such page";
    EXPECT_EQ(L"", GetPageScoreFilePath(-1));
}

// Writing the main score as handwriting makes a handwriting page named after
// the score's file, titles the window with it, keeps the score in the page's
// own file, and asks about the overlaid area once only, across a restart too.
TEST_F(ModeSwitches, TheMainScoreWrittenAsHandwritingGetsAPageAndAsksAboutTheOverlayOnce) {
    BoxRecorder boxes;
    gBoxAnswer = IDYES;
    HandwritingChildWindow =
        CreateWindowW(L"STATIC", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    wcscpy(ScoreFilePath, L"C:\\Music\\Waltz.opt");
    // A page of another kind before it: the stored scores count handwriting pages only.
    PageList.count = 1;
    PageList.records[0] = PageRecord{};
    PageList.records[0].folderNumber = 0;
    wcscpy(PageList.records[0].name, L"Scan");

    WriteMainScoreAsHandwriting();
    ASSERT_EQ(2, PageList.count);
    const PageRecord& page = PageList.records[1];
    EXPECT_STREQ(L"Waltz", page.name);
    EXPECT_EQ(kPageHandwritingMode | kPageStavesFromFile, page.flags);
    EXPECT_EQ(kPageStateMerged, page.state);
    EXPECT_EQ(1, page.folderNumber) << "the next free folder";
    ASSERT_NE(nullptr, StoredScores.Current());
    EXPECT_STREQ(L"Waltz", StoredScores.Current()->name);
    EXPECT_EQ(1, HandwritingPageOfEntry(StoredScores.current));
    EXPECT_TRUE(HandwritingScorePath.empty()) << "the main score's file is not the handwriting's";
    wchar_t title[64] = {};
    GetWindowTextW(HandwritingChildWindow, title, 64);
    EXPECT_STREQ(L"Scrivlet - Waltz", title);
    EXPECT_TRUE(Exists(GetPageScoreFilePath(1))) << "the state's save writes the page's score file";
    ASSERT_EQ(1u, gBoxes.size());
    EXPECT_EQ(kOverlayQuestion, gBoxes[0]);
    EXPECT_EQ(2, HandwritingPlacement) << "Yes switches to the overlaid area";

    // The next start reads the prefs again; the question is not asked a second time.
    HandwritingPreferences = HandwritingPrefs{};
    const std::vector<uint8_t> prefs = FileBytes(HandwritingStatePath(L".prefs"));
    ByteReader in{prefs.data(), prefs.data() + prefs.size()};
    ASSERT_TRUE(ReadHandwritingPrefs(in, &HandwritingPreferences));
    HandwritingPlacement = 1;
    gBoxes.clear();
    WriteMainScoreAsHandwriting();
    EXPECT_TRUE(gBoxes.empty());
    ASSERT_EQ(3, PageList.count);
    EXPECT_STREQ(L"Waltz 2", PageList.records[2].name) << "Waltz is taken";
    EXPECT_EQ(1, HandwritingPlacement);

    // Choosing the first handwriting page again makes its score current.
    SelectStoredScoreOfPage(1);
    EXPECT_STREQ(L"Waltz", StoredScores.Current()->name);
    SelectStoredScoreOfPage(0);
    EXPECT_EQ(nullptr, StoredScores.Current()) << "not a handwriting page";
}

// Three eighths beamed together in a part of their own, as the writers leave
// them: stems that carry their beam count and the group's id, no beams.
bool WriteThreeBeamedEighths() {
    const int32_t part = BLWAddTrack(0, 1);
    if (part < 0 || !InsertBar(nullptr, false, part, true, false) ||
        !InsertBar(nullptr, false, part, true, false))
        return false;
    InkBar* bar = NoteTracks[part].lastBar;
    for (int32_t x : {100, 200, 300}) {
        auto* s = static_cast<InkStroke*>(std::calloc(1, sizeof(InkStroke)));
        s->points = static_cast<InkPoint*>(std::calloc(2, sizeof(InkPoint)));
        s->points[0] = {x, 600};
        s->points[1] = {x, 480};
        s->pointCount = 2;
        s->flags = kStrokeTypeset;
        s->id = NextInkStrokeId++;
        auto* stem = static_cast<StrokeItem*>(std::calloc(1, sizeof(StrokeItem)));
        stem->type = kStemItem;
        stem->payload = std::calloc(1, size_t(ItemPayloadSize(kStemItem)));
        stem->linkId = 9;
        stem->packedPosition = 1 << 2;  // one beam, stem up
        s->items[s->itemCount++] = stem;
        s->previous = bar->lastStroke;
        (bar->lastStroke ? bar->lastStroke->next : bar->firstStroke) = s;
        bar->lastStroke = bar->committedStroke = s;
    }
    return true;
}

// The main score written as ink by WriteThreeBeamedEighths, with no worker to
// read the written bars (its request would stay pending).
void WriteMainScoreAsThreeBeamedEighths() {
    HandwritingChildWindow =
        CreateWindowW(L"STATIC", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HandwritingPreferences.overlayQuestionAsked = 1;
    wcscpy(ScoreFilePath, L"C:\\Music\\Beams.opt");
    const int32_t pages = ScorePages.pageCount;
    ScorePages.pageCount = 1;
    ModeSwitchHooks hooks = GetModeSwitchHooks();
    hooks.writeScoreAsInk = WriteThreeBeamedEighths;
    SetModeSwitchHooks(hooks);
    const RecognitionHooks recognition = GetRecognitionHooks();
    RecognitionHooks noReading = recognition;
    noReading.formattedDisplayOn = [] { return true; };
    SetRecognitionHooks(noReading);
    WriteMainScoreAsHandwriting();
    SetRecognitionHooks(recognition);
    ScorePages.pageCount = pages;
}

// The writers leave a beamed group's beams to the layout of the written bars.
TEST_F(ModeSwitches, TheMainScoreWrittenAsHandwritingHasItsBeamsDrawn) {
    BoxRecorder boxes;
    WriteMainScoreAsThreeBeamedEighths();
    ASSERT_EQ(1, TrackCount);
    int beams = 0;
    for (const InkBar* bar = NoteTracks[0].firstBar; bar; bar = bar->next)
        for (const InkStroke* s = bar->firstStroke; s; s = s->next)
            if (s->itemCount > 0 && s->items[0]->type == kBeamItem) beams++;
    EXPECT_EQ(2, beams) << "one beam between each pair of stems";
    BLWClearAllTracks();
}

// A printed score writes its transposing instruments at their transposed
// pitch: the score written from it is marked so, and the question about it
// counts as answered.
TEST_F(ModeSwitches, TheMainScoreWrittenAsHandwritingIsAtTransposedPitch) {
    BoxRecorder boxes;
    TransposedPitchScore = TransposedPitchAsked = 0;
    WriteMainScoreAsThreeBeamedEighths();
    EXPECT_EQ(1, TransposedPitchScore);
    EXPECT_EQ(1, TransposedPitchAsked);
    TransposedPitchScore = TransposedPitchAsked = 0;
    BLWClearAllTracks();
}

// The question is about a panel of its own: where the area is already laid
// over the score, writing the score as ink asks nothing and leaves the
// question for a later time in a panel.
TEST_F(ModeSwitches, TheOverlayQuestionIsNotAskedWhereTheAreaIsOverlaid) {
    BoxRecorder boxes;
    gBoxAnswer = IDYES;
    HandwritingChildWindow =
        CreateWindowW(L"STATIC", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    wcscpy(ScoreFilePath, L"C:\\Music\\Waltz.opt");
    for (int placement : {2, 3}) {
        SCOPED_TRACE(placement);
        HandwritingPlacement = placement;
        WriteMainScoreAsHandwriting();
        EXPECT_TRUE(gBoxes.empty());
        EXPECT_EQ(placement, HandwritingPlacement);
        EXPECT_FALSE(HandwritingPreferences.overlayQuestionAsked) << "still to be asked in a panel";
    }
    HandwritingPlacement = 0;
    WriteMainScoreAsHandwriting();
    ASSERT_EQ(1u, gBoxes.size());
    EXPECT_EQ(kOverlayQuestion, gBoxes[0]);
}

// The formatted score is the export read as the main score and shown in the
// score window under the stored score's name; never while a page is read. The
// score window fits its own zoom, though it is sized while the handwriting
// window's zoom is the selected one: the ink comes back at the user's zoom.
TEST_F(ModeSwitches, TheFormattedScoreOpensInTheScoreWindow) {
    TestScore score;
    BuildFullPage(score);
    FormattedDisplayOn();
    OneStoredScore(L"Etude");
    // A score read as the program reads one: its file becomes the score's.
    const ScoreFileHooks savedScoreFile = GetScoreFileHooks();
    ConnectScoreFileToPageStore();
    RegisterClassesAndCreateFrame(GetModuleHandleW(nullptr));
    InstallDocumentWindowHooks();
    ASSERT_TRUE(IsWindow(MainFrameWindow));

    ReadingBusy = 1;
    EXPECT_FALSE(ShowHandwritingAsScore());
    EXPECT_FALSE(Exists(PagesPath(L"Etude.opt")));
    ReadingBusy = 0;

    const ViewZoomRecord savedZoom = ViewZoomState;
    ViewZoomState.selector = 1;
    ViewZoomState.handwritingZoom = 3.0;
    ViewZoomState.scoreFit = true;
    EXPECT_TRUE(ShowHandwritingAsScore());
    PumpMessages();
    EXPECT_EQ(3.0, ViewZoomState.handwritingZoom);
    ViewZoomState = savedZoom;
    EXPECT_TRUE(IsWindow(ScoreViewWindow));
    EXPECT_EQ(PagesPath(L"Etude.opt"), std::wstring(ScoreFilePath));
    EXPECT_EQ(1, ScorePages.pageCount);
    wchar_t title[MAX_PATH] = {};
    GetWindowTextW(OutputChildWindow, title, MAX_PATH);
    EXPECT_NE(nullptr, wcsstr(title, L"Etude")) << title;
    CloseTestFrame();
    OutputChildWindow = ScoreViewWindow = nullptr;
    SetScoreFileHooks(savedScoreFile);
}

// Send to Tamberly with the handwriting window in front sends the handwritten
// score, not the score the score window showed: its export becomes the main
// score, the transfer file is written from it, and the handwriting window
// stays in front. The export saved the main score, so closing it asks nothing.
TEST_F(ModeSwitches, SendToTamberlyFromTheHandwritingWindowSendsTheHandwrittenScore) {
    BoxRecorder boxes;
    TestScore score;
    BuildFullPage(score);
    FormattedDisplayOn();
    OneStoredScore(L"Etude");
    const ScoreFileHooks savedScoreFile = GetScoreFileHooks();
    ConnectScoreFileToPageStore();
    RegisterClassesAndCreateFrame(GetModuleHandleW(nullptr));
    InstallDocumentWindowHooks();
    ASSERT_TRUE(IsWindow(MainFrameWindow));
    wcscpy(ScoreFilePath, PagesPath(L"Other.opt").c_str());
    ScoreSaved = false;
    ShowScoreWindow();
    ShowHandwritingWindow();
    PumpMessages();
    ASSERT_EQ(HandwritingChildWindow, HWND(SendMessageW(MdiClientWindow, WM_MDIGETACTIVE, 0, 0)));

    SendMessageW(MainFrameWindow, WM_COMMAND, MAKEWPARAM(IDM_SEND_TO_NOTATION, 0), 0);
    EXPECT_TRUE(WaitForSendWorkersForTesting(30000));
    PumpMessages();
    EXPECT_TRUE(gBoxes.empty()) << (gBoxes.empty() ? L"" : gBoxes[0]);
    EXPECT_EQ(PagesPath(L"Etude.opt"), std::wstring(ScoreFilePath)) << "the export is the main score";
    const std::vector<uint8_t> sent = FileBytes(PagesPath(L"Transfer.opt"));
    LoadedScore transfer;
    ASSERT_EQ(ScoreLoadError::kNone, ParseScoreFile(sent.data(), sent.size(), true, transfer)) << "sent";
    EXPECT_EQ(ScorePages.pageCount, transfer.pageCount);
    EXPECT_EQ(MainScore.staveCount, transfer.slotCount) << "the handwritten score's staves";
    EXPECT_EQ(HandwritingChildWindow, HWND(SendMessageW(MdiClientWindow, WM_MDIGETACTIVE, 0, 0)))
        << "the handwriting window stays in front";
    CloseFrame();
    SetScoreFileHooks(savedScoreFile);
}

// A handwriting page opened from the page list (its open button, or a
// double click) closes the main score's window and shows the handwriting
// window in its place, also when the page's score was never saved: the frame
// was left with no window at all, the user's score out of reach.
TEST_F(ModeSwitches, AHandwritingPageOpenedFromThePageListShowsItsWindow) {
    BoxRecorder boxes;
    gBoxAnswer = IDNO;
    TestScore score;
    BuildFullPage(score);
    ASSERT_NO_FATAL_FAILURE(FrameWithAHandwritingPage());
    ASSERT_FALSE(Exists(GetPageScoreFilePath(0))) << "a score never saved";

    ShowScoreWindow();
    ASSERT_TRUE(IsLiveWindow(ScoreViewWindow));
    ShowPage(0);
    PumpMessages();
    EXPECT_FALSE(IsLiveWindow(ScoreViewWindow)) << "the main score made way";
    EXPECT_TRUE(IsLiveWindow(HandwritingChildWindow) && IsWindowVisible(HandwritingChildWindow))
        << "the handwriting window shows the page's score";
    EXPECT_EQ(0, CurrentStoredPage);
    CloseFrame();
}

// Going from a handwritten score to a read score and back keeps the ink's
// scale. A placement command from the frame leaves the handwriting zoom
// selected; the score window then painted at the handwriting zoom, and its
// zoom commands (the fit, the wheel) wrote the score's zoom into the
// handwriting zoom, so the reopened handwriting drew its staves at the
// score's scale.
TEST_F(ModeSwitches, AHandwritingPageReopenedAfterAReadScoreKeepsItsScale) {
    BoxRecorder boxes;
    gBoxAnswer = IDNO;
    TestScore score;
    BuildFullPage(score);
    ASSERT_NO_FATAL_FAILURE(FrameWithAHandwritingPage());
    const ViewZoomRecord savedZoom = ViewZoomState;
    HandwritingPlacement = kOverlaid;
    ViewZoomState.handwritingZoom = 3.0;
    ViewZoomState.scoreZoom = 1.33;

    ShowScoreWindow();
    ASSERT_TRUE(IsLiveWindow(ScoreViewWindow));
    PumpMessages();
    SelectHandwritingZoom();
    RunFrameCommand(MainFrameWindow, IDM_ZOOM_TO_FIT, 0);
    RunFrameCommand(MainFrameWindow, IDM_ZOOM_OUT, 0);
    PumpMessages();
    const double scoreZoom = ViewZoomState.scoreZoom;
    EXPECT_NE(1.33, scoreZoom) << "the score window zoomed";
    ShowPage(0);
    PumpMessages();
    ASSERT_TRUE(IsLiveWindow(HandwritingChildWindow));
    EXPECT_DOUBLE_EQ(3.0, ViewZoomState.handwritingZoom);
    EXPECT_DOUBLE_EQ(scoreZoom, ViewZoomState.scoreZoom);
    ViewZoomState = savedZoom;
    CloseFrame();
}

// A handwritten score keeps its parts when the user leaves it. Choosing its
// page in the page list (a double click on its entry) read the page's file
// over the parts added since the last save; and once the score had been
// closed for a read score, it stayed the current stored score, so the next
// new score's first save wrote the emptied document over its file.
TEST_F(ModeSwitches, AHandwrittenScoreKeepsItsPartsWhenLeftAndChosenAgain) {
    BoxRecorder boxes;
    gBoxAnswer = IDNO;
    TestScore score;
    BuildFullPage(score);
    ASSERT_NO_FATAL_FAILURE(FrameWithAHandwritingPage());
    PageList.count = 0;
    InstallHandwritingModeHooks();
    InstallModeSwitchHooks();
    ASSERT_TRUE(NewHandwritingScore(false, nullptr, true));
    ASSERT_EQ(1, PageList.count);
    const std::wstring file = GetPageScoreFilePath(0);
    ASSERT_TRUE(Exists(file)) << "a new score is saved with its page";
    // A part added: its save waits for the interval, as after the instrument menu.
    ASSERT_EQ(0, BLWAddTrack(0, 1));
    SaveHandwritingState(true, false, false);

    CurrentStoredPage = -1;
    ShowPage(0);
    PumpMessages();
    EXPECT_EQ(1, TrackCount) << "the page chosen again still shows the part";
    // A second part, then the score closed as a read score opens.
    ASSERT_EQ(1, BLWAddTrack(1, 1));
    SaveHandwritingState(true, false, false);
    ASSERT_TRUE(CloseHandwritingScore());
    ASSERT_EQ(0, TrackCount);
    const std::vector<uint8_t> closed = FileBytes(file);
    ASSERT_TRUE(NewHandwritingScore(false, nullptr, true));
    EXPECT_EQ(closed, FileBytes(file)) << "the closed score's file is left as it was closed";

    ShowPage(0);
    PumpMessages();
    EXPECT_EQ(2, TrackCount) << "the first score opens with its parts";
    BLWClearAllTracks();
    CloseFrame();
}

// A handwritten score chosen again in the page list after a new one was
// started is named in its window's title. Reading the page's file closes the
// handwriting window with the score it replaces; the window opened again
// afterwards was titled "Scrivlet" alone, the score's name gone from it and
// from the frame's caption.
TEST_F(ModeSwitches, AHandwrittenScoreChosenAgainIsNamedInItsWindowTitle) {
    BoxRecorder boxes;
    gBoxAnswer = IDNO;
    TestScore score;
    BuildFullPage(score);
    ASSERT_NO_FATAL_FAILURE(FrameWithAHandwritingPage());
    PageList.count = 0;
    InstallHandwritingDocumentHooks();
    InstallHandwritingModeHooks();
    InstallModeSwitchHooks();
    ASSERT_TRUE(NewHandwritingScore(false, nullptr, true));
    ASSERT_NE(nullptr, StoredScores.Current());
    const std::wstring first = StoredScores.Current()->name;
    ASSERT_EQ(0, BLWAddTrack(0, 1));
    SaveHandwritingState(true, false, false);
    ASSERT_TRUE(NewHandwritingScore(false, nullptr, false));
    ASSERT_EQ(2, PageList.count);
    ASSERT_NE(first, StoredScores.Current()->name);

    ShowPage(0);
    PumpMessages();
    EXPECT_EQ(1, TrackCount) << "the first score is shown again";
    ASSERT_TRUE(IsLiveWindow(HandwritingChildWindow));
    wchar_t title[64] = {};
    GetWindowTextW(HandwritingChildWindow, title, 64);
    EXPECT_EQ(L"Scrivlet - " + first, title);
    BLWClearAllTracks();
    CloseFrame();
}

// A page image file as the page store writes it: a small white page.
std::vector<uint8_t> SmallPageImage() {
    const int64_t rows = SpriteImageBytes(32, 16, kSpriteMode1Bit);
    std::vector<uint8_t> block(size_t(rows) + kSpritePixelRows);
    SpriteArea* area = InitSpriteArea(block.data(), int32_t(block.size()));
    if (CreateSprite(area, "scan", 32, 16, kSpriteMode1Bit)) return {};
    const std::wstring path = PagesPath(L"small-page");
    if (WritePageImageFile(area, path.c_str())) return {};
    std::vector<uint8_t> bytes = FileBytes(path);
    DeleteFileW(path.c_str());
    return bytes;
}

// An own page file comes in as a fresh page of the next free folder, its
// sections in that folder's files; a full store, a damaged, cut or ill-named
// file is refused with a message and adds nothing.
TEST_F(ModeSwitches, OwnPageFilesImportAsFreshPagesOrNotAtAll) {
    using ownpagefilebytes::OwnPageFileBytes;
    BoxRecorder boxes;
    ownpagefilebytes::OwnPageFileLayout good;
    good.sections[0] = SmallPageImage();
    ASSERT_FALSE(good.sections[0].empty());
    const std::wstring path = PagesPath(L"import.mri");
    const std::vector<uint8_t> goodBytes = OwnPageFileBytes(good);

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int pagesBefore;
        std::wstring message;
    } refused[] = {
        {"store full", goodBytes,                              kMaxStoredPages,      L""},
        {"cut short",  std::vector<uint8_t>(goodBytes.begin(), goodBytes.end() - 1), 0,
         kDamagedPageFile + path},
        {"ill-named",
         [&] {
             ownpagefilebytes::OwnPageFileLayout bad = good;
             bad.name = u"..\\..\\x";
             return OwnPageFileBytes(bad);
         }(),
         0,                                                                        kDamagedPageFile + path                                                                              },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        WriteFile(path, c.bytes);
        PageList.count = c.pagesBefore;
        gBoxes.clear();
        EXPECT_FALSE(ImportPageFile(path.c_str()));
        EXPECT_EQ(c.pagesBefore, PageList.count);
        ASSERT_EQ(1u, gBoxes.size());
        if (!c.message.empty()) {
            EXPECT_EQ(c.message, gBoxes[0]);
        }
        EXPECT_FALSE(Exists(PagesPath(L"Dir0000"))) << "no folder made";
    }
    PageList.count = 0;
    gBoxes.clear();
    EXPECT_FALSE(ImportPageFile(PagesPath(L"missing.mri").c_str()));
    ASSERT_EQ(1u, gBoxes.size());
    EXPECT_EQ(ResourceString(IDS_CANNOT_OPEN) + PagesPath(L"missing.mri"), gBoxes[0]);

    // Folder 0 is taken: the page gets folder 1.
    PageList.count = 1;
    PageList.records[0] = PageRecord{};
    PageList.records[0].pageId = 77;
    WriteFile(path, goodBytes);
    gBoxes.clear();
    ASSERT_TRUE(ImportPageFile(path.c_str()));
    EXPECT_TRUE(gBoxes.empty()) << (gBoxes.empty() ? std::wstring() : gBoxes[0]).c_str();
    ASSERT_EQ(2, PageList.count);
    const PageRecord& page = PageList.records[1];
    EXPECT_STREQ(L"Sonata", page.name);
    EXPECT_EQ(1, page.folderNumber);
    EXPECT_EQ(0, page.flags) << "not the file's handwriting flags";
    EXPECT_EQ(kPageStateNew, page.state);
    EXPECT_EQ(0, page.scorePath[0]);
    EXPECT_NE(0, page.pageId);
    EXPECT_NE(77, page.pageId);
    EXPECT_EQ(good.sections[0], FileBytes(PagesPath(L"Dir0000\\Scan0001")));
    EXPECT_EQ(good.sections[1], FileBytes(PagesPath(L"Dir0000\\Data0001")));
    EXPECT_EQ(good.sections[2], FileBytes(PagesPath(L"Dir0000\\QHWI0001")));
}

}  // namespace modeswitches_test
