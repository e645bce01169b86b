// The recognised bars engraved in the handwriting area, read back pixel by
// pixel: each visible part's staves where its ink staves lie, the system line
// that joins two or more engraved parts, the highlighted instrument over the
// others, and nothing of a part scrolled out of view.
#include "handwriting/window/typesetbars.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "handwriting/ink/partscale.h"
#include "render/scoreunits.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "windowfixture.h"

namespace typesetbars_test {

using windowfixture::gZoom;

// The view painter draws into a picture with its scaled mapping.
struct Picture : windowfixture::Canvas {
    Picture(int w, int h) : Canvas(w, h, true) {}
};

const int kWidth = 800, kHeight = 1000;
// Half a pixel per ink unit overlaid; each one-staff part 300 pixels tall.
const double kScale = 0.5;
int32_t BandOf(int32_t part) { return int32_t(PartGeometryHeight(part) * kScale); }
bool gShade = false;
bool Shade() { return gShade; }

class TypesetBarsTest : public windowfixture::HandwritingWindowTest {
protected:
    void SetUp() override {
        HandwritingWindowTest::SetUp();
        Resize(kWidth, kHeight);
        HandwritingPlacement = kOverlaid;
        gZoom = kScale / 0.16;
        AreaLayoutHooks layout = GetAreaLayoutHooks();
        layout.partHeight = BandOf;
        SetAreaLayoutHooks(layout);
        gShade = false;
        SetShadeUnhighlightedSource(Shade);
        // The program's grey and black (the table is built at start-up).
        std::copy(std::begin(ColourTable), std::end(ColourTable), keptColours_);
        ColourTable[3] = RGB(153, 153, 153);
        ColourTable[7] = RGB(0, 0, 0);
    }
    void TearDown() override {
        std::copy(std::begin(keptColours_), std::end(keptColours_), ColourTable);
        SetShadeUnhighlightedSource(nullptr);
        HandwritingWindowTest::TearDown();
    }
    COLORREF keptColours_[kColourTableSize] = {};
    static RECT View(int32_t scrollY = 0) {
        return RECT{0, scrollY, kWidth, scrollY + HandwritingVisibleHeight()};
    }
    // Window y of staff line `line` of a one-staff part whose band starts at `top`.
    static int LineY(int32_t top, int line) {
        return int(top + (kPartStaffTopOffset + 37.5 * line) * kScale + 0.5);
    }
    // Window y halfway between a part's first and second staff line.
    static int GapY(int32_t top) { return int(top + (kPartStaffTopOffset + 18.75) * kScale + 0.5); }
};

TEST_F(TypesetBarsTest, ASinglePartIsEngravedOnItsStavesWithoutASystemLine) {
    MakeParts(1);
    Picture picture(kWidth, kHeight);
    PaintTypesetBars(View());
    for (int line = 0; line < 5; line++) EXPECT_LT(picture.DarkestNear(400, LineY(0, line)), 100) << line;
    EXPECT_EQ(255, picture.Grey(400, GapY(0)));
    EXPECT_EQ(255, picture.Grey(0, GapY(0))) << "no system line";
}

TEST_F(TypesetBarsTest, TwoEngravedPartsAreJoinedAtTheLeft) {
    MakeParts(2);
    Picture picture(kWidth, kHeight);
    PaintTypesetBars(View());
    for (int32_t top : {0, BandOf(0)}) {
        EXPECT_LT(picture.DarkestNear(400, LineY(top, 0)), 100);
        EXPECT_LT(picture.Grey(0, GapY(top)), 200) << "system line at " << top;
    }
    EXPECT_LT(picture.Grey(0, (LineY(0, 4) + LineY(BandOf(0), 0)) / 2), 200) << "between the parts too";
}

TEST_F(TypesetBarsTest, APartAboveTheViewGivesNothing) {
    MakeParts(2);
    Picture picture(kWidth, kHeight);
    const int32_t scroll = BandOf(0) + 1;  // part 0's band ends one pixel above the view
    HandwritingViewScroll.y = scroll;
    PlaceWritingPanel();
    PaintTypesetBars(View(scroll));
    const int32_t top = BandOf(0) - scroll;
    EXPECT_LT(picture.DarkestNear(400, LineY(top, 0)), 100) << "part 1 is engraved";
    EXPECT_EQ(255, picture.Grey(0, GapY(top))) << "one part engraved: no system line";
    for (int y = 1; y < LineY(top, 0) - 2; y += 3) ASSERT_EQ(255, picture.Grey(400, y)) << y;
}

TEST_F(TypesetBarsTest, OverlaidTheCurrentPartsStavesStandInThePanel) {
    MakeParts(2);
    OverlaidPanelTop = 40;  // wherever the panel stands, the ink is written on these staves
    Picture picture(kWidth, kHeight);
    PaintTypesetBars(View());
    EXPECT_LT(picture.DarkestNear(400, LineY(40, 0)), 100);
    EXPECT_EQ(255, picture.Grey(400, LineY(0, 0))) << "not where the content's top alone would put it";
    EXPECT_LT(picture.DarkestNear(400, LineY(40 + BandOf(0), 0)), 100) << "the part below, below it";
}

TEST_F(TypesetBarsTest, TheShownInstrumentIsEngravedOverTheOthers) {
    MakeParts(3);
    NoteTracks[2].flags |= kTrackContinuationFlag;  // parts 1 and 2 are one instrument
    CurrentInkPart = 1;
    PlaceWritingPanel();
    BuildHandwritingControls();
    MarkPartEditButtonsShown(true);
    ASSERT_TRUE(ArePartEditButtonsShown());
    gShade = true;
    Picture picture(kWidth, kHeight);
    PaintTypesetBars(View());
    const int32_t tops[3] = {0, BandOf(0), BandOf(0) + BandOf(1)};
    // The other part is shaded, the whole instrument black, on the staves and on the system line.
    EXPECT_GT(picture.DarkestNear(400, LineY(tops[0], 0)), 100);
    EXPECT_LT(picture.DarkestNear(400, LineY(tops[1], 0)), 100);
    EXPECT_LT(picture.DarkestNear(400, LineY(tops[2], 0)), 100);
    EXPECT_GT(picture.Grey(0, GapY(tops[0])), 100);
    EXPECT_LT(picture.Grey(0, GapY(tops[0])), 200);
    EXPECT_LT(picture.Grey(0, GapY(tops[1])), 100);
    EXPECT_LT(picture.Grey(0, GapY(tops[2])), 100);
}

TEST_F(TypesetBarsTest, ChangingThePlacementBringsTheCurrentPartIntoView) {
    // Overlaid the view may stand half a window above the first part; the area
    // above a panel of its own is shorter, and showed nothing of the part.
    MakeParts(1);
    AreaLayoutHooks layout = GetAreaLayoutHooks();
    layout.selectPart = SelectPartInView;
    SetAreaLayoutHooks(layout);
    InitWritingPanelHeights(kHeight * 10 / 9);
    HandwritingViewScroll.y = -HandwritingVisibleHeight() / 2;
    ASSERT_TRUE(SetHandwritingPlacement(kPanelAtBottom));
    const int32_t visible = HandwritingVisibleHeight(), scroll = HandwritingViewScroll.y;
    Picture picture(kWidth, kHeight);
    PaintTypesetBars(View(scroll));
    const double inkScale = GetPartScale(0);  // the panel's: the engraving stands as the ink is written
    for (int line = 0; line < 5; line++) {
        const int y = int(-scroll + (kPartStaffTopOffset + 37.5 * line) * inkScale + 0.5);
        ASSERT_GT(y, 0);
        ASSERT_LT(y, visible) << "line " << line << " lies below the area above the panel";
        EXPECT_LT(picture.DarkestNear(400, y), 100) << line;
    }
    // Back overlaid, the part's top no longer hides under the toolbar strip.
    ASSERT_TRUE(SetHandwritingPlacement(kOverlaid));
    EXPECT_GE(-HandwritingViewScroll.y, kToolbarStripHeight);
}

// Without a height of its own from the shell, a part is as tall as its staves
// are drawn: overlaid at the view zoom's ink scale, with a panel of its own at
// the panel's. Taken as the zoom alone, a part stood six times too tall, the
// view was scrolled to its middle and its staves were engraved out of sight,
// above the panel at the bottom and, back overlaid, above the window.
TEST_F(TypesetBarsTest, APlacementRoundTripKeepsTheEngravedStavesInView) {
    MakeParts(1);
    AreaLayoutHooks layout = GetAreaLayoutHooks();
    layout.partHeight = nullptr;
    layout.selectPart = SelectPartInView;
    SetAreaLayoutHooks(layout);
    InitWritingPanelHeights(kHeight * 10 / 9);
    gZoom = 3;  // the overlaid zoom a new score starts with
    ASSERT_TRUE(SetHandwritingPlacement(kOverlaid));
    struct Step {
        const char* name;
        int32_t placement;
    };
    const Step steps[] = {
        {"overlaid",            kOverlaid     },
        {"panel at the bottom", kPanelAtBottom},
        {"overlaid again",      kOverlaid     },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(SetHandwritingPlacement(step.placement));
        const int32_t scroll = HandwritingViewScroll.y, visible = HandwritingVisibleHeight();
        // Overlaid the current part's staves stand in the panel; above a panel of
        // their own where the content's top is scrolled to.
        const int32_t top = IsOverlaidPlacement(step.placement) ? OverlaidPanelTop : -scroll;
        const double inkScale = GetPartScale(0);
        Picture picture(kWidth, kHeight);
        PaintTypesetBars(View(scroll));
        for (int line = 0; line < 5; line++) {
            const int y = int(top + (kPartStaffTopOffset + 37.5 * line) * inkScale + 0.5);
            ASSERT_GE(y, kToolbarStripHeight)
                << "line " << line << " hides under the toolbar or above the window";
            ASSERT_LT(y, visible) << "line " << line << " lies below the area that shows the part";
            EXPECT_LT(picture.DarkestNear(400, y), 100) << line;
        }
    }
}

// The window's client pixels as its paint left them, grey levels (blue) by row.
std::vector<int> WindowGreys(HWND window) {
    std::vector<int> greys;
    for (uint32_t v : windowfixture::WindowPixels(window)) greys.push_back(int(v & 255));
    return greys;
}

// The window's paint as the view's painter gives it: white, then the typeset
// bars under the view's scaled mapping.
void PaintTypesetWindow(HDC dc) {
    RECT client{};
    GetClientRect(HandwritingWindow, &client);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    const int saved = SaveDC(dc);
    SetMapMode(dc, MM_ISOTROPIC);
    SetWindowExtEx(dc, int(client.right * MaxDrawScale()), int(client.bottom * MaxDrawScale()), nullptr);
    SetViewportExtEx(dc, client.right, client.bottom, nullptr);
    HDC kept = CurrentDrawDC;
    CurrentDrawDC = dc;
    PaintTypesetBars(RECT{0, 0, client.right, HandwritingVisibleHeight()});
    CurrentDrawDC = kept;
    RestoreDC(dc, saved);
}

// Each bar is engraved on its own staves: a part read from a file may hold a
// bar of two staves after a first bar of one, or of one after a first bar of
// two. The lower staff's lines run under the bars that have it and nowhere
// else, whatever the part's first bar has.
TEST_F(TypesetBarsTest, EachBarIsEngravedOnItsOwnStaves) {
    struct Case {
        const char* name;
        int headerStaves, barStaves;
    };
    const Case cases[] = {
        {"a second staff after a first bar of one", 1, 2},
        {"one staff after a first bar of two",      2, 1},
    };
    // Window x inside the header bar (64 to 289: the label column is 64
    // pixels, the bar 450 units) and inside the wide bar after it.
    const int headerX = 150, barX = 500;
    windowfixture::gPainter = PaintTypesetWindow;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeParts(1);
        NoteTracks[0].firstBar->staffCount = c.headerStaves;
        NoteTracks[0].lastBar->staffCount = c.barStaves;
        InvalidateRect(window_, nullptr, FALSE);
        UpdateWindow(window_);
        const std::vector<int> greys = WindowGreys(window_);
        const auto darkestNear = [&](int x, int y) {
            return std::min({greys[size_t(y - 1) * kWidth + x], greys[size_t(y) * kWidth + x],
                             greys[size_t(y + 1) * kWidth + x]});
        };
        for (int line = 0; line < 5; line++) {
            SCOPED_TRACE(line);
            const int upper = LineY(0, line), lower = LineY(0, line) + int(kPartStaffPitch * kScale + 0.5);
            EXPECT_LT(darkestNear(headerX, upper), 100) << "the header's upper staff";
            EXPECT_LT(darkestNear(barX, upper), 100) << "the bar's upper staff";
            EXPECT_EQ(c.headerStaves == 2, darkestNear(headerX, lower) < 100) << "the header's lower staff";
            EXPECT_EQ(c.barStaves == 2, darkestNear(barX, lower) < 100) << "the bar's lower staff";
        }
    }
    windowfixture::gPainter = nullptr;
}

// Recognised quarters in the part's music bar, one every 300 units from x 200,
// on steps that climb and fall (the store frees them with the bar).
void RecogniseQuarters(int32_t part, int count) {
    InkBar* bar = NoteTracks[part].lastBar;
    InkBarNotes& list = bar->notes[0];
    list.notes = static_cast<TrackNote*>(std::calloc(size_t(count), sizeof(TrackNote)));
    list.count = count;
    for (int i = 0; i < count; i++) {
        const int step = (i * 3) % 9;
        std::vector<uint8_t> token(ChordToken::kHeaderBytes + 1);
        ChordFields f;
        f.durationCode = 5;
        f.noteheadCount = 1;
        NewChordHeader(token.data(), f);
        token[ChordToken::kHeaderBytes] = PitchedHeadByte(step + kNoteheadStepBias, 0);
        TrackNote& n = list.notes[i];
        n.eventCount = 1;
        n.chordLink = -1;
        n.eventItem.tokens = static_cast<uint8_t*>(std::malloc(token.size()));
        std::memcpy(n.eventItem.tokens, token.data(), token.size());
        n.eventItem.tokenLength = int32_t(token.size());
        n.eventItem.boxes = static_cast<TokenBox*>(std::calloc(1, sizeof(TokenBox)));
        const int32_t x = 200 + 300 * i, y = PartStaffBottom(0, part) - int32_t(step * 18.75);
        *n.eventItem.boxes = {x, x + 40, y - 15, y + 15, i * 256, x, 0};
        n.eventItem.boxCount = 1;
    }
}

// A paint that reaches only part of the window (a stroke's repaint) draws
// there what a whole paint draws: the parts and bars it leaves out are those
// it does not reach.
TEST_F(TypesetBarsTest, PaintedInPiecesTheBarsShowWhatAWholePaintShows) {
    MakeParts(3);
    for (int32_t p = 0; p < 3; p++) RecogniseQuarters(p, 6);
    std::vector<COLORREF> whole;
    {
        Picture picture(kWidth, kHeight);
        PaintTypesetBars(View());
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) whole.push_back(picture.At(x, y));
    }
    int inked = 0;
    for (COLORREF c : whole) inked += c != RGB(255, 255, 255);
    ASSERT_GT(inked, 1000) << "the staves and notes are drawn";
    Picture pieces(kWidth, kHeight);
    const int columns = 5, rows = 4;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) {
            HRGN region = CreateRectRgn(c * kWidth / columns, r * kHeight / rows, (c + 1) * kWidth / columns,
                                        (r + 1) * kHeight / rows);
            SelectClipRgn(CurrentDrawDC, region);
            DeleteObject(region);
            PaintTypesetBars(View());
            SelectClipRgn(CurrentDrawDC, nullptr);
        }
    int differing = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            if (pieces.At(x, y) != whole[size_t(y) * kWidth + size_t(x)] && differing++ == 0)
                firstX = x, firstY = y;
    EXPECT_EQ(0, differing) << "first at " << firstX << ", " << firstY;
}

}  // namespace typesetbars_test
