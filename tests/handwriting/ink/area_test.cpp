// The handwriting area in a real window: placement and the overlaid zoom,
// panel heights, scroll limits, content width, the part-name column, the
// overlaid panel without a part, and the Size button's cycle.
#include "handwriting/ink/area.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/viewwindows.h"
#include "handwriting/ink/partscale.h"

namespace area_test {

HWND gWindow = nullptr;
HFONT gFont = nullptr;
double gZoom = 1.0;
std::vector<std::string> gCalls;

void ClientSize(int32_t* width, int32_t* height) {
    RECT r{};
    GetClientRect(gWindow, &r);
    *width = r.right;
    *height = r.bottom;
}

int32_t MeasureName(const wchar_t* name) {
    HDC dc = GetDC(gWindow);
    HGDIOBJ old = SelectObject(dc, gFont);
    SIZE size{};
    GetTextExtentPoint32W(dc, name, int(wcslen(name)), &size);
    SelectObject(dc, old);
    ReleaseDC(gWindow, dc);
    return size.cx;
}

// Two one-staff parts of a header bar and one music bar, in an 800 x 600
// window without a frame (its client area is the window).
class Area : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CreateInkStoreMutex());
        gWindow =
            CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(gWindow);
        gFont = CreateFontW(-40, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial");
        gZoom = 1.0;
        gCalls.clear();
        HandwritingAreaHooks area;
        area.windowSize = ClientSize;
        area.viewZoom = [] { return gZoom; };
        SetHandwritingAreaHooks(area);
        AreaLayoutHooks layout;
        layout.setViewZoom = [](double zoom) {
            gZoom = zoom;
            gCalls.push_back("zoom " + std::to_string(zoom));
        };
        layout.partNameWidth = MeasureName;
        layout.checkPlacement = [](int32_t p) { gCalls.push_back("check " + std::to_string(p)); };
        SetAreaLayoutHooks(layout);
        HandwritingPlacement = kOverlaid;
        SavedOverlaidZoom = 1.0;
        PartLabelWidth = 0;
        HandwritingViewScroll.x = HandwritingViewScroll.y = 0;
        InitWritingPanelHeights(600);
        std::memset(NoteTracks, 0, sizeof(NoteTracks[0]) * 2);
        TrackCount = 2;
        for (int p = 0; p < 2; p++)
            for (int b = 0; b < 2; b++) ASSERT_TRUE(InsertBar(nullptr, false, p, false, false));
        CurrentInkPart = 0;
    }
    void TearDown() override {
        for (int p = 0; p < 2; p++) ReleaseInkPartBars(NoteTracks[p]);
        TrackCount = 0;
        CurrentInkPart = -1;
        SetAreaLayoutHooks({});
        SetHandwritingAreaHooks({});
        HandwritingPlacement = kOverlaid;
        DestroyWindow(gWindow);
        DeleteObject(gFont);
    }
    static void Resize(int width, int height) {
        SetWindowPos(gWindow, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
};

TEST_F(Area, OwnAreaPlacementsKeepTheOverlaidZoom) {
    const struct {
        const char* name;
        double zoom, kept;
    } cases[] = {
        {"within the limits", 3.0,  3.0},
        {"too large",         12.0, 8.0},
        {"too small",         0.2,  0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gZoom = c.zoom;
        ASSERT_TRUE(SetHandwritingPlacement(kPanelAtTop));
        EXPECT_EQ(c.kept, SavedOverlaidZoom);
        gZoom = 1.0;  // the own area draws at its own scale
        ASSERT_TRUE(SetHandwritingPlacement(kOverlaid));
        EXPECT_EQ(c.kept, gZoom) << "restored coming back";
        ASSERT_TRUE(SetHandwritingPlacement(kPanelAtTop));
        EXPECT_EQ(c.kept, SavedOverlaidZoom);
        ASSERT_TRUE(SetHandwritingPlacement(kOverlaid));
    }
    EXPECT_FALSE(SetHandwritingPlacement(4));
    EXPECT_EQ(kOverlaid, HandwritingPlacement);
    EXPECT_EQ("check 2", gCalls.back()) << "the frame menu follows";
}

// A panel of its own draws the area at a zoom that follows the panel's height
// (2, or 4 x the panel's share of a 600-unit one-staff part below half of it);
// the name column is laid out at that zoom, and overlaid again the zoom the
// user had comes back. A zoom left at the overlaid one drew the column above
// the panel at the wrong width.
TEST_F(Area, OwnAreaPlacementsDrawAtThePanelsZoom) {
    UpdatePartLabelWidth();
    const int32_t label = PartLabelWidth;  // at zoom 1
    const struct {
        const char* name;
        int32_t placement, panel;  // the stored panel height, toolbar strip included at the top
        double zoom;
    } cases[] = {
        {"bottom, tall panel",        kPanelAtBottom, 400, 2.0},
        {"bottom, half a part",       kPanelAtBottom, 300, 2.0},
        {"bottom, under half a part", kPanelAtBottom, 240, 1.6},
        {"bottom, a quarter part",    kPanelAtBottom, 150, 1.0},
        {"top, tall panel",           kPanelAtTop,    400, 2.0},
        {"top, strip left out",       kPanelAtTop,    200, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gZoom = 3.0;
        LandscapePanelHeight = c.panel;
        ASSERT_TRUE(SetHandwritingPlacement(c.placement));
        EXPECT_NEAR(c.zoom, gZoom, 1e-9);
        EXPECT_EQ(int32_t(label * c.zoom + 0.5), PartLabelWidth);
        ASSERT_TRUE(SetHandwritingPlacement(kOverlaid));
        EXPECT_EQ(3.0, gZoom) << "the overlaid zoom comes back";
        EXPECT_EQ(label * 3, PartLabelWidth);
    }
    TrackCount = 0;
    gZoom = 3.0;
    ASSERT_TRUE(SetHandwritingPlacement(kPanelAtBottom));
    EXPECT_EQ(3.0, gZoom) << "no part: nothing to lay out";
    TrackCount = 2;
}

TEST_F(Area, PanelHeightsClampAndTheLeastWinsWhenBoundsCross) {
    HandwritingPlacement = kPanelAtTop;
    // 800 x 600: from min(600 / 6, 144) + 6 + the toolbar strip to 600 - 88.
    EXPECT_EQ(512, SetWritingPanelHeight(5000));
    EXPECT_EQ(156, SetWritingPanelHeight(10));
    EXPECT_EQ(156, LandscapePanelHeight);
    EXPECT_EQ(106, WritingPanelHeight()) << "less the toolbar strip";
    Resize(800, 150);  // least 81, largest 62
    EXPECT_EQ(81, SetWritingPanelHeight(300));
    Resize(300, 600);
    SetWritingPanelHeight(400);
    EXPECT_EQ(400, PortraitPanelHeight) << "a portrait window keeps its own height";
    EXPECT_EQ(81, LandscapePanelHeight);
}

TEST_F(Area, VerticalScrollReachesHalfAViewPastBothEnds) {
    // Overlaid, the view is the window's 600 pixels; at a pixel an ink unit
    // the parts are 600 each.
    gZoom = 1 / 0.16;
    EXPECT_TRUE(SetHandwritingScrollY(100000, false));
    EXPECT_EQ(600 + 300, HandwritingViewScroll.y);
    EXPECT_EQ(600, VerticalScrollLimit);
    EXPECT_TRUE(SetHandwritingScrollY(-100000, false));
    EXPECT_EQ(-300, HandwritingViewScroll.y);
    EXPECT_FALSE(SetHandwritingScrollY(-400, false)) << "already at the end";
}

TEST_F(Area, ABarOver30000UnitsCountsAndStays30000) {
    NoteTracks[0].lastBar->width = 50000;
    UpdateHandwritingScrollExtents();
    EXPECT_EQ(kLongestInkBar, NoteTracks[0].lastBar->width);
    // (450 + 30000) units at 0.16 pixels, plus the window.
    EXPECT_EQ(int32_t(30450 * 0.16f + 0.5) + 800, ContentWidth);
    EXPECT_TRUE(SetHandwritingScrollX(1000000));
    EXPECT_EQ(ContentWidth - 800, HandwritingViewScroll.x);
}

TEST_F(Area, AShortNameReservesTheWidthOfFourLetters) {
    const int32_t reserved = MeasureName(L"XXXX");
    ASSERT_GT(reserved + 12, 64) << "the font is large enough to show it";
    const struct {
        const char* name;
        const wchar_t* partName;
        double zoom;
        int32_t expected;
    } cases[] = {
        {"two letters",           L"Vl",          1.0, int32_t(reserved + 12.5)                     },
        {"four letters",          L"XXXX",        1.0, int32_t(reserved + 12.5)                     },
        {"long name",             L"Violoncello", 1.0, int32_t(MeasureName(L"Violoncello") + 12.5)  },
        {"two letters at zoom 2", L"Vl",          2.0, int32_t(int32_t(reserved + 12.5) * 2.0 + 0.5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wcscpy(NoteTracks[1].name, c.partName);
        gZoom = c.zoom;
        UpdatePartLabelWidth();
        EXPECT_EQ(c.expected, PartLabelWidth);
    }
    NoteTracks[1].firstBar->staffCount = 2;
    gZoom = 1.0;
    UpdatePartLabelWidth();
    EXPECT_EQ(int32_t(int32_t(reserved + 12.5) + 18.5), PartLabelWidth) << "a brace for two staves";
}

TEST_F(Area, OverlaidThePanelFollowsTheCurrentPart) {
    gZoom = 1 / 0.16;  // a pixel an ink unit: the parts are 600 pixels each
    CurrentInkPart = 1;
    HandwritingViewScroll.y = 100;
    PlaceWritingPanel();
    EXPECT_EQ(600, OverlaidPanelHeight);
    EXPECT_EQ(600 - 100, OverlaidPanelTop);
    CurrentInkPart = -1;
    PlaceWritingPanel();
    EXPECT_EQ(1, OverlaidPanelHeight);
    EXPECT_EQ(-1, OverlaidPanelTop);
    EXPECT_EQ(-1, WritingPanelTop());
    EXPECT_EQ(1, WritingPanelHeight());
}

TEST_F(Area, TheSizeButtonCyclesFiveSteps) {
    HandwritingPlacement = kPanelAtBottom;
    SetWritingPanelHeight(0);  // the least: 106; the largest 512
    const int32_t heights[] = {187, 268, 349, 430, 106};
    for (int32_t expected : heights) {
        CycleViewSize();
        EXPECT_EQ(expected, CurrentPanelHeight());
    }
    HandwritingPlacement = kOverlaid;
    gZoom = 1.0;
    const double zooms[] = {2, 3, 4, 5, 1};
    for (double expected : zooms) {
        CycleViewSize();
        EXPECT_EQ(expected, gZoom);
    }
}

}  // namespace area_test
