// The handwriting view's overlays on a real window: the adaptation banner's
// long, shrinking and short labels, the title alone on a very short view,
// the names beside the part-move buttons, the hints a mouse never sees, and
// the fade of the title and part buttons with its repaints. The clock is
// stepped; nothing waits.
#include "handwriting/window/overlays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

#include "building/tracks.h"
#include "handwriting/ink/adaptationprofile.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/window/controlactions.h"
#include "handwriting/window/overlaytexts.h"
#include "handwriting/window/viewpainting.h"
#include "render/primitives.h"
#include "windowfixture.h"

namespace overlays_test {

using windowfixture::Canvas;

// Columns of a box's rows that are not white.
struct Ink {
    // Both are inclusive pixel columns, and -1 means that no ink was found. The exact width is
    // therefore right + 1 - left, and an exact comparison with a RECT's exclusive right edge needs
    // the 1 added.
    int left = -1, right = -1;
    bool redder = false;  // a pixel clearly redder than it is blue
    bool Any() const { return left >= 0; }
};
// Scans the box row by row and widens one column range over all its rows. The box is first cut to
// width x height, so a box that hangs over the picture is fine, but a canvas smaller than 800 x
// 600 must pass its own size or At would be asked for pixels it does not have.
Ink InkIn(const Canvas& canvas, RECT box, int width = 800, int height = 600) {
    Ink ink;
    for (int y = std::max<int>(box.top, 0); y < std::min<int>(box.bottom, height); y++)
        for (int x = std::max<int>(box.left, 0); x < std::min<int>(box.right, width); x++) {
            const COLORREF c = canvas.At(x, y);
            // All three channels must reach 250 to count as white, so the faintest antialiased
            // fringe is ignored, while a pale tint that lowers just one channel still counts as
            // ink.
            if (GetRValue(c) >= 250 && GetGValue(c) >= 250 && GetBValue(c) >= 250) continue;
            if (ink.left < 0 || x < ink.left) ink.left = x;
            ink.right = std::max(ink.right, x);
            if (GetRValue(c) > GetBValue(c) + 30) ink.redder = true;
        }
    return ink;
}

// The width a text has in Times New Roman at the overlays' 14 points.
int TextWidth(HDC dc, const wchar_t* text) {
    // Negative, because CreateFontW takes a negative height as the character height and a positive
    // one as the cell height. At 96 dots per inch, 14 points give 14 x 96 / 72 = 18.67, rounded to
    // -19.
    const int height = -MulDiv(14, GetDeviceCaps(dc, LOGPIXELSY), 72);
    HFONT font =
        CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, L"Times New Roman");
    HGDIOBJ kept = SelectObject(dc, font);
    SIZE size{};
    // This is the advance width, which includes the space beside the glyphs, whereas InkIn sees
    // only coloured pixels. Comparisons between the two need a few pixels of tolerance.
    GetTextExtentPoint32W(dc, text, int(std::wcslen(text)), &size);
    // The font has to leave the DC before it is deleted, since GDI does not delete an object that
    // is still selected.
    SelectObject(dc, kept);
    DeleteObject(font);
    return size.cx;
}

class Overlays : public windowfixture::HandwritingWindowTest {
protected:
    void SetUp() override {
        HandwritingWindowTest::SetUp();
        ResetOverlayState();
        // Hands the fixture's own array to the hint code, which clears an entry in it when a hint
        // is marked as seen. Each test starts with a fresh array, so no hint is already used up by
        // an earlier test.
        BindHintFlags(flags_);
        AdaptationCount = 0;
        MakeParts(3);
        const wchar_t* names[] = {L"Flute", L"Oboe", L"Horn"};
        for (int p = 0; p < 3; p++) std::wcscpy(NoteTracks[p].name, names[p]);
    }
    void TearDown() override {
        // The bound array is a member of this fixture, so it must be unbound before the fixture is
        // destroyed.
        BindHintFlags(nullptr);
        AdaptationCount = 0;
        SetOverlayTextHooks({});
        HandwritingWindowTest::TearDown();
    }
    // A 1 means the hint has not been seen yet, and MarkHintSeen turns it to 0. If kHintRows grew
    // past the eight values given here, the further rows would start at 0, that is, as already
    // seen.
    uint8_t flags_[kHintRows] = {1, 1, 1, 1, 1, 1, 1, 1};
};

// Follows one banner through its life by painting with a chosen count and clock and looking for
// ink in two bands. With 256 as the full count, 10 is 3.9 % and 11 is 4.3 %, so the two counts lie
// on either side of the 4 % step at which the long label begins to shrink.
TEST_F(Overlays, TheBannerShowsTheLongLabelThenShrinksOnceThenGoes) {
    // Overlaid, the banner's right-aligned line lies at 21 below the strip,
    // the short label's at the visible height less 6.
    const int top = kToolbarStripHeight + 21, bottom = HandwritingVisibleHeight() - 6;
    // Each band reaches from 24 rows above the text's line to 6 below it, room for a line of
    // 14-point text with its descenders, and the two are far enough apart that ink in one cannot
    // be the other label.
    const RECT topBand{0, top - 24, 800, top + 6}, bottomBand{0, bottom - 24, 800, bottom + 6};
    auto paint = [](int32_t count, Ink* atTop, Ink* atBottom, const RECT& t, const RECT& b) {
        AdaptationCount = count;
        // Empties the window's update region first, so that an update rectangle found after the
        // paint was asked for by DrawAdaptationProgress itself.
        ValidateRect(HandwritingWindow, nullptr);
        // A new white canvas for each paint. It has to exist before the draw, because the draw
        // goes to CurrentDrawDC and is read back through this canvas.
        Canvas canvas(800, 600);
        DrawAdaptationProgress(CurrentDrawDC, kToolbarStripHeight, kOverlayAlpha);
        *atTop = InkIn(canvas, t);
        *atBottom = InkIn(canvas, b);
    };
    Ink atTop, atBottom;
    paint(10, &atTop, &atBottom, topBand, bottomBand);  // 3 %
    ASSERT_TRUE(atTop.Any()) << "the long label below 4 %";
    EXPECT_FALSE(atBottom.Any());
    EXPECT_NEAR(800 - 12, atTop.right, 3) << "right-aligned 12 pixels in";
    EXPECT_TRUE(atTop.redder) << "in the early pink";
    // The width at 3 % is the yardstick for the steps below: the transition must start at this
    // length and be clearly shorter half-way.
    const int longWidth = atTop.right - atTop.left;
    EXPECT_GT(longWidth, 200);

    const struct {
        const char* name;
        int32_t after;  // ms since 4 % was first shown
        bool shrinking, shortLabel;
    } steps[] = {
        {"the transition starts at full length", 0,    true,  false},
        {"half-way it is shorter",               500,  true,  false},
        {"after a second the short label",       1000, false, true },
        {"and it stays",                         3000, false, true },
    };
    // The transition's clock starts with the first paint at 4 %, which is the row with after = 0,
    // and not with the 3 % paint above. The rows set the time from this start, so they must stay
    // in ascending order with the 0 row first.
    const int32_t start = windowfixture::gNow;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        windowfixture::gNow = start + s.after;
        paint(11, &atTop, &atBottom, topBand, bottomBand);  // 4 %
        // The same flag decides both places: while the label shrinks it is in the top band, and
        // once the second is over the top band is empty and the bottom one holds the short label.
        EXPECT_EQ(s.shrinking, atTop.Any());
        EXPECT_EQ(s.shortLabel, atBottom.Any());
        if (s.shrinking && s.after == 0) {
            EXPECT_NEAR(longWidth, atTop.right - atTop.left, 4);
        }
        if (s.shrinking && s.after > 0) {
            // A margin of 40 pixels, far more than antialiasing could account for, so only a real
            // shortening passes.
            EXPECT_LT(atTop.right - atTop.left, longWidth - 40);
            RECT update{};
            EXPECT_TRUE(GetUpdateRect(HandwritingWindow, &update, FALSE)) << "the next frame is asked for";
        }
        if (s.shortLabel) {
            EXPECT_NEAR(6, atBottom.left, 3) << "left-aligned";
            EXPECT_FALSE(atBottom.redder) << "grey from 4 % on";
        }
    }
    // Both values are tried with the clock still 3000 ms after the start, when the short label
    // would otherwise stand at the bottom, so an empty picture comes from the count alone.
    for (const int32_t none : {256, -1}) {
        SCOPED_TRACE(none);
        paint(none, &atTop, &atBottom, topBand, bottomBand);
        EXPECT_FALSE(atTop.Any() || atBottom.Any()) << "adapted, or no count read: no banner";
    }
}

// Checks both sides of the limit between the two header forms. At a visible height of 170 the
// title has the score's and the part's name, centred in its box, and at 169 only the part's name
// is left, centred on the window.
TEST_F(Overlays, AVeryShortViewShowsOnlyThePartCentredOnTheWindow) {
    OverlayTextHooks hooks;
    hooks.scoreName = [] { return L"Waltz"; };
    SetOverlayTextHooks(hooks);
    // The window's height that leaves the view each height.
    auto resizeTo = [this](int32_t visible) {
        // The visible height is not the window's height, so the window is resized step by step
        // until the wanted value comes up, and it is left at that size. If no height gives the
        // value, the false result stops the test at the ASSERT.
        for (int h = 100; h < 600; h++) {
            Resize(800, h);
            if (HandwritingVisibleHeight() == visible) return true;
        }
        return false;
    };
    // The box is off the window's middle on purpose: its centre is (100 + 400) / 2 = 250, the
    // window's is 800 / 2 = 400, so the place of the ink tells which of the two the line was
    // centred on.
    const RECT box{100, 6, 400, 50};
    const struct {
        int32_t visible;
        int32_t mode;
        int centre;  // where the line centres
    } cases[] = {
        {169, 2, 400},
        {170, 1, 250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.visible);
        ASSERT_TRUE(resizeTo(c.visible));
        EXPECT_EQ(c.mode, GetCompactHeaderMode());
        Canvas canvas(800, 60);
        DrawHandwritingTitle(CurrentDrawDC, box, 255);
        // Searches the whole canvas and not just the box, because the short form is centred
        // outside it at x 400. The height of 60 is passed because this canvas has no more rows.
        const Ink ink = InkIn(canvas, {0, 0, 800, 60}, 800, 60);
        ASSERT_TRUE(ink.Any());
        EXPECT_NEAR(c.centre, (ink.left + ink.right) / 2, 4);
        // The width of the part's name serves as the unit: less than one and a half of it leaves
        // no room for a second name, more than two of it must hold the score's name as well.
        const int flute = TextWidth(CurrentDrawDC, L"Flute");
        if (c.mode == 2) {
            EXPECT_LT(ink.right - ink.left, flute * 3 / 2) << "the part's name alone";
        } else {
            EXPECT_GT(ink.right - ink.left, flute * 2) << "the score's name and the part's";
        }
    }
}

// The label beside a move button names the part that lies in that direction, and there is none at
// the ends of the score. Staves of one instrument count as one: with parts 0 and 1 a piano, part 1
// has no neighbour above, and part 2 has the name of part 1 above it.
TEST_F(Overlays, MoveButtonsAreLabelledWithTheNeighbouringPartsOnly) {
    // Starts from the hooks already installed and replaces one of them, so the others keep working
    // as the fixture set them.
    ControlHooks c = GetControlHooks();
    c.lastPartOfInstrument = [](int32_t part) {
        while (part + 1 < TrackCount && (NoteTracks[part + 1].flags & kTrackContinuationFlag)) part++;
        // Gives the index of the instrument's last staff. With the flag on part 1, a call with 0
        // moves on to 1, finds no flag on part 2 and returns 1; the TrackCount check keeps it from
        // reading past the last part.
        return part;
    };
    SetControlHooks(c);
    const struct {
        const char* name;
        int32_t current;
        bool pianoFirst;  // parts 0 and 1 one piano
        const wchar_t* up;
        const wchar_t* down;
    } cases[] = {
        {"top of the score",              0, false, nullptr,  L"Oboe"},
        {"middle",                        1, false, L"Flute", L"Horn"},
        {"bottom",                        2, false, L"Oboe",  nullptr},
        {"a piano's second staff at top", 1, true,  nullptr,  L"Horn"},
        {"under a piano",                 2, true,  L"Oboe",  nullptr},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        // Assigned on every row, also to 0, so a row without a piano does not inherit the flag
        // from the one before.
        NoteTracks[1].flags = t.pianoFirst ? kTrackContinuationFlag : 0;
        CurrentInkPart = t.current;
        ShowPopupButton(kPartButtonSet, kMoveUpControl, 600, 200, false);
        ShowPopupButton(kPartButtonSet, kMoveDownControl, 600, 400, false);
        for (int32_t id : {kMoveUpControl, kMoveDownControl}) {
            HandwritingControl* button = FindControl(kPartButtonSet, id);
            ASSERT_TRUE(button);
            // Both flags are set by hand, so whether a label appears depends on the neighbour and
            // not on the state in which the popup came up.
            button->visible = button->enabled = 1;
        }
        Canvas canvas(800, 600);
        DrawInstrumentLabels(CurrentDrawDC);
        for (const auto& [id, name] : {
                 std::pair{kMoveUpControl,   t.up  },
                 std::pair{kMoveDownControl, t.down}
        }) {
            RECT button{};
            ASSERT_TRUE(GetControlRect(kPartButtonSet, id, &button));
            // The strip runs from the window's left edge through the button itself. Only the
            // labels are painted here, so ink under the button would be a label that runs into it,
            // and it would show up in ink.right.
            const Ink ink = InkIn(canvas, {0, button.top - 10, button.right, button.bottom + 10});
            EXPECT_EQ(name != nullptr, ink.Any()) << "button " << id;
            if (!name || !ink.Any()) continue;
            EXPECT_NEAR(button.left - 3, ink.right + 1, 3) << "ends just left of the button";
            EXPECT_NEAR(TextWidth(CurrentDrawDC, name), ink.right + 1 - ink.left, 4)
                << "the neighbour's name";
        }
    }
}

TEST_F(Overlays, AMouseAloneNeverSeesThePinchHints) {
    windowfixture::gDigitizer = 0;
    for (int32_t row = 0; row < kHintRows; row++)
        if (HintAt(row).anchor == 1 || HintAt(row).anchor == 8) {
            EXPECT_FALSE(IsHintVisible(row)) << row;
        }
    // The red-ink note waits for the pinch hint: with a mouse it never goes.
    CurrentTool = kRedInk;
    const int32_t redRow = 4;
    // The row number is tied to the table's order, so this stops the test if the red-ink note has
    // moved to another row.
    ASSERT_EQ(4, HintAt(redRow).anchor);
    EXPECT_FALSE(IsHintVisible(redRow));
    {
        Canvas canvas(800, 600);
        DrawHintBubbles(CurrentDrawDC, kAreaHints, 0);
        // The panel's hints are drawn with the panel's top as their offset, into the same canvas
        // as the area's, so a single look at the whole picture covers both sets.
        DrawHintBubbles(CurrentDrawDC, kPanelHints, -PaintedPanelTop());
        EXPECT_FALSE(InkIn(canvas, {0, 0, 800, 600}).Any());
    }

    // A touch screen shows the pinch hint in the area's middle, a grey capsule.
    windowfixture::gDigitizer = NID_READY | NID_INTEGRATED_TOUCH | NID_MULTI_INPUT;
    {
        Canvas canvas(800, 600);
        DrawHintBubbles(CurrentDrawDC, kAreaHints, 0);
        const Ink ink = InkIn(canvas, {0, 0, 800, 600});
        ASSERT_TRUE(ink.Any());
        EXPECT_NEAR(400, (ink.left + ink.right) / 2, 4);
        EXPECT_GT(ink.right - ink.left, TextWidth(CurrentDrawDC, HintAt(0).text));
    }
    // Once pinched, it goes, and the red-ink note may show.
    EXPECT_TRUE(MarkHintSeen(L"Pinch to Zoom, Navigate with Two Fingers"));
    // The hint is found by its text. Marking it clears its flag in the bound array, and that in
    // turn lets the red-ink note through; a second call finds the flag already cleared and returns
    // false.
    EXPECT_EQ(0, flags_[0]) << "kept in the bound flags";
    EXPECT_FALSE(IsHintVisible(0));
    EXPECT_TRUE(IsHintVisible(redRow));
    EXPECT_FALSE(MarkHintSeen(L"Pinch to Zoom, Navigate with Two Fingers")) << "once";
}

// Steps the clock through a fade out and back in, each lasting 200 ms, so 100 ms give a visibility
// of 0.5. The ends differ: the paint at 200 ms of the fade-out asks for no further frame, while
// the one at 200 ms of the fade-in still asks for one more.
TEST_F(Overlays, TheFadeRunsItsCourseAndThenStopsRepainting) {
    auto pending = [] {
        RECT r{};
        return GetUpdateRect(HandwritingWindow, &r, FALSE) != 0;
    };
    bool running = false;
    const struct {
        const char* name;
        bool out;       // FadeControls at the row's start
        int32_t after;  // ms since
        double visible;
        bool runs;
    } steps[] = {
        {"out, at once",   true,  0,   1.0, true },
        {"out, half-way",  true,  100, 0.5, true },
        {"out, done",      true,  200, 0.0, false},
        {"out, held",      true,  900, 0.0, false},
        {"in, at once",    false, 0,   0.0, true },
        {"in, half-way",   false, 100, 0.5, true },
        {"in, done",       false, 200, 1.0, true },
        {"in, then still", false, 300, 1.0, false},
    };
    int32_t since = windowfixture::gNow;
    bool wasOut = false;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // A fade starts at a row with after = 0 or at a change of direction. The rows after it
        // keep the same start, so their times are counted from the fade and do not add up.
        if (s.out != wasOut || s.after == 0) {
            since = windowfixture::gNow;
            FadeControls(s.out);
            wasOut = s.out;
        }
        windowfixture::gNow = since + s.after;
        // Comes after FadeControls, so that a repaint requested by starting the fade is not taken
        // for one requested by the paint.
        ValidateRect(HandwritingWindow, nullptr);
        Canvas canvas(800, 600);
        PaintHandwritingOverlays(CurrentDrawDC);
        EXPECT_NEAR(s.visible, FadeVisibility(&running), 0.01);
        EXPECT_EQ(s.runs, pending()) << "the paint asks for the next frame only while the fade moves";
    }
    EXPECT_EQ(-1, TapGuardAfter) << "the fade-in complete ends the guard";
}

TEST_F(Overlays, TheTitleAndPartButtonsFadeWithTheGuard) {
    OverlayTextHooks hooks;
    hooks.scoreName = [] { return L"Waltz"; };
    SetOverlayTextHooks(hooks);
    RECT add{};
    ASSERT_TRUE(GetControlRect(kPartButtonSet, kAddPartControl, &add));
    const RECT title = ToolbarMiddleBox;
    // Gives the lowest grey in the rectangle, or 255 if it is empty. Only the top and left are cut
    // to the canvas, so the rectangle must end within it.
    auto darkest = [](const Canvas& canvas, const RECT& r) {
        int d = 255;
        for (int y = std::max<int>(r.top, 0); y < r.bottom; y++)
            for (int x = std::max<int>(r.left, 0); x < r.right; x++) d = std::min(d, canvas.Grey(x, y));
        return d;
    };
    const struct {
        int32_t after;
        bool shown;
    } steps[] = {
        {0,   true },
        {250, false},
    };
    // One fade-out serves both rows: at 0 ms everything is still fully drawn, and 250 ms lies
    // beyond the 200 ms the fade takes.
    FadeControls(true);
    const int32_t since = windowfixture::gNow;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.after);
        windowfixture::gNow = since + s.after;
        Canvas canvas(800, 600);
        PaintHandwritingOverlays(CurrentDrawDC);
        EXPECT_EQ(s.shown, darkest(canvas, add) < 200) << "the Add part button";
        EXPECT_EQ(s.shown, darkest(canvas, title) < 150) << "the title";
    }
}

TEST_F(Overlays, TheOverviewBarShowsThePartAndDarkensWhilePressed) {
    const RECT box = ToolbarMiddleBox;
    ASSERT_GT(box.right - box.left, 100);
    // The darkest grey of each column of the box, over its rows.
    auto darkest = [&box](const Canvas& canvas, int x) {
        // Taking the darkest pixel over all rows finds a staff line wherever it lies in the height
        // of the box, and gives 255 for a column without any.
        int d = 255;
        for (int y = box.top; y < box.bottom; y++) d = std::min(d, canvas.Grey(x, y));
        return d;
    };
    const struct {
        const char* name;
        bool part, pressed;
        int least, most;  // the staff lines' grey (a line between rows is lighter)
    } cases[] = {
        {"no part",      false, false, 255, 255},
        {"a part, idle", true,  false, 208, 236},
        {"pressed",      true,  true,  119, 190},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CurrentInkPart = c.part ? 0 : -1;
        NavigatorArmed = c.pressed ? 1 : 0;
        Canvas canvas(800, 600);
        DrawOverviewBar(CurrentDrawDC, 0, kOverlayAlpha);
        // Right of the visible region's frame, inside the part's bars.
        const RECT thumb = NavigatorThumbRect();
        // Six pixels right of the frame keeps the frame's own colour out of the sample, and the
        // limit keeps the column inside the box when the frame reaches its right end.
        const int x = std::min<int>(thumb.right + 6, box.right - 2);
        EXPECT_GE(darkest(canvas, x), c.least - 4);
        EXPECT_LE(darkest(canvas, x), c.most);
        if (!c.part) continue;
        // The lines end with the last bar, on the navigator's mapping of the content.
        const double scale = GetPartScale(kCurrentInkPart);
        int32_t ink = 0;
        // The navigator maps the whole part, so its content is as long as the sum of all bar
        // widths, taken by walking the bar list.
        for (const InkBar* bar = NoteTracks[0].firstBar; bar; bar = bar->next) ink += bar->width;
        // The label's width is in pixels, so dividing by the part's scale turns it into ink units
        // before it is added to the bars; the navigator's scale then turns the sum into pixels of
        // the bar.
        const int end = int(box.left + (PartLabelWidth / scale + ink) * NavigatorScale());
        // Makes sure that the column just past the last bar is still inside the box, or the white
        // found there would prove nothing.
        ASSERT_LT(end + 4, box.right);
        EXPECT_LE(darkest(canvas, end - 3), c.most);
        EXPECT_EQ(255, darkest(canvas, end + 4));
    }
    // NavigatorArmed is a global, and without this the bar would stay pressed after the last row.
    NavigatorArmed = 0;
}

}  // namespace overlays_test
