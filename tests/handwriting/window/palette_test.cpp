// The palette tool's symbol rows in a real handwriting window: mouse messages
// sent to it tap the rows' symbols and arrows, drag the rows and drag their
// symbols into a bar, where they become ink carrying their meaning. The clock
// is stepped, never waited on; the predefined ink and the instrument table
// are the shipped files.
#include "handwriting/window/palette.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "handwriting/documents/handwritingstate.h"
#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/inkediting.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/itemoperations.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/strokeitems.h"
#include "handwriting/symbols/predefinedink.h"
#include "handwriting/symbols/symbolcodes.h"
#include "handwriting/symbols/symbolmeanings.h"
#include "handwriting/window/gestures.h"
#include "handwriting/window/panelink.h"
#include "handwriting/window/partnavigation.h"
#include "handwriting/window/peninput.h"
#include "handwriting/window/timers.h"
#include "midi/generalmidi.h"
#include "render/primitives.h"
#include "windowfixture.h"

namespace palette_test {

using windowfixture::Count;
using windowfixture::gCalls;
using windowfixture::gNow;
using windowfixture::Record;

std::wstring Wide(const char* narrow) { return std::wstring(narrow, narrow + std::strlen(narrow)); }

// One part, zoomed in three times, of a narrow header bar and three music bars of
// 600 units, the last much wider; the first music bar is current. The view is
// scrolled down so that both tool bands lie below the toolbar strip. The
// palette tool is chosen and its bands are slid in.
class SymbolPalette : public windowfixture::HandwritingWindowTest {
protected:
    void SetUp() override {
        HandwritingWindowTest::SetUp();
        static ULONG_PTR gdiplus = 0;
        if (!gdiplus) {
            Gdiplus::GdiplusStartupInput input;
            ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&gdiplus, &input, nullptr));
        }
        ASSERT_TRUE(ReadPredefinedInkFrom(Wide(MERROWDALE_PREDEFINED_INK).c_str()));
        SetGeneralMidiTablePathForTesting((Wide(MERROWDALE_PROGRAM_DATA) + L"/GeneralMIDI.txt").c_str());
        PenInputHooks p = GetPenInputHooks();
        p.penDown = HandwritingPenDown;
        p.penMove = HandwritingPenMove;
        p.penUp = HandwritingPenUp;
        p.endDragGesture = EndDragGesture;
        SetPenInputHooks(p);
        HandwritingTimerHooks t;
        t.longPress = HandwritingLongPress;
        t.stepPaletteRowAnimation = StepPaletteRowAnimation;
        t.stepPaletteRowFling = StepPaletteRowFling;
        SetHandwritingTimerHooks(t);
        PenEditHooks e;
        e.paletteHitTest = PaletteHitTest;
        e.placePaletteObject = PlacePaletteObject;
        e.tapPaletteRow = TapPaletteRow;
        e.afterPaletteDrop = AfterPaletteDrop;
        e.recordUndoStep = [] { Record("undo step"); };
        SetPenEditHooks(e);
        ControlHooks c = GetControlHooks();
        c.layoutPaletteRows = LayoutPaletteRows;
        SetControlHooks(c);
        StrokeItemHooks items;
        items.linkTextSymbolStroke = [](InkBar*, InkStroke* stroke, int32_t code) {
            LinkPaletteTextSymbol(stroke, code);
        };
        SetStrokeItemHooks(items);
        InkEditHooks ink;
        ink.gestureState = [] { return GestureState; };
        SetInkEditHooks(ink);
        PenPress = PenPressRecord{};
        TapUpTime = 0;
        LastWrittenStroke = nullptr;
        ClearLiveStroke();
        windowfixture::gZoom = 3.0;
        UsePartHeightsAsDrawn();
        MakeParts(1);
        std::wcscpy(NoteTracks[0].name, L"Flute");
        NoteTrack& part = NoteTracks[0];
        // A narrow header: the rows' first symbols lie over music bars.
        part.firstBar->width = 50;
        part.lastBar->width = 600;
        for (int i = 0; i < 2; i++) ASSERT_TRUE(InsertBar(nullptr, false, 0, false, false));
        for (InkBar* b = part.firstBar->next; b; b = b->next) b->width = 600;
        part.lastBar->width = 20000;
        part.currentBar = part.firstBar->next;
        UpdateHandwritingScrollExtents();
        SetHandwritingScrollY(-150, false);
        PlaceWritingPanel();
        CurrentTool = PreviousTool = kPaletteRowTool;
        ToolChangeTime = gNow - 1000;
        BuildHandwritingControls();
        UpdatePaletteButtonStates();
        s_ = GetPartScale(kCurrentInkPart);
        ASSERT_GT(s_, 0);
        rows_ = CurrentToolBandRows();
        ASSERT_TRUE(IsToolBandFree(1, 0) && IsToolBandFree(2, 0)) << "both bands shown";
    }
    void TearDown() override {
        SetPenEditHooks({});
        SetInkEditHooks({});
        SetStrokeItemHooks({});
        ClearLiveStroke();
        FreePredefinedInk();
        ReleaseGeneralMidiTable();
        HandwritingWindowTest::TearDown();
    }

    static InkBar* Bar(int index) { return GetBarAtIndex(0, index); }
    static int Strokes(const InkBar* bar) {
        int n = 0;
        for (const InkStroke* s = bar->firstStroke; s; s = s->next) n++;
        return n;
    }
    static void ClearBars() {
        for (InkBar* b = NoteTracks[0].firstBar; b; b = b->next) DeleteStrokesAfter(nullptr, b, false);
        NoteTracks[0].currentBar = Bar(1);
    }
    // Every stroke of the part with its bar.
    static std::vector<std::pair<InkBar*, InkStroke*>> AllStrokes() {
        std::vector<std::pair<InkBar*, InkStroke*>> all;
        for (InkBar* b = NoteTracks[0].firstBar; b; b = b->next)
            for (InkStroke* s = b->firstStroke; s; s = s->next) all.push_back({b, s});
        return all;
    }
    // A committed, selected stroke in the middle of bar 1's staff.
    static InkStroke* SelectedStroke() {
        InkBar* bar = Bar(1);
        const int32_t y = PartStaffMiddle(0, kCurrentInkPart);
        const InkPoint points[] = {
            {200, y - 40},
            {240, y     },
            {280, y + 40}
        };
        EXPECT_TRUE(AppendStroke(3, bar, true));
        InkStroke* s = bar->lastStroke;
        std::memcpy(s->points, points, sizeof points);
        s->penWidth = kDefaultPenWidth;
        s->flags |= kStrokeSelected;
        bar->committedStroke = s;
        return s;
    }
    static const HandwritingPaletteEntry* EntryOf(int32_t code) { return PaletteEntry(code); }
    POINT EntryPoint(int32_t code) const { return PaletteEntryPoint(code, rows_); }
    int32_t BandY(int32_t row) const { return (row == 1 ? rows_.top : rows_.bottom) + kButtonSize / 2; }
    // The window point of a part ink point in bar `bar`.
    POINT At(const InkBar* bar, int32_t x, int32_t y) const {
        InkPoint at{};
        GetBarX(&at, kCurrentInkPart, bar);
        return {int32_t(std::lround((at.x + x) * s_)) - HandwritingViewScroll.x,
                int32_t(std::lround(y * s_)) + WritingPanelTop()};
    }
    void Down(POINT p) { SendMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y)); }
    void Move(POINT p) { SendMessageW(window_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y)); }
    void Up(POINT p) { SendMessageW(window_, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y)); }
    void Drag(POINT from, POINT to, int steps = 8, int32_t ms = 20) {
        Down(from);
        for (int i = 1; i <= steps; i++) {
            gNow += ms;
            Move({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
        }
        gNow += ms;
        Up(to);
    }
    // The middle of bar 1's staff.
    POINT InBar() const { return At(Bar(1), 300, PartStaffMiddle(0, kCurrentInkPart)); }
    void Tap(POINT p) {
        gNow += 1000;  // never the second tap of a double tap
        Down(p);
        gNow += 40;
        Up(p);
    }
    // Steps the clock by 10 ms at a time, the window's due timers running.
    static void Run(int32_t ms) {
        for (int32_t t = 0; t < ms; t += 10) Advance(10);
    }

    double s_ = 1.0;
    ToolBandRows rows_{};
};

// A pixel of a row's arrow disc: pale blue over the band's warm white.
bool IsArrowDisc(COLORREF c) { return GetBValue(c) > GetRValue(c) + 8; }

TEST_F(SymbolPalette, ArrowsShowOnlyWhereARowCanScrollAndTheSymbolsArePainted) {
    struct Case {
        const char* name;
        int width;
        int32_t scroll;  // of row 1
        bool leftArrow, rightArrow;
    };
    const int fits = PaletteRows[0].runningRight + 20;
    const Case cases[] = {
        {"the row fits the window",          fits, 0,   false, false},
        {"a narrow window, at the start",    800,  0,   false, true },
        {"a narrow window, scrolled midway", 800,  200, true,  true },
        {"a narrow window, at the end",      800,  -1,  true,  false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Resize(c.width, 600);
        rows_ = CurrentToolBandRows();
        EXPECT_EQ(c.width == fits, PaletteRows[0].largest == 0);
        SetPaletteRowScroll(0, c.scroll < 0 ? PaletteRows[0].largest : c.scroll, true);
        windowfixture::Canvas canvas(c.width, 600);
        Gdiplus::GpGraphics* g = nullptr;
        ASSERT_EQ(Gdiplus::Ok, Gdiplus::DllExports::GdipCreateFromHDC(CurrentDrawDC, &g));
        GraphicsTarget target{g, Gdiplus::Ok};
        PaintPaletteRows(255, 0, rows_, &target);
        Gdiplus::DllExports::GdipDeleteGraphics(g);
        const int32_t y = BandY(1);
        EXPECT_EQ(c.leftArrow, IsArrowDisc(canvas.At(kPaletteArrowWidth / 2 - 6, y)));
        EXPECT_EQ(c.rightArrow, IsArrowDisc(canvas.At(c.width - kPaletteArrowWidth / 2 + 6, y)));
        // The sharp, where it shows, is drawn dark in its box.
        const HandwritingPaletteEntry* sharp = EntryOf(32);
        const int32_t left = sharp->left - PaletteRows[0].scroll;
        int dark = 0;
        for (int32_t x = std::max(0, left); x < std::min(c.width, left + kButtonSize); x++)
            for (int32_t row = rows_.top; row < rows_.top + kButtonSize; row++)
                dark += canvas.Grey(x, row) < 128;
        if (left >= 0 && left + kButtonSize <= c.width) {
            EXPECT_GT(dark, 20) << "the sharp is painted";
        }
        EXPECT_EQ(255, DrawAlpha);
    }
}

TEST_F(SymbolPalette, EndTapsScrollByAnArrowStepOnlyWhereTheRowCanScroll) {
    InkStroke* selected = SelectedStroke();
    const int32_t width = AreaWindowWidth();
    const int32_t largest = PaletteRows[0].largest;
    ASSERT_GT(largest, kPaletteArrowStep) << "the row is wider than the window";
    struct Case {
        const char* name;
        int32_t scroll, x, scrolledTo;
        bool retyped;  // the tap reached the symbol under it instead
    };
    const Case cases[] = {
        {"left end, not scrolled: the first symbol", 0,            10,         0,                       true },
        {"left end, scrolled",                       200,          10,         200 - kPaletteArrowStep, false},
        {"left end, scrolled less than a step",      100,          10,         0,                       false},
        {"right end, at the start",                  0,            width - 10, kPaletteArrowStep,       false},
        {"right end, near the end",                  largest - 50, width - 10, largest,                 false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetPaletteRowScroll(0, c.scroll, true);
        const int32_t code = PaletteHitTest(c.x, 1);
        RetypeSelectedStrokes(41, false);  // an articulation no end of the row shows
        gCalls.clear();
        Tap({c.x, BandY(1)});
        Run(300);
        EXPECT_EQ(c.scrolledTo, PaletteRows[0].scroll);
        ASSERT_GT(selected->itemCount, 0u);
        EXPECT_EQ(c.retyped ? code : 41, GetItemSymbolCode(*selected->items[0]));
        EXPECT_EQ(c.retyped ? 1 : 0, Count("undo step"));
    }
}

TEST_F(SymbolPalette, ClefsAndSignaturesArePlacedByDragOnlyAndNotInPercussion) {
    struct Case {
        const char* name;
        const wchar_t* instrument;
        int32_t code;
        bool enabled;
        int32_t linkKind;  // of the ink a drag places; 0 none
    };
    const Case cases[] = {
        {"clef",                       L"Flute",      14, true,  kClefLink         },
        {"key signature",              L"Flute",      16, true,  kKeySignatureLink },
        {"time signature",             L"Flute",      15, true,  kTimeSignatureLink},
        {"clef, percussion",           L"Snare Drum", 14, false, 0                 },
        {"key signature, percussion",  L"Snare Drum", 16, false, 0                 },
        {"time signature, percussion", L"Snare Drum", 15, true,  kTimeSignatureLink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wcscpy(NoteTracks[0].name, c.instrument);
        UpdatePaletteButtonStates();
        ClearBars();
        InkStroke* selected = SelectedStroke();
        RetypeSelectedStrokes(41, false);
        const POINT entry = EntryPoint(c.code);
        EXPECT_EQ(c.enabled ? c.code : 0, PaletteHitTest(entry.x, 2));
        // A tap leaves the selection's meaning alone.
        gCalls.clear();
        Tap(entry);
        EXPECT_EQ(41, GetItemSymbolCode(*selected->items[0]));
        EXPECT_EQ(0, Count("undo step"));
        // A drag into a bar writes the symbol there, its left where it was
        // let go: a clef too follows the pen out of its row.
        ClearBars();
        gNow += 1000;
        const POINT into = InBar();
        DragOut(entry, into);
        const std::vector<std::pair<InkBar*, InkStroke*>> made = AllStrokes();
        ASSERT_EQ(c.linkKind ? 1u : 0u, made.size());
        for (auto [bar, s] : made) {
            ASSERT_TRUE(s->link);
            EXPECT_EQ(c.linkKind, s->link->kind);
            EXPECT_EQ(0, s->link->header) << "a symbol of its bar, not of the part's header";
            EXPECT_EQ(Bar(1), bar) << "the bar it was let go in";
            const InkBox box = GetStrokeBounds(s->points, s->pointCount, 0, 0, 0);
            EXPECT_NEAR(into.x, At(bar, box.left, 0).x, 3) << "its left where it was let go";
            EXPECT_FALSE(s->flags & kStrokeSelected) << "the drop clears the selection";
        }
    }
}

TEST_F(SymbolPalette, ASymbolDraggedIntoABarIsInkThatCarriesItsMeaning) {
    struct Case {
        const char* name;
        int32_t code;
        int32_t meaning;  // the item's symbol code, or with a link its kind
        bool linked;
    };
    const Case cases[] = {
        {"sharp",                                  32, 32,                false},
        {"quarter rest",                           56, 56,                false},
        {"fermata",                                45, 45,                false},
        {"slur below: a slur",                     72, 13,                false},
        {"the pedal mark: predefined ink, a word", 63, kOrnamentWordLink, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearBars();
        const POINT entry = EntryPoint(c.code);
        const POINT into = InBar();
        gNow += 1000;
        DragOut(entry, into);
        std::vector<std::pair<InkBar*, InkStroke*>> made = AllStrokes();
        ASSERT_EQ(1u, made.size());
        auto [bar, s] = made[0];
        EXPECT_EQ(Bar(1), bar) << "the bar it was let go in";
        EXPECT_TRUE(s->flags & kStrokeItemsGiven) << "typed, not written";
        if (c.linked) {
            ASSERT_TRUE(s->link);
            EXPECT_EQ(c.meaning, s->link->kind);
            EXPECT_TRUE(s->link->payload) << "the word it stands for";
        } else {
            ASSERT_GT(s->itemCount, 0u);
            EXPECT_EQ(c.meaning, GetItemSymbolCode(*s->items[0]));
        }
        EXPECT_FALSE(s->flags & kStrokeSelected) << "the drop clears the selection";
        const InkBox box = GetStrokeBounds(s->points, s->pointCount, 0, 0, 0);
        const POINT middle = At(bar, (box.left + box.right) / 2, (box.top + box.bottom) / 2);
        EXPECT_NEAR(into.x, middle.x, 12) << "where it was let go";
        EXPECT_NEAR(into.y, middle.y, 12);
    }
}

TEST_F(SymbolPalette, AFlingGlidesAndStopsOnceAStepMovesThreePixelsOrLess) {
    // Let go after a quick drag to the left, the row glides on.
    const int32_t y = BandY(1);
    const int32_t from = AreaWindowWidth() / 2;
    Drag({from, y}, {from - 120, y}, 6, 10);
    const int32_t released = PaletteRows[0].scroll;
    EXPECT_GT(released, 100);
    Run(1000);
    EXPECT_GT(PaletteRows[0].scroll, released) << "it glided on";
    EXPECT_EQ(0.0f, PaletteRows[0].velocity);

    struct Case {
        const char* name;
        float velocity;  // pixels per ms, to the right: the row's start comes back
        int moves;       // -1: several
    };
    const Case cases[] = {
        {"a step of 3 pixels: no move", 0.3f, 0 },
        {"a step of 4, then 3",         0.4f, 1 },
        {"fast",                        3.0f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetPaletteRowScroll(0, PaletteRows[0].largest, true);
        StartPaletteRowFling(0, int32_t(c.velocity * 100), 100, 0);
        std::vector<int32_t> steps;
        for (int i = 0; i < 100 && PaletteRows[0].velocity != 0; i++) {
            const int32_t before = PaletteRows[0].scroll;
            Advance(10);
            if (PaletteRows[0].scroll != before) steps.push_back(before - PaletteRows[0].scroll);
        }
        EXPECT_EQ(0.0f, PaletteRows[0].velocity) << "it stopped";
        if (c.moves >= 0) {
            EXPECT_EQ(size_t(c.moves), steps.size());
        } else {
            EXPECT_GT(steps.size(), 3u);
        }
        for (size_t i = 0; i < steps.size(); i++) {
            EXPECT_GT(steps[i], 3) << "step " << i;
            if (i > 0) {
                EXPECT_LE(steps[i], steps[i - 1]) << "slowing";
            }
        }
    }
}

TEST_F(SymbolPalette, APartIsDuplicatedWithItsInkUntilTheAreaHoldsSixtyFour) {
    InkStroke* s = SelectedStroke();
    s->flags &= ~kStrokeSelected;
    const int bars = GetBarIndex(0, nullptr);
    ASSERT_TRUE(DuplicatePart(0));
    ASSERT_EQ(2, TrackCount);
    EXPECT_EQ(1, CurrentInkPart) << "the copy is the current part";
    EXPECT_STREQ(L"Flute", NoteTracks[1].name);
    EXPECT_EQ(bars, GetBarIndex(1, nullptr));
    ASSERT_EQ(1, Strokes(GetBarAtIndex(1, 1)));
    EXPECT_NE(s, GetBarAtIndex(1, 1)->firstStroke) << "the ink is copied, not shared";
    EXPECT_NE(0, GetBarAtIndex(1, 1)->flags & kBarNeedsRecognition);

    MakeParts(kMaxAreaParts);
    EXPECT_FALSE(DuplicatePart(0));
    EXPECT_EQ(kMaxAreaParts, TrackCount);
}

TEST_F(SymbolPalette, AnAddedPartOpensWithItsClefKeyAndTimeAsInk) {
    MakeParts(0);
    const int32_t part = AddDefaultPart();
    ASSERT_EQ(0, part);
    int clefs = 0, keys = 0, times = 0, barlines = 0;
    for (const InkStroke* s = NoteTracks[0].firstBar->firstStroke; s; s = s->next) {
        ASSERT_TRUE(s->link) << "the header is typed symbols";
        clefs += s->link->kind == kClefLink;
        keys += s->link->kind == kKeySignatureLink;
        times += s->link->kind == kTimeSignatureLink;
        barlines += s->link->kind == kBarlineLink;
        if (s->link->kind != kBarlineLink) {
            EXPECT_EQ(1, s->link->header) << "the part's own header";
        }
    }
    EXPECT_EQ(1, clefs);
    EXPECT_EQ(1, keys) << "no accidentals: one natural";
    EXPECT_EQ(1, times);
    EXPECT_EQ(1, barlines) << "the dashed line that closes the header";
    EXPECT_NE(0, EntryOf(14)->flags & kPaletteEnabled) << "a piano takes clefs";
}

TEST(PartNames, ANameIsOneTo127PrintableCharacters) {
    const std::wstring longest(127, L'a'), tooLong(128, L'a');
    struct Case {
        const wchar_t* name;
        bool valid;
    };
    const Case cases[] = {
        {L"",             false},
        {L"Violin 1",     true },
        {L"Cl. (B-flat)", true },
        {L"Horn\tin F",   false},
        {L"Oboe\n",       false},
        {longest.c_str(), true },
        {tooLong.c_str(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << std::wstring(c.name).substr(0, 12).c_str() << "\"");
        EXPECT_EQ(c.valid, IsValidInstrumentName(c.name));
    }
    EXPECT_FALSE(IsValidInstrumentName(nullptr));
}

// The parts' heights in the area's pixels; 200 each unless a case says otherwise.
int32_t gPartHeights[3] = {200, 200, 200};

// Three one-staff parts (200 pixels tall unless a test says otherwise) under a
// panel of its own at the bottom.
class PartsInView : public windowfixture::HandwritingWindowTest {
protected:
    void SetUp() override {
        HandwritingWindowTest::SetUp();
        gPartHeights[0] = gPartHeights[1] = gPartHeights[2] = 200;
        AreaLayoutHooks layout = GetAreaLayoutHooks();
        layout.partHeight = [](int32_t part) { return part >= 0 && part < 3 ? gPartHeights[part] : 0; };
        layout.selectPartAtViewCentre = SelectPartAtViewCentre;
        SetAreaLayoutHooks(layout);
        HandwritingPlacement = kPanelAtBottom;
        MakeParts(3);
    }
};

TEST_F(PartsInView, ThePartInTheMiddleOfTheViewBecomesCurrentAndPartsInViewAreKnown) {
    const int32_t half = HandwritingVisibleHeight() / 2;
    ASSERT_GT(half, 100);
    struct Case {
        const char* name;
        int32_t middle;  // of the view, in the area's pixels
        int32_t current;
    };
    // A part's staff reads at its top + 125: 125, 325 and 525.
    const Case cases[] = {
        {"the first part's staff", 130, 0},
        {"nearer the second part", 230, 1},
        {"the third part's staff", 520, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetHandwritingScrollY(c.middle - half, true);
        ASSERT_EQ(c.middle - half, HandwritingViewScroll.y) << "not clamped";
        EXPECT_EQ(c.current, CurrentInkPart);
        // The first part spans 0..200, the third 400..600.
        EXPECT_EQ(c.middle - half <= 0 && c.middle + half >= 200, IsPartInView(0, true));
        EXPECT_EQ(c.middle + half > 400, IsPartInView(2, false));
        EXPECT_EQ(c.middle - half <= 200 && c.middle + half > 200, IsPartTopShown(1));
        EXPECT_FALSE(IsPartInView(2, true) && c.middle + half < 600);
    }
    // Overlaid, the current part stays what the user chose.
    HandwritingPlacement = kOverlaid;
    SetHandwritingScrollY(130 - HandwritingVisibleHeight() / 2, true);
    EXPECT_EQ(2, CurrentInkPart);
}

// Choosing a part: where the view goes in each placement, and what stops it.
// Three parts 100 pixels tall in a window 500 tall (the overlaid view shows
// it all). View tops are given relative to -V/2, V the visible height.
TEST_F(PartsInView, AChosenPartIsBroughtIntoViewAsItsPlacementAndFlagsSay) {
    Resize(800, 500);
    gPartHeights[0] = gPartHeights[1] = 100;
    struct Case {
        const char* name;
        int32_t placement, part, from;
        bool forced, keepView;
        int32_t current, to;
        bool stopped;           // another part chosen: what played was stopped
        int32_t tallThird = 0;  // the third part two staves this tall, its second staff current
        bool dragging = false, flinging = false;
    };
    // A band's middle an eighth of its height above the view's middle: part 1 at 150 - 12.
    // clang-format 14 crashes aligning this table's wrapped rows.
    // clang-format off
    const Case cases[] = {
        {"own area: always scrolled",                         kPanelAtBottom, 1,  100, false, false, 1, 138, true},
        {"own area under the strip: the strip's height more", kPanelAtTop,    1,  100, false, false, 1, 188, true},
        {"own area even when asked to keep the view",         kPanelAtBottom, 1,  100, false, true,  1, 138, true},
        {"overlaid and wholly in view: left alone",           kOverlaid,      0,  100, false, false, 0, 100, false},
        {"overlaid, its top under the toolbar strip",         kOverlaid,      0,  270, false, false, 0, 38,  false},
        {"overlaid and partly out of view: scrolled",         kOverlaid,      2,  0,   false, false, 2, 238, true},
        {"overlaid, partly out of view, the view kept",       kOverlaid,      2,  0,   false, true,  2, 0,   true},
        {"overlaid and forced",                               kOverlaid,      0,  100, true,  false, 0, 38,  false},
        {"no part given: the current one settled",            kPanelAtBottom, -1, 0,   false, false, 0, 38,  false},
        {"a tall two-staff part, second staff: a sixth lower", kOverlaid,     2,  0,   true,  false, 2,
         700 - 125 + 1000 / 6, true, 1000},
        {"a press dragging: the part stays",                  kPanelAtBottom, 2,  0,   false, false, 0, 38,  false, 0, true},
        {"a fling moving: the part changes, the view stays",  kPanelAtBottom, 2,  0,   false, false, 2, 0,   true,  0,
         false, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gPartHeights[2] = c.tallThird ? c.tallThird : 100;
        NoteTracks[2].firstBar->staffCount = c.tallThird ? 2 : 1;
        CurrentInkStaff = c.tallThird ? 1 : 0;
        HandwritingPlacement = c.placement;
        CurrentInkPart = 0;
        const int32_t half = HandwritingVisibleHeight() / 2;
        SetHandwritingScrollY(c.from - half, false);
        ASSERT_EQ(c.from - half, HandwritingViewScroll.y) << "not clamped";
        PenDragActive = c.dragging ? 1 : 0;
        VerticalVelocity = c.flinging ? 1.0f : 0.0f;
        gCalls.clear();
        SelectPart(c.part, true, c.forced, c.keepView);
        PenDragActive = 0;
        VerticalVelocity = 0.0f;
        EXPECT_EQ(c.current, CurrentInkPart);
        EXPECT_EQ(c.to - half, HandwritingViewScroll.y);
        EXPECT_EQ(c.stopped, Count("stop") > 0);
    }
    CurrentInkStaff = 0;
}

// Not at once, the view glides there on the scroll animation's timer; asked
// again on the way, it keeps its course.
TEST_F(PartsInView, AChosenPartGlidesIntoViewOnTheAnimationTimer) {
    HandwritingPlacement = kPanelAtBottom;
    SetHandwritingScrollY(-HandwritingVisibleHeight() / 2, false);
    const int32_t from = HandwritingViewScroll.y, target = 500 - 25 - HandwritingVisibleHeight() / 2;
    SelectPart(2, false, false, false);
    EXPECT_EQ(2, CurrentInkPart);
    EXPECT_EQ(from, HandwritingViewScroll.y) << "not yet";
    int32_t last = from;
    for (int step = 0; step < 100 && HandwritingViewScroll.y != target; step++) {
        gNow += 10;
        if (step == 3) SelectPart(-1, false, false, false);
        DispatchHandwritingTimers(0);
        EXPECT_GE(HandwritingViewScroll.y, last) << "never back";
        last = HandwritingViewScroll.y;
    }
    EXPECT_EQ(target, HandwritingViewScroll.y);
}

// Another part chosen between presses: the selection and the first tap of a
// double tap left in the part being left go, or Cut would take ink from a
// part no longer shown as current. The same part settled again, or a press
// still dragging, keeps them.
TEST_F(PartsInView, ChoosingAnotherPartForgetsWhatTheLastPressLeftInTheOldOne) {
    const struct {
        const char* name;
        int32_t part;
        bool dragging, kept;
    } cases[] = {
        {"another part",                   1,  false, false},
        {"the current part again",         0,  false, true },
        {"no part given",                  -1, false, true },
        {"another part, a press dragging", 1,  true,  true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CurrentInkPart = 0;
        InkStroke* stroke = Put(NoteTracks[0].lastBar,
                                {
                                    {100, 100},
                                    {140, 120}
        },
                                true);
        PenPress.previousPressTime = gNow;
        PenDragActive = c.dragging ? 1 : 0;
        SelectPart(c.part, true, false, false);
        PenDragActive = 0;
        EXPECT_EQ(c.kept, (stroke->flags & kStrokeSelected) != 0);
        EXPECT_EQ(c.kept, PenPress.previousPressTime != 0) << "double-tap memory";
        ClearStrokeSelection(false);
    }
}

}  // namespace palette_test
