// The area marked on a scanner's preview in the page view: corners and edges
// found at the zoom, a corner dragged past its opposite, a new rectangle
// drawn right to left or beyond the image.
#include "stavetesting.h"

namespace scanpreview_test {

using stavetesting::StavePageView;

// The marked area is a global RECT in image pixels, in the order left, top, right, bottom. Each
// test starts with one 300 wide and 200 high.
class ScanPreview : public StavePageView {
protected:
    void SetUp() override {
        StavePageView::SetUp();
        PreviewScanOnShow = true;
        ScanPreviewArea = {100, 100, 400, 300};
    }
    // The area and the handle outlive the fixture object, so they are cleared here, before the
    // base fixture is torn down.
    void TearDown() override {
        ScanPreviewArea = {};
        PreviewHandle = kPreviewNone;
        StavePageView::TearDown();
    }
};

// The reach of an edge is measured on the screen, not in the image. The point at x 108 lies 8
// image pixels from the left edge at 100: at 100 % that is 8 screen pixels and a miss, at 50 %
// only 4 and a hit. Near a corner, the corner wins over the two edges that meet there.
TEST_F(ScanPreview, HitTestsFindCornersEdgesAndInsideAtTheZoom) {
    struct Case {
        const char* name;
        POINT at;
        int zoom, handle;
    };
    const Case cases[] = {
        {"top-left",              {101, 99},  100, kPreviewTopLeft    },
        {"top edge",              {250, 103}, 100, kPreviewTop        },
        {"top-right",             {397, 100}, 100, kPreviewTopRight   },
        {"right edge",            {404, 200}, 100, kPreviewRight      },
        {"bottom-right",          {400, 300}, 100, kPreviewBottomRight},
        {"bottom edge",           {250, 297}, 100, kPreviewBottom     },
        {"bottom-left",           {100, 300}, 100, kPreviewBottomLeft },
        {"left edge",             {97, 200},  100, kPreviewLeft       },
        {"inside",                {250, 200}, 100, kPreviewInside     },
        {"outside",               {600, 200}, 100, kPreviewNone       },
        {"8 pixels off at 100 %", {108, 200}, 100, kPreviewInside     },
        {"8 pixels off at 50 %",  {108, 200}, 50,  kPreviewLeft       },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The divisor is a double because 50 / 100 in integers would pass a scale of 0.
        EXPECT_EQ(c.handle, PreviewHitTest(c.at, c.zoom / 100.0));
    }
}

// Only a press on a handle changes the old area; a press elsewhere, even inside it, starts a new
// one at that point. A side that comes out shorter than 50 is widened: (200, 200) to (260, 230) is
// 60 by 30 and ends as 60 by 50.
TEST_F(ScanPreview, DragsKeepTheAreaInsideTheImageAndAtLeast50Square) {
    struct Case {
        const char* name;
        POINT from, to;
        RECT area;
    };
    const Case cases[] = {
        {"corner past its opposite", {400, 300}, {20, 20},     {100, 100, 150, 150}  },
        {"new area right to left",   {900, 700}, {500, 400},   {500, 400, 900, 700}  },
        {"press inside starts anew", {200, 200}, {260, 230},   {200, 200, 260, 250}  },
        {"beyond the image",         {700, 500}, {5000, 5000}, {700, 500, 1499, 1099}},
        {"moved past the left",      {50, 200},  {-300, 200},  {0, 200, 50, 250}     },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left its own result here, and the handles must be back at the corners
        // the table counts on.
        ScanPreviewArea = {100, 100, 400, 300};
        Drag(c.from, c.to);
        const RECT& a = ScanPreviewArea;
        EXPECT_EQ(c.area.left, a.left);
        EXPECT_EQ(c.area.top, a.top);
        EXPECT_EQ(c.area.right, a.right);
        EXPECT_EQ(c.area.bottom, a.bottom);
        EXPECT_FALSE(PreviewDragActive);
    }
}

}  // namespace scanpreview_test
