// The score view's painter, the staff labels and braces, the image strip and
// the pane dispatcher, painted into a canvas that stands for the window, and
// the real score window of the program read back from the screen.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "../testscores.h"
#include "app/documentwindows.h"
#include "app/frame.h"
#include "app/windowclasses.h"
#include "pages/pagedata.h"
#include "pages/pagelist.h"
#include "pages/sprites.h"
#include "render/barlines.h"
#include "render/canvas.h"
#include "render/drawingresources.h"
#include "render/engraver.h"
#include "render/engraverstate.h"
#include "render/hitboxes.h"
#include "render/pageimage.h"
#include "render/scoreunits.h"
#include "render/stafflabels.h"
#include "render/textstyles.h"
#include "rendertestsupport.h"
#include "resources/resourceids.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/hover.h"
#include "views/panepainting.h"
#include "views/scorewindowlayout.h"
#include "views/viewcoords.h"
#include "views/viewhooks.h"

namespace {

// Paints the score view, its labels and the image strip into a canvas that stands for the window,
// then checks sampled pixels, recorded texts and the layout globals the paint leaves behind.
// ScoreViewPaint resets those globals, installs hooks that read gPerformance and gStripPixels, and
// collects styled texts in gTexts; ImageStripPaint adds a page image with one black row as a
// landmark. A test builds a score, sets the globals, makes a canvas and paints, in that order. One
// test instead opens the program's frame and reads its score window back.
struct Text {
    std::wstring text;
    int colour, style;
    double x, y;
};
std::vector<Text> gTexts;
// Appends without clearing, so a test that paints more than once empties gTexts before the paint
// it wants to examine.
void RecordText(const wchar_t* text, int colour, int style, double x, double y) {
    gTexts.push_back({text, colour, style, x, y});
}
// Returns the first match in drawing order, or null. The pointer goes into gTexts, so it is
// invalid after the next paint that records a text and after a clear.
const Text* FindText(const std::wstring& text) {
    for (const Text& t : gTexts)
        if (t.text == text) return &t;
    return nullptr;
}

// The hooks installed in SetUp are lambdas without captures and read these two globals when
// called, so a test can change them between paints without installing the hooks again.
bool gPerformance = false;
int gStripPixels = 0;

const uint32_t kMarker = 0x123456;  // what the "window" showed before the paint

// A COLORREF keeps red in its lowest byte, while canvas pixels have it on top: RGB(255, 0, 64) is
// 0x4000FF as a COLORREF and 0xFF0040 here.
uint32_t Rgb(COLORREF c) { return uint32_t(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c); }

// The painters draw into a canvas that stands for the score view's window.
class ScoreViewPaint : public ProgramFontsTest {
protected:
    void SetUp() override {
        ProgramFontsTest::SetUp();
        // Comes after the base SetUp, which fixes the colours this table is built from.
        BuildDibColourTable();
        ViewZoomState = ViewZoomRecord();
        ImageStripSize = kImageStripOff;
        CurrentRow = -1;
        LabelHighlight = 0;
        RowRecordCount = 0;
        NewPageShown = 1;
        ScoreViewEmpty = 0;
        ScorePageHasImage = 0;
        ScoreViewActive = 0;
        gPerformance = false;
        ViewHooks hooks;
        hooks.performanceMode = [] { return gPerformance; };
        SetViewHooks(hooks);
        gStripPixels = 0;
        // Starts from the hooks in place and changes one, so that the others go on working.
        WindowHooks windows = GetWindowHooks();
        windows.imageStripHeightPixels = [] { return gStripPixels; };
        SetWindowHooks(windows);
        ResetPageLayout(MainPageLayout);
        gTexts.clear();
        SetStyledTextRecorderForTesting(RecordText);
        // The score window's layout measures the page only for a live view.
        keptView_ = ScoreViewWindow;
        ScoreViewWindow =
            CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 700, 500, nullptr, nullptr, nullptr, nullptr);
    }
    // Also undoes what single tests set, such as token drawers, surface failures and the sprite
    // name, because a failed ASSERT leaves a test before its own cleanup. The base class comes
    // last, mirroring SetUp.
    void TearDown() override {
        SetStyledTextRecorderForTesting(nullptr);
        if (IsWindow(ScoreViewWindow)) DestroyWindow(ScoreViewWindow);
        ScoreViewWindow = keptView_;
        SetPaneSurfaceFailureForTesting(-1);
        SetTokenDrawer(4, nullptr);
        SetTokenDrawer(7, nullptr);
        SetViewHooks(ViewHooks());
        SetWindowHooks(WindowHooks());
        ViewZoomState = ViewZoomRecord();
        ImageStripSize = kImageStripOff;
        // The image belongs to the fixture's image_ vector, which dies after TearDown; the global
        // must not keep pointing into it.
        PageImageAreas.pageImage = nullptr;
        strcpy(PageImageSpriteName, "scanned");
        PageList.count = 0;
        ResetPageLayout(MainPageLayout);
        CurrentRow = -1;
        ObjectHitBoxCount = 0;
        StaffRowExtents.count = 0;
        RowRecordCount = 0;
        ProgramFontsTest::TearDown();
    }
    // A paint of the view's rectangle (0, 0, w - 1, h - 1) into the canvas.
    void Paint(DrawingCanvas& canvas) {
        // The marker colour, kMarker, so that pixels the painter leaves alone can be told from
        // those it paints white.
        canvas.Fill(RGB(0x12, 0x34, 0x56));
        RECT r = {0, 0, canvas.width() - 1, canvas.height() - 1};
        PaintScoreView(1, 1, nullptr, &r, false);
    }
    // Samples every seventh pixel both ways, enough to notice a painted page or background; a mark
    // smaller than that could slip between the samples.
    static bool Untouched(const DrawingCanvas& canvas) {
        for (int y = 0; y < canvas.height(); y += 7)
            for (int x = 0; x < canvas.width(); x += 7)
                if (canvas.Pixel(x, y) != kMarker) return false;
        return true;
    }
    // GetObjectType returns 0 for a handle that no longer names a GDI object, and a destroyed heap
    // is missing from the process's heap list. Null handles count as gone, since a paint that
    // failed early never made them.
    static bool SurfaceGone(const PaneSurfaceHandles& h) {
        if (h.memory && GetObjectType(h.memory) != 0) return false;
        if (h.bitmap && GetObjectType(h.bitmap) != 0) return false;
        HANDLE heaps[256];
        DWORD n = GetProcessHeaps(256, heaps);
        // GetProcessHeaps returns the number of heaps even when it exceeds the array, so the
        // second bound keeps the loop inside it.
        for (DWORD i = 0; i < n && i < 256; i++)
            if (h.heap && heaps[i] == h.heap) return false;
        return true;
    }
    // A zoom at which the whole page width fits the canvases.
    void UseSmallZoom() {
        // Two copies of the zoom have to agree: zoom_ feeds the drawing and scoreZoom the view's
        // own state.
        zoom_ = 0.5;
        ViewZoomState.scoreZoom = 0.5;
    }
    // Counts exact matches; right and bottom are exclusive.
    static int CountColour(const DrawingCanvas& canvas, COLORREF colour, int left, int top, int right,
                           int bottom) {
        int n = 0;
        for (int y = top; y < bottom; y++)
            for (int x = left; x < right; x++) n += canvas.Pixel(x, y) == Rgb(colour);
        return n;
    }
    TestScore score_;
    HWND keptView_ = nullptr;
};

TEST_F(ScoreViewPaint, APageWithoutScoreShowsTheBackgroundAndForgetsStaleLabels) {
    score_.Finish();
    ScorePages.pageCount = 0;
    ScorePages.currentPage = 0;
    // A count left over from an earlier page, which the paint has to bring back to 0 although
    // there is no page to engrave.
    RowRecordCount = 3;
    UseSmallZoom();
    DrawingCanvas canvas(500, 300);
    Paint(canvas);
    EXPECT_EQ(0, RowRecordCount) << "a stale row count is reset";
    const int w = ScoreWindowMetrics.pageWidthPixels;
    ASSERT_GT(w, 0);
    // Makes sure the sample 20 pixels right of the page still lies on the canvas.
    ASSERT_LT(w + 20, 500);
    EXPECT_EQ(Rgb(ColourTable[7]), canvas.Pixel(0, 50)) << "the page's left edge";
    EXPECT_EQ(Rgb(ColourTable[0]), canvas.Pixel(w / 2, 50)) << "the page";
    EXPECT_EQ(Rgb(ColourTable[27]), canvas.Pixel(w + 20, 50)) << "right of the page";
    EXPECT_TRUE(gTexts.empty()) << "no hint without a page";
    EXPECT_TRUE(SurfaceGone(LastPaneSurfaceForTesting()));
}

TEST_F(ScoreViewPaint, APageWithoutHitBoxesShowsItsHint) {
    BuildFullPage(score_);
    struct Case {
        const char* name;
        uint8_t empty;
        UINT text;
    } const cases[] = {
        {"never read",       0, IDS_CLICK_TO_EDIT    },
        {"flagged as empty", 1, IDS_PAGE_NOT_EDITABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hint depends on this count, not on ObjectHitBoxCount, which the paint itself fills.
        // Tests that want no hint set it to 1.
        MainScore.entryCount = 0;
        ScoreViewEmpty = c.empty;
        gTexts.clear();
        DrawingCanvas canvas(300, 200);
        Paint(canvas);
        const Text* hint = FindText(ResourceString(c.text));
        ASSERT_NE(nullptr, hint);
        EXPECT_EQ(11, hint->colour);
        EXPECT_EQ(27, hint->style);
        // Texts are placed relative to the origin passed to the painter, (1, 1) in Paint: 16 to
        // the right and, with y counting upward, 32 down.
        EXPECT_DOUBLE_EQ(1 + 16, hint->x);
        EXPECT_DOUBLE_EQ(1 - 32, hint->y);
        EXPECT_GT(ObjectHitBoxCount, 100) << "the page was engraved";
    }
}

TEST_F(ScoreViewPaint, AScreenPaintDuringAPrintJobDoesNothing) {
    BuildFullPage(score_);
    DrawingCanvas canvas(300, 200);
    PrintingMode = 1;
    Paint(canvas);
    // Reset before the checks, so that a failure here can't leave the process in printing mode.
    PrintingMode = 0;
    EXPECT_TRUE(Untouched(canvas));
    EXPECT_TRUE(gTexts.empty());
}

TEST_F(ScoreViewPaint, PerformanceModeDrawsTheCaptionAndOverviewWithoutTheViewsAids) {
    BuildFullPage(score_);
    MainScore.entryCount = 1;
    struct Case {
        const char* name;
        bool performance;
    } const cases[] = {
        {"editing",     false},
        {"performance", true }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gPerformance = c.performance;
        CurrentRow = 0;
        ImageStripSize = 100;
        UseSmallZoom();
        DrawingCanvas canvas(700, 500);
        Paint(canvas);  // the halo needs the rows of the last render
        Paint(canvas);
        // In Performance Mode the measured width includes 700 more, the width of the canvas and of
        // the view's window; taking it off gives the page itself, so that both modes are sampled
        // beside its edge.
        const int pageWidth = ScoreWindowMetrics.pageWidthPixels - (c.performance ? 700 : 0);
        ASSERT_LT(pageWidth + 30, 700);
        // The page edge and the surround right of the page are the editing view's.
        EXPECT_EQ(!c.performance, canvas.Pixel(0, 300) == Rgb(ColourTable[7]));
        EXPECT_EQ(!c.performance, canvas.Pixel(pageWidth + 20, 300) == Rgb(ColourTable[27]));
        // With an image strip the editing view's page is paper-coloured and the
        // current row stands in a white halo; Performance Mode's page is white.
        const COLORREF paper =
            RGB(DibColourTable[1].rgbRed, DibColourTable[1].rgbGreen, DibColourTable[1].rgbBlue);
        // Half a pixel to the unit at zoom 0.5, then 2 pixels down into the current row's halo.
        // Row 470 further below is on the page but outside the halo.
        const int rowY = int(StaffRowExtents.rows[0].upper * 0.5) + 2;
        EXPECT_EQ(Rgb(ColourTable[0]), canvas.Pixel(300, rowY));
        EXPECT_EQ(!c.performance, canvas.Pixel(300, 470) == Rgb(paper));
        // The caption stands at (4, 48) and the overview's top at y -68, in the
        // surface's logical units (two to the pixel).
        EXPECT_EQ(c.performance, CountColour(canvas, ColourTable[4], 5, 0, 80, 26) > 20);
        EXPECT_EQ(c.performance, CountColour(canvas, ColourTable[2], 10, 33, 40, 36) > 10);
    }
}

TEST_F(ScoreViewPaint, ALayoutOnlyCallMakesNoSurfaceAndClearsItsRequest) {
    BuildFullPage(score_);
    DrawingCanvas canvas(300, 200);
    canvas.Fill(RGB(0x12, 0x34, 0x56));
    SetPaneSurfaceFailureForTesting(-1);
    LayoutOnlyMode = 1;
    RECT r = {0, 0, 100, 100};
    // With the mode on, the call engraves the page for its hit boxes and labels without making a
    // surface, and sets the mode back to 0, so the caller has to request it anew each time.
    PaintScoreView(0, 0, CurrentDrawDC, &r, false);
    EXPECT_EQ(0, LayoutOnlyMode);
    PaneSurfaceHandles h = LastPaneSurfaceForTesting();
    EXPECT_EQ(nullptr, h.heap);
    EXPECT_TRUE(Untouched(canvas));
    EXPECT_GT(ObjectHitBoxCount, 100);
    // Two staff rows a system.
    EXPECT_EQ(2 * kFullPageSystems, RowRecordCount) << "the labels are laid out";
}

int gRenders = 0;
// A text drawer that places its text and asks for another pass every time.
void PlaceTextAndAskAgain(Engraver& e, const uint8_t*) {
    AddTokenHitBox(e, e.x, e.x + 20, e.staffY - 14, e.staffY - 4);
    *e.options.passAgain = true;
    gRenders++;
}

TEST_F(ScoreViewPaint, APageWhoseTextsKeepMovingStopsAfterTenPasses) {
    Tokens t;
    t.RowStart(50, 60).Clef(1).NoteText(1, L"la").SystemEnd();
    score_.Set(1, t.PageStart().End().bytes);
    score_.Finish();
    gRenders = 0;
    SetTokenDrawer(7, PlaceTextAndAskAgain);
    DrawingCanvas canvas(300, 200);
    Paint(canvas);
    EXPECT_EQ(10, gRenders);
}

TEST_F(ScoreViewPaint, EachSurfaceFailureShowsItsTextAndLeaksNothing) {
    BuildFullPage(score_);
    const UINT texts[] = {IDS_DISPLAY_NO_HEAP, IDS_DISPLAY_NO_HEAP_MEMORY, IDS_DISPLAY_NO_CONTEXT,
                          IDS_DISPLAY_NO_DIB, IDS_DISPLAY_NO_SELECT};
    // Each step makes a later stage of building the surface fail, so the handles made by the
    // stages before it must be released; texts[step] is the message for that stage. Both painters
    // go through the same five failures.
    for (int step = 0; step < 5; step++) {
        SCOPED_TRACE(step);
        SetPaneSurfaceFailureForTesting(step);
        for (int strip = 0; strip < 2; strip++) {
            gTexts.clear();
            DrawingCanvas canvas(300, 200);
            canvas.Fill(RGB(0x12, 0x34, 0x56));
            RECT r = {0, 0, 299, 199};
            if (strip)
                PaintImageStrip(5, 7, nullptr, &r);
            else
                PaintScoreView(5, 7, nullptr, &r, false);
            // One text exactly: the message, with nothing of the page or a hint beside it.
            ASSERT_EQ(1u, gTexts.size());
            EXPECT_EQ(ResourceString(texts[step]), gTexts[0].text);
            EXPECT_EQ(11, gTexts[0].colour);
            EXPECT_EQ(27, gTexts[0].style);
            // The origin is (5, 7) here, unlike the (1, 1) of Paint, so that a message at a fixed
            // place would show up: x 21, y -25.
            EXPECT_DOUBLE_EQ(5 + 16, gTexts[0].x);
            EXPECT_DOUBLE_EQ(7 - 32, gTexts[0].y);
            EXPECT_TRUE(SurfaceGone(LastPaneSurfaceForTesting()));
            // The painter has to hand drawing back to the canvas even when its surface failed, or
            // later drawing would go to a context that is gone.
            EXPECT_EQ(canvas.dc(), CurrentDrawDC);
            EXPECT_EQ(0, LayoutOnlyMode);
        }
    }
}

// Stands in for the chord drawer and fails in the middle of the engraving, after the pane's
// surface has been made.
void ThrowingChord(Engraver&, const uint8_t*) { throw std::runtime_error("drawer failed"); }

TEST_F(ScoreViewPaint, AnExceptionOfTheRendererLeavesTheWindowAsItWas) {
    BuildFullPage(score_);
    SetTokenDrawer(4, ThrowingChord);
    HWND view =
        CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    HWND keptSlot = ScoreViewWindow;
    // PaintPane is given a window, and the slot tells it that this one is the score view.
    ScoreViewWindow = view;
    DrawingCanvas canvas(300, 200);
    canvas.Fill(RGB(0x12, 0x34, 0x56));
    RECT r = {0, 0, 299, 199};
    PaintPane(view, 1, 1 + 26, canvas.dc(), &r);
    // The slot is restored before the window is destroyed, so it never holds a dead handle.
    ScoreViewWindow = keptSlot;
    DestroyWindow(view);
    // The exception stays inside PaintPane, and since the page is painted on a surface first, the
    // half-drawn picture doesn't reach the window.
    EXPECT_TRUE(Untouched(canvas));
    EXPECT_TRUE(SurfaceGone(LastPaneSurfaceForTesting()));
    EXPECT_EQ(canvas.dc(), CurrentDrawDC);
    EXPECT_EQ(0, PrintingMode);
}

// ---- Staff labels and braces --------------------------------------------------

TEST_F(ScoreViewPaint, TheUnnamedCurrentRowShowsItsStaffNumberInGrey) {
    Tokens a, b;
    a.RowStart(50, 60).Clef(1).Note(5).SystemEnd();
    b.RowStart(50, 130).Clef(7).Note(5).SystemEnd();
    score_.Set(1, a.PageStart().End().bytes, 5, false, L"Flute");
    score_.Set(2, b.PageStart().End().bytes, 4);  // unnamed, and no part with the flute
    score_.Finish();
    MainScore.entryCount = 1;
    CurrentRow = 1;
    DrawingCanvas canvas(300, 200);
    Paint(canvas);
    const Text* label = FindText(ResourceString(IDS_STAFF_NUMBERED) + L" 2");
    ASSERT_NE(nullptr, label);
    EXPECT_EQ(3, label->colour);
    EXPECT_EQ(14, label->style);
    // Four units below the row's middle, negated because text y counts upward.
    EXPECT_EQ(-4 - RowRecords.middle[1], int(label->y));
    ASSERT_NE(nullptr, FindText(L"Flute"));
    EXPECT_EQ(L"Flute", std::wstring(RowLabelText[0]));
}

TEST_F(ScoreViewPaint, LabelBoxesAreAtLeast32Wide) {
    struct Case {
        const char* name;
        double zoom;
        int indent;
        // In the second case the indent is 10 * 0.5 = 5 pixels, far less than 32, so the box is
        // widened to 0 to 32. The first is 131 - 6 = 125 wide and stays as it is.
        LONG left, right;
    } const cases[] = {
        {"wide enough",            1.33, 100, 6, 131},
        {"narrow at a small zoom", 0.5,  10,  0, 32 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zoom_ = c.zoom;
        RowRecordCount = 1;
        RowRecords.x[0] = c.indent;
        RowRecords.middle[0] = 100;
        // The layout is called without a paint, so the test fills in the row records a render
        // would have left.
        EngravedRows.count = 1;
        LayoutStaffNameLabels();
        EXPECT_EQ(c.left, RowLabelRect[0].left);
        EXPECT_EQ(c.right, RowLabelRect[0].right);
        // 11 units above the row's middle at 100, cut to whole pixels: 118 at zoom 1.33 and 44 at
        // 0.5.
        EXPECT_EQ(LONG(89 * c.zoom), RowLabelRect[0].top);
    }
}

TEST_F(ScoreViewPaint, ALongStaffNameIsCutToItsLabelSlot) {
    std::wstring name(120, L'x');
    // A is the last character that fits and B the first that is cut, so the check catches a cut
    // one place too early or too late.
    name[62] = L'A';
    name[63] = L'B';
    Tokens a;
    a.RowStart(50, 60).Clef(1).Note(5).SystemEnd();
    score_.Set(1, a.PageStart().End().bytes, 5, false, name.c_str());
    score_.Finish();
    // A guard in the next slot: had B been kept too, the terminating zero would have landed here.
    RowLabelText[1][0] = L'Q';
    LayoutOnlyMode = 1;
    RECT r = {0, 0, 100, 100};
    PaintScoreView(0, 0, CurrentDrawDC, &r, false);
    ASSERT_EQ(1, RowRecordCount);
    EXPECT_EQ(63u, wcslen(RowLabelText[0]));
    EXPECT_EQ(L'A', RowLabelText[0][62]);
    EXPECT_EQ(L'Q', RowLabelText[1][0]) << "the next slot is left alone";
}

TEST_F(ScoreViewPaint, ATwoRowPartGetsOneBraceWithItsLabelBesideIt) {
    BuildFullPage(score_);
    MainScore.entryCount = 1;
    DrawingCanvas canvas(700, 1000);
    Paint(canvas);
    // One "Piano" label a system, beside its brace rather than at each row.
    int labels = 0;
    for (const Text& t : gTexts) labels += t.text == L"Piano";
    EXPECT_EQ(kFullPageSystems, labels);
    // The braces are drawn from the last system up: the first system's label comes last.
    const Text* first = nullptr;
    // Keeps the last match, which is the first system's label; FindText would return the label of
    // the last system.
    for (const Text& t : gTexts)
        if (t.text == L"Piano") first = &t;
    ASSERT_NE(nullptr, first);
    const int top = RowRecords.middle[0] - 12, bottom = RowRecords.middle[1] + 12;
    // This is the middle of the part, 4 units lowered for the baseline. With rows at 60 and 130
    // the part would run from 48 to 142 and the label stand at -142 + 47 - 4 = -99, which is 4
    // below the middle at 95.
    EXPECT_EQ(int(-bottom - (top - bottom) / 2.0 - 4), int(first->y));
    // The brace stands left of the rows and spans the part.
    const double z = ViewZoomState.scoreZoom;
    PixelBox brace =
        FindInkInColumns(canvas, int((RowRecords.x[0] - 30) * z), int((RowRecords.x[0] - 2) * z));
    ASSERT_FALSE(brace.Empty());
    // The columns hold the braces of all systems, so the box is cut 20 pixels below the first
    // part. The height may be off by a quarter, which allows for the shape of the brace glyph.
    const PixelBox firstSystem = {brace.left, brace.top, brace.right,
                                  std::min(brace.bottom, int(bottom * z + 20))};
    EXPECT_NEAR((bottom - top) * z, firstSystem.Height(), 0.25 * (bottom - top) * z);
}

// ---- The image strip ------------------------------------------------------------

// A 1-bit page image of 400 x 300 pixels, black along row 150.
std::vector<uint8_t> MakeStripImage() {
    const int w = 400, h = 300, mode = kSpriteMode1Bit;
    int64_t bytes = kSpritePixelRows + SpriteImageBytes(w, h, mode);
    std::vector<uint8_t> block(size_t(bytes), 0);
    SpriteArea* area = InitSpriteArea(block.data(), int32_t(bytes));
    EXPECT_EQ(nullptr, CreateSprite(area, "scanned", w, h, mode));
    SpriteHeader sprite{};
    EXPECT_EQ(nullptr, FindSprite(area, "scanned", &sprite));
    memset(sprite.pixels + 150 * sprite.rowBytes, 0xFF, size_t(sprite.rowBytes));
    return block;
}

class ImageStripPaint : public ScoreViewPaint {
protected:
    void SetUp() override {
        ScoreViewPaint::SetUp();
        BuildFullPage(score_);
        MainScore.entryCount = 1;
        // The strip multiplies this percentage by the zoom: 100 / 1.33 * 1.33 is 100 %, so
        // distances in image pixels can be checked directly as canvas pixels.
        ScoreWindowMetrics.imageScaleX = ScoreWindowMetrics.imageScaleY = 100 / 1.33;  // pixel for pixel
        ScoreWindowMetrics.pageWidthPixels = 350;
        gStripPixels = 80;
        image_ = MakeStripImage();
        PageImageAreas.pageImage = reinterpret_cast<SpriteArea*>(image_.data());
        strcpy(PageImageAreas.pageImageName, "scanned");
        MainPageLayout.staveCount = 1;
        // The stave's middle is (130 + 170) / 2 = 150, the black row, so centring the stave puts
        // that row at the middle of the strip.
        MainPageLayout.staves[0].top = 130;
        MainPageLayout.staves[0].bottom = 170;
        ScorePageHasImage = 1;
    }
    // Repaints the marker colour first, so nothing from an earlier paint of the same canvas is
    // counted.
    void PaintStrip(DrawingCanvas& canvas) {
        canvas.Fill(RGB(0x12, 0x34, 0x56));
        RECT r = {0, 0, canvas.width() - 1, canvas.height() - 1};
        PaintImageStrip(1, 1, nullptr, &r);
    }
    std::vector<uint8_t> image_;
};

TEST_F(ImageStripPaint, WithoutACurrentRowTheFirstStaveIsCentredUnderTheHint) {
    DrawingCanvas canvas(500, 82);
    PaintStrip(canvas);
    // The black image row lies at the strip's middle (40), the hint above it.
    int darkest = -1, most = 0;
    // The row with the most dark pixels is the image's black one; the hint's letters cover a small
    // part of a row and can't outnumber it. The check for more than 300 makes sure that the line
    // itself was found.
    for (int y = 0; y < 82; y++) {
        int dark = 0;
        for (int x = 0; x < 400; x++) dark += IsDarkInk(canvas.Pixel(x, y));
        if (dark > most) most = dark, darkest = y;
    }
    EXPECT_GT(most, 300);
    EXPECT_NEAR(40, darkest, 2);
    PixelBox hint = FindInkInColumns(canvas, 10, 40);
    ASSERT_FALSE(hint.Empty());
    EXPECT_LT(hint.top, 20) << "the hint's text stands on its baseline at y 20";
    EXPECT_EQ(Rgb(ColourTable[27]), canvas.Pixel(450, 60)) << "right of the page";
}

TEST_F(ImageStripPaint, DeletedAndLoadingPagesShowTheirTexts) {
    ScorePageHasImage = 0;
    PageList.count = 0;
    DrawingCanvas canvas(500, 82);
    PaintStrip(canvas);
    const Text* gone = FindText(ResourceString(IDS_SCAN_NOT_AVAILABLE));
    ASSERT_NE(nullptr, gone);
    EXPECT_DOUBLE_EQ(16, gone->x);
    EXPECT_DOUBLE_EQ(-16, gone->y);
    EXPECT_EQ(1, gone->colour);

    gTexts.clear();
    ScorePageHasImage = 1;
    strcpy(PageImageSpriteName, kWaitingImageSpriteName);
    PaintStrip(canvas);
    // The waiting text doesn't pass through the styled-text recorder, so it is looked for as ink
    // in the left columns, while columns 200 to 299 would show the black row if the image were
    // drawn.
    EXPECT_TRUE(gTexts.empty());
    EXPECT_TRUE(FindInkInColumns(canvas, 200, 300).Empty()) << "no image while it loads";
    EXPECT_FALSE(FindInkInColumns(canvas, 10, 40).Empty()) << "\"Opening image...\"";
}

TEST_F(ImageStripPaint, TheRowIsTintedOnlyWhileTheViewIsActive) {
    CurrentRow = 0;
    StripFocus = {200, 150};
    // Left, right, top, bottom, not the order of a RECT.
    StripHighlight = {100, 200, 140, 160};
    for (uint8_t active : {0, 1}) {
        SCOPED_TRACE(int(active));
        ScoreViewActive = active;
        DrawingCanvas canvas(500, 82);
        PaintStrip(canvas);
        int tinted = 0;
        for (int y = 0; y < 82; y++)
            for (int x = 0; x < 500; x++) tinted += canvas.Pixel(x, y) == Rgb(ColourTable[15]);
        EXPECT_EQ(active != 0, tinted > 100);
    }
}

// The pixels of one colour-table colour in the strip.
uint32_t gMarkColour = 0;
bool IsMarkColour(uint32_t pixel) { return pixel == gMarkColour; }
PixelBox PixelsOfColour(const DrawingCanvas& canvas, int colour) {
    gMarkColour = Rgb(ColourTable[colour]);
    return FindInk(canvas, IsMarkColour);
}

TEST_F(ImageStripPaint, TheHoveredObjectIsMarkedAsABoxWithNotchedCorners) {
    ScoreViewActive = 1;
    CurrentRow = 0;
    StripFocus = {200, 150};
    // Strip units are image pixels scaled by ImageScaleY / 100 (1 / 1.33 here):
    // image rows 140 to 160, columns 100 to 200.
    StripHighlight = {75, 150, 106, 121};
    DrawingCanvas canvas(500, 82);
    PaintStrip(canvas);
    const uint32_t mark = Rgb(ColourTable[15]);
    PixelBox box = PixelsOfColour(canvas, 15);
    ASSERT_FALSE(box.Empty());
    // The page's left edge stands at x -1, its image row 150 at the strip's
    // middle (40): the box a pixel taller than those rows.
    EXPECT_NEAR(98, box.left, 1);
    EXPECT_NEAR(198, box.right, 1);
    EXPECT_NEAR(29, box.top, 1);
    EXPECT_NEAR(51, box.bottom, 1);
    // The box is exclusive at the right and bottom, so its last marked pixels are one less.
    const int r = box.right - 1, b = box.bottom - 1;
    for (POINT corner : {
             POINT{box.left, box.top},
             POINT{r,        box.top},
             POINT{box.left, b      },
             POINT{r,        b      }
    })
        EXPECT_NE(mark, canvas.Pixel(corner.x, corner.y)) << "notched at " << corner.x << "," << corner.y;
    EXPECT_EQ(mark, canvas.Pixel(box.left + 1, box.top)) << "the stretched edge";
    EXPECT_EQ(mark, canvas.Pixel(box.left, box.top + 1)) << "the box's own edge";

    // Columns are unchanged, so the height alone keeps the mark away.
    StripHighlight = {75, 150, 112, 114};  // 2 units high: too flat to mark
    PaintStrip(canvas);
    EXPECT_TRUE(PixelsOfColour(canvas, 15).Empty());
}

TEST_F(ImageStripPaint, WithoutAHoveredObjectThePointerIsMarkedOverTheRow) {
    ScoreViewActive = 1;
    CurrentRow = 0;
    StaffRowExtents.count = 1;
    // The row's middle is 100, so a pointer at 110 is 10 units below it. Columns beyond the page
    // width of 350 set in SetUp get no pointer.
    StaffRowExtents.rows[0] = {0, 300, 80, 100, 120, 0, 0};
    StripFocus = {200, 150};
    struct Case {
        const char* name;
        int pointerX, pointerY;  // the score document's pixels, view units
        bool overLabel;
        bool marked;
    } cases[] = {
        {"10 units below the row's middle", 150, 110, false, true },
        {"over the row's label",            150, 110, true,  false},
        {"right of the page",               360, 110, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The -1 in the second and fourth places says that no object is hovered and the other two
        // are the pointer itself.
        StripHighlight = {c.pointerX, -1, c.pointerY, -1};
        OverRowLabel = c.overLabel;
        DrawingCanvas canvas(500, 82);
        PaintStrip(canvas);
        // TearDown doesn't reset this flag, so it is cleared before a check can leave the test.
        OverRowLabel = 0;
        PixelBox mark = PixelsOfColour(canvas, 8);
        ASSERT_EQ(c.marked, !mark.Empty());
        EXPECT_TRUE(PixelsOfColour(canvas, 15).Empty());
        // The cases without a mark have no line or tick to measure.
        if (!c.marked) continue;
        // The line runs down the whole strip at the pointer's x, the tick
        // 10 x 1.33 pixels below the middle.
        const int x = c.pointerX + 1;  // the strip stands a pixel left of the document's edge
        EXPECT_EQ(0, mark.top);
        EXPECT_EQ(gStripPixels, mark.bottom);
        // The pointer at 150 stands at x 151, and the tick reaches 6 pixels to either side, from
        // 145 up to 157. At x - 4 there is ink at the tick's height, row 53, and none at row 10.
        EXPECT_EQ(x - 6, mark.left);
        EXPECT_EQ(x + 6, mark.right);
        const uint32_t pointer = Rgb(ColourTable[8]);
        EXPECT_EQ(pointer, canvas.Pixel(x - 1, 10));
        EXPECT_NE(pointer, canvas.Pixel(x - 4, 10)) << "no tick away from the pointer's height";
        EXPECT_EQ(pointer, canvas.Pixel(x - 4, 40 + 13)) << "the tick";
    }
}

TEST_F(ImageStripPaint, TheFocusComesToTheMiddleOfTheStrip) {
    CurrentRow = 0;
    for (int focusY : {150, 130}) {
        SCOPED_TRACE(focusY);
        StripFocus = {200, focusY};
        DrawingCanvas canvas(500, 82);
        PaintStrip(canvas);
        // The black image row 150 lies as far below the middle as it lies below the focus.
        int darkest = -1, most = 0;
        for (int y = 0; y < 82; y++) {
            int dark = 0;
            for (int x = 0; x < 300; x++) dark += IsDarkInk(canvas.Pixel(x, y));
            if (dark > most) most = dark, darkest = y;
        }
        // With the focus on the black row it lies at 40; with the focus at 130 it lies 20 lower,
        // at 60. The image moves, the focus stays in the middle.
        EXPECT_NEAR(40 + (150 - focusY), darkest, 1);
    }
}

// ---- The real score window --------------------------------------------------------

RgbImage ReadBack(HWND window, int width, int height) {
    DrawingCanvas canvas(width, height);
    HDC dc = GetDC(window);
    BitBlt(canvas.dc(), 0, 0, width, height, dc, 0, 0, SRCCOPY);
    ReleaseDC(window, dc);
    return canvas.Image();
}

TEST_F(ScoreViewPaint, TheScoreWindowShowsTheSamplePage) {
    // Bar lines align with what earlier pages left in the column memory: start
    // from none, so that the picture does not depend on the tests run before.
    ClearColumnPositionMemory();
    BuildFullPage(score_);
    RegisterClassesAndCreateFrame(GetModuleHandleW(nullptr));
    InstallDocumentWindowHooks();
    ASSERT_TRUE(IsWindow(MainFrameWindow));
    // A fixed size keeps the layout, and with it the picture, equal to the reference image.
    SetWindowPos(MainFrameWindow, HWND_TOP, 0, 0, 900, 760, SWP_SHOWWINDOW);
    ShowScoreWindow();
    ASSERT_TRUE(IsLiveWindow(ScoreViewWindow));
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    // Colours first, then the table derived from them, then the layout; the repaint must come last
    // to show all three.
    UseClassicScoreColours();
    BuildDibColourTable();
    RelayoutScoreView();
    // A count above 0 keeps the editing hint out of the picture.
    MainScore.entryCount = ObjectHitBoxCount;
    InvalidateRect(ScoreViewWindow, nullptr, FALSE);
    // Sends the paint message at once instead of waiting for the queue, so the read-back sees the
    // finished page.
    UpdateWindow(ScoreViewWindow);
    RgbImage image = ReadBack(ScoreViewWindow, 600, 400);
    EXPECT_TRUE(MatchesReferenceImage(image, "score-window"));
    if (IsWindow(MainFrameWindow)) SendMessageW(MainFrameWindow, WM_CLOSE, 0, 0);
    // Removes what closing the frame left in the queue without dispatching it, a quit message
    // included, so that later tests don't receive it.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    DestroyFrameMenus();
    MainFrameWindow = nullptr;
}

TEST_F(ScoreViewPaint, WrongBarsAreMarkedOutsidePerformanceMode) {
    Tokens t;
    t.RowStart(kSampleRowX, kSampleRowY).Clef(1).Time(4, 5);
    // The two bars share a time signature but hold chords of different lengths, so they can't both
    // fill it and a wrong bar is certain.
    t.Chord(Tokens::ChordFields{.code = 7}).BarEnd();
    t.Chord(Tokens::ChordFields{.code = 6}).BarEnd().SystemEnd().End();
    score_.Set(1, t.bytes);
    score_.Finish(kSampleStripWidth, kSampleStripHeight);
    MainScore.entryCount = 1;
    UseSmallZoom();
    for (bool performance : {false, true}) {
        SCOPED_TRACE(performance ? "performance" : "editing");
        gPerformance = performance;
        DrawingCanvas canvas(700, 300);
        Paint(canvas);
        // The marker colour is asked for by more than 10 exact pixels, so that a few stray matches
        // don't count as a mark.
        EXPECT_EQ(!performance, CountColour(canvas, RGB(255, 0, 64), 0, 0, 700, 300) > 10);
    }
}

}  // namespace
