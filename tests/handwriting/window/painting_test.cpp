// Painting the handwriting view: strokes, the writing panel, the textures,
// the chevrons and the repaint loop, drawn into an off-screen DIB (and the
// real window) and read back pixel by pixel.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "foundation/pagedraw.h"
#include "foundation/regiontextures.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/window/controlactions.h"
#include "handwriting/window/inkdrawing.h"
#include "handwriting/window/panelink.h"
#include "handwriting/window/viewpainting.h"
#include "text/textrecords.h"
#include "windowfixture.h"

namespace painting_test {

using windowfixture::gNow;
using windowfixture::gZoom;

using windowfixture::Canvas;

// Expects a colour within `tolerance` per channel.
void ExpectColour(COLORREF want, COLORREF got, int tolerance = 2) {
    // Each channel is checked by itself, so a failure names the one that is off. The default
    // tolerance of 2 leaves room for the rounding of alpha blending.
    EXPECT_NEAR(GetRValue(want), GetRValue(got), tolerance) << "red";
    EXPECT_NEAR(GetGValue(want), GetGValue(got), tolerance) << "green";
    EXPECT_NEAR(GetBValue(want), GetBValue(got), tolerance) << "blue";
}

// A stroke of the given points (pen-lift points allowed), owned by the test.
struct TestStroke {
    explicit TestStroke(std::vector<InkPoint> p, uint8_t pen = 7, uint16_t flags = 0) : points(std::move(p)) {
        // The stroke points into this object's own vector. A copy of a TestStroke would still
        // point into the original's, so the tests build it in place and keep it alive as long as
        // anything paints it.
        stroke.points = points.data();
        stroke.pointCount = uint32_t(points.size());
        stroke.penWidth = pen;
        stroke.flags = flags;
    }
    std::vector<InkPoint> points;
    InkStroke stroke{};
};

// Adds a committed stroke to a bar of the store.
InkStroke* AddStroke(InkBar* bar, std::vector<InkPoint> points, uint16_t flags = 0, uint8_t pen = 7) {
    // The store makes the room and this function fills it, so the count asked for here must be the
    // number of points copied below. The new stroke is then the bar's last one.
    EXPECT_TRUE(AppendStroke(uint32_t(points.size()), bar, true));
    InkStroke* s = bar->lastStroke;
    std::copy(points.begin(), points.end(), s->points);
    s->flags = flags;
    s->penWidth = pen;
    // Moves the bar's committed mark on to the new stroke, so that it counts as finished writing
    // and not as a stroke still under way.
    bar->committedStroke = s;
    return s;
}

// The colour that paint of the given alpha leaves on white, truncated per channel. RGB(128, 0, 0)
// at 32 gives red (128 x 32 + 255 x 223) / 255 = 239 and green and blue 223.
COLORREF Blend(COLORREF c, int alpha) {
    auto mix = [&](int v) { return (v * alpha + 255 * (255 - alpha)) / 255; };
    return RGB(mix(GetRValue(c)), mix(GetGValue(c)), mix(GetBValue(c)));
}

class PaintingTest : public windowfixture::HandwritingWindowTest {
protected:
    // Brings the painting globals to a known rest: no hooks, no repaint loop, no selection, no
    // live stroke. The previous and the current tool are the same, so no tool band is sliding in
    // when a test starts.
    void SetUp() override {
        HandwritingWindowTest::SetUp();
        MakeParts(1);
        InitPartStaffGeometry(&PartStaffGeometryTable[0], 0, 0, 1);
        SetInkDrawingHooks({});
        SetPanelInkHooks({});
        SetViewPaintHooks({});
        ResetRepaintLoop();
        SelectionFirstBar = SelectionLastBar = nullptr;
        LiveInkStroke = nullptr;
        GestureState = 0;
        PreviousTool = CurrentTool = kWritingPenTool;
        ToolChangeTime = 0;
        PaletteRowOpen = 0;
    }
    void TearDown() override {
        SelectionFirstBar = SelectionLastBar = nullptr;
        // The live stroke is often a local of the test body, which is gone by now, so the pointer
        // is cleared before the base class tears the window down.
        LiveInkStroke = nullptr;
        SetPanelInkHooks({});
        HandwritingWindowTest::TearDown();
        InitPartStaffGeometry(&PartStaffGeometryTable[0], 0, 0, 0);
    }
    // Overlaid at a zoom that makes one ink unit one pixel.
    static void OnePixelPerUnit() {
        // Sets the placement together with the zoom, since the scale depends on both. A point of a
        // bar then lies at its own x plus the 64 pixels of the label and the widths of the bars
        // before it, which is how the tests find their pixels.
        HandwritingPlacement = kOverlaid;
        gZoom = 6.25;
        PartLabelWidth = 64;
    }
    static NoteTrack& Part() { return NoteTracks[0]; }
};

// ---- Strokes -----------------------------------------------------------------

TEST_F(PaintingTest, TapsBecomeCirclesOrSquaresBySize) {
    // A stroke of a single point has no line to draw, so it becomes a dot whose shape depends on
    // the scaled pen. Pen 14 at 0.3 is 4.2 pixels wide, a circle of radius 2; pen 3 would be 0.9
    // pixels, and gets a square of 3 x 3 so that it can still be seen.
    struct Case {
        const char* name;
        uint8_t pen;
        std::vector<POINT> painted, clear;
    };
    // A tap at ink (100, 100), scale 0.3: the pixel (30, 30).
    const Case cases[] = {
        {"pen 14: circle of radius 2",
         14, {{30, 30}, {29, 29}, {31, 30}, {30, 31}},
         {{33, 30}, {30, 33}, {26, 30}, {30, 26}}},
        {"pen 3: 3 x 3 square",
         3,  {{29, 29}, {31, 31}, {29, 31}, {31, 29}},
         {{28, 30}, {32, 30}, {30, 28}, {30, 32}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(100, 100);
        TestStroke tap(
            {
                {100, 100}
        },
            c.pen);
        DrawInkStroke(&tap.stroke, true, 0.3, 0.3, kHandwritingInkColour, false, false, 255, 1.0, nullptr, 0,
                      0);
        // The painted and the clear pixels bound the shape from both sides: for the square its
        // four corners are inked, and the pixels two away from the middle are white.
        for (POINT p : c.painted) EXPECT_FALSE(canvas.White(p.x, p.y)) << p.x << "," << p.y;
        for (POINT p : c.clear) EXPECT_TRUE(canvas.White(p.x, p.y)) << p.x << "," << p.y;
    }
}

TEST_F(PaintingTest, StrokeColourAndAlphaFollowFlagsAndState) {
    // The rows fix which rule wins when several apply. Red goes before template, a highlighted
    // stroke has full alpha where an unselected red one has 191 of 255, and dimming lowers even a
    // highlighted stroke to 32 of 255.
    struct Case {
        const char* name;
        uint16_t flags;
        bool highlighted, dimmed;
        COLORREF expected;
    };
    const Case cases[] = {
        {"red writing, unselected: three quarters alpha", kStrokeRedInk, false, false,
         Blend(RGB(224,                                                                                                                                                        32,                                                                                                                         32), 191)},
        {"template, selected: full alpha",                                           kStrokeTemplateInk,                                                        true,                              false, RGB(128,  128,                                                                                          255)},
        {"red before template when highlighted",                                            kStrokeRedInk | kStrokeTemplateInk,                                                     true,                                                          false,
         RGB(124,                                  16,           16)},
        {"plain ink, highlighted",                                         0,                                                    true,                                                      false,                                                                                     RGB(60,                                                                                         110,                                                                                                                                                                255)},
        {"plain ink, highlighted and dimmed",                                          0,                                                 true,true,Blend(kHighlightInkColour,32)},
    };
    Gdiplus::GpGraphics* g = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(220, 100);
        // Each canvas has its own DC, so the GDI+ graphics is made anew for every row, and it is
        // deleted before the canvas and its DC go.
        ASSERT_EQ(Gdiplus::Ok, Gdiplus::DllExports::GdipCreateFromHDC(CurrentDrawDC, &g));
        GraphicsTarget target{g, Gdiplus::Ok};
        // With pen 30 around y 50 the line covers about rows 35 to 65, so the pixel read at (100,
        // 50) is well inside and free of antialiased edges.
        TestStroke line(
            {
                {20,  50},
                {200, 50}
        },
            30, c.flags);
        DrawInkStroke(&line.stroke, c.highlighted, 1, 1, kHandwritingInkColour, c.dimmed, false, 255, 1.0,
                      &target, 0, 0);
        Gdiplus::DllExports::GdipDeleteGraphics(g);
        ExpectColour(c.expected, canvas.At(100, 50));
        // Drawing works with a global alpha, which must be back at 255 afterwards, or whatever is
        // painted next would come out faint.
        EXPECT_EQ(255, DrawAlpha);
    }
}

// A stroke that ends left of column 0 is skipped. At scale 0.2 a right end of -2 lies at -0.4 and
// one of 5 at 1. The rule goes by the points and not by the pen: half of the 4-pixel pen would
// reach to 1.6 in the first row, which still must draw nothing.
TEST_F(PaintingTest, StrokesRightOfNothingAreCulled) {
    struct Case {
        const char* name;
        int32_t rightEnd;  // ink units; at scale 0.2
        bool drawn;
    };
    const Case cases[] = {
        {"right edge at -0.4 pixels", -2, false},
        {"right edge at 1 pixel",     5,  true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(40, 40);
        TestStroke line(
            {
                {-50,        100},
                {c.rightEnd, 100}
        },
            20);
        DrawInkStroke(&line.stroke, true, 0.2, 0.2, kHandwritingInkColour, false, false, 255, 1.0, nullptr, 0,
                      0);
        // The points' y of 100 lies at row 20, and column 0 is the first one a visible stroke
        // would touch.
        EXPECT_EQ(c.drawn, !canvas.White(0, 20));
    }
}

TEST_F(PaintingTest, SelectedSignaturesShowAMoveHandleUnlessBarsAreSelected) {
    // The payload has to be as large as its kind prescribes. It is all zeros, and the vector and
    // the link are locals that outlive the strokes pointing to them.
    std::vector<uint8_t> record(size_t(StrokeLinkPayloadSize(kTimeSignatureLink)), 0);
    StrokeLink link{};
    link.kind = kTimeSignatureLink;
    link.payload = record.data();
    // The handle's arrows stand about half a staff space off the stroke's
    // bounds: the upper shaft crosses x 110 between rows 162 and 188.
    struct Case {
        const char* name;
        bool highlighted, barRange;
        bool handle;
    };
    const Case cases[] = {
        {"selected",                         true,  false, true },
        {"selected while bars are selected", true,  true,  false},
        {"not selected",                     false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Any bar will do here, since it is enough that a bar range exists. The selection then
        // belongs to the bars, and a single sign gets no handle of its own.
        SelectionFirstBar = SelectionLastBar = c.barRange ? Part().firstBar : nullptr;
        Canvas canvas(300, 400);
        TestStroke sign(
            {
                {100, 200},
                {120, 260}
        },
            7);
        sign.stroke.link = &link;
        DrawInkStroke(&sign.stroke, c.highlighted, 1, 1, kHandwritingInkColour, false, false, 255, 1.0,
                      nullptr, 0, 0);
        // The stroke begins at y 200, so ink at row 175 can only be the handle above it; x 110 is
        // the middle between the stroke's ends at 100 and 120.
        EXPECT_EQ(c.handle, !canvas.White(110, 175));
    }
}

TEST_F(PaintingTest, LassoFillIsTranslucentAndPiecewise) {
    Canvas canvas(120, 120);
    // The pen-lift point divides the outline into a square and a triangle, and each is closed and
    // filled by itself.
    TestStroke lasso(
        {
            {10,        10 },
            {50,        10 },
            {50,        50 },
            {10,        50 },
            {kPenLiftX, 0  },
            {60,        60 },
            {100,       60 },
            {100,       100}
    },
        7, kStrokeRedInk);
    FillLassoStroke(&lasso.stroke, 1.0, false, nullptr, 0, 0);
    ExpectColour(Blend(RGB(128, 0, 0), 32), canvas.At(30, 30));
    // Inside the triangle, which lies right of the diagonal from (60, 60) to (100, 100).
    ExpectColour(Blend(RGB(128, 0, 0), 32), canvas.At(90, 70));
    // A single outline through all the points would close along the diagonal from (100, 100) back
    // to (10, 10), which runs right through this pixel.
    EXPECT_TRUE(canvas.White(55, 55)) << "the pieces are filled apart";
}

// Decides which strokes still show as written when the engraved notes are shown too. Ink that has
// been typeset or linked is left out. Ink replaced by a symbol depends on the item: a note head
// keeps the handwriting, while a clef, or no item at all, does not.
TEST_F(PaintingTest, PlainHandwritingInTheTypesetPlacements) {
    StrokeItem item{};
    StrokeItem* items[1] = {&item};
    struct Case {
        const char* name;
        uint16_t flags;
        bool linked;
        int32_t itemType;  // -1 no item
        bool plain;
    };
    const Case cases[] = {
        {"unrecognised ink",            0,                   false, -1, true },
        {"typeset",                     kStrokeTypeset,      false, -1, false},
        {"linked",                      0,                   true,  -1, false},
        {"replaced by a note head (1)", kStrokeSingleSymbol, false, 1,  true },
        {"replaced by a clef (14)",     kStrokeSingleSymbol, false, 14, false},
        {"replaced, no item",           kStrokeSingleSymbol, false, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestStroke s(
            {
                {0,  0 },
                {10, 10}
        },
            7, c.flags);
        StrokeLink link{};
        if (c.linked) s.stroke.link = &link;
        // With -1 the stroke keeps an item count of 0. In the other rows the one shared item is
        // given the row's type before the stroke refers to it.
        if (c.itemType >= 0) {
            item.type = c.itemType;
            s.stroke.items[0] = items[0];
            s.stroke.itemCount = 1;
        }
        EXPECT_EQ(c.plain, IsPlainHandwriting(s.stroke));
    }
}

// ---- The writing panel ---------------------------------------------------------

TEST_F(PaintingTest, ABarEndingAtTheLeftEdgeIsNotPainted) {
    OnePixelPerUnit();
    // The first bar runs from 64 to 64 + w0 on the screen, so an offset of -(64 + w0) puts its
    // right edge at 0, where no column of it is left to see. One pixel more leaves column 0 and
    // the bar must be painted again.
    const int32_t w0 = Part().firstBar->width;
    struct Case {
        const char* name;
        int32_t xOffset;
        InkBar* first;
    };
    const Case cases[] = {
        {"right edge at 0", -(64 + w0),     Part().firstBar->next},
        {"right edge at 1", -(64 + w0) + 1, Part().firstBar      },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(800, 600);
        PaintPanelInk(-100, c.xOffset, gNow);
        // The paint records the first and the last bar it drew, so the culling can be read from
        // these two without looking at pixels.
        EXPECT_EQ(c.first, FirstPaintedBar);
        EXPECT_EQ(Part().lastBar, LastPaintedBar);
    }
}

TEST_F(PaintingTest, SelectedStrokesLieOnTopAndOnlyABarRangeIsBanded) {
    OnePixelPerUnit();
    InkBar* bar = Part().firstBar->next;
    // Bar-local x; the bar starts at x = 64 + header width on screen; panel top 100.
    const int32_t left = 64 + Part().firstBar->width;
    // The selected stroke is stored first and the plain one after it, so drawing in stored order
    // would put the plain one on top. They cross at (100, 100) in the bar.
    AddStroke(bar,
              {
                  {20,  100},
                  {200, 100}
    },
              kStrokeSelected, 12);
    AddStroke(bar,
              {
                  {100, 20 },
                  {100, 200}
    },
              0, 12);
    struct Case {
        const char* name;
        bool range;
        COLORREF away;
    };
    const Case cases[] = {
        {"no bar range: no band", false,       RGB(255, 255,  255)},
        { "the bar selected: navy band",                   true, Blend(RGB(0,       0, 128),  32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionFirstBar = SelectionLastBar = c.range ? bar : nullptr;
        Canvas canvas(800, 600);
        PaintPanelInk(-100, 0, gNow);
        // The crossing point: 100 in the bar plus the panel's top of 100 gives row 200. The
        // highlight colour there shows that selected strokes are drawn after the others.
        ExpectColour(kHighlightInkColour, canvas.At(left + 100, 200));
        // Row 400 is 300 in the bar, below the upright stroke's end at 200, so only the band can
        // colour it.
        ExpectColour(c.away, canvas.At(left + 200, 400));
    }
}

TEST_F(PaintingTest, ReferenceGlyphsOnlyOnThePredefinedSymbolSheet) {
    OnePixelPerUnit();
    // Adds 36 bars to the two of a new part, which makes bars 0 to 37. At 18 units each, and one
    // pixel per unit, they take 684 pixels, so with the label's 64 all of them end at 748 and fit
    // the 800-pixel canvas, where none is culled.
    for (int b = 0; b < 36; b++) ASSERT_TRUE(InsertBar(nullptr, false, 0, false, false));
    for (InkBar* b = Part().firstBar; b; b = b->next) b->width = 18;
    // Static, so that the hook lambdas can use them without a capture.
    static std::vector<std::string> drawn;
    static std::vector<double> xs, ys;
    static const wchar_t* composer = nullptr;
    PanelInkHooks hooks;
    hooks.scoreTexts = [](const wchar_t** t, const wchar_t** c, const wchar_t** r) {
        *t = kPredefinedSheetTitle;
        *c = composer;
        *r = kPredefinedSheetCopyright;
        return true;
    };
    hooks.drawGlyph = [](const char* name, double x, double y, double) {
        drawn.push_back(name);
        xs.push_back(x);
        ys.push_back(y);
    };
    SetPanelInkHooks(hooks);
    // 37.5 is the distance between two staff lines in ink units, the same step by which the staff
    // test below finds its five lines.
    const double space = 37.5, top = GeometryStaff(PartStaffGeometryTable[0], 0).top;
    struct Case {
        const char* name;
        const wchar_t* composer;
        size_t glyphs;
    };
    const Case cases[] = {
        {"the sheet",        kPredefinedSheetComposer, 17}, // bars 0..37: codes 1, 3, 4 and 24..37
        {"another composer", L"Somebody Else",         0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lists are static and keep the glyphs of the row before, so they are emptied for each
        // row.
        drawn.clear();
        xs.clear();
        ys.clear();
        composer = c.composer;
        Canvas canvas(800, 600);
        PaintPanelInk(-100, 0, gNow);
        // Bars 1, 3 and 4 give three glyphs and bars 24 to 37 give fourteen, 17 in all.
        ASSERT_EQ(c.glyphs, drawn.size());
        if (!c.glyphs) continue;
        // Bar 0 has none; bar 1 the treble clef three spaces below the staff top.
        EXPECT_EQ("tclef", drawn[0]);
        EXPECT_DOUBLE_EQ((top + 3 * space) + 100, ys[0]);
        // Bar 1 begins at 64 + 18 = 82, and the glyph stands one staff space into it, at 119.5.
        EXPECT_NEAR(64 + 18 + space, xs[0], 1.0);
        const size_t ts0 = size_t(std::find(drawn.begin(), drawn.end(), "ts0") - drawn.begin());
        // If the glyph was not drawn, find gives the end of the list, and this stops the test
        // before xs is read past its last entry.
        ASSERT_LT(ts0, drawn.size());
        // The glyph belongs to bar 35, which begins at 64 + 630 = 694, so it stands at 731.5.
        EXPECT_NEAR(64 + 35 * 18 + space, xs[ts0], 1.0);
    }
}

// An empty bar that can be removed shows a marker in the middle of its staff, with faint wedges
// outside the panel on the sides where the area lies. A stroke being written in the current bar
// hides all of it.
TEST_F(PaintingTest, EmptyColumnsShowTheRemovalMarkerWithWedgesByPlacement) {
    ASSERT_TRUE(InsertBar(nullptr, false, 0, false, false));  // the middle bar is now removable
    InkBar* middle = Part().firstBar->next;
    Part().firstBar->width = 300;
    middle->width = 600;
    PartLabelWidth = 64;
    TestStroke writing({
        {10, 10},
        {20, 20}
    });
    struct Case {
        const char* name;
        int32_t placement;
        bool writingHere, above, below, marker;
    };
    const Case cases[] = {
        {"panel at the top: wedge down",  kPanelAtTop,    false, false, true,  true },
        {"panel at the bottom: wedge up", kPanelAtBottom, false, true,  false, true },
        {"overlaid: both wedges",         kOverlaid,      false, true,  true,  true },
        {"being written in: no marker",   kPanelAtBottom, true,  false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandwritingPlacement = c.placement;
        gZoom = 1.0;
        Part().currentBar = middle;
        LiveInkStroke = c.writingHere ? &writing.stroke : nullptr;
        // Taken anew in each row, since the placement changes the scale and every position below
        // depends on it.
        const double s = GetPartScale(kCurrentInkPart);
        const int32_t panelTop = 100;
        const PartStaffEntry& staff = GeometryStaff(PartStaffGeometryTable[0], 0);
        // Where the middle bar begins, in ink units: the label's 64 pixels divided by the scale
        // and rounded, then the 300 of the first bar. The casts repeat whole-number steps, so
        // changing them can move the sampled pixels by one.
        const int32_t x = int32_t(int32_t(64 / s + 0.5) - 0.5) + 300;
        // The marker's column is the middle of the bar, 300 of its 600 units in, rounded to a
        // pixel.
        const int32_t cx = int32_t((x + 300) * s + 0.5);
        const int32_t cy = int32_t(((staff.top + staff.bottom) / 2) * s + panelTop + 0.5);
        // The staff has as much room below it as above, so top + bottom is the height of the whole
        // part and this is the panel's lower end.
        const int32_t staffEnd = panelTop + int32_t((staff.top + staff.bottom) * s);
        Canvas canvas(800, 900);
        PaintPanelInk(-panelTop, 0, gNow);
        auto faint = [&](int y) {
            // The wedges are nearly white, so the range takes in their light grey but neither the
            // blank canvas at 255 nor any darker ink.
            const int v = GetRValue(canvas.At(cx, y));
            return v >= 240 && v <= 252;
        };
        // Sixteen pixels above the panel's top and, in the next check, sixteen below its end: both
        // points lie outside the panel.
        EXPECT_EQ(c.above, faint(panelTop - 16));
        EXPECT_EQ(c.below, faint(staffEnd + 16));
        // The middle staff line would pass through this very pixel, but PaintPanelInk draws no
        // staff lines, as the white expected in the last row shows, so ink here is the marker.
        EXPECT_EQ(c.marker, !canvas.White(cx, cy));
    }
}

// A typed text shows as its words in every placement. Overlaid, the panel
// leaves a bar's other linked symbols (clefs, bar lines) to the engraved
// bars, which carry no texts: a text left to them would never show.
TEST_F(PaintingTest, TypedTextsShowInEveryPlacement) {
    InkBar* bar = Part().firstBar;
    bar->width = 3000;
    PartLabelWidth = 64;
    InkStroke* text = AddStroke(bar, {
                                         {100, 400},
                                         {500, 400},
                                         {500, 560},
                                         {100, 560}
    });
    // The link and its payload are allocated for a stroke that is in the store, so they stay with
    // it and are not freed here.
    text->link = static_cast<StrokeLink*>(std::calloc(1, sizeof(StrokeLink)));
    text->link->kind = kFirstTextLink + 2;  // an expression
    // The payload's size depends on the link's kind, so the kind has to be set before this line.
    // The zeroed memory leaves every other field of the text item at 0.
    auto* item = static_cast<TextItem*>(std::calloc(1, size_t(StrokeLinkPayloadSize(text->link->kind))));
    std::wcscpy(item->text, L"dolce");
    text->link->payload = item;
    const struct {
        const char* name;
        int32_t placement;
    } cases[] = {
        {"overlaid",            kOverlaid       },
        {"overlaid, typeset",   kOverlaidTypeset},
        {"panel at the bottom", kPanelAtBottom  },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandwritingPlacement = c.placement;
        gZoom = 3.0;
        Canvas canvas(800, 900);
        PaintPanelInk(-100, 0, gNow);
        // The words' own colour: the ink's blue, lightened.
        int inky = 0;
        for (int y = 0; y < 900; y++)
            for (int x = 0; x < 800; x++) {
                const COLORREF v = canvas.At(x, y);
                // Counts pixels whose blue exceeds their red by more than 40, which leaves out
                // black, white and every grey. The limit of 30 pixels asks for visible words
                // without depending on the font's exact shapes.
                inky += GetBValue(v) > GetRValue(v) + 40;
            }
        EXPECT_GT(inky, 30);
    }
}

// A chord is kept as numbers and not as text, so the painter has to tell it from the other text
// kinds by the link's kind. Taken for a text, this payload would begin with a terminator and
// nothing would be painted.
TEST_F(PaintingTest, AChordSymbolShowsItsChordSpelt) {
    InkBar* bar = Part().firstBar;
    bar->width = 3000;
    PartLabelWidth = 64;
    InkStroke* chord = AddStroke(bar, {
                                          {100, 40 },
                                          {500, 40 },
                                          {500, 200},
                                          {100, 200}
    });
    chord->link = static_cast<StrokeLink*>(std::calloc(1, sizeof(StrokeLink)));
    chord->link->kind = kFirstTextLink + 1;
    // C (root 0) maj7 over E: the payload holds the three indexes, its first
    // word 0, which as words would be an empty text.
    auto* payload = static_cast<int32_t*>(std::calloc(1, size_t(StrokeLinkPayloadSize(chord->link->kind))));
    payload[0] = 0;
    payload[1] = 20;
    payload[2] = 6;
    chord->link->payload = payload;
    HandwritingPlacement = kOverlaid;
    gZoom = 3.0;
    Canvas canvas(800, 900);
    // The panel's top is at 0 here, as the chord's box starts at y 40 and so lies on the canvas
    // without any shift.
    PaintPanelInk(0, 0, gNow);
    int inky = 0;
    for (int y = 0; y < 900; y++)
        for (int x = 0; x < 800; x++) {
            const COLORREF v = canvas.At(x, y);
            inky += GetBValue(v) > GetRValue(v) + 40;
        }
    EXPECT_GT(inky, 30) << "the chord's text is painted";
}

// ---- Textures, chevrons and the repaint loop -------------------------------------

// A solid texture whose top row has another colour.
BITMAPINFO* Texture(COLORREF body, COLORREF topRow) {
    BITMAPINFO* dib = CreateDib24(128, 128);
    for (int row = 0; row < 128; row++) {
        const COLORREF c = row == 127 ? topRow : body;  // rows are stored bottom first
        // Rows are found through DibRowBytes and not as 3 x 128, since the rows of a DIB are
        // padded to a multiple of four bytes.
        uint8_t* p = DibPixels(dib) + row * DibRowBytes(dib);
        for (int x = 0; x < 128; x++) {
            // The bytes of a 24-bit DIB lie in the order blue, green, red.
            p[3 * x] = GetBValue(c);
            p[3 * x + 1] = GetGValue(c);
            p[3 * x + 2] = GetRValue(c);
        }
    }
    return dib;
}

// Gives the position of the first tile for a scroll offset. The results follow -((scroll + 1) %
// 128): 0 gives -1, 127 gives 0 because 128 is one whole tile, and 129 gives -2. The start is thus
// in the range -127 to 0, so no gap opens at the edge.
TEST_F(PaintingTest, TextureTilesKeepToTheContent) {
    struct Case {
        int32_t scroll, start;
    };
    const Case cases[] = {
        {0,   -1},
        {127, 0 },
        {128, -1},
        {129, -2}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scroll);
        EXPECT_EQ(c.start, TextureTileStart(c.scroll, 128));
    }
}

TEST_F(PaintingTest, PanelAtTopSplitsTheTexturesAtPanelAndStrip) {
    // The textures are globals. The old pointers are kept, the test's own bitmaps are freed at the
    // end, and only then are the old ones put back.
    BITMAPINFO* keptInput = InputRegionTexture;
    BITMAPINFO* keptScore = ScoreRegionTexture;
    const COLORREF input = RGB(200, 220, 240), inputTop = RGB(10, 20, 30);
    const COLORREF score = RGB(240, 230, 200), scoreTop = RGB(90, 60, 30);
    InputRegionTexture = Texture(input, inputTop);
    ScoreRegionTexture = Texture(score, scoreTop);
    HandwritingPlacement = kPanelAtTop;
    HandwritingViewScroll.x = 0;
    HandwritingViewScroll.y = 50;
    // The first row below the panel and its toolbar strip, where the input texture ends and the
    // score texture begins.
    const int32_t split = CurrentPanelHeight() + kToolbarStripHeight;
    {
        Canvas canvas(800, 600);
        PaintHandwritingBackground(800, 600);
        // With a tile starting at -51 the next one starts at 128 - 51 = 77, and its differently
        // coloured top row makes that seam visible. The tolerance is 0 because textures are copied
        // without blending.
        ExpectColour(inputTop, canvas.At(10, 128 - 51), 0);  // scrolled by 50: the first tile at -51
        ExpectColour(input, canvas.At(10, split - 1), 0);
        ExpectColour(scoreTop, canvas.At(10, split), 0);  // no vertical offset below the panel
        ExpectColour(score, canvas.At(10, split + 1), 0);
    }
    FreeDib(InputRegionTexture);
    FreeDib(ScoreRegionTexture);
    InputRegionTexture = keptInput;
    ScoreRegionTexture = keptScore;
}

TEST_F(PaintingTest, LeftChevronDarkensOnceTheAreaCanScrollBack) {
    HandwritingPlacement = kPanelAtBottom;
    // Has to follow the choice of the placement, as it lays out the chevron boxes that are read
    // below.
    BuildHandwritingControls();
    const int32_t h = WritingPanelHeight(), panelTop = 300;
    RECT box = ScrollChevronBoxes[0];
    // The box is kept relative to the panel. This moves it to where the chevron is painted: half
    // the panel's height down, less a thirty-second of it, and then by the panel's top.
    OffsetRect(&box, 0, h / 2 - h / 32 + panelTop);
    const int32_t midY = (box.top + box.bottom) / 2;
    // Half-way across the box and half-way between its middle and its bottom, a point on the
    // chevron's lower arm. The middle of the box itself would lie in the open part of the angle.
    const POINT arm = {(box.left + box.right) / 2, (midY + box.bottom) / 2};
    struct Case {
        int32_t scroll;
        int grey;
    };
    // A single pixel of scroll is enough to turn the chevron from light to darker grey, since the
    // area can then be moved back.
    const Case cases[] = {
        {0, 240},
        {1, 192}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scroll);
        HandwritingViewScroll.x = c.scroll;
        Canvas canvas(800, 800);
        DrawScrollChevrons(panelTop);
        ExpectColour(RGB(c.grey, c.grey, c.grey), canvas.At(arm.x, arm.y), 6);
    }
    HandwritingViewScroll.x = 0;
}

TEST_F(PaintingTest, ASlidingBandRepaintsUntil150msThenOnceMore) {
    HandwritingPlacement = kPanelAtBottom;
    // A tool change is made by hand: two different tools and the current time as the moment of
    // change set the band sliding.
    PreviousTool = kWritingPenTool;
    CurrentTool = kTextTool;
    ToolChangeTime = gNow;
    const int32_t start = gNow;
    struct Step {
        int32_t at;
        bool again;
    };
    // At 150 ms the slide is over, yet that paint still asks for another one. Only the paint at
    // 200 ms ends the loop, once the finished state has been shown.
    const Step steps[] = {
        {0,   true },
        {50,  true },
        {149, true },
        {150, true },
        {200, false}
    };
    Canvas canvas(800, 600);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        // Clears the request of the previous step, so each row sees only what its own paint asks
        // for. The picture goes to the canvas, but the request is made to the real window.
        ValidateRect(window_, nullptr);
        gNow = start + s.at;
        PaintWritingPanel(800, PaintedPanelHeight());
        RECT dirty{};
        EXPECT_EQ(s.again, GetUpdateRect(window_, &dirty, FALSE) != 0);
    }
}

// Paints to the window's own DC instead of a canvas, so CurrentDrawDC is pointed at it by hand and
// put back before the DC is released.
TEST_F(PaintingTest, TheRealWindowShowsThePartsStaves) {
    HandwritingPlacement = kPanelAtBottom;
    HDC dc = GetDC(window_);
    HDC kept = CurrentDrawDC;
    CurrentDrawDC = dc;
    RECT all{};
    GetClientRect(window_, &all);
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    PaintWritingPanel(all.right, PaintedPanelHeight());
    // GDI may hold drawing calls back in a batch, so they are sent on before the pixels are read.
    GdiFlush();
    const double s = GetPartScale(kCurrentInkPart);
    const PartStaffEntry& staff = GeometryStaff(PartStaffGeometryTable[0], 0);
    const int32_t top = PaintedPanelTop();
    int dark = 0;
    for (int line = 0; line < 5; line++) {
        const int y = int32_t((staff.top + 37.5 * line) * s) + top;
        // The computed row can be off by one through rounding, so the neighbouring rows are tried
        // too. The break makes each line count once even if it is two rows thick, so 5 means all
        // five were found.
        for (int dy = -1; dy <= 1; dy++)
            if (GetRValue(GetPixel(dc, 400, y + dy)) < 64) {
                dark++;
                break;
            }
    }
    EXPECT_EQ(5, dark) << "five staff lines";
    // 18 units is just under half of the 37.5 between two lines, so this pixel lies midway in the
    // first space and must have stayed white.
    EXPECT_EQ(RGB(255, 255, 255), GetPixel(dc, 400, int32_t((staff.top + 18) * s) + top)) << "between lines";
    CurrentDrawDC = kept;
    ReleaseDC(window_, dc);
}

TEST_F(PaintingTest, PlaybackFollowScrollsWhenTheMarkerNearsAnEdge) {
    static RECT marker{};
    ViewPaintHooks hooks;
    hooks.playbackMode = [] { return 2; };
    // Stands in for the playback code: it puts the row's rectangle where the paint looks for the
    // marker.
    hooks.followPlaybackMarker = [](int32_t) { HandwritingPlaybackMarker = marker; };
    SetViewPaintHooks(hooks);
    struct Case {
        const char* name;
        RECT marker;
        int32_t scrollBefore, scrollAfter;
    };
    // Window 800 wide: the edges lie 133 pixels in.
    const Case cases[] = {
        {"inside the middle",          {300, 10, 310, 90},   0,    0         },
        {"past the right edge band",   {700, 10, 710, 90},   0,    700 - 133 },
        {"left of the left edge band", {1000, 10, 1100, 90}, 1000, 1000 - 133},
        {"no marker",                  {0, 0, 0, 0},         0,    0         },
    };
    Canvas canvas(800, 600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        marker = c.marker;
        HandwritingViewScroll.x = c.scrollBefore;
        // A glide is under way when the paint starts. If following the marker moves the view, the
        // speed must drop to 0, or the glide would carry the view off again; if the view stays,
        // the glide goes on.
        KineticSpeedX = 0.5f;
        PaintHandwritingArea(800, 600);
        // The edge band is 800 / 6 = 133 pixels. A marker at 700 is beyond 800 - 133 = 667, so the
        // view moves to 567, which puts the marker 133 pixels from the left. At 1000 with the same
        // scroll it lies at 0, inside the left band, and the view goes back to 867.
        EXPECT_EQ(c.scrollAfter, HandwritingViewScroll.x);
        EXPECT_EQ(c.scrollAfter != c.scrollBefore ? 0.0f : 0.5f, KineticSpeedX);
    }
    HandwritingPlaybackMarker = {};
    HandwritingViewScroll.x = 0;
    KineticSpeedX = 0;
    SetViewPaintHooks({});
}

TEST_F(PaintingTest, ScrollIndicatorSpansItsFractionsInPixelsUnderAnyMapping) {
    for (bool scaled : {false, true}) {
        SCOPED_TRACE(scaled ? "under the view's scaled mapping" : "plain pixels");
        // A new canvas for each pass, so the mapping mode set below ends with its DC.
        Canvas canvas(800, 600);
        if (scaled) {
            SetMapMode(CurrentDrawDC, MM_ISOTROPIC);
            // Two logical units for one pixel. In MM_ISOTROPIC the window extent has to be set
            // before the viewport extent, because Windows fits the viewport to it.
            SetWindowExtEx(CurrentDrawDC, 1600, 1200, nullptr);
            SetViewportExtEx(CurrentDrawDC, 800, 600, nullptr);
        }
        // From 0.25 to 0.5 of 600 - 16 pixels, 8 in: rows 154 to 300 at x 792.
        DrawVerticalScrollIndicator(600, 800, 0, 0.25, 600, 0.5);
        ExpectColour(kScrollIndicatorColour, canvas.At(792, 160), 4);
        ExpectColour(kScrollIndicatorColour, canvas.At(792, 295), 4);
        EXPECT_TRUE(canvas.White(792, 140));
        EXPECT_TRUE(canvas.White(792, 315));
        // If the indicator went through the scaled mapping, its column 792 would land at 396 and
        // its rows 154 to 300 at 77 to 150, so this pixel would be coloured.
        EXPECT_TRUE(canvas.White(396, 100)) << "nothing at half the coordinates";
    }
}

// ---- Small repaints --------------------------------------------------------------

// The window painted as the program paints it: the textures, the area, the
// writing panel with its ink and staves, then the controls.
void PaintAsTheProgram(HDC dc) {
    HDC kept = CurrentDrawDC;
    // The first three painters draw into the global DC, while the controls get theirs as an
    // argument, so the global is put back before the controls are drawn.
    CurrentDrawDC = dc;
    RECT client{};
    GetClientRect(HandwritingWindow, &client);
    PaintHandwritingBackground(client.right, client.bottom);
    PaintHandwritingArea(client.right, client.bottom);
    PaintWritingPanel(client.right, PaintedPanelHeight());
    CurrentDrawDC = kept;
    // The toolbar moves down with the panel only when the panel is at the bottom; in the other
    // placements it stays at the window's top.
    const int32_t strip = HandwritingPlacement == kPanelAtBottom ? WritingPanelTop() : 0;
    DrawHandwritingControls(dc, kPartButtonSet, kAllButPopups, 0);
    DrawHandwritingControls(dc, kToolbarSet, kAllButPopups, strip);
    // The popups of both sets come after everything else of both sets, so that an open popup lies
    // over the buttons of the other set too.
    DrawHandwritingControls(dc, kPartButtonSet, kPopupLayer, 0);
    DrawHandwritingControls(dc, kToolbarSet, kPopupLayer, WritingPanelTop());
}

// A texture whose every pixel differs from its neighbours, so a tile put
// one pixel off shows.
BITMAPINFO* PatternTexture(int seed) {
    BITMAPINFO* dib = CreateDib24(128, 128);
    for (int row = 0; row < 128; row++) {
        uint8_t* p = DibPixels(dib) + row * DibRowBytes(dib);
        for (int x = 0; x < 128; x++) {
            // The three channels stay within 120 to 179, 180 to 249 and 190 to 249. Blue is thus
            // below red in every pixel, which lets the tests tell blue ink from the background.
            p[3 * x] = uint8_t(120 + (x * 7 + row * 3 + seed) % 60);
            p[3 * x + 1] = uint8_t(180 + (x * 5 + row * 11) % 70);
            p[3 * x + 2] = uint8_t(190 + (x * 13 + row * 2 + seed) % 60);
        }
    }
    return dib;
}

// The window repainted piece by piece, as a written or dragged move repaints
// it, shows the same picture, pixel for pixel, as one whole repaint: every
// painter that skips what lies outside the painted rectangle still draws all
// that lies inside it.
TEST_F(PaintingTest, RepaintedInPiecesTheWindowShowsWhatAWholeRepaintShows) {
    BITMAPINFO* keptInput = InputRegionTexture;
    BITMAPINFO* keptScore = ScoreRegionTexture;
    InputRegionTexture = PatternTexture(0);
    ScoreRegionTexture = PatternTexture(29);
    ASSERT_TRUE(InsertBar(nullptr, false, 0, false, false));  // an empty middle bar shows its marker
    Part().firstBar->width = 150;
    Part().firstBar->next->width = 200;
    InkBar* bar = Part().lastBar;
    Part().currentBar = bar;
    // Sets the label's width and the zoom for all rows; the placement it also sets is replaced in
    // the loop.
    OnePixelPerUnit();
    const PartStaffEntry& staff = GeometryStaff(PartStaffGeometryTable[0], 0);
    // The strokes are placed relative to the staff in units of a staff space, so they cross and
    // leave the staff whatever the geometry's numbers are.
    const int32_t top = staff.top, bottom = staff.bottom, sp = (bottom - top) / 4, mid = (top + bottom) / 2;
    // A note head and stem, a long slant, a dot, a selected line under the
    // staff and a selected time signature with its move handle.
    std::vector<InkPoint> head;
    // Thirteen points 30 degrees apart (0.5236 radians), the last falling on the first, so the
    // head is a closed oval 0.7 by 0.5 of a space in radius.
    for (int i = 0; i <= 12; i++)
        head.push_back({60 + int32_t(std::lround(sp * 0.7 * std::cos(i * 0.5236))),
                        mid + int32_t(std::lround(sp * 0.5 * std::sin(i * 0.5236)))});
    // The oval ends at its right side, so one more point straight above it adds the stem to the
    // same stroke.
    head.push_back({60 + int32_t(sp * 0.7), mid - 3 * sp});
    AddStroke(bar, head, 0, 9);
    AddStroke(bar,
              {
                  {100, top - 2 * sp   },
                  {300, bottom + 2 * sp}
    },
              0, 12);
    AddStroke(bar,
              {
                  {150, mid}
    },
              0, 14);
    AddStroke(bar,
              {
                  {20,  bottom + sp},
                  {330, bottom + sp}
    },
              kStrokeSelected, 7);
    InkStroke* sign = AddStroke(bar,
                                {
                                    {200, top   },
                                    {215, bottom}
    },
                                kStrokeSelected, 7);
    sign->link = static_cast<StrokeLink*>(std::calloc(1, sizeof(StrokeLink)));
    sign->link->kind = kTimeSignatureLink;
    sign->link->payload = std::calloc(1, size_t(StrokeLinkPayloadSize(kTimeSignatureLink)));
    TestStroke live({
        {240, top - sp    },
        {280, top         },
        {320, top - sp / 2}
    });

    struct Case {
        const char* name;
        int32_t placement;
        bool writing;
    };
    const Case cases[] = {
        {"overlaid",                           kOverlaid,      false},
        {"panel at the bottom, being written", kPanelAtBottom, true },
        {"panel at the top",                   kPanelAtTop,    false},
    };
    windowfixture::gPainter = PaintAsTheProgram;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandwritingPlacement = c.placement;
        // The panel's place and the controls follow from the placement, so both are worked out
        // again before each row is painted.
        PlaceWritingPanel();
        BuildHandwritingControls();
        LiveInkStroke = c.writing ? &live.stroke : nullptr;
        InvalidateRect(window_, nullptr, FALSE);
        // Paints at once, inside the call, so the pixels can be read on the next line without a
        // message loop.
        UpdateWindow(window_);
        const std::vector<uint32_t> whole = windowfixture::WindowPixels(window_);
        // Ink (blue over the textures' warm tones) is there to compare.
        const auto inky = std::count_if(whole.begin(), whole.end(),
                                        [](uint32_t v) { return int(v & 255) > int((v >> 16) & 255) + 60; });
        // Guards the comparison: two pictures without ink would be equal as well and would show
        // nothing about the strokes.
        EXPECT_GT(inky, 500);

        HDC dc = GetDC(window_);
        RECT client{};
        GetClientRect(window_, &client);
        // Covers the whole picture with a colour it does not contain, so anything that no piece
        // paints again stays magenta and counts as a difference.
        HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
        FillRect(dc, &client, magenta);
        DeleteObject(magenta);
        ReleaseDC(window_, dc);
        // Drops any request still open, so that each piece below is the only region its paint
        // gets.
        ValidateRect(window_, nullptr);
        // Odd-sized pieces, so their edges cut through strokes, controls and tiles.
        for (int32_t y = 0; y < client.bottom; y += 97)
            for (int32_t x = 0; x < client.right; x += 113) {
                // The pieces at the right and the bottom reach past the client area, where Windows
                // cuts them off, so no strip along the edges is left out.
                const RECT piece{x, y, x + 113, y + 97};
                InvalidateRect(window_, &piece, FALSE);
                UpdateWindow(window_);
            }
        const std::vector<uint32_t> pieces = windowfixture::WindowPixels(window_);
        ASSERT_EQ(whole.size(), pieces.size());
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < whole.size(); i++)
            if (whole[i] != pieces[i] && differ++ == 0) first = i;
        // The pixels are stored row after row, so the remainder by the width gives x and the
        // quotient gives y of the first difference.
        EXPECT_EQ(0u, differ) << "first at (" << first % size_t(client.right) << ", "
                              << first / size_t(client.right) << ")";
    }
    LiveInkStroke = nullptr;
    FreeDib(InputRegionTexture);
    FreeDib(ScoreRegionTexture);
    InputRegionTexture = keptInput;
    ScoreRegionTexture = keptScore;
}

// A paint slower than what is left of the bands' slide: the loop goes on
// until a paint shows the bands as they stand once open, so the screen is
// never left with a row half slid in and faint.
TEST_F(PaintingTest, ASlowPaintLeavesTheBandsOpenAsAPaintAfterTheSlideShowsThem) {
    // Textures under the panel, so each paint covers the last.
    BITMAPINFO* keptInput = InputRegionTexture;
    BITMAPINFO* keptScore = ScoreRegionTexture;
    InputRegionTexture = PatternTexture(0);
    ScoreRegionTexture = PatternTexture(29);
    const int32_t tools[] = {kTextTool, kPaletteRowTool};
    windowfixture::gPainter = PaintAsTheProgram;
    HandwritingPlacement = kPanelAtBottom;
    PlaceWritingPanel();
    BuildHandwritingControls();
    // Only one hook is used, and only to let time pass: it is called while the panel paints and
    // moves the clock on by 200 ms.
    PanelInkHooks slow;
    for (const int32_t tool : tools) {
        SCOPED_TRACE(tool);
        // Goes back to the pen first, so that the next call is a real change of tool in both rows
        // and starts a new slide.
        SelectTool(kWritingPenTool, false, false);
        SelectTool(tool, false, false);
        // Each paint of the panel takes 200 ms, longer than the whole slide.
        slow.dragOutsideWritingArea = [] {
            gNow += 200;
            return false;
        };
        SetPanelInkHooks(slow);
        // The first paint starts 20 ms into the slide and finds the clock at 220 ms when the hook
        // returns. A loop that ended by the later time would stop with the bands drawn as they
        // were at 20 ms.
        gNow += 20;
        InvalidateRect(window_, nullptr, FALSE);
        RECT dirty{};
        // Each UpdateWindow may ask for the next paint, so this follows the loop to its end. The
        // limit of 8 turns a loop that does not end into a failed check instead of a hanging test.
        for (int paint = 0; paint < 8 && GetUpdateRect(window_, &dirty, FALSE); paint++)
            UpdateWindow(window_);
        EXPECT_FALSE(GetUpdateRect(window_, &dirty, FALSE)) << "the loop ends";
        const std::vector<uint32_t> shown = windowfixture::WindowPixels(window_);

        // Without the hook the clock stands still, well past the slide, so the full repaint that
        // follows gives the open bands to compare with.
        SetPanelInkHooks({});
        InvalidateRect(window_, nullptr, FALSE);
        UpdateWindow(window_);
        const std::vector<uint32_t> open = windowfixture::WindowPixels(window_);
        ASSERT_EQ(open.size(), shown.size());
        // Counts the positions where the two pictures differ: not_equal_to gives 1 for each such
        // pair and plus adds them up. It runs over the length of the first picture, which is why
        // the sizes are asserted before.
        EXPECT_EQ(0, std::inner_product(open.begin(), open.end(), shown.begin(), 0, std::plus<>(),
                                        std::not_equal_to<>()))
            << "pixels that differ from the open bands";
    }
    FreeDib(InputRegionTexture);
    FreeDib(ScoreRegionTexture);
    InputRegionTexture = keptInput;
    ScoreRegionTexture = keptScore;
}

TEST_F(PaintingTest, AddPartGivesAPianoWhoseStavesArePainted) {
    MakeParts(0);
    HandwritingPlacement = kPanelAtBottom;
    // Sets a default name other than the expected one, so the check below shows that the first
    // part is named Piano and not after this setting.
    std::wcsncpy(DefaultTrackName, L"Violin", kTrackNameChars - 1);
    // The result is the new part's index, 0 in an empty score. The new part also becomes the
    // current one, with its last bar as the bar to write in.
    ASSERT_EQ(0, AddDefaultPart());
    EXPECT_EQ(1, TrackCount);
    EXPECT_EQ(0, CurrentInkPart);
    EXPECT_STREQ(L"Piano", Part().name);
    ASSERT_TRUE(Part().firstBar && Part().firstBar->next);
    EXPECT_EQ(Part().lastBar, Part().currentBar);
    EXPECT_EQ(1, Part().firstBar->staffCount);

    Canvas canvas(800, 600);
    PaintWritingPanel(800, PaintedPanelHeight());
    const double s = GetPartScale(kCurrentInkPart);
    const int32_t y = int32_t(GeometryStaff(PartStaffGeometryTable[0], 0).top * s) + PaintedPanelTop();
    // The part's geometry is used at once here, so adding the part must have set up its staves and
    // not just its bars; a dark pixel at the computed row is the top line.
    EXPECT_LT(GetRValue(canvas.At(400, y)), 64) << "the top staff line";
}

TEST_F(PaintingTest, AddPartRefusesPastTheLastPart) {
    MakeParts(0);
    // Only the counter is raised, without making the parts, so the refusal has to come from the
    // count. It is put back to 0 at the end, as there is no part behind it.
    TrackCount = kMaxAreaParts;
    EXPECT_EQ(-1, AddDefaultPart());
    EXPECT_EQ(kMaxAreaParts, TrackCount);
    TrackCount = 0;
}

}  // namespace painting_test
