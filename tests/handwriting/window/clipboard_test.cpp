// The ink clipboard in a real handwriting window: the Copy, Cut and Paste
// buttons are pressed with mouse messages, Paste where a long press offered
// it. Strokes copied from a lower staff paste onto the staff the press lay
// on, at the pressed x, selected inside their lasso; a cut bar range keeps
// its bars and columns; bars paste before or after the pressed bar,
// replacing empty ones or adding bars to the other parts; a pasted key
// signature reaches the column; nothing pastes into the header bar.
#include "handwriting/window/clipboard.h"

#include <windows.h>

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/inkediting.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/symbols/predefinedink.h"
#include "handwriting/symbols/symbolcodes.h"
#include "handwriting/window/peninput.h"
#include "handwriting/window/popupmenus.h"
#include "platform/qhw/qhwrecords.h"
#include "windowfixture.h"

namespace clipboard_test {

using windowfixture::Count;
using windowfixture::gCalls;
using windowfixture::gNow;
using windowfixture::Record;

// Markers: a plain stroke's first x names the bar it was written in (a
// copied bar keeps ink that starts within two spaces of its start in place).
const int32_t kMarkA = 60, kMarkB = 222;
// The recogniser's key kind of flats and clef type of the treble clef.
const int32_t kFlats = 2, kTreble = 1;

// Parts zoomed in twice, each of a header bar of 450 units and four music
// bars of 600, the last much wider, all in the window; the first music bar
// is current.
// Pen input, the long press, the buttons and the menus are the real ones;
// recognition is only asked for, and undo recorded by name.
class InkClipboardTest : public windowfixture::HandwritingWindowTest {
protected:
    void SetUp() override {
        HandwritingWindowTest::SetUp();
        PenInputHooks p = GetPenInputHooks();
        p.penDown = HandwritingPenDown;
        p.penMove = HandwritingPenMove;
        p.penUp = HandwritingPenUp;
        p.endDragGesture = EndDragGesture;
        p.popupMenuOpen = [] { return OpenMenuBox(nullptr); };
        SetPenInputHooks(p);
        HandwritingTimerHooks t;
        t.longPress = HandwritingLongPress;
        SetHandwritingTimerHooks(t);
        ControlHooks c = GetControlHooks();
        c.copyInk = CopyInkSelection;
        c.pasteInk = PasteInk;
        c.cutInk = CutInkSelection;
        c.closeMenus = CloseHandwritingMenus;
        SetControlHooks(c);
        PenEditHooks e;
        e.inkClipboardFilled = InkClipboardHasContent;
        e.saveState = [](bool) { Record("save"); };
        SetPenEditHooks(e);
        ClipboardUndoHooks u;
        u.snapshotBarForUndo = [](int32_t, InkBar*, bool freeFirst, bool) {
            Record(freeFirst ? "snapshot anew" : "snapshot");
        };
        u.snapshotBar = [](int32_t, InkBar*) { Record("snapshot bar"); };
        u.freeBarSnapshots = [] { Record("free snapshots"); };
        u.recordUndoStep = [](void** step) {
            Record("record");
            *step = &gStep;
        };
        u.addBarInsertedUndo = [](void**, int32_t part, InkBar*) {
            Record("inserted " + std::to_string(part));
        };
        u.addBarRemovedUndo = [](void**, int32_t, InkBar*) {
            Record("removed");
            return false;
        };
        SetClipboardUndoHooks(u);
        RecognitionHooks recognition;
        recognition.formattedDisplayOn = [] {
            Record("recognise");
            return true;
        };
        SetRecognitionHooks(recognition);
        PenPress = PenPressRecord{};
        TapUpTime = 0;
        SelectionFirstBar = SelectionLastBar = nullptr;
        ClearLiveStroke();
        ClearInkClipboard();
        windowfixture::gZoom = 2.0;
        UsePartHeightsAsDrawn();
        Build(1, 1);
    }
    void TearDown() override {
        ClearInkClipboard();
        DeleteAllPopupMenus();
        SetClipboardUndoHooks({});
        SetPenEditHooks({});
        SetRecognitionHooks({});
        ClearLiveStroke();
        SelectionFirstBar = SelectionLastBar = nullptr;
        HandwritingWindowTest::TearDown();
    }

    // n parts of `staves` staves.
    void Build(int n, int32_t staves) {
        SelectionFirstBar = SelectionLastBar = nullptr;
        MakeParts(n);
        for (int p = 0; p < n; p++) {
            NoteTrack& part = NoteTracks[p];
            for (int i = 0; i < 3; i++) ASSERT_TRUE(InsertBar(nullptr, false, p, false, false));
            for (InkBar* b = part.firstBar; b; b = b->next) {
                b->width = b->previous ? 600 : 450;
                b->staffCount = staves;
            }
            part.lastBar->width = 20000;
            part.currentBar = part.firstBar->next;
        }
        CurrentInkPart = 0;
        UpdateHandwritingScrollExtents();
        PlaceWritingPanel();
        BuildHandwritingControls();
        s_ = GetPartScale(kCurrentInkPart);
        ASSERT_GT(s_, 0);
    }

    static InkBar* Bar(int index, int part = 0) { return GetBarAtIndex(part, index); }
    static int Bars(int part = 0) { return GetBarIndex(part, nullptr); }
    static int32_t Top(int32_t staff) { return PartStaffTop(staff, kCurrentInkPart); }
    static int32_t Bottom(int32_t staff) { return PartStaffBottom(staff, kCurrentInkPart); }
    // A plain stroke marked by its first x (one symbol, so that no press
    // takes it for a stray stroke), and a barline at the bar's end.
    static void Fill(InkBar* bar, int32_t mark) {
        Put(bar,
            {
                {mark,      Top(0)   },
                {mark + 20, Bottom(0)}
        })
            ->flags |= kStrokeSingleSymbol;
        Link(Put(bar,
                 {
                     {bar->width - 10, Top(0)   },
                     {bar->width - 10, Bottom(0)}
        }),
             kBarlineLink);
    }
    // The plain strokes' first x of each bar: "H" for the header bar, "-"
    // for a bar without plain strokes, else its marks.
    static std::string Layout(int part = 0) {
        std::string out;
        for (InkBar* b = NoteTracks[part].firstBar; b; b = b->next) {
            if (!out.empty()) out += " ";
            if (!b->previous) {
                out += "H";
                continue;
            }
            std::string marks;
            for (InkStroke* s = b->firstStroke; s; s = s->next)
                if (!s->link) marks += (marks.empty() ? "" : "+") + std::to_string(s->points[0].x);
            out += marks.empty() ? "-" : marks;
        }
        return out;
    }
    static InkBox Bounds(const InkStroke& s) { return GetStrokeBounds(s.points, s.pointCount, 0, 0, 0); }
    static InkStroke* FirstPlain(InkBar* bar) {
        for (InkStroke* s = bar->firstStroke; s; s = s->next)
            if (!s->link) return s;
        return nullptr;
    }
    // The window point of a bar-local ink point.
    POINT At(int bar, int32_t x, int32_t y) const {
        InkPoint at{};
        GetBarX(&at, kCurrentInkPart, Bar(bar));
        return {int32_t(std::lround((at.x + x) * s_)) - HandwritingViewScroll.x,
                int32_t(std::lround(y * s_)) + WritingPanelTop()};
    }
    void Down(POINT p) { SendMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y)); }
    void Up(POINT p) { SendMessageW(window_, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y)); }
    void Tap(POINT p) {
        Down(p);
        gNow += 40;
        Up(p);
        gNow += 1000;  // never a double tap
    }
    // A press held until the long press shows its button.
    void Hold(POINT p) {
        Down(p);
        Advance(400);
        gNow += 10;
        Up(p);
        gNow += 1000;
    }
    // The button at the pen, pressed and released.
    void PressButton(int32_t id) {
        const HandwritingControl* c = FindControl(kToolbarSet, id);
        ASSERT_TRUE(c && c->visible) << "button " << id << " shown";
        Tap({(c->left + c->right) / 2, (c->top + c->bottom) / 2});
    }
    // The selection button shown where a selection gesture ends.
    void ShowAndPress(int32_t id) {
        ShowSelectionButton(id, 400, 300);
        PressButton(id);
    }
    // Paste where a long press in the bar offers it.
    void PasteAt(POINT p) {
        Hold(p);
        PressButton(kPasteControl);
    }

    static inline int gStep = 0;
    double s_ = 1.0;
};

TEST_F(InkClipboardTest, StrokesFromTheLowerStaffPasteOntoTheStaffThePressLayOn) {
    struct Case {
        const char* name;
        bool lowerPress;
        bool timeSignatureFirst;
        int32_t staff;  // where the pasted ink lands
    };
    const Case cases[] = {
        {"upper half",                           false, false, 0},
        {"lower half",                           true,  false, 1},
        {"lower half, a time signature leading", true,  true,  0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build(1, 2);
        // A stroke of the lower staff, 20 units below its top line.
        Put(Bar(1), {
                        {300, Top(1) + 20 },
                        {330, Top(1) + 100}
        });
        Hold(At(1, 310, Top(1) + 60));
        PressButton(kCopyControl);
        ASSERT_TRUE(InkClipboardHasContent());
        InkBar* clip = InkClipboard.bars;
        ASSERT_TRUE(clip->firstStroke);
        EXPECT_EQ(1, clip->staffCount) << "one staff";
        EXPECT_EQ(0, Bounds(*clip->firstStroke).left) << "starts at x 0";
        EXPECT_EQ(20, Bounds(*clip->firstStroke).top) << "measured from its staff's top";
        if (c.timeSignatureFirst) Link(clip->firstStroke, kTimeSignatureLink);
        ClearStrokeSelection(false);

        const int32_t y = c.lowerPress ? Top(1) + 70 : Top(0) + 70;
        PasteAt(At(2, 200, y));
        InkStroke* pasted = Bar(2)->firstStroke;
        ASSERT_TRUE(pasted);
        EXPECT_EQ(Top(c.staff) + 20, Bounds(*pasted).top);
    }
}

TEST_F(InkClipboardTest, PastedStrokesStartAtThePressSelectedInsideTheirLasso) {
    Put(Bar(1),
        {
            {300, Top(0) + 10},
            {340, Top(0) + 90}
    },
        true);
    Put(Bar(1),
        {
            {360, Top(0) + 30 },
            {380, Top(0) + 120}
    },
        true);
    Put(Bar(1), {
                    {500, Top(0) + 30 },
                    {520, Top(0) + 120}
    });
    // The lasso the selection was drawn with (part coordinates).
    InkPoint origin{};
    GetBarX(&origin, kCurrentInkPart, Bar(1));
    const InkPoint lasso[] = {
        {280, Top(0) - 10 },
        {400, Top(0) - 10 },
        {400, Top(0) + 140},
        {280, Top(0) + 140}
    };
    for (const InkPoint& p : lasso) AddLivePoint(origin.x + p.x, p.y);
    ShowAndPress(kCopyControl);
    ASSERT_EQ(4, InkClipboard.kind) << "the lasso's points kept";
    ClearStrokeSelection(false);

    const POINT press = At(2, 150, Top(0) + 60);
    PasteAt(press);
    InkPoint bar2{};
    GetBarX(&bar2, kCurrentInkPart, Bar(2));
    const int32_t pressedX = PenPress.inkX - bar2.x;
    int pasted = 0;
    InkBox all{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
    for (InkStroke* s = Bar(2)->firstStroke; s; s = s->next) {
        pasted++;
        EXPECT_TRUE(s->flags & kStrokeSelected) << "selected";
        const InkBox b = Bounds(*s);
        all = {std::min(all.left, b.left), std::min(all.top, b.top), std::max(all.right, b.right),
               std::max(all.bottom, b.bottom)};
    }
    EXPECT_EQ(2, pasted) << "only the selected strokes";
    EXPECT_EQ(pressedX, all.left) << "the leftmost point at the pressed x";
    EXPECT_EQ(Top(0) + 10, all.top);
    ASSERT_EQ(4u, LivePointCount) << "the lasso shows round the pasted ink";
    InkBox around{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
    for (uint32_t i = 0; i < LivePointCount; i++) {
        const InkPoint p{LivePoints[i].x - bar2.x, LivePoints[i].y};
        around = {std::min(around.left, p.x), std::min(around.top, p.y), std::max(around.right, p.x),
                  std::max(around.bottom, p.y)};
    }
    EXPECT_LT(around.left, all.left);
    EXPECT_GT(around.right, all.right);
    EXPECT_LT(around.top, all.top);
    EXPECT_GT(around.bottom, all.bottom);
    EXPECT_EQ(1, Count("snapshot anew"));
    EXPECT_EQ(1, Count("record"));
    EXPECT_EQ(1, Count("recognise"));
}

TEST_F(InkClipboardTest, CuttingABarRangeLeavesItsBarsWithTheirBarlinesAndItsColumns) {
    Build(2, 1);
    Fill(Bar(1), kMarkA);
    Fill(Bar(2), kMarkB);
    SelectionFirstBar = Bar(1);
    SelectionLastBar = Bar(2);
    ShowAndPress(kCutControl);
    EXPECT_EQ("H - - - -", Layout());
    for (int b : {1, 2}) {
        int barlines = 0;
        for (InkStroke* s = Bar(b)->firstStroke; s; s = s->next)
            barlines += s->link && s->link->kind == kBarlineLink;
        EXPECT_EQ(1, barlines) << "bar " << b << " keeps its barline";
    }
    EXPECT_EQ(5, Bars(0));
    EXPECT_EQ(5, Bars(1)) << "the columns stay";
    ASSERT_TRUE(InkClipboard.bars && InkClipboard.bars->next);
    EXPECT_EQ(-1, InkClipboard.kind);
    EXPECT_EQ(nullptr, InkClipboard.bars->next->next) << "two whole bars copied";
    EXPECT_EQ(2, Count("snapshot bar"));
    EXPECT_EQ(2, Count("record"));
    EXPECT_EQ(1, Count("save"));
}

TEST_F(InkClipboardTest, CuttingSelectedStrokesTakesThemAloneAndPastesThemBack) {
    Put(Bar(1),
        {
            {300, Top(0) + 10},
            {340, Top(0) + 90}
    },
        true);
    InkStroke* kept = Put(Bar(1), {
                                      {450, Top(0) + 10},
                                      {480, Top(0) + 90}
    });
    ShowAndPress(kCutControl);
    ASSERT_EQ(kept, Bar(1)->firstStroke);
    EXPECT_EQ(nullptr, kept->next) << "only the selected stroke went";
    EXPECT_EQ(1, Count("snapshot anew"));
    EXPECT_EQ(1, Count("record"));
    EXPECT_EQ(1, Count("recognise"));
    ASSERT_TRUE(InkClipboardHasContent());
    PasteAt(At(1, 100, Top(0) + 60));
    int strokes = 0;
    for (InkStroke* s = Bar(1)->firstStroke; s; s = s->next) strokes++;
    EXPECT_EQ(2, strokes) << "the cut stroke pasted back";
}

TEST_F(InkClipboardTest, BarsPasteBeforeOrAfterThePressedHalfAndReplaceEmptyBars) {
    struct Case {
        const char* name;
        int bar;
        int32_t x;  // bar-local press
        const char* layout;
        int otherBars;  // bars of the other part afterwards
        bool nextMarked;
    };
    const Case cases[] = {
        {"left half of a written bar",  2, 100, "H 60 60 222 - -", 6, false},
        {"right half of a written bar", 2, 500, "H 60 222 60 - -", 6, false},
        {"an empty bar is replaced",    3, 100, "H 60 222 60 -",   5, false},
        {"before the first music bar",  1, 100, "H 60 60 222 - -", 6, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gCalls.clear();
        Build(2, 1);
        Fill(Bar(1), kMarkA);
        Fill(Bar(2), kMarkB);
        InkBar* header = Bar(0);
        SelectionFirstBar = SelectionLastBar = Bar(1);
        ShowAndPress(kCopyControl);
        ASSERT_EQ(-1, InkClipboard.kind);
        SelectionFirstBar = SelectionLastBar = nullptr;
        for (InkBar* b = NoteTracks[0].firstBar; b; b = b->next) b->flags = 0;

        PasteAt(At(c.bar, c.x, Top(0) + 60));
        EXPECT_EQ(c.layout, Layout());
        EXPECT_EQ(c.otherBars, Bars(1)) << "the other part keeps its columns";
        EXPECT_EQ(header, Bar(0)) << "the header bar stays";
        InkBar* pasted = NoteTracks[0].currentBar;
        ASSERT_TRUE(pasted);
        EXPECT_TRUE(pasted->flags & kBarNeedsRecognition);
        if (c.nextMarked) {
            EXPECT_TRUE(pasted->next->flags & kBarNeedsRecognition) << "its context changed";
        }
        EXPECT_EQ(c.otherBars == 6 ? 1 : 0, Count("inserted 1"));
        EXPECT_EQ(c.otherBars == 6 ? 0 : 1, Count("removed"));
        SelectionFirstBar = SelectionLastBar = nullptr;
    }
}

TEST_F(InkClipboardTest, BarsOfAnotherStaffCountPasteTheirUpperStaffIntoTheBarsThere) {
    Build(2, 1);
    for (InkBar* b = NoteTracks[1].firstBar; b; b = b->next) b->staffCount = 2;
    CurrentInkPart = 1;
    // The piano's bars 1 and 2: a stroke on each staff of the first, one on the upper of the second.
    Put(Bar(1, 1), {
                       {200, PartStaffTop(0, 1) + 10},
                       {230, PartStaffTop(0, 1) + 90}
    });
    Put(Bar(1, 1), {
                       {300, PartStaffTop(1, 1) + 10},
                       {330, PartStaffTop(1, 1) + 90}
    });
    Put(Bar(2, 1), {
                       {250, PartStaffTop(0, 1) + 20 },
                       {280, PartStaffTop(0, 1) + 100}
    });
    SelectionFirstBar = Bar(1, 1);
    SelectionLastBar = Bar(2, 1);
    ShowAndPress(kCopyControl);
    ASSERT_EQ(-1, InkClipboard.kind);
    SelectionFirstBar = SelectionLastBar = nullptr;
    CurrentInkPart = 0;
    NoteTracks[0].currentBar = Bar(3);
    PlaceWritingPanel();
    s_ = GetPartScale(kCurrentInkPart);
    gCalls.clear();

    PasteAt(At(3, 100, Top(0) + 60));
    EXPECT_EQ(5, Bars(0)) << "no bar is inserted";
    EXPECT_EQ(5, Bars(1));
    // A copied bar's music starts two spaces into it; pasted, two spaces after the bar's start.
    const int32_t start = 2 * int32_t(2 * PartStaffSpace(0, kCurrentInkPart));
    struct Expected {
        int bar;
        int32_t left, top;
    };
    for (const Expected& e : {
             Expected{3, start, Top(0) + 10},
             Expected{4, start, Top(0) + 20}
    }) {
        SCOPED_TRACE(e.bar);
        InkStroke* s = Bar(e.bar)->firstStroke;
        ASSERT_TRUE(s);
        EXPECT_EQ(nullptr, s->next) << "the upper staff's ink alone";
        EXPECT_EQ(e.left, Bounds(*s).left);
        EXPECT_EQ(e.top, Bounds(*s).top);
        EXPECT_TRUE(Bar(e.bar)->flags & kBarNeedsRecognition);
    }
    EXPECT_EQ(Bar(4), NoteTracks[0].currentBar) << "the last filled bar, the part's last, stays current";
    EXPECT_EQ(1, Count("snapshot anew"));
    EXPECT_EQ(1, Count("snapshot"));
    EXPECT_EQ(1, Count("record"));
}

TEST_F(InkClipboardTest, PasteIsRefusedInTheHeaderBar) {
    Put(Bar(1),
        {
            {300, Top(0) + 10},
            {340, Top(0) + 90}
    },
        true);
    ShowAndPress(kCopyControl);
    ASSERT_TRUE(InkClipboardHasContent());
    ClearStrokeSelection(false);
    gCalls.clear();
    NoteTracks[0].currentBar = Bar(0);
    PenPress.inkX = 100;
    PenPress.inkY = Top(0) + 50;
    ShowAndPress(kPasteControl);
    EXPECT_EQ(nullptr, Bar(0)->firstStroke);
    EXPECT_EQ(0, Count("snapshot anew"));
    EXPECT_EQ(0, Count("recognise"));
    // The long press there offers no Paste either.
    CloseHandwritingMenus(kAnyMenuSet);
    Hold(At(0, 100, Top(0) + 50));
    const HandwritingControl* paste = FindControl(kToolbarSet, kPasteControl);
    ASSERT_TRUE(paste);
    EXPECT_FALSE(paste->visible);
}

std::wstring Wide(const char* narrow) { return std::wstring(narrow, narrow + std::strlen(narrow)); }

TEST_F(InkClipboardTest, APastedSignatureReachesItsColumnInEveryPart) {
    static ULONG_PTR gdiplus = 0;
    if (!gdiplus) {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&gdiplus, &input, nullptr));
    }
    ASSERT_TRUE(ReadPredefinedInkFrom(Wide(MERROWDALE_PREDEFINED_INK).c_str()));
    struct Case {
        const char* name;
        int32_t kind;
        bool laterBarsMarked;  // a key change marks its bar alone: its column is read again
    };
    const Case cases[] = {
        {"key signature",  kKeySignatureLink,  false},
        {"time signature", kTimeSignatureLink, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build(2, 1);
        if (c.kind == kKeySignatureLink) {
            uint8_t key[kKeySignatureRecordBytes] = {};
            SetRecordWord(key, kQHWKeyKind, kFlats);
            key[kQHWKeyCount] = 2;
            ASSERT_GE(AddKeySignatureInk(Bar(2), key, kTreble, 0, 0, 100), 0);
        } else {
            uint8_t time[kTimeSignatureRecordBytes] = {};
            SetRecordWord(time, kQHWTimeKind, 3);
            SetRecordShort(time, kQHWTimeNumerator, 3);
            SetRecordShort(time, kQHWTimeDenominator, 4);
            ASSERT_GE(AddTimeSignatureInk(Bar(2), time, 0, 0, 100), 0);
        }
        // A change in the music, not the part's opening signature.
        for (InkStroke* s = Bar(2)->firstStroke; s; s = s->next)
            if (s->link) s->link->header = 0;
        SelectionFirstBar = SelectionLastBar = Bar(2);
        ShowAndPress(kCopyControl);
        SelectionFirstBar = SelectionLastBar = nullptr;
        for (int p = 0; p < 2; p++)
            for (InkBar* b = NoteTracks[p].firstBar; b; b = b->next) b->flags = 0;

        PasteAt(At(3, 100, Top(0) + 60));  // an empty bar: replaced
        auto linked = [&c](InkBar* bar) {
            int n = 0;
            for (InkStroke* s = bar ? bar->firstStroke : nullptr; s; s = s->next)
                n += s->link && s->link->kind == c.kind;
            return n;
        };
        EXPECT_EQ(1, linked(Bar(3, 0)));
        EXPECT_EQ(1, linked(Bar(3, 1))) << "the other part's bar of the column";
        EXPECT_TRUE(Bar(3, 0)->flags & kBarNeedsRecognition);
        EXPECT_EQ(c.laterBarsMarked, (Bar(4, 0)->flags & kBarNeedsRecognition) != 0);
    }
    FreePredefinedInk();
}

}  // namespace clipboard_test
