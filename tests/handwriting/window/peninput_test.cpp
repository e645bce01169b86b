// Writing with the mouse in a real handwriting window: mouse messages sent to
// it write, tap, select, drag, copy, erase and open space; a finger goes
// through the pointer entries. The clock is stepped, never waited on.
#include "handwriting/window/peninput.h"

#include <windows.h>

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
#include "handwriting/window/inkdrawing.h"
#include "handwriting/window/panelink.h"
#include "handwriting/window/pointerhistory.h"
#include "handwriting/window/viewpainting.h"
#include "windowfixture.h"

namespace peninput_test {

using windowfixture::Count;
using windowfixture::gCalls;
using windowfixture::gNow;
using windowfixture::Record;

int gRecognitionRequests = 0;

// One part, zoomed in three times: a header bar of 450 units and four music bars of 600, the last
// much wider so the view can scroll; the first music bar is current. Pen
// input, the long press and recognition's scheduling are the real ones;
// recognition itself is only counted. Symbols: a linked clef reads as the
// default clef (variant 9), a linked barline as the plain barline (variant
// 3) unless a test says otherwise.
class PenInput : public windowfixture::HandwritingWindowTest {
protected:
    static inline int32_t gBarlineVariant = 3;

    void SetUp() override {
        HandwritingWindowTest::SetUp();
        PenInputHooks p = GetPenInputHooks();
        p.penDown = HandwritingPenDown;
        p.penMove = HandwritingPenMove;
        p.penUp = HandwritingPenUp;
        p.endDragGesture = EndDragGesture;
        SetPenInputHooks(p);
        HandwritingTimerHooks t;
        t.longPress = HandwritingLongPress;
        SetHandwritingTimerHooks(t);
        PenEditHooks e;
        e.undoRedo = [](bool undo) { Record(undo ? "undo" : "redo"); };
        e.cycleSelectedSymbol = [](int32_t steps) { Record("cycle " + std::to_string(steps)); };
        e.symbolVariant = [](const InkStroke& s) {
            if (!s.link) return 0;
            if (s.link->kind == kClefLink) return 9;
            return s.link->kind == kBarlineLink ? gBarlineVariant : 0;
        };
        SetPenEditHooks(e);
        InkEditHooks ink;
        ink.gestureState = [] { return GestureState; };
        ink.symbolVariant = e.symbolVariant;
        SetInkEditHooks(ink);
        RecognitionHooks recognition;
        recognition.formattedDisplayOn = [] {
            gRecognitionRequests++;
            return true;
        };
        SetRecognitionHooks(recognition);
        gRecognitionRequests = 0;
        gBarlineVariant = 3;
        PenPress = PenPressRecord{};
        TapUpTime = 0;
        LastWrittenInk = {};
        LastWrittenStroke = nullptr;
        SelectionFirstBar = SelectionLastBar = nullptr;
        ClearLiveStroke();
        // Zoomed in, the staff lies below the toolbar strip, where a user
        // writes; the part is as tall as its staves are drawn.
        windowfixture::gZoom = 3.0;
        UsePartHeightsAsDrawn();
        MakeParts(1);
        NoteTrack& part = NoteTracks[0];
        part.firstBar->width = 450;
        part.lastBar->width = 600;
        for (int i = 0; i < 3; i++) ASSERT_TRUE(InsertBar(nullptr, false, 0, false, false));
        for (InkBar* b = part.firstBar->next; b; b = b->next) b->width = 600;
        part.lastBar->width = 20000;
        part.currentBar = part.firstBar->next;
        UpdateHandwritingScrollExtents();
        PlaceWritingPanel();
        s_ = GetPartScale(kCurrentInkPart);
        ASSERT_GT(s_, 0);
    }
    void TearDown() override {
        SetPenEditHooks({});
        SetInkEditHooks({});
        SetRecognitionHooks({});
        ClearLiveStroke();
        HandwritingWindowTest::TearDown();
    }

    static InkBar* Bar(int index) { return GetBarAtIndex(0, index); }
    static int Strokes(const InkBar* bar) {
        int n = 0;
        for (const InkStroke* s = bar->firstStroke; s; s = s->next) n++;
        return n;
    }
    static int Bars() { return GetBarIndex(0, nullptr); }
    static int32_t StaffTop() { return PartStaffTop(0, kCurrentInkPart); }
    static int32_t StaffBottom() { return PartStaffBottom(0, kCurrentInkPart); }
    static int32_t StaffMiddle() { return (StaffTop() + StaffBottom()) / 2; }
    static int32_t Space() { return int32_t(PartStaffSpace(0, kCurrentInkPart)); }
    // The window point of a bar-local ink point.
    POINT At(int bar, int32_t x, int32_t y) const {
        InkPoint at{};
        GetBarX(&at, kCurrentInkPart, Bar(bar));
        return {int32_t(std::lround((at.x + x) * s_)) - HandwritingViewScroll.x,
                int32_t(std::lround(y * s_)) + WritingPanelTop()};
    }
    // A committed stroke of the bar (bar-local points), selected when asked.
    void Down(POINT p) { SendMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y)); }
    void Move(POINT p) { SendMessageW(window_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y)); }
    void Up(POINT p) { SendMessageW(window_, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y)); }
    // Moves in `steps` even steps, `ms` apart, the button held.
    void MoveTo(POINT from, POINT to, int steps, int32_t ms) {
        for (int i = 1; i <= steps; i++) {
            gNow += ms;
            Move({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
        }
    }
    void Drag(POINT from, POINT to, int steps = 8, int32_t ms = 20) {
        Down(from);
        MoveTo(from, to, steps, ms);
        gNow += ms;
        Up(to);
    }
    void Tap(POINT p) {
        Down(p);
        gNow += 40;
        Up(p);
    }

    double s_ = 1.0;
};

TEST_F(PenInput, APressNearTheWindowEdgeDoesNothing) {
    const int32_t y = At(1, 300, StaffMiddle()).y;
    const struct {
        const char* name;
        POINT p;
        int written;
    } cases[] = {
        {"left edge",           {3, y},     0},
        {"top edge",            {400, 4},   0},
        {"right edge",          {797, y},   0},
        {"bottom edge",         {400, 596}, 0},
        {"inside, for control", {0, 0},     1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteStrokesAfter(nullptr, Bar(1), false);
        const POINT p = c.written ? At(1, 300, StaffMiddle()) : c.p;
        Drag(p, {p.x + 20, p.y + 20}, 2);
        EXPECT_EQ(c.written, Strokes(Bar(1)));
        gNow += 2000;  // no double tap between the cases
    }
}

// A filled head and its stem written into the panel's first music bar land
// there, where they were written, whichever placement the panel has: a panel
// at the bottom hands the pen y values already taken from the panel's top.
TEST_F(PenInput, AHeadAndStemWrittenInThePanelLandInItsBarInEveryPlacement) {
    const struct {
        const char* name;
        int32_t placement;
    } cases[] = {
        {"panel at the top",    kPanelAtTop   },
        {"panel at the bottom", kPanelAtBottom},
        {"overlaid",            kOverlaid     },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gNow += 2000;
        for (int i = 1; i < Bars(); i++) DeleteStrokesAfter(nullptr, Bar(i), false);
        ASSERT_TRUE(SetHandwritingPlacement(c.placement));
        SetHandwritingScroll(0, 0);
        s_ = GetPartScale(kCurrentInkPart);
        ASSERT_GT(s_, 0);
        // The staves of a panel at the top lie under its toolbar strip.
        const int32_t strip = c.placement == kPanelAtTop ? kToolbarStripHeight : 0;
        const auto in = [&](int32_t x, int32_t y) {
            POINT p = At(1, x, y);
            p.y += strip;
            return p;
        };
        const int32_t mid = StaffMiddle(), r = Space() / 2, stemX = 300 + r;
        POINT last = in(300 + r, mid);
        Down(last);
        for (int k = 1; k <= 24; k++) {
            const double a = k * 3.14159265 / 6;  // twice round: a filled head
            gNow += 30;
            last =
                in(300 + int32_t(std::lround(r * std::cos(a))), mid + int32_t(std::lround(r * std::sin(a))));
            Move(last);
        }
        gNow += 30;
        Up(last);
        gNow += 300;
        Drag(in(stemX, mid), in(stemX, mid - 3 * Space()), 6, 30);
        EXPECT_GE(Strokes(Bar(1)), 2);
        for (int i = 2; i < Bars(); i++) EXPECT_EQ(0, Strokes(Bar(i))) << "bar " << i;
        for (const InkStroke* st = Bar(1)->firstStroke; st; st = st->next) {
            const InkBox b = GetStrokeBounds(st->points, st->pointCount, 0, 0, 0);
            EXPECT_GE(b.left, 300 - 2 * Space());
            EXPECT_LE(b.right, 300 + 2 * Space());
            EXPECT_GE(b.top, mid - 4 * Space());
            EXPECT_LE(b.bottom, mid + Space());
        }
    }
}

// With the panel at the top, a finger put down below it (on the parts the
// placement shows there) while the pen writes in the panel is ignored: it
// neither joins the pen into a pinch nor stops its stroke.
TEST_F(PenInput, AFingerPutDownBelowThePanelAtTheTopLeavesThePensStrokeAlone) {
    ASSERT_TRUE(SetHandwritingPlacement(kPanelAtTop));
    SetHandwritingScroll(0, 0);
    s_ = GetPartScale(kCurrentInkPart);
    const int32_t below = kToolbarStripHeight + CurrentPanelHeight() + 20;
    RECT client{};
    GetClientRect(window_, &client);
    ASSERT_LT(below, client.bottom - 10) << "the window shows something below the panel";
    const double zoom = AreaViewZoom();
    const auto in = [&](int32_t x, int32_t y) {
        POINT p = At(1, x, y);
        p.y += kToolbarStripHeight;
        return p;
    };
    const int32_t kPen = 1, kFinger = 7;
    const POINT from = in(200, StaffTop()), to = in(260, StaffBottom());
    HandwritingPointerDown(kPen, from.x, from.y, true);
    for (int i = 1; i <= 10; i++) {
        gNow += 20;
        if (i == 2) HandwritingPointerDown(kFinger, 300, below, false);
        HandwritingPointerMove(kPen, from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10);
        HandwritingPointerMove(kFinger, 300 + 30 * i, below);
    }
    gNow += 20;
    EndTouchGesture(kPen);
    EXPECT_EQ(zoom, AreaViewZoom()) << "no pinch";
    ASSERT_EQ(1, Strokes(Bar(1))) << "the pen's stroke is written";
    const InkBox b = GetStrokeBounds(Bar(1)->firstStroke->points, Bar(1)->firstStroke->pointCount, 0, 0, 0);
    EXPECT_NEAR(StaffBottom() - StaffTop(), b.bottom - b.top, 2 / s_ + 1) << "the whole stroke";
}

TEST_F(PenInput, AFingerThatMayNotWriteOnlyPans) {
    const struct {
        const char* name;
        bool draw;
        int written;
        bool panned;
    } cases[] = {
        {"mouse or pen",         true,  1, false},
        {"finger after the pen", false, 0, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetHandwritingScrollX(0);
        DeleteStrokesAfter(nullptr, Bar(1), false);
        const POINT from = At(1, 500, StaffMiddle());
        ResetPointerState();
        HandwritingPointerDown(7, from.x, from.y, c.draw);
        for (int i = 1; i <= 6; i++) {
            gNow += 25;
            HandwritingPointerMove(7, from.x - 20 * i, from.y);
        }
        EndTouchGesture(7);
        EXPECT_EQ(c.written, Strokes(Bar(1)));
        EXPECT_EQ(c.panned, HandwritingViewScroll.x > 0);
        gNow += 2000;
    }
}

TEST_F(PenInput, ASecondQuickPressOnTheSelectionDragsACopy) {
    const struct {
        const char* name;
        int32_t pause;  // between the two presses
        int32_t link;   // the selection's symbol, 0 for plain ink
        int strokes;
    } cases[] = {
        {"within 700 ms: a copy moves",           150, 0,                 2},
        {"later: the selection moves",            900, 0,                 1},
        {"a key signature within 700 ms: a copy", 150, kKeySignatureLink, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteStrokesAfter(nullptr, Bar(1), false);
        InkStroke* s = Put(Bar(1),
                           {
                               {200, StaffTop()   },
                               {200, StaffBottom()}
        },
                           true);
        if (c.link) Link(s, c.link);
        const POINT on = At(1, 200, StaffMiddle());
        Tap(on);
        gNow += c.pause;
        const POINT to{on.x + 60, on.y};
        Drag(on, to);
        ASSERT_EQ(c.strokes, Strokes(Bar(1)));
        const InkStroke* moved = Bar(1)->lastStroke;
        EXPECT_NEAR(200 + 60 / s_, moved->points[0].x, 2 / s_ + 1);
        EXPECT_EQ(StaffTop(), moved->points[0].y);
        if (c.strokes == 2) {
            EXPECT_EQ(200, s->points[0].x) << "the original stays";
        }
        if (c.link) {
            EXPECT_TRUE(moved->link && moved->link->kind == c.link) << "the copy is the symbol";
        }
        gNow += 2000;
    }
}

TEST_F(PenInput, DefaultClefsAndBarlinesStayAndHeaderDragsAreVertical) {
    const struct {
        const char* name;
        int bar;
        int32_t link;  // 0 plain ink
        bool movesX, movesY;
    } cases[] = {
        {"default clef",                 1, kClefLink,          false, false},
        {"plain barline",                1, kBarlineLink,       false, false},
        {"time signature: sideways",     1, kTimeSignatureLink, true,  false},
        {"ink in the header: up, down",  0, 0,                  false, true },
        {"ink in a music bar: sideways", 1, 0,                  true,  false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InkBar* bar = Bar(c.bar);
        NoteTracks[0].currentBar = bar;
        DeleteStrokesAfter(nullptr, bar, false);
        InkStroke* s = Put(bar,
                           {
                               {150, StaffTop()   },
                               {150, StaffBottom()}
        },
                           true);
        if (c.link) Link(s, c.link);
        const POINT from = At(c.bar, 150, StaffMiddle());
        Down(from);
        MoveTo(from, {from.x + 90, from.y + 30}, 6, 20);
        // Mid-drag: where the ink is while the pen holds it.
        EXPECT_EQ(c.movesX, s->points[0].x != 150);
        EXPECT_EQ(c.movesY, s->points[0].y != StaffTop());
        gNow += 20;
        Up({from.x + 90, from.y + 30});
        gNow += 2000;
        ClearStrokeSelection(false);
    }
}

TEST_F(PenInput, AHeldPressSelectsWithAMenuButWritingIsNeverALongPress) {
    const struct {
        const char* name;
        int32_t move;  // pixels the pen writes before it rests
        bool longPress;
    } cases[] = {
        {"held still on ink", 0, true },
        {"wrote 6 pixels",    6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteStrokesAfter(nullptr, Bar(1), false);
        BuildHandwritingControls();
        InkStroke* s = Put(Bar(1), {
                                       {300, StaffTop()   },
                                       {300, StaffBottom()}
        });
        const POINT on = At(1, 300, StaffMiddle());
        Down(on);
        if (c.move) MoveTo(on, {on.x + c.move, on.y}, 3, 30);
        Advance(400);
        const HandwritingControl* copy = FindControl(kToolbarSet, kCopyControl);
        ASSERT_TRUE(copy);
        EXPECT_EQ(c.longPress, copy->visible != 0) << "the Copy button at the pen";
        EXPECT_EQ(c.longPress, (s->flags & kStrokeSelected) != 0);
        gNow += 10;
        Up({on.x + c.move, on.y});
        ClearStrokeSelection(false);
        gNow += 2000;
    }
}

// The system's history of the mouse: every position the tests wrote, oldest
// first; the source hands back those up to the asked one, newest first.
std::vector<PointerSample> gHistory;
int32_t HistoryUpTo(int32_t, const PointerSample& current, PointerSample* out, int32_t capacity) {
    for (size_t i = gHistory.size(); i-- > 0;) {
        const PointerSample& h = gHistory[i];
        if (h.x != current.x || h.y != current.y || h.time != current.time) continue;
        int32_t n = 0;
        for (size_t j = i + 1; j-- > 0 && n < capacity;) out[n++] = gHistory[j];
        return n;
    }
    return 0;
}

// A note head written as a loop: 24 positions 20 ms apart round a circle,
// from its top back to it. A window busy painting sees only some of them as
// moves; the rest are in the system's history.
TEST_F(PenInput, ALoopWrittenWhileTheWindowIsBusyKeepsItsShape) {
    const struct {
        const char* name;
        int delivered;       // every n-th position reaches the window as a move
        bool history;        // the system's history is read
        bool earlierStroke;  // the history holds an earlier stroke's positions, further left, not the press
        int restAt;          // the pointer rests at this position for 5 ms (0: never)
    } cases[] = {
        {"every move arrives",                1,  false, false, 0},
        {"two moves arrive, the rest merged", 12, true,  false, 0},
        {"merged after an earlier stroke",    12, true,  true,  0},
        {"merged with a rest in the history", 6,  true,  false, 9},
        {"merged moves arrive one at a time", 1,  true,  true,  5},
    };
    const int kPositions = 24;
    const double r = 30;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteStrokesAfter(nullptr, Bar(1), false);
        gHistory.clear();
        SetPointerHistorySource(c.history ? HistoryUpTo : nullptr);
        const POINT centre = At(1, 300, StaffMiddle());
        auto at = [&](int i) {
            const double a = -1.5707963 + 6.2831853 * i / kPositions;
            return POINT{centre.x + int32_t(std::lround(r * std::cos(a))),
                         centre.y + int32_t(std::lround(r * std::sin(a)))};
        };
        if (c.earlierStroke)
            for (int i = 0; i < 10; i++)
                gHistory.push_back({centre.x - 200 + 5 * i, centre.y, uint32_t(gNow - 300 + 10 * i)});
        if (!c.earlierStroke) gHistory.push_back({at(0).x, at(0).y, uint32_t(gNow)});
        Down(at(0));
        for (int i = 1; i <= kPositions; i++) {
            gNow += 20;
            gHistory.push_back({at(i).x, at(i).y, uint32_t(gNow)});
            if (i == c.restAt) {
                gNow += 5;
                gHistory.push_back({at(i).x, at(i).y, uint32_t(gNow)});
            }
            if (i % c.delivered == 0) Move(at(i));
        }
        // The live stroke goes round once, in time order: every step turns the same way.
        ASSERT_GE(LivePointCount, uint32_t(kPositions - 2));
        double cx = 0, cy = 0;
        for (uint32_t i = 0; i < LivePointCount; i++) {
            cx += LivePoints[i].x;
            cy += LivePoints[i].y;
        }
        cx /= LivePointCount;
        cy /= LivePointCount;
        double turned = 0;
        for (uint32_t i = 1; i < LivePointCount; i++) {
            const double a0 = std::atan2(LivePoints[i - 1].y - cy, LivePoints[i - 1].x - cx);
            const double a1 = std::atan2(LivePoints[i].y - cy, LivePoints[i].x - cx);
            const double step = std::remainder(a1 - a0, 6.2831853);
            EXPECT_GT(step, 0) << "live point " << i << " steps back";
            turned += step;
        }
        EXPECT_NEAR(6.2831853, turned, 0.5);
        gNow += 20;
        Up(at(kPositions));
        // The committed head is as wide as it is tall, not a line.
        ASSERT_GE(Strokes(Bar(1)), 1);
        InkBox box{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
        for (const InkStroke* st = Bar(1)->firstStroke; st; st = st->next) {
            const InkBox b = GetStrokeBounds(st->points, st->pointCount, 0, 0, 0);
            box = {std::min(box.left, b.left), std::min(box.top, b.top), std::max(box.right, b.right),
                   std::max(box.bottom, b.bottom)};
        }
        EXPECT_GT((box.right - box.left) * s_, 1.6 * r);
        EXPECT_GT((box.bottom - box.top) * s_, 1.6 * r);
        gNow += 2000;
    }
}

// A move that only lengthens the stroke repaints its newest segments; one
// that deletes, selects or greys anything repaints the window.
TEST_F(PenInput, AWrittenMoveRepaintsOnlyWhatItChanged) {
    const struct {
        const char* name;
        int32_t tool;
        bool whole;
    } cases[] = {
        {"the pen lengthens its stroke", kWritingPenTool, false},
        {"the eraser deletes a stroke",  kEraser,         true },
    };
    RECT client{};
    GetClientRect(window_, &client);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteStrokesAfter(nullptr, Bar(1), false);
        Put(Bar(1), {
                        {200, StaffTop()   },
                        {200, StaffBottom()}
        });
        CurrentTool = c.tool;
        const POINT from = At(1, 100, StaffMiddle() + 4), a = At(1, 150, StaffMiddle()),
                    b = At(1, 200, StaffMiddle());
        Down(from);
        MoveTo(from, a, 5, 20);
        ValidateRect(window_, nullptr);
        gNow += 20;
        Move(b);
        RECT u{};
        ASSERT_TRUE(GetUpdateRect(window_, &u, FALSE));
        if (c.whole) {
            EXPECT_EQ(0, Strokes(Bar(1)));
            EXPECT_TRUE(EqualRect(&u, &client));
        } else {
            EXPECT_TRUE(PtInRect(&u, a) && PtInRect(&u, b))
                << u.left << "," << u.top << " " << u.right << "," << u.bottom;
            EXPECT_LT(u.bottom - u.top, client.bottom / 4);
            EXPECT_LT(u.right - u.left, client.right / 2);
        }
        gNow += 20;
        Up(b);
        CurrentTool = kWritingPenTool;
        gNow += 2000;
    }
}

// A selection dragged on repaints where it was and where it is now; a
// press held on it before it drags, or held into a long press, repaints
// nothing as it moves; a dragged symbol, which can change its bar's layout,
// repaints the window.
TEST_F(PenInput, ADraggedSelectionRepaintsWhereItWasAndWhereItIs) {
    enum Repaint { kNothing, kWhereItWasAndIs, kWhole };
    const struct {
        const char* name;
        bool selected;
        int32_t link;     // 0 plain ink
        int32_t dragged;  // pixels dragged before the move looked at
        int32_t hold;     // ms held still after the press
        int32_t step;     // pixels of the move looked at
        Repaint repaint;
    } cases[] = {
        {"a press held on the selection", true,  0,                  0,  0,   3,  kNothing        },
        {"held into a long press",        false, 0,                  0,  400, 30, kNothing        },
        {"the selection dragged on",      true,  0,                  30, 0,   20, kWhereItWasAndIs},
        {"a time signature dragged on",   true,  kTimeSignatureLink, 30, 0,   20, kWhole          },
    };
    RECT client{};
    GetClientRect(window_, &client);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteStrokesAfter(nullptr, Bar(1), false);
        BuildHandwritingControls();
        InkStroke* s = Put(Bar(1),
                           {
                               {150, StaffTop()   },
                               {170, StaffBottom()}
        },
                           c.selected);
        if (c.link) Link(s, c.link);
        const POINT from = At(1, 160, StaffMiddle());
        Down(from);
        if (c.hold) Advance(c.hold);
        const POINT at{from.x + c.dragged, from.y};
        if (c.dragged) MoveTo(from, at, 3, 20);
        auto ends = [&] {
            return std::vector<POINT>{At(1, s->points[0].x, s->points[0].y),
                                      At(1, s->points[1].x, s->points[1].y)};
        };
        const std::vector<POINT> was = ends();
        ValidateRect(window_, nullptr);
        gNow += 20;
        Move({at.x + c.step, at.y});
        RECT u{};
        const bool dirty = GetUpdateRect(window_, &u, FALSE);
        switch (c.repaint) {
        case kNothing: EXPECT_FALSE(dirty); break;
        case kWhereItWasAndIs: {
            ASSERT_TRUE(dirty);
            const std::vector<POINT> now = ends();
            EXPECT_NE(was[0].x, now[0].x) << "the selection moved";
            for (const POINT& p : {was[0], was[1], now[0], now[1]})
                EXPECT_TRUE(PtInRect(&u, p)) << p.x << "," << p.y << " outside " << u.left << "," << u.top
                                             << " " << u.right << "," << u.bottom;
            EXPECT_LT(u.right - u.left, client.right / 4);
            break;
        }
        case kWhole: EXPECT_TRUE(dirty && EqualRect(&u, &client)); break;
        }
        gNow += 20;
        Up({at.x + c.step, at.y});
        ClearStrokeSelection(false);
        gNow += 2000;
    }
}

// A stroke's first points repaint only around them when the press changed
// nothing else on screen; written into an empty bar, the bar's removal
// marker goes with them; a press that makes another bar current repaints
// the window.
TEST_F(PenInput, AStrokeStartsWithoutRepaintingTheWindow) {
    const struct {
        const char* name;
        int current, pressed;  // bars
        bool twoBars, marker;
    } cases[] = {
        {"in the current bar, with ink", 1, 1, false, false},
        {"in the current bar, empty",    2, 2, false, true },
        {"in another bar",               1, 2, true,  false},
    };
    RECT client{};
    GetClientRect(window_, &client);
    InitPartStaffGeometry(&PartStaffGeometryTable[0], 0, 0, NoteTracks[0].firstBar->staffCount);
    SetHandwritingScrollX(300);  // the second bar's middle on screen
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int b = 1; b <= 2; b++) DeleteStrokesAfter(nullptr, Bar(b), false);
        Put(Bar(1), {
                        {500, StaffTop()   },
                        {500, StaffBottom()}
        });
        NoteTracks[0].currentBar = Bar(c.current);
        ASSERT_EQ(c.marker, IsBarColumnEmpty(Bar(c.current), true));
        const POINT p = At(c.pressed, 150, StaffMiddle()), marker = At(c.pressed, 300, StaffMiddle());
        for (const POINT& q : {
                 p, POINT{p.x + 6, p.y + 4}
        }) {
            ValidateRect(window_, nullptr);
            gNow += 20;
            if (q.x == p.x)
                Down(q);
            else
                Move(q);
            RECT u{};
            ASSERT_TRUE(GetUpdateRect(window_, &u, FALSE));
            if (c.twoBars && q.x == p.x) {
                // The bar left and the bar pressed repaint over the part's panel with its bands;
                // the bars after them do not.
                const int32_t from = std::max<int32_t>(At(c.current, 0, 0).x, 0),
                              to = At(c.pressed + 1, 0, 0).x;
                EXPECT_LE(u.left, from);
                EXPECT_GE(u.right, to);
                EXPECT_LE(u.top, std::max(PaintedPanelTop() - kButtonSize, 0));
                EXPECT_GE(u.bottom, std::min<int32_t>(PaintedPanelTop() + PaintedPanelHeight() + kButtonSize,
                                                      client.bottom));
                EXPECT_LT(u.right, client.right) << "the bar after the one pressed";
                continue;
            }
            EXPECT_TRUE(PtInRect(&u, q)) << u.left << "," << u.top << " " << u.right << "," << u.bottom;
            EXPECT_LT(u.right - u.left, client.right / 4);
            if (c.marker && q.x == p.x) {
                EXPECT_TRUE(PtInRect(&u, marker))
                    << "the marker of the bar written in at " << marker.x << "," << marker.y << " outside "
                    << u.left << "," << u.top << " " << u.right << "," << u.bottom;
            }
        }
        gNow += 20;
        Up({p.x + 6, p.y + 4});
        gNow += 2000;
    }
}

// A press past the last bar appends a column and makes it current: the bar
// that was current and the columns from the old last bar (its end line) to
// the new one repaint, each on its own; the bars between them do not.
TEST_F(PenInput, APressThatAppendsAColumnRepaintsThoseColumnsAlone) {
    NoteTrack& part = NoteTracks[0];
    part.firstBar->width = 200;
    const int32_t widths[] = {200, 300, 300, 200};
    int i = 0;
    for (InkBar* b = part.firstBar->next; b; b = b->next) b->width = widths[i++];
    UpdateHandwritingScrollExtents();
    SetHandwritingScrollX(0);
    part.currentBar = Bar(1);
    const int barsBefore = Bars();
    const int32_t y = At(1, 0, StaffMiddle()).y;
    const POINT past = At(4, 300, StaffMiddle());  // 100 units past the last bar's end
    RECT client{};
    GetClientRect(window_, &client);
    ASSERT_LT(past.x, client.right);
    ValidateRect(window_, nullptr);
    gNow += 20;
    Down(past);
    ASSERT_EQ(barsBefore + 1, Bars()) << "a column is appended";
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(ERROR, GetUpdateRgn(window_, region, FALSE));
    const struct {
        const char* name;
        int32_t x;
        bool repainted;
    } points[] = {
        {"the bar that was current", At(1,   100,   0).x, true                      },
        {"the new column",           past.x, true },
        {"the old last bar's end",                       At(4,                         190,  0).x,     true       },
        {"the bar after the current",                       At(2,                         150, 0).x, false},
        {"the bar before the last",                       At(3,                         150, 0).x,     false             },
    };
    for (const auto& p : points) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.repainted, PtInRegion(region, p.x, y) != FALSE);
    }
    DeleteObject(region);
    gNow += 20;
    Up(past);
}

// The column a press appended is taken back only when that press is
// cancelled (Esc while the pen is down). Once the pen is up the column is the
// user's edit: a later cancel with no press under way (showing the formatted
// score ends any gesture, Esc or not) must leave it alone.
TEST_F(PenInput, OnlyCancellingThePressThatAppendedAColumnTakesItBack) {
    const struct {
        const char* name;
        bool cancelWhileDown;
        int undos;
    } cases[] = {
        {"cancelled while the pen is down", true,  1},
        {"cancelled after the pen up",      false, 0},
    };
    RECT client{};
    GetClientRect(window_, &client);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (InkBar* b = NoteTracks[0].firstBar; b; b = b->next) b->width = 150;
        UpdateHandwritingScrollExtents();
        SetHandwritingScrollX(0);
        NoteTracks[0].currentBar = Bar(1);
        const int barsBefore = Bars();
        const POINT past = At(barsBefore - 1, 250, StaffMiddle());  // 100 units past the last bar's end
        ASSERT_LT(past.x, client.right);
        gCalls.clear();
        gNow += 20;
        Down(past);
        ASSERT_EQ(barsBefore + 1, Bars()) << "a column is appended";
        if (c.cancelWhileDown) EndDragGesture();
        gNow += 20;
        Up(past);
        EXPECT_FALSE(HandwritingGestureActive());
        if (!c.cancelWhileDown) EndDragGesture();
        EXPECT_EQ(c.undos, Count("undo"));
        gNow += 2000;
    }
}

// A note head's loop closes into what reads as a lasso and opens again as
// its stem leaves it; with nothing in the loop to select, each move repaints
// around the stroke, never the window, also when the loop crosses its bar's
// end (nothing selected: no lasso fill, no clamp to the bar).
TEST_F(PenInput, ALoopAndItsStemRepaintAroundTheStroke) {
    RECT client{};
    GetClientRect(window_, &client);
    const struct {
        const char* name;
        int32_t x;  // the loop's middle, bar-local in bar 1
    } cases[] = {
        {"within its bar",       300},
        {"across its bar's end", 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteStrokesAfter(nullptr, Bar(1), false);
        DeleteStrokesAfter(nullptr, Bar(2), false);
        NoteTracks[0].currentBar = Bar(1);
        const POINT centre = At(1, c.x, StaffMiddle());
        std::vector<POINT> path;
        for (int i = 0; i <= 16; i++)
            path.push_back({centre.x + int32_t(std::lround(12 * std::cos(i * 0.3927))),
                            centre.y + int32_t(std::lround(9 * std::sin(i * 0.3927)))});
        for (int k = 1; k <= 7; k++) path.push_back({centre.x + 12, centre.y - 8 * k});
        Down(path[0]);
        for (size_t i = 1; i < path.size(); i++) {
            SCOPED_TRACE(i);
            ValidateRect(window_, nullptr);
            gNow += 15;
            Move(path[i]);
            RECT u{};
            ASSERT_TRUE(GetUpdateRect(window_, &u, FALSE));
            EXPECT_TRUE(PtInRect(&u, path[i]));
            EXPECT_LT(u.right - u.left, client.right / 4);
            EXPECT_LT(u.bottom - u.top, client.bottom / 2);
        }
        gNow += 15;
        Up(path.back());
        gNow += 2000;
    }
}

TEST_F(PenInput, TheEraserDeletesEachStrokeItCrosses) {
    PenEditHooks e = GetPenEditHooks();
    e.recordUndoStep = [] { Record("step"); };
    SetPenEditHooks(e);
    const struct {
        const char* name;
        bool outside;  // the eraser let go out of the writing area
        int undone;    // the step it recorded is undone: nothing stays erased
    } cases[] = {
        {"let go in the area",     false, 0},
        {"let go out of the area", true,  1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteStrokesAfter(nullptr, Bar(1), false);
        gCalls.clear();
        CurrentTool = kWritingPenTool;
        InkStroke* kept = nullptr;
        for (int32_t x : {100, 200, 400})
            kept = Put(Bar(1), {
                                   {x, StaffTop()   },
                                   {x, StaffBottom()}
            });
        CurrentTool = kEraser;
        const POINT from = At(1, 50, StaffMiddle()), across = At(1, 300, StaffMiddle());
        Down(from);
        MoveTo(from, across, 25, 20);
        const POINT end = c.outside ? POINT{across.x, 590} : across;
        MoveTo(across, end, 5, 20);
        gNow += 20;
        Up(end);
        ASSERT_EQ(1, Strokes(Bar(1))) << "nothing of the eraser's own is committed";
        EXPECT_EQ(kept, Bar(1)->firstStroke);
        EXPECT_EQ(1, Count("step")) << "the erasing is one undo step";
        EXPECT_EQ(c.undone, Count("undo"));
        EXPECT_EQ(0, gRecognitionRequests);
        gNow += 2000;
    }
}

// The window rows that differ between a paint with the text tool and one
// with the pen: where the text tool's bands are painted.
std::vector<int32_t> RowsPaintedOnlyWithTheTextTool(HWND window, int32_t x) {
    HDC dc = GetDC(window);
    HDC kept = CurrentDrawDC;
    CurrentDrawDC = dc;
    RECT all{};
    GetClientRect(window, &all);
    std::vector<COLORREF> columns[2];
    for (int pass = 0; pass < 2; pass++) {
        CurrentTool = PreviousTool = pass == 0 ? kWritingPenTool : kTextTool;
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        PaintWritingPanel(all.right, PaintedPanelHeight());
        GdiFlush();
        for (int32_t y = 0; y < all.bottom; y++) columns[pass].push_back(GetPixel(dc, x, y));
    }
    CurrentDrawDC = kept;
    ReleaseDC(window, dc);
    std::vector<int32_t> rows;
    for (int32_t y = 0; y < all.bottom; y++)
        if (columns[0][size_t(y)] != columns[1][size_t(y)]) rows.push_back(y);
    return rows;
}

TEST_F(PenInput, TheTextToolTakesATapWhereItsBandsArePainted) {
    // Overlaid, the part reaches past its staves (an instrument's extent),
    // so the panel is taller than the staves the bands hug.
    AreaLayoutHooks layout = GetAreaLayoutHooks();
    layout.partHeight = [](int32_t part) {
        return int32_t(PartGeometryHeight(part) * GetPartScale(part)) + 90;
    };
    SetAreaLayoutHooks(layout);
    PlaceWritingPanel();
    PenEditHooks e = GetPenEditHooks();
    e.enterText = [](int32_t) { Record("text"); };
    SetPenEditHooks(e);
    ToolChangeTime = gNow - 1000;
    const int32_t x = At(1, 300, 0).x;
    const std::vector<int32_t> rows = RowsPaintedOnlyWithTheTextTool(window_, x);
    // The panel starts at the window's top: the upper band would lie above
    // it and is not painted.
    ASSERT_EQ(size_t(kButtonSize), rows.size()) << "one band, a button tall";
    const int32_t band = rows.front();
    ASSERT_EQ(band + kButtonSize - 1, rows.back()) << "in one piece";
    const int32_t extentEnd = PaintedPanelTop() + CurrentPanelHeight();
    ASSERT_GT(extentEnd, band + kButtonSize) << "the part reaches past the band";
    struct Case {
        const char* name;
        int32_t y;
        int texts, strokes;
    };
    const Case cases[] = {
        {"the band's middle",               band + kButtonSize / 2, 1, 0},
        {"the band's first row",            band,                   1, 0},
        {"the band's last row",             band + kButtonSize - 1, 1, 0},
        {"just above the band: a dot",      band - 4,               0, 1},
        {"just below the band: a dot",      band + kButtonSize + 4, 0, 1},
        {"past the part's extent: nothing", extentEnd + 10,         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gCalls.clear();
        LastWrittenStroke = nullptr;
        DeleteStrokesAfter(nullptr, Bar(1), false);
        CurrentTool = PreviousTool = kTextTool;
        TapUpTime = 0;
        gNow += 1000;
        Tap({x, c.y});
        EXPECT_EQ(c.texts, Count("text"));
        EXPECT_EQ(c.strokes, Strokes(Bar(1)));
    }
}

TEST_F(PenInput, TwoTapsOpenSpaceAndTheSecondWritesNothing) {
    InkStroke* later = Put(Bar(1), {
                                       {400, StaffTop()   },
                                       {400, StaffBottom()}
    });
    const POINT at = At(1, 200, StaffMiddle());
    Tap(at);
    ASSERT_EQ(2, Strokes(Bar(1))) << "the first tap is a dot";
    gNow += 150;
    Tap({at.x + 3, at.y + 2});
    EXPECT_EQ(2, Strokes(Bar(1))) << "the second tap writes nothing";
    EXPECT_EQ(1, Count("undo")) << "the first tap's dot is taken back";
    EXPECT_EQ(400 + int32_t(5 * PartStaffSpace(0, kCurrentInkPart)), later->points[0].x);
}

// A stroke is written down the staff; short strokes follow it. Set down at
// a writer's pause between the pieces of a symbol, on or beside the stroke,
// they are ink: no tap selects the stroke (which the next piece would then
// drag away) and no pair of them opens space (which takes the first back). A
// pause, or a place away from the stroke, leaves taps their meaning; a double
// tap is two taps in a row, so a stroke between them ends it (its undo would
// take that stroke back).
TEST_F(PenInput, AShortStrokeRightAfterWritingGoesOnWriting) {
    struct Short {
        int32_t x0, y0, x1, y1;  // window pixels from the written stroke's middle; a dot when equal
    };
    const struct {
        const char* name;
        int32_t pauseMs, gapMs;  // before the first short stroke, between them
        std::vector<Short> shorts;
        int strokes;  // in the bar afterwards, with the written stroke and the one further on
        bool selected, spaceOpened;
    } cases[] = {
        {"a dot on the stroke",                 300,  0,   {{0, 0, 0, 0}},                   3, false, false},
        {"a dash across it, then a piece",      300,  300, {{-3, 0, 3, 0}, {5, 3, 5, 30}},   4, false, false},
        {"two dots beside it",                  300,  200, {{6, 0, 6, 0}, {10, 0, 10, 0}},   4, false, false},
        {"a double tap beside it after a wait", 1000, 150, {{30, 0, 30, 0}, {32, 1, 32, 1}}, 3, false, true },
        {"a double tap away from it at once",   300,  150, {{60, 0, 60, 0}, {62, 1, 62, 1}}, 3, false, true },
        {"a tap on it after a wait",            1000, 0,   {{0, 0, 0, 0}},                   2, true,  false},
 // The third tap lands on the first one's dot, which it selects.
        {"a tap, a stroke, a tap on the first",
         1000,                                        150,
         {{60, 0, 60, 0}, {90, -20, 90, 20}, {61, 1, 61, 1}},
         4,                                                                                     true,
         false                                                                                              },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gNow += 2000;
        gCalls.clear();
        ClearStrokeSelection(false);
        TapUpTime = 0;
        InkBar* bar = Bar(1);
        DeleteStrokesAfter(nullptr, bar, false);
        NoteTracks[0].currentBar = bar;
        InkStroke* later = Put(bar, {
                                        {400, StaffTop()   },
                                        {400, StaffBottom()}
        });
        Drag(At(1, 200, StaffTop()), At(1, 200, StaffBottom()));
        ASSERT_EQ(2, Strokes(bar));
        const InkStroke* written = bar->lastStroke;
        const InkPoint writtenAt = written->points[0];
        const POINT mid = At(1, 200, StaffMiddle());
        gNow += c.pauseMs;
        for (size_t i = 0; i < c.shorts.size(); i++) {
            if (i) gNow += c.gapMs;
            const Short& d = c.shorts[i];
            const POINT from{mid.x + d.x0, mid.y + d.y0}, to{mid.x + d.x1, mid.y + d.y1};
            if (d.x0 == d.x1 && d.y0 == d.y1)
                Tap(from);
            else
                Drag(from, to, 2, 10);
        }
        EXPECT_EQ(c.strokes, Strokes(bar));
        EXPECT_EQ(c.selected, HasSelectedStrokes(false));
        EXPECT_EQ(c.spaceOpened ? 1 : 0, Count("undo"));
        EXPECT_EQ(c.spaceOpened, later->points[0].x > 400);
        EXPECT_EQ(writtenAt.x, written->points[0].x);
        EXPECT_EQ(writtenAt.y, written->points[0].y);
    }
}

TEST_F(PenInput, AStraightFlickRemovesAnEmptyColumnAndIsInkElsewhere) {
    // The moves are handled 4 ms apart; the late case's moves happened 40 ms
    // apart (their messages' own times) and waited in the queue.
    const struct {
        const char* name;
        bool music;
        int32_t happenedMs;           // 0: the messages carry no time of their own
        int barsAfter, strokesAfter;  // strokes -1: the column is gone
    } cases[] = {
        {"over an empty column",                   false, 0,  4, -1},
        {"over music",                             true,  0,  5, 2 },
        {"a slow stroke handled late is no flick", false, 40, 5, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        while (Bars() < 5) ASSERT_TRUE(InsertBar(Bar(1), false, 0, false, false));
        InkBar* bar = Bar(2);
        DeleteStrokesAfter(nullptr, bar, false);
        bar->width = 600;
        NoteTracks[0].currentBar = Bar(1);
        if (c.music)
            Put(bar, {
                         {100, StaffTop()   },
                         {120, StaffMiddle()}
            });
        const POINT from = At(2, 300, StaffTop() - Space());
        const POINT to = At(2, 300, StaffBottom() + Space());
        int32_t happened = gNow;
        auto stamp = [&] {
            if (c.happenedMs) SetPointerEventTime(happened);
            happened += c.happenedMs;
        };
        stamp();
        Down(from);
        for (int i = 1; i <= 6; i++) {
            gNow += 4;
            stamp();
            Move({from.x, from.y + (to.y - from.y) * i / 6});
        }
        gNow += 2;
        stamp();
        Up(to);
        SetPointerEventTime(-1);
        EXPECT_EQ(c.barsAfter, Bars());
        if (c.strokesAfter >= 0) {
            EXPECT_EQ(c.strokesAfter, Strokes(bar));
        }
        gNow += 2000;
    }
}

TEST_F(PenInput, ADraggedSelectionGoesOutOfTheAreaOrIntoAnotherBarButNotTheHeader) {
    const struct {
        const char* name;
        int32_t dx, dy;  // ink units
        int header, first, second;
    } cases[] = {
        {"out of the writing area", 0,    2000, 0, 0, 0},
        {"onto the next bar",       600,  0,    0, 0, 1},
        {"towards the header",      -450, 0,    0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int b = 0; b < 3; b++) DeleteStrokesAfter(nullptr, Bar(b), false);
        NoteTracks[0].currentBar = Bar(1);
        Put(Bar(1),
            {
                {150, StaffTop()   },
                {170, StaffBottom()}
        },
            true);
        const POINT from = At(1, 160, StaffMiddle());
        POINT to{from.x + int32_t(c.dx * s_), from.y + int32_t(c.dy * s_)};
        to.y = std::min<LONG>(to.y, 580);
        Bar(1)->flags = 0;
        Drag(from, to, 10);
        EXPECT_EQ(c.header, Strokes(Bar(0)));
        EXPECT_EQ(c.first, Strokes(Bar(1)));
        EXPECT_EQ(c.second, Strokes(Bar(2)));
        if (c.second) {
            EXPECT_EQ(Bar(2), NoteTracks[0].currentBar) << "the target becomes current";
            EXPECT_TRUE(Bar(1)->flags & kBarNeedsRecognition) << "the bar the ink left is read again";
        }
        gNow += 2000;
    }
}

TEST_F(PenInput, ATapOnABarlineInsertsAColumnInTheStaffAndStepsItAbove) {
    const struct {
        const char* name;
        int32_t y;
        int bars;
        int cycles;
    } cases[] = {
        {"in the staff",    0,  6, 0},
        {"above the staff", -1, 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        while (Bars() > 5) RemoveBar(0, Bar(2), false, false);
        gCalls.clear();
        gBarlineVariant = 1;
        NoteTracks[0].currentBar = Bar(1);
        DeleteStrokesAfter(nullptr, Bar(1), false);
        InkStroke* line = Put(Bar(1),
                              {
                                  {590, StaffTop()   },
                                  {590, StaffBottom()}
        },
                              true);
        Link(line, kBarlineLink);
        const int32_t y = c.y == 0 ? StaffMiddle() : StaffTop() - Space();
        Tap(At(1, 590, y));
        EXPECT_EQ(c.bars, Bars());
        EXPECT_EQ(c.cycles, Count("cycle 1"));
        ClearStrokeSelection(false);
        gNow += 2000;
    }
}

// The first tap on a symbol only selects it; the next tap on it (a second
// later, not a double tap) steps its variant, or for a time signature opens
// its editor. A symbol that has no other form answers neither tap.
TEST_F(PenInput, ATapSelectsASymbolAndTheNextTapStepsItOrRetypesATimeSignature) {
    PenEditHooks e = GetPenEditHooks();
    e.isNonDefaultSymbol = [](const InkStroke& s) {
        return s.link && (s.link->kind == kTimeSignatureLink || s.link->kind == kKeySignatureLink);
    };
    e.editTimeSignature = [] {
        Record("edit time");
        return true;
    };
    SetPenEditHooks(e);
    const struct {
        const char* name;
        int32_t link;
        const char* second;  // what the second tap asks for; null: nothing
    } cases[] = {
        {"key signature",  kKeySignatureLink,  "cycle 1"  },
        {"time signature", kTimeSignatureLink, "edit time"},
        {"a default clef", kClefLink,          nullptr    },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InkBar* bar = Bar(1);
        NoteTracks[0].currentBar = bar;
        DeleteStrokesAfter(nullptr, bar, false);
        ClearStrokeSelection(false);
        InkStroke* s = Put(bar, {
                                    {150, StaffTop()   },
                                    {150, StaffBottom()}
        });
        Link(s, c.link);
        const POINT on = At(1, 150, StaffMiddle());
        gCalls.clear();
        Tap(on);
        EXPECT_TRUE(s->flags & kStrokeSelected) << "the first tap selects";
        EXPECT_EQ(0, Count("cycle 1") + Count("cycle -1") + Count("edit time")) << "and does nothing else";
        gNow += 1000;
        Tap(on);
        if (c.second) {
            EXPECT_EQ(1, Count(c.second));
        }
        EXPECT_EQ(c.second ? 1 : 0, Count("cycle 1") + Count("cycle -1") + Count("edit time"));
        gNow += 2000;
    }
}

// A bar line dragged sideways takes its bar's width with it, and the dots
// left alone in the bar (a mouse's stray taps) go; a note stays.
TEST_F(PenInput, ABarlineDraggedSidewaysResizesItsBarAndDropsLoneDots) {
    gBarlineVariant = 1;
    NoteTracks[0].currentBar = Bar(1);
    InkStroke* note = Put(Bar(1), {
                                      {300, StaffTop()   },
                                      {300, StaffBottom()}
    });
    Put(Bar(1), {
                    {100, StaffMiddle()}
    });
    InkStroke* line = Put(Bar(1),
                          {
                              {590, StaffTop()   },
                              {590, StaffBottom()}
    },
                          true);
    Link(line, kBarlineLink);
    const int32_t widthBefore = Bar(1)->width;
    const POINT from = At(1, 590, StaffMiddle());
    Drag(from, {from.x - int32_t(std::lround(150 * s_)), from.y}, 10);
    ASSERT_EQ(2, Strokes(Bar(1))) << "the lone dot goes";
    EXPECT_EQ(note, Bar(1)->firstStroke);
    EXPECT_EQ(line, Bar(1)->lastStroke);
    EXPECT_LT(line->points[0].x, 590) << "the bar line moved with the pen";
    EXPECT_LT(Bar(1)->width, widthBefore) << "the bar narrows to its bar line";
    EXPECT_GE(Bar(1)->width, line->points[0].x);
}

// A stroke let go near the window's right side scrolls the view on, so that
// the next symbol has room: by the margin and six staff spaces past the
// stroke's end, at most two fifths of the window.
TEST_F(PenInput, AStrokeEndingAtTheRightSideScrollsOnToMakeRoom) {
    RECT client{};
    GetClientRect(window_, &client);
    const int32_t width = client.right, margin = std::min(width / 8, 64);
    SetHandwritingScrollX(300);
    // Within the margin, clear of the scroll chevron at the side.
    const int32_t x = width - margin + 4, y = At(1, 0, StaffTop()).y;
    const int32_t before = HandwritingViewScroll.x;
    Drag({x, y}, {x, y + int32_t(std::lround(3 * Space() * s_))}, 8, 30);
    const int32_t room = int32_t(std::lround(6 * PartStaffSpace(0, kCurrentInkPart) * s_));
    EXPECT_EQ(1, Strokes(NoteTracks[0].currentBar)) << "the stroke is written";
    EXPECT_EQ(before + std::min(margin + x + room - width, 2 * width / 5), HandwritingViewScroll.x);
}

// A stroke from the middle of one bar to the middle of a bar two on selects
// the bar between and offers Copy at the pen; with the eraser it offers Cut
// and erases nothing on the way.
TEST_F(PenInput, AStrokeAcrossBarsSelectsThemAndOffersCopyOrCutWithTheEraser) {
    const struct {
        const char* name;
        int32_t tool, button;
    } cases[] = {
        {"the pen",    kWritingPenTool, kCopyControl},
        {"the eraser", kEraser,         kCutControl },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int b = 0; b < Bars(); b++) DeleteStrokesAfter(nullptr, Bar(b), false);
        SelectionFirstBar = SelectionLastBar = nullptr;
        BuildHandwritingControls();
        SetHandwritingScrollX(300);  // the three bars in view: no scrolling at the side
        CurrentTool = kWritingPenTool;
        Put(Bar(2), {
                        {300, StaffTop()   },
                        {300, StaffBottom()}
        });
        CurrentTool = c.tool;
        NoteTracks[0].currentBar = Bar(1);
        Drag(At(1, 300, StaffMiddle()), At(3, 300, StaffMiddle()), 30);
        EXPECT_EQ(Bar(2), SelectionFirstBar);
        EXPECT_EQ(Bar(2), SelectionLastBar);
        const HandwritingControl* button = FindControl(kToolbarSet, c.button);
        ASSERT_TRUE(button);
        EXPECT_TRUE(button->visible) << "offered at the pen";
        EXPECT_EQ(1, Strokes(Bar(2))) << "the bar's ink stays";
        for (int b = 1; b <= 3; b += 2) EXPECT_EQ(0, Strokes(Bar(b))) << "the stroke is not written";
        gNow += 2000;
    }
}

TEST_F(PenInput, InkThatIsNotTranscribedNeverStartsRecognition) {
    const struct {
        const char* name;
        int32_t tool;
        int requests;
    } cases[] = {
        {"writing pen", kWritingPenTool, 1},
        {"red ink",     kRedInk,         0},
        {"template",    kTemplateInk,    0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gRecognitionRequests = 0;
        // Red and template ink share a tool button, which shows the variant in use.
        CurrentTool = c.tool;
        SelectToolVariant = c.tool == kTemplateInk ? kTemplateInk : kRedInk;
        const int before = Strokes(Bar(1));
        Drag(At(1, 100, StaffTop()), At(1, 250, StaffBottom()), 6);
        EXPECT_EQ(before + 1, Strokes(Bar(1))) << "the ink is kept";
        EXPECT_EQ(c.requests, gRecognitionRequests);
        gNow += 2000;
    }
}

TEST_F(PenInput, EscapeDuringADragPutsTheInkBackExactly) {
    const struct {
        const char* name;
        int32_t dx, dy;  // pixels
    } cases[] = {
        {"sideways",   120, 4  },
        {"up",         3,   -40},
        {"diagonally", 70,  60 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteStrokesAfter(nullptr, Bar(1), false);
        InkStroke* s = Put(Bar(1),
                           {
                               {150, StaffTop()   },
                               {170, StaffMiddle()},
                               {190, StaffBottom()}
        },
                           true);
        const std::vector<InkPoint> before(s->points, s->points + s->pointCount);
        const POINT from = At(1, 170, StaffMiddle());
        Down(from);
        MoveTo(from, {from.x + c.dx, from.y + c.dy}, 5, 20);
        ASSERT_NE(before[0].x + before[0].y, s->points[0].x + s->points[0].y) << "the ink moved with the pen";
        ASSERT_TRUE(HandwritingGestureActive());
        EndDragGesture();
        for (uint32_t i = 0; i < s->pointCount; i++) {
            EXPECT_EQ(before[i].x, s->points[i].x);
            EXPECT_EQ(before[i].y, s->points[i].y);
        }
        EXPECT_FALSE(s->flags & kStrokeSelected);
        Up({from.x + c.dx, from.y + c.dy});
        EXPECT_EQ(1, Strokes(Bar(1)));
        gNow += 2000;
    }
}

// A loop that selects nothing in its own bar is tried in the bar it reaches
// into; a loop with nothing there either is ink of its own bar.
TEST_F(PenInput, ALassoReachingIntoTheNextOrPreviousBarSelectsThere) {
    const struct {
        const char* name;
        int pressBar, reachedBar;
        int32_t from, to;  // bar-local x of the loop's sides, in the press's bar and the one reached
        bool inkThere;
        int current;  // the bar current after the pen up
    } cases[] = {
        {"into the next bar",       1, 2, 520, 150, true,  2},
        {"into the previous bar",   2, 1, 100, 450, true,  1},
        {"nothing in the next bar", 1, 2, 520, 150, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int b = 0; b < Bars(); b++) DeleteStrokesAfter(nullptr, Bar(b), false);
        // The press's bar is current already: a bar left by a press loses its stray strokes.
        NoteTracks[0].currentBar = Bar(c.pressBar);
        ClearStrokeSelection(false);
        const int32_t inkX = c.reachedBar > c.pressBar ? 60 : 500;
        InkStroke* ink = c.inkThere ? Put(Bar(c.reachedBar),
                                          {
                                              {inkX,      StaffTop() + 20   },
                                              {inkX + 20, StaffBottom() - 20}
        })
                                    : nullptr;
        const int32_t top = StaffTop() - Space(), bottom = StaffBottom() + Space();
        const POINT corners[] = {At(c.pressBar, c.from, top), At(c.reachedBar, c.to, top),
                                 At(c.reachedBar, c.to, bottom), At(c.pressBar, c.from, bottom),
                                 At(c.pressBar, c.from, top + 4)};
        Down(corners[0]);
        for (int i = 1; i < 5; i++) MoveTo(corners[i - 1], corners[i], 6, 20);
        gNow += 20;
        Up(corners[4]);
        EXPECT_EQ(Bar(c.current), NoteTracks[0].currentBar);
        if (ink) {
            EXPECT_TRUE(ink->flags & kStrokeSelected) << "the ink inside the loop is selected";
            EXPECT_EQ(1, Strokes(Bar(c.reachedBar))) << "the loop itself is not written";
            EXPECT_EQ(0, Strokes(Bar(c.pressBar)));
        } else {
            EXPECT_GE(Strokes(Bar(c.pressBar)), 1) << "the loop is written as ink";
        }
        gNow += 2000;
    }
}

// Writing or dragging within 20 pixels of the window's side scrolls the
// view that way by the pixels past that margin, once a move.
TEST_F(PenInput, WritingOrDraggingAtTheWindowsSideScrollsTheView) {
    RECT client{};
    GetClientRect(window_, &client);
    const struct {
        const char* name;
        bool drag;           // a selected stroke dragged, else a stroke written
        int32_t edgeX;       // the window x the pen stops at
        int32_t scrollStep;  // the view's scroll a move there
    } cases[] = {
        {"writing at the right side",  false, client.right - 5, 15 },
        {"writing at the left side",   false, 8,                -12},
        {"dragging at the right side", true,  client.right - 5, 15 },
        {"dragging at the left side",  true,  8,                -12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int b = 0; b < Bars(); b++) DeleteStrokesAfter(nullptr, Bar(b), false);
        // A stroke written across bars selects them: the next press would only let them go.
        SelectionFirstBar = SelectionLastBar = nullptr;
        SetHandwritingScrollX(300);
        NoteTracks[0].currentBar = Bar(2);
        const POINT from{client.right / 2, At(2, 0, StaffMiddle()).y};
        if (c.drag) {
            InkPoint p{from.x + HandwritingViewScroll.x, from.y};
            WindowPointToInk(&p.x, &p.y);
            InkPoint at{};
            GetBarX(&at, kCurrentInkPart, Bar(2));
            Put(Bar(2),
                {
                    {p.x - at.x, StaffTop()   },
                    {p.x - at.x, StaffBottom()}
            },
                true);
        }
        Down(from);
        MoveTo(from, {c.edgeX, from.y}, 8, 20);
        const int32_t before = HandwritingViewScroll.x;
        for (int i = 0; i < 3; i++) {
            gNow += 20;
            Move({c.edgeX, from.y});
        }
        if (c.drag) {
            EXPECT_EQ(4, GestureState) << "the selection is dragged sideways";
        }
        EXPECT_EQ(before + 3 * c.scrollStep, HandwritingViewScroll.x);
        gNow += 20;
        Up({c.edgeX, from.y});
        gNow += 2000;
    }
}

}  // namespace peninput_test
