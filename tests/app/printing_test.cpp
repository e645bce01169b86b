// Printing: the printed page's mapping, and the print loop run against an
// enhanced-metafile device context standing in for a printer.
#include "app/printing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../testscores.h"
#include "app/globalsettings.h"
#include "app/viewconnect.h"
#include "apptesting.h"
#include "editing/pagerealign.h"
#include "editing/standins.h"
#include "pages/currentpages.h"
#include "render/scoreunits.h"
#include "resources/resourceids.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "foundation/messages.h"
#include "views/standins.h"
#include "views/viewcoords.h"
#include "views/viewhooks.h"

namespace {

using namespace apptesting;

const PrintPageGeometry kA4Score = {2480, 3508, 24, 145, 185, 145, 130, 16};

TEST(PrintPageMapping, FitsThePageInsideItsMarginsOnThePaper) {
    struct Case {
        const char* name;
        PrinterCapabilities printer;
        PrintPageGeometry page;
        PrintPageMapping expected;
    };
    // Worked from the mapping rule: margins 73, 93, 73, 65 (at page scale 1),
    // printable page 2334.5 x 3353.5.
    const Case cases[] = {
        {"A4 at 600 dpi",
         {4960, 7016, 4760, 6816, 100, 100},
         kA4Score,                                 {37352, 53656, 4664, 6700, -50, -51, 1} },
        {"Letter at 300 dpi",
         {2550, 3300, 2400, 3150, 75, 75},
         kA4Score,                                 {37352, 53656, 2184, 3137, 45, -81, 1}  },
        {"A4 landscape at 600",
         {7016, 4960, 6816, 4760, 100, 100},
         kA4Score,                                 {37352, 53656, 3292, 4728, 1175, -72, 1}},
        {"uneven offsets",
         {2550, 3300, 2450, 3100, 25, 150},
         kA4Score,                                 {37352, 53656, 2151, 3090, 115, -93, 1} },
        {"negative values",
         {-2550, -3300, -2400, -3150, -75, -75},
         kA4Score,                                 {37352, 53656, 2184, 3137, 45, -81, 1}  },
        {"no offsets, unit 12",
         {2480, 3508, 2480, 3508, 0, 0},
         {2480, 3508, 12, 145, 185, 145, 130, 16},
         {74728, 107272, 2334, 3350, -1, -1, 2}                                            },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintPageMapping m = {};
        ASSERT_TRUE(ComputePrintPageMapping(c.printer, c.page, &m));
        EXPECT_EQ(c.expected.windowExtentX, m.windowExtentX);
        EXPECT_EQ(c.expected.windowExtentY, m.windowExtentY);
        EXPECT_EQ(c.expected.viewportExtentX, m.viewportExtentX);
        EXPECT_EQ(c.expected.viewportExtentY, m.viewportExtentY);
        EXPECT_EQ(c.expected.windowOriginX, m.windowOriginX);
        EXPECT_EQ(c.expected.windowOriginY, m.windowOriginY);
        EXPECT_DOUBLE_EQ(c.expected.pageScale, m.pageScale);
    }
}

TEST(PrintPageMapping, RefusesWhatWouldDivideByNothing) {
    struct Case {
        const char* name;
        PrinterCapabilities printer;
        PrintPageGeometry page;
    };
    const PrinterCapabilities letter = {2550, 3300, 2400, 3150, 75, 75};
    const Case cases[] = {
        {"no physical width",       {0, 3300, 2400, 3150, 75, 75},      kA4Score                               },
        {"no physical height",      {2550, 0, 2400, 3150, 75, 75},      kA4Score                               },
        {"no printable width",      {2550, 3300, 0, 3150, 75, 75},      kA4Score                               },
        {"no printable height",     {2550, 3300, 2400, 0, 75, 75},      kA4Score                               },
        {"offset as wide as paper", {2550, 3300, 2400, 3150, 2550, 75}, kA4Score                               },
        {"page within margins",     letter,                             {146, 3508, 24, 145, 185, 145, 130, 16}},
        {"page of no height",       letter,                             {2480, 0, 24, 145, 185, 145, 130, 16}  },
        {"no staff unit",           letter,                             {2480, 3508, 0, 145, 185, 145, 130, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintPageMapping m = {1, 2, 3, 4, 5, 6, 7};
        EXPECT_FALSE(ComputePrintPageMapping(c.printer, c.page, &m));
        EXPECT_EQ(1, m.windowExtentX) << "left untouched";
    }
}

// The print loop's trace: what the device calls saw.
std::vector<std::string> gTrace;
std::vector<int> gPainted;  // the pages the painter was asked for
int gFailStartDocs = 0, gFailStartPageAt = 0, gFailEndPageAt = 0;
bool gEscapeDown = false, gFocusOwned = false;
int gFirst = 1, gLast = 1;
bool gConfirm = true;
PRINTDLGW gOffered = {};
PrinterCapabilities gCaps = {4960, 7016, 4760, 6816, 100, 100};

void Trace(const std::string& text) { gTrace.push_back(text); }

class PrintLoop : public ::testing::Test {
protected:
    void SetUp() override {
        AppInstance = GetModuleHandleW(nullptr);
        gTrace.clear();
        gPainted.clear();
        gFailStartDocs = gFailStartPageAt = gFailEndPageAt = 0;
        gEscapeDown = gFocusOwned = false;
        gConfirm = true;
        gCaps = {4960, 7016, 4760, 6816, 100, 100};
        ScorePages.pageCount = 1;
        ScorePages.currentPage = 1;
        ScorePageWidth254 = 2100;  // an A4 page: printing fits the score's page on the paper
        ScorePageHeight254 = 2970;
        ViewZoomState.scoreZoom = 1.33;
        wcscpy_s(ScoreFilePath, L"C:\\Scores\\Suite.opt");
        PrintDeviceCalls calls = {};
        calls.printDialog = [](PRINTDLGW* d) -> BOOL {
            gOffered = *d;
            if (!gConfirm) return FALSE;
            d->hDC = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
            d->nFromPage = WORD(gFirst);
            d->nToPage = WORD(gLast);
            return TRUE;
        };
        calls.startDoc = [](HDC, const DOCINFOW* info) {
            std::wstring name = info->lpszDocName;
            Trace("StartDoc " + std::string(name.begin(), name.end()));
            return gFailStartDocs ? 0 : 1;
        };
        calls.startPage = [](HDC) {
            char text[96];
            snprintf(text, sizeof text, "StartPage %d zoom %.2f printing %d", int(ScorePages.currentPage),
                     ViewZoomState.scoreZoom, int(PrintingMode));
            Trace(text);
            return ScorePages.currentPage == gFailStartPageAt ? 0 : 1;
        };
        calls.endPage = [](HDC) {
            Trace("EndPage");
            return ScorePages.currentPage == gFailEndPageAt ? -1 : 1;
        };
        calls.endDoc = [](HDC) {
            Trace("EndDoc");
            return 1;
        };
        calls.abortDoc = [](HDC) {
            Trace("AbortDoc");
            return 1;
        };
        calls.deviceCaps = [](HDC, int index) {
            switch (index) {
            case PHYSICALWIDTH: return gCaps.physicalWidth;
            case PHYSICALHEIGHT: return gCaps.physicalHeight;
            case HORZRES: return gCaps.printableWidth;
            case VERTRES: return gCaps.printableHeight;
            case PHYSICALOFFSETX: return gCaps.offsetX;
            case PHYSICALOFFSETY: return gCaps.offsetY;
            }
            return 0;
        };
        calls.escapeDown = [] { return gEscapeDown; };
        calls.keyboardFocusOwned = [] { return gFocusOwned; };
        calls.paintPage = [](HDC, const RECT&) {
            if (PrintingMode) gPainted.push_back(ScorePages.currentPage);
        };
        SetPrintDeviceCallsForTesting(calls);
        InstallPrinting();
    }
    void TearDown() override {
        SetPrintDeviceCallsForTesting({});
        ScorePages.pageCount = ScorePages.currentPage = 0;
        ScorePageWidth254 = ScorePageHeight254 = 0;
        ViewZoomState = {};
    }
    // The pages the painter was asked for.
    std::vector<int> Painted() { return gPainted; }
    BoxRecorder boxes_;
};

TEST_F(PrintLoop, PrintsTheChosenPagesWithinTheScore) {
    struct Case {
        const char* name;
        int pageCount, first, last;
        bool escape, focus;
        std::vector<int> pages;
    };
    const Case cases[] = {
        {"one page",                     1, 1, 1, false, false, {1}      },
        {"3 to 2 prints nothing",        5, 3, 2, false, false, {}       },
        {"last page above n",            3, 2, 9, false, false, {2, 3}   },
        {"first page above n",           3, 7, 9, false, false, {3}      },
        {"Esc with the focus elsewhere", 3, 1, 3, true,  false, {1, 2, 3}},
        {"Esc with the focus here",      3, 1, 3, true,  true,  {1}      },
        {"focus here, no Esc",           3, 1, 3, false, true,  {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gTrace.clear();
        gBoxes.clear();
        gPainted.clear();
        ScorePages.pageCount = c.pageCount;
        ScorePages.currentPage = 1;
        gFirst = c.first;
        gLast = c.last;
        gEscapeDown = c.escape;
        gFocusOwned = c.focus;
        PrintScore();
        EXPECT_EQ(1, gOffered.nMinPage);
        EXPECT_EQ(c.pageCount, gOffered.nMaxPage);
        EXPECT_EQ(DWORD(PD_RETURNDC | PD_NOSELECTION), gOffered.Flags);
        EXPECT_EQ(c.pages, Painted());
        ASSERT_GE(gTrace.size(), 2u);
        EXPECT_EQ("StartDoc Merrowdale - Suite.opt", gTrace.front());
        EXPECT_EQ("EndDoc", gTrace.back());
        EXPECT_EQ(2 + 2 * c.pages.size(), gTrace.size());
        EXPECT_EQ(1, ScorePages.currentPage) << "the current page comes back";
        EXPECT_TRUE(gBoxes.empty());
    }
}

TEST_F(PrintLoop, PrintsAtZoomOneAndRestoresTheView) {
    ScorePages.pageCount = 2;
    ScorePages.currentPage = 2;
    ViewZoomState.scoreZoom = 2;
    gFirst = 1;
    gLast = 2;
    wcscpy_s(ScoreFilePath, L"E:\\Any\\Deep\\Folder\\Opus.opt");
    PrintScore();
    const std::vector<std::string> expected = {"StartDoc Merrowdale - Opus.opt",
                                               "StartPage 1 zoom 1.00 printing 1",
                                               "EndPage",
                                               "StartPage 2 zoom 1.00 printing 1",
                                               "EndPage",
                                               "EndDoc"};
    EXPECT_EQ(expected, gTrace);
    EXPECT_DOUBLE_EQ(2, ViewZoomState.scoreZoom);
    EXPECT_EQ(0, PrintingMode);
    EXPECT_EQ(2, ScorePages.currentPage);

    gTrace.clear();
    wcscpy_s(ScoreFilePath, L"Opus.opt");
    PrintScore();
    EXPECT_EQ("StartDoc Merrowdale - Opus.opt", gTrace.front());

    // With the handwriting view selected its own zoom is the one set aside
    // and given back; the score view's stays as it was.
    ViewZoomState.selector = 1;
    ViewZoomState.handwritingZoom = 3;
    PrintScore();
    ViewZoomState.selector = 0;
    EXPECT_DOUBLE_EQ(3, ViewZoomState.handwritingZoom);
    EXPECT_DOUBLE_EQ(2, ViewZoomState.scoreZoom);
}

TEST_F(PrintLoop, PrinterFailuresStopWithAMessage) {
    struct Case {
        const char* name;
        int failStartDoc, failStartPageAt, failEndPageAt;
        bool zeroCaps;
        std::vector<std::string> trace;
        UINT message;
    };
    const Case cases[] = {
        {"StartDoc fails",            1, 0, 0, false, {"StartDoc Merrowdale - Suite.opt"},               IDS_PRINT_START_FAILED},
        {"StartPage fails on page 2",
         0,                              2,
         0,                                    false,
         {"StartDoc Merrowdale - Suite.opt", "StartPage 1 zoom 1.00 printing 1", "EndPage",
          "StartPage 2 zoom 1.00 printing 1", "AbortDoc"},
         IDS_PRINT_PAGE_FAILED                                                                                                 },
        {"EndPage fails on page 1",
         0,                              0,
         1,                                    false,
         {"StartDoc Merrowdale - Suite.opt", "StartPage 1 zoom 1.00 printing 1", "EndPage", "AbortDoc"},
         IDS_PRINT_PAGE_FAILED                                                                                                 },
        {"printer reports no size",   0, 0, 0, true,  {},                                                IDS_PRINT_BAD_PRINTER },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gTrace.clear();
        gBoxes.clear();
        ScorePages.pageCount = 3;
        ScorePages.currentPage = 1;
        gFirst = 1;
        gLast = 3;
        gFailStartDocs = c.failStartDoc;
        gFailStartPageAt = c.failStartPageAt;
        gFailEndPageAt = c.failEndPageAt;
        gCaps = c.zeroCaps ? PrinterCapabilities{0, 0, 0, 0, 0, 0}
                           : PrinterCapabilities{4960, 7016, 4760, 6816, 100, 100};
        PrintScore();
        EXPECT_EQ(c.trace, gTrace);
        ASSERT_EQ(1u, gBoxes.size());
        std::wstring expected = ResourceString(c.message);
        if (c.message == IDS_PRINT_PAGE_FAILED) {
            wchar_t text[512];
            swprintf(text, 512, expected.c_str(), c.failStartPageAt + c.failEndPageAt);
            expected = text;
        }
        EXPECT_EQ(expected, gBoxes[0]);
        EXPECT_EQ(1, ScorePages.currentPage);
        EXPECT_EQ(0, PrintingMode);
    }
}

TEST_F(PrintLoop, CancelledDialogPrintsNothingAndSaysNothing) {
    gConfirm = false;
    ScorePages.pageCount = 4;
    PrintScore();
    EXPECT_TRUE(gTrace.empty());
    EXPECT_TRUE(Painted().empty());
    EXPECT_TRUE(gBoxes.empty());
    EXPECT_EQ(4, gOffered.nToPage);
}

// What the printer was sent: the drawing records of the document's metafile.
int gDrawingRecords = 0;
int CALLBACK CountDrawingRecord(HDC, HANDLETABLE*, const ENHMETARECORD* record, int, LPARAM) {
    switch (record->iType) {
    case EMR_LINETO:
    case EMR_POLYLINE16:
    case EMR_POLYGON16:
    case EMR_POLYBEZIER16:
    case EMR_RECTANGLE:
    case EMR_EXTTEXTOUTW:
    case EMR_FILLPATH:
    case EMR_STROKEANDFILLPATH:
    case EMR_ELLIPSE: gDrawingRecords++;
    }
    return 1;
}

// The printed page is the score's: its size and staff space as the score
// keeps them (an A3 page read at a small staff space prints larger than an
// A4 page), with the editor's margins.
TEST_F(PrintLoop, TheMappingTakesTheScoresPageSizeStaffSpaceAndMargins) {
    const int32_t keptWidth = ScorePageWidth254, keptHeight = ScorePageHeight254;
    const int16_t keptSpace = MainScore.typicalStaveSize;
    const struct {
        const char* name;
        int32_t width, height;
        int16_t staffSpace;
        int marginLeft;
    } cases[] = {
        {"A4, staff space 8 mm", 2100, 2970, 80, 145},
        {"A3, staff space 6 mm", 2970, 4200, 60, 145},
        {"A4, wide left margin", 2100, 2970, 80, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScorePageWidth254 = c.width;
        ScorePageHeight254 = c.height;
        MainScore.typicalStaveSize = c.staffSpace;
        ScorePageMargins[0] = c.marginLeft;
        PrintPageMapping fromScore{}, expected{};
        ASSERT_TRUE(ComputePrintPageMapping(HDC(nullptr), &fromScore));
        const PrintPageGeometry page = {
            double(c.width), double(c.height), double(c.staffSpace), c.marginLeft, 185, 145, 130,
            MaxDrawScale()};
        ASSERT_TRUE(ComputePrintPageMapping(gCaps, page, &expected));
        EXPECT_DOUBLE_EQ(24.0 / c.staffSpace, fromScore.pageScale);
        EXPECT_EQ(expected.windowExtentX, fromScore.windowExtentX);
        EXPECT_EQ(expected.windowExtentY, fromScore.windowExtentY);
        EXPECT_EQ(expected.windowOriginX, fromScore.windowOriginX);
        EXPECT_EQ(expected.viewportExtentX, fromScore.viewportExtentX);
    }
    ScorePageMargins[0] = 145;
    ScorePageWidth254 = keptWidth, ScorePageHeight254 = keptHeight;
    MainScore.typicalStaveSize = keptSpace;
}

TEST_F(PrintLoop, ThePrintedPageIsTheScoreViewsPage) {
    TestScore score;
    BuildFullPage(score);
    ConnectViewsToShell();
    GlobalSettings.shadeUnhighlightedMusic = true;
    GlobalSettings.showAttachment = true;
    PrintDeviceCalls calls = {};
    calls.printDialog = [](PRINTDLGW* d) -> BOOL {
        d->hDC = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
        d->nFromPage = d->nToPage = 1;
        return TRUE;
    };
    calls.startDoc = [](HDC, const DOCINFOW*) { return 1; };
    calls.startPage = calls.endPage = calls.abortDoc = [](HDC) { return 1; };
    calls.deviceCaps = [](HDC, int index) {
        switch (index) {
        case PHYSICALWIDTH: return 4960;
        case PHYSICALHEIGHT: return 7016;
        case HORZRES: return 4760;
        case VERTRES: return 6816;
        case PHYSICALOFFSETX:
        case PHYSICALOFFSETY: return 100;
        }
        return 0;
    };
    calls.endDoc = [](HDC dc) {
        HENHMETAFILE metafile = CloseEnhMetaFile(dc);
        gDrawingRecords = 0;
        EnumEnhMetaFile(nullptr, metafile, CountDrawingRecord, nullptr, nullptr);
        DeleteEnhMetaFile(metafile);
        return 1;
    };
    SetPrintDeviceCallsForTesting(calls);
    gDrawingRecords = -1;
    PrintScore();
    SetViewHooks(ViewHooks());
    // Twenty-four staves of five lines, their notes and bar lines: far more than a blank page.
    EXPECT_GT(gDrawingRecords, 24 * 5 + 200);
    EXPECT_TRUE(GlobalSettings.shadeUnhighlightedMusic) << "the display settings come back";
    EXPECT_TRUE(GlobalSettings.showAttachment);
    EXPECT_EQ(0, PrintingMode);
    EXPECT_TRUE(gBoxes.empty());
}

}  // namespace
