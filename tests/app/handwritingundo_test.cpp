// Undo and redo in a real handwriting window with the program's own
// connections: a stroke written with the mouse, instruments added from the
// instrument menu, a part copied from the transposition menu, a two-part
// instrument deleted, an instrument renamed and
// moved, a bar pasted and a bar range cut through the window's clipboard, each
// undone with the toolbar's Undo button (the ink as it was
// before) and redone with its Redo button (the edit back); and the
// transposed-pitch question asked once per document; a rename undone with
// the view scrolled on leaves the view alone, an instrument deleted leaves the
// music at the window's centre where it was, a move undone and redone keeps
// the view on the bar being written, and a score emptied for the
// next one keeps nothing of the old one's presses.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../handwriting/window/windowfixture.h"
#include "app/handwritingcontrols.h"
#include "app/handwritingsymbols.h"
#include "app/keyrouting.h"
#include "app/stubs/handwriting.h"
#include "building/trackfile.h"
#include "apptesting.h"
#include "foundation/messages.h"
#include "handwriting/documents/handwritingundo.h"
#include "handwriting/documents/instruments.h"
#include "handwriting/documents/modeswitches.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/geometry/partgeometry.h"
#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/handwritingmode.h"
#include "handwriting/ink/inkediting.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/strokeitems.h"
#include "handwriting/symbols/predefinedink.h"
#include "handwriting/symbols/symbolmeanings.h"
#include "handwriting/window/clipboard.h"
#include "handwriting/window/peninput.h"
#include "handwriting/window/popupmenus.h"
#include "midi/generalmidi.h"

namespace handwritingundo_test {

std::vector<std::wstring> gQuestions;
std::wstring gAnswer;

int AnswerYes(HWND, const wchar_t* text, const wchar_t*, UINT) {
    gQuestions.push_back(text);
    return IDYES;
}

// The parts by name and staves, their bars (with widths, their bar lines'
// places) and every stroke's points.
std::string Ink(bool widths = false) {
    std::ostringstream out;
    for (int32_t p = 0; p < TrackCount; p++) {
        const NoteTrack& t = NoteTracks[p];
        out << "part ";
        for (const wchar_t* c = t.name; *c; c++) out << char(*c);
        out << " staves " << int(t.voiceCount) << " flags " << int(t.flags & kTrackContinuationFlag) << "\n";
        for (const InkBar* b = t.firstBar; b; b = b->next) {
            out << " bar " << b->id;
            if (widths) out << " width " << b->width;
            out << "\n";
            for (const InkStroke* s = b->firstStroke; s; s = s->next) {
                out << "  stroke " << s->id << ":";
                for (uint32_t i = 0; i < s->pointCount; i++)
                    out << " " << s->points[i].x << "," << s->points[i].y;
                out << "\n";
            }
        }
    }
    return out.str();
}

class HandwritingUndoWindow : public windowfixture::HandwritingWindowTest {
public:
    void SetUp() override {
        ASSERT_TRUE(apptesting::OpenTestProfile(L"handwritingundo", &profile_));
        HandwritingWindowTest::SetUp();
        mode_ = GetHandwritingModeHooks();
        switches_ = GetModeSwitchHooks();
        items_ = GetStrokeItemHooks();
        PenInputHooks p = GetPenInputHooks();
        p.penDown = HandwritingPenDown;
        p.penMove = HandwritingPenMove;
        p.penUp = HandwritingPenUp;
        p.endDragGesture = EndDragGesture;
        SetPenInputHooks(p);
        ConnectPopupMenus();
        ConnectHandwritingUndo();
        ConnectHandwritingInstruments();
        InstrumentHooks h = GetInstrumentHooks();
        h.prompt = [](const wchar_t*, const wchar_t*) -> const wchar_t* { return gAnswer.c_str(); };
        SetInstrumentHooks(h);
        previous_ = SetMessageBoxHandler(AnswerYes);
        // The shipped instrument list, beside the recogniser's prototypes.
        std::string data = MERROWDALE_QHW_PROTOTYPES;
        data = data.substr(0, data.find("QHW")) + "Data/GeneralMIDI.txt";
        SetGeneralMidiTablePathForTesting(std::wstring(data.begin(), data.end()).c_str());
        // No recogniser runs here: nothing is waited for.
        RecognitionFlags.exit = 1;
        gQuestions.clear();
        ResetInstrumentDocument();
        placement_ = HandwritingPlacement;
        windowfixture::gZoom = 3.0;
        Resize(1400, 600);
        UsePartHeightsAsDrawn();
    }
    // The part-edit buttons where the shell puts them: over the current part.
    static void UseTheShellsPartRect() {
        ControlHooks controls = GetControlHooks();
        controls.currentPartRect = GetCurrentPartRect;
        SetControlHooks(controls);
    }
    // Two named parts in a placement, in a window wide enough for both names.
    void TwoNamedParts(const wchar_t* upper, const wchar_t* lower, int32_t placement) {
        MakeParts(2);
        HandwritingPlacement = placement;
        Resize(1400, 600);
        std::wcscpy(NoteTracks[0].name, upper);
        std::wcscpy(NoteTracks[1].name, lower);
    }
    void TearDown() override {
        ClearUndoHistory();
        RecognitionFlags.exit = RecognitionFlags.busy = RecognitionFlags.request = 0;
        SetGeneralMidiTablePathForTesting(nullptr);
        SetMessageBoxHandler(previous_);
        HandwritingPlacement = placement_;
        DeleteAllPopupMenus();
        SetInstrumentHooks({});
        SetHandwritingUndoHooks({});
        SetPopupMenuHooks({});
        SetPenEditHooks({});
        SetInkEditHooks({});
        SetBarColumnHooks({});
        SetSymbolUndoHooks({});
        SetClipboardUndoHooks({});
        ClearInkClipboard();
        SelectionFirstBar = SelectionLastBar = nullptr;
        SetHandwritingModeHooks(mode_);
        SetModeSwitchHooks(switches_);
        SetStrokeItemHooks(items_);
        ResetInstrumentDocument();
        HandwritingWindowTest::TearDown();
        apptesting::CloseTestProfile(profile_);
    }
    void Send(UINT message, POINT p) {
        windowfixture::gNow += 8;
        SendMessageW(window_, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(p.x, p.y));
    }
    void MouseClick(POINT p) {
        Send(WM_LBUTTONDOWN, p);
        Send(WM_LBUTTONUP, p);
        windowfixture::gNow += 400;  // no double tap
    }
    static bool MenuOpen() {
        const HandwritingPopupMenu* m = FindPopupMenu(kMenuSetArea, kInstrumentMenu);
        return m && m->open;
    }
    void Choose(int32_t code) {
        // Add part sits by the current part: the first is in view.
        CurrentInkPart = 0;
        BuildHandwritingControls();
        if (!MenuOpen()) MouseClick(Centre(kPartButtonSet, kAddPartControl));
        ASSERT_TRUE(MenuOpen());
        RECT r{};
        ASSERT_TRUE(GetMenuItemRect(FindPopupMenu(kMenuSetArea, kInstrumentMenu), code, &r));
        MouseClick({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    // The instrument menu's Transposition... and then a row of its menu.
    void ChooseTransposition(int32_t code) {
        Choose(kTranspositionRow);
        const HandwritingPopupMenu* m = FindPopupMenu(kMenuSetFree, kTranspositionMenu);
        ASSERT_TRUE(m && m->open);
        RECT r{};
        ASSERT_TRUE(GetMenuItemRect(m, code, &r));
        MouseClick({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    // A head written with the mouse as a slow loop in the current part's
    // music bar, a little right of its start.
    void WriteLoop(int32_t dx) {
        const InkBar* bar = NoteTracks[CurrentInkPart].lastBar;
        const double s = GetPartScale(kCurrentInkPart);
        InkPoint at{};
        GetBarX(&at, kCurrentInkPart, bar);
        const int32_t cx = at.x + 300 + dx, cy = PartStaffTop(0, kCurrentInkPart) + 75;
        for (int i = 0; i <= 16; i++) {
            const double a = i * 6.283 / 14;
            const POINT p{int32_t(std::lround((cx + 20 * std::cos(a)) * s)) - HandwritingViewScroll.x,
                          int32_t(std::lround((cy + 15 * std::sin(a)) * s)) + WritingPanelTop()};
            Send(i ? WM_MOUSEMOVE : WM_LBUTTONDOWN, p);
            if (i == 16) Send(WM_LBUTTONUP, p);
        }
        windowfixture::gNow += 400;
    }
    // The toolbar's Undo gives the ink as it was before the edit, its Redo
    // the ink after it (with the bars' widths when asked).
    void UndoAndRedoWithTheToolbar(const std::string& before, const std::string& after, bool widths = false) {
        ASSERT_TRUE(HandwritingUndoAvailable());
        MouseClick(Centre(kToolbarSet, kUndoControl));
        EXPECT_EQ(before, Ink(widths));
        ASSERT_TRUE(HandwritingRedoAvailable());
        MouseClick(Centre(kToolbarSet, kRedoControl));
        EXPECT_EQ(after, Ink(widths));
    }
    std::wstring profile_;
    int32_t placement_ = 0;
    MessageBoxHandler previous_ = nullptr;
    HandwritingModeHooks mode_;
    ModeSwitchHooks switches_;
    StrokeItemHooks items_;
};

TEST_F(HandwritingUndoWindow, EditsUndoneWithTheUndoButtonGiveTheInkBackAndRedoGivesThemBack) {
    struct Case {
        const char* name;
        int parts;  // made before the edit
        std::function<void(HandwritingUndoWindow&)> prepare, edit;
        std::string check;  // what the edit must have made
    };
    const auto nothing = [](HandwritingUndoWindow&) {};
    const auto writeLoop = [](HandwritingUndoWindow& t) { t.WriteLoop(0); };
    const std::vector<Case> cases = {
        {"a stroke written with the mouse",                1, nothing,              [](HandwritingUndoWindow& t) { t.WriteLoop(0); },
         "stroke"                                                                                                                                },
        {"Flute from the instrument menu",                 1, nothing,              [](HandwritingUndoWindow& t) { t.Choose(0); },
         "part Flute"                                                                                                                            },
        {"the Orchestra's fifteen parts",                  1, nothing,              [](HandwritingUndoWindow& t) { t.Choose(19); },
         "part Double Basses"                                                                                                                    },
        {"an instrument of three parts deleted",           4,
         [](HandwritingUndoWindow&) {
             NoteTracks[2].flags |= kTrackContinuationFlag;
             NoteTracks[3].flags |= kTrackContinuationFlag;
         },                                                                         [](HandwritingUndoWindow&) {
             CurrentInkPart = 3;  // its third part
             GetControlHooks().deleteInstrument();
             EXPECT_EQ(1, TrackCount);
         },                                                                                                                ""         },
        {"a part copied untransposed (None)",              1, writeLoop,
         [](HandwritingUndoWindow& t) {
             t.ChooseTransposition(kNoTransposition);
             EXPECT_EQ(2, TrackCount);
         },                                                                                                                           ""         },
        {"a part copied a tone higher",                    2, writeLoop,
         [](HandwritingUndoWindow& t) {
             t.ChooseTransposition(kFirstTransposeUp + 1);
             EXPECT_EQ(3, TrackCount);
         },                                                                                                                           ""         },
        {"an instrument renamed",                          2, nothing,
         [](HandwritingUndoWindow&) {
             gAnswer = L"Oboe";
             GetControlHooks().renamePart(-1);
         },                                                                                                                           "part Oboe"},
        {"an instrument moved down",                       2,
         [](HandwritingUndoWindow&) { std::wcscpy(NoteTracks[0].name, L"Upper"); },
         [](HandwritingUndoWindow&) { GetControlHooks().moveInstrument(1); },                                                         ""         },
        {"a bar range cut",                                1,
         [](HandwritingUndoWindow& t) {
             t.WriteLoop(0);
             ASSERT_TRUE(NoteTracks[0].lastBar->firstStroke);
             SelectionFirstBar = SelectionLastBar = NoteTracks[0].lastBar;
         },                                                                         [](HandwritingUndoWindow&) {
             CutInkSelection();
             SelectionFirstBar = SelectionLastBar = nullptr;
         },                                                                                                                ""         },
        {"a bar pasted before the bar it was copied from", 1,
         [](HandwritingUndoWindow& t) {
             t.WriteLoop(0);
             InkBar* bar = NoteTracks[0].lastBar;
             SelectionFirstBar = SelectionLastBar = bar;
             CopyInkSelection();
             SelectionFirstBar = SelectionLastBar = nullptr;
             // A press in the bar's left half: the copy goes before it.
             InkPoint at{};
             GetBarX(&at, kCurrentInkPart, bar);
             NoteTracks[0].currentBar = bar;
             PenPress.inkX = at.x + 100;
             PenPress.inkY = PartStaffTop(0, kCurrentInkPart) + 60;
         },                                                                         [](HandwritingUndoWindow&) { PasteInk(); },       ""         },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearUndoHistory();
        MakeParts(c.parts);
        HandwritingPlacement = kOverlaid;
        Resize(1400, 600);
        SetHandwritingScrollX(0);
        c.prepare(*this);
        ClearUndoHistory();
        const std::string before = Ink();
        c.edit(*this);
        const std::string after = Ink();
        ASSERT_NE(before, after);
        if (!c.check.empty()) {
            EXPECT_NE(std::string::npos, after.find(c.check)) << after;
        }
        UndoAndRedoWithTheToolbar(before, after);
        EXPECT_FALSE(HandwritingRedoAvailable());
    }
}

TEST_F(HandwritingUndoWindow, TheTransposedPitchQuestionIsAskedOncePerDocument) {
    MakeParts(1);
    Choose(2);  // Clarinet, two semitones down
    ASSERT_EQ(1u, gQuestions.size());
    EXPECT_NE(std::wstring::npos, gQuestions[0].find(L"at their transposed pitch?"));
    EXPECT_EQ(1, TransposedPitchScore) << "answered Yes";
    UndoStep* step = nullptr;
    ASSERT_TRUE(InsertInstrument(1, 1, &step, true, true, L"French Horn", nullptr, -1));
    EXPECT_EQ(1u, gQuestions.size()) << "seven down: asked already";
    ResetInstrumentDocument();
    step = nullptr;
    ASSERT_TRUE(InsertInstrument(1, 1, &step, true, true, L"Double Bass", nullptr, -1));
    EXPECT_EQ(1u, gQuestions.size()) << "an octave down: nothing to ask";
    EXPECT_EQ(4, TrackCount);
    // Each insertion is a step of its own.
    MouseClick(Centre(kToolbarSet, kUndoControl));
    EXPECT_EQ(3, TrackCount);
}

// Undo and redo leave the ink where the user sees it: a stroke that widened
// its bar comes back at the same window pixels after the undo narrowed the
// bar, also with a name column left from another zoom measured anew on the
// way, or with the view scrolled on for room at the window's right edge.
TEST_F(HandwritingUndoWindow, AnUndoThatNarrowsABarLeavesTheInkWhereItIsOnScreen) {
    const struct {
        const char* name;
        int32_t barEnd, written;  // window x of the bar's end and of the loop
        int32_t staleLabel;       // pixels the name column is off before the edit
    } cases[] = {
        {"in the window's middle",                 760,  745,  0  },
        {"the name column left from another zoom", 760,  745,  100},
        {"at the window's right edge",             1360, 1345, 0  },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearUndoHistory();
        MakeParts(1);
        HandwritingPlacement = kOverlaid;
        Resize(1400, 600);
        UpdatePartLabelWidth();
        PartLabelWidth += c.staleLabel;
        InkBar* bar = NoteTracks[0].lastBar;
        bar->width = 4000;
        UpdateHandwritingScrollExtents();
        const double s = GetPartScale(kCurrentInkPart);
        InkPoint at{};
        GetBarX(&at, kCurrentInkPart, bar);
        SetHandwritingScrollX(int32_t((at.x + bar->width) * s) - c.barEnd);
        WriteLoop(int32_t((c.written + HandwritingViewScroll.x) / s) - at.x - 300);
        ASSERT_TRUE(bar->firstStroke);
        ASSERT_GT(bar->width, 4000) << "the loop widened its bar";
        // The loop's first point in window pixels.
        const auto shown = [&] {
            InkPoint b{};
            GetBarX(&b, kCurrentInkPart, bar);
            return int32_t(std::lround((b.x + bar->firstStroke->points[0].x) * s)) - HandwritingViewScroll.x;
        };
        const int32_t written = shown();
        MouseClick(Centre(kToolbarSet, kUndoControl));
        EXPECT_EQ(4000, bar->width) << "narrowed again";
        MouseClick(Centre(kToolbarSet, kRedoControl));
        ASSERT_TRUE(bar->firstStroke);
        EXPECT_EQ(written, shown()) << "redone";
    }
}

// A rename undone and redone from the toolbar leaves the view on the bar the
// user was writing in: renaming must not make the header bar current, or the
// undo's "bring the current bar into view" jumps back to the score's start.
TEST_F(HandwritingUndoWindow, UndoingARenameKeepsTheViewOnTheBarBeingWritten) {
    MakeParts(1);
    HandwritingPlacement = kOverlaid;
    Resize(1400, 600);
    for (int b = 0; b < 6; b++) ASSERT_TRUE(InsertBar(nullptr, false, 0, false, false));
    for (InkBar* b = NoteTracks[0].firstBar->next; b; b = b->next) b->width = 3000;
    UpdateHandwritingScrollExtents();
    InkBar* bar = GetBarAtIndex(0, 5);
    ASSERT_TRUE(bar);
    const double s = GetPartScale(kCurrentInkPart);
    const auto barLeft = [&] {
        InkPoint at{};
        GetBarX(&at, kCurrentInkPart, bar);
        return int32_t(std::lround(at.x * s)) - HandwritingViewScroll.x;
    };
    InkPoint at{};
    GetBarX(&at, kCurrentInkPart, bar);
    SetHandwritingScrollX(int32_t(std::lround(at.x * s)) - 400);
    NoteTracks[0].currentBar = bar;
    ClearUndoHistory();
    const int32_t shown = barLeft();
    ASSERT_EQ(400, shown);
    gAnswer = L"Oboe";
    GetControlHooks().renamePart(-1);
    ASSERT_EQ(std::wstring(L"Oboe"), NoteTracks[0].name);
    EXPECT_EQ(bar, NoteTracks[0].currentBar) << "the bar being written stays current";
    EXPECT_NEAR(shown, barLeft(), 1) << "renamed";
    MouseClick(Centre(kToolbarSet, kUndoControl));
    EXPECT_NE(std::wstring(L"Oboe"), NoteTracks[0].name);
    EXPECT_NEAR(shown, barLeft(), 1) << "undone";
    MouseClick(Centre(kToolbarSet, kRedoControl));
    EXPECT_EQ(std::wstring(L"Oboe"), NoteTracks[0].name);
    EXPECT_NEAR(shown, barLeft(), 1) << "redone";
}

// Renamed, then the view scrolled on (the bar being written, or the renamed
// part, out of sight): Undo and Redo give the name back and leave the view
// and the current part where the user has them.
TEST_F(HandwritingUndoWindow, AUndoneRenameLeavesAViewScrolledOnWhereItIs) {
    const struct {
        const char* name;
        int32_t placement, parts, renamed, current;
        bool down;  // scrolled down to the last part, else right along the bars
    } cases[] = {
        {"scrolled right past the bar being written", kOverlaid, 1, 0, 0, false},
        {"overlaid, scrolled down past the renamed",  kOverlaid, 4, 0, 0, true },
        {"overlaid, another part current by now",     kOverlaid, 4, 0, 3, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeParts(c.parts);
        HandwritingPlacement = c.placement;
        Resize(1400, 600);
        for (int32_t p = 0; p < c.parts; p++) {
            for (int b = 0; b < 6; b++) ASSERT_TRUE(InsertBar(nullptr, false, p, false, false));
            for (InkBar* b = NoteTracks[p].firstBar->next; b; b = b->next) b->width = 3000;
            NoteTracks[p].currentBar = NoteTracks[p].firstBar->next;
        }
        CurrentInkPart = c.renamed;
        UpdateHandwritingScrollExtents();
        SetHandwritingScroll(0, 0);
        ClearUndoHistory();
        gAnswer = L"Oboe";
        GetControlHooks().renamePart(c.renamed);
        ASSERT_EQ(std::wstring(L"Oboe"), NoteTracks[c.renamed].name);
        if (c.down)
            SetHandwritingScrollY(VerticalScrollLimit, true);
        else
            SetHandwritingScrollX(12000);
        CurrentInkPart = c.current;
        const POINT view = {HandwritingViewScroll.x, HandwritingViewScroll.y};
        ASSERT_TRUE(view.x > 0 || view.y > 0) << "scrolled on";
        MouseClick(Centre(kToolbarSet, kUndoControl));
        EXPECT_NE(std::wstring(L"Oboe"), NoteTracks[c.renamed].name);
        EXPECT_EQ(view.x, HandwritingViewScroll.x) << "undone";
        EXPECT_EQ(view.y, HandwritingViewScroll.y) << "undone";
        EXPECT_EQ(c.current, CurrentInkPart) << "undone";
        MouseClick(Centre(kToolbarSet, kRedoControl));
        EXPECT_EQ(std::wstring(L"Oboe"), NoteTracks[c.renamed].name);
        EXPECT_EQ(view.x, HandwritingViewScroll.x) << "redone";
        EXPECT_EQ(view.y, HandwritingViewScroll.y) << "redone";
    }
}

// Delete on the part menu, pressed with the mouse: the music at the window's
// centre stays there, though the part left current is drawn at another scale
// (with a panel of its own, a piano's two staves are drawn smaller than a
// flute's one) or the name column narrows with the longest name gone.
TEST_F(HandwritingUndoWindow, DeletingAnInstrumentKeepsTheMusicAtTheWindowsCentre) {
    const struct {
        const char* name;
        int32_t placement, staves;
        const wchar_t* deleted;
    } cases[] = {
        {"a piano below a flute, a panel of its own", kPanelAtTop, 2, L"Piano"                        },
        {"the longest name, overlaid",                kOverlaid,   1, L"Contrabass Clarinet in B flat"},
    };
    UseTheShellsPartRect();
    const auto inkAtCentre = [] {
        return (HandwritingViewScroll.x + AreaWindowWidth() / 2 - PartLabelWidth) /
               double(GetPartScale(kCurrentInkPart));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoNamedParts(L"Flute", c.deleted, c.placement);
        for (int32_t p = 0; p < 2; p++) {
            for (int b = 0; b < 6; b++) ASSERT_TRUE(InsertBar(nullptr, false, p, false, false));
            for (InkBar* b = NoteTracks[p].firstBar; b; b = b->next) {
                b->width = 3000;
                b->staffCount = p == 1 ? c.staves : 1;
            }
            NoteTracks[p].voiceCount = uint8_t(p == 1 ? c.staves : 1);
        }
        UpdatePartLabelWidth();
        SelectPartInView(1, true);
        SetHandwritingScrollX(0);
        BuildHandwritingControls();
        // The part menu at the part's start, then the bars scrolled on under
        // the part-edit buttons, as the wheel with Shift scrolls them.
        MouseClick(Centre(kPartButtonSet, kPartMenuControl));
        ASSERT_TRUE(ArePartEditButtonsShown());
        SetHandwritingScrollX(4000);
        ASSERT_TRUE(ArePartEditButtonsShown());
        const double before = inkAtCentre();
        const double pixel = 1 / GetPartScale(kCurrentInkPart);
        MouseClick(Centre(kPartButtonSet, kDeleteInstrumentControl));
        ASSERT_EQ(1, TrackCount);
        ASSERT_EQ(0, CurrentInkPart);
        EXPECT_NEAR(before, inkAtCentre(), 2 * pixel) << "scrolled to " << HandwritingViewScroll.x;
    }
}

// Move part down on the part menu, pressed with the mouse while the bars are
// scrolled on to the one being written, then the toolbar's Undo and Redo:
// the view stays on that bar each time (a move that made the part's header
// bar current sent the view back to the start when the move was undone).
TEST_F(HandwritingUndoWindow, AMovedInstrumentUndoneKeepsTheViewOnTheBarBeingWritten) {
    UseTheShellsPartRect();
    TwoNamedParts(L"Flute", L"Oboe", kOverlaid);
    for (int32_t p = 0; p < 2; p++) {
        for (int b = 0; b < 6; b++) ASSERT_TRUE(InsertBar(nullptr, false, p, false, false));
        for (InkBar* b = NoteTracks[p].firstBar->next; b; b = b->next) b->width = 3000;
    }
    UpdatePartLabelWidth();
    SelectPartInView(0, true);
    SetHandwritingScrollX(0);
    BuildHandwritingControls();
    MouseClick(Centre(kPartButtonSet, kPartMenuControl));
    ASSERT_TRUE(ArePartEditButtonsShown());
    // On to the sixth bar, the one being written (the wheel with Shift).
    SetHandwritingScrollX(12000);
    int32_t first = 0, last = 0;
    GetVisibleBarRange(&first, &last, true);
    ASSERT_GT(first, 1);
    InkBar* writing = NoteTracks[0].firstBar;
    for (int32_t i = 0; i < first; i++) writing = writing->next;
    NoteTracks[0].currentBar = writing;
    const int32_t x = HandwritingViewScroll.x;

    MouseClick(Centre(kPartButtonSet, kMoveDownControl));
    ASSERT_EQ(std::wstring(L"Flute"), NoteTracks[1].name);
    EXPECT_EQ(x, HandwritingViewScroll.x) << "moved";
    EXPECT_EQ(writing, NoteTracks[1].currentBar) << "moved";
    MouseClick(Centre(kToolbarSet, kUndoControl));  // puts the part-edit buttons away
    ASSERT_FALSE(ArePartEditButtonsShown());
    MouseClick(Centre(kToolbarSet, kUndoControl));
    ASSERT_EQ(std::wstring(L"Flute"), NoteTracks[0].name);
    EXPECT_EQ(x, HandwritingViewScroll.x) << "undone";
    MouseClick(Centre(kToolbarSet, kRedoControl));
    ASSERT_EQ(std::wstring(L"Flute"), NoteTracks[1].name);
    EXPECT_EQ(x, HandwritingViewScroll.x) << "redone";
}

// Move part up on the part menu, pressed with the mouse, then the undo key
// while the part-edit buttons still show: the undo puts them away and the
// title and part buttons fade back in. Nothing but a release in the area
// lifted their guard, so after an undo from the keys or the Edit menu they
// stayed hidden until the next tap.
TEST_F(HandwritingUndoWindow, UndoingFromTheKeysPutsThePartEditButtonsAwayAndTheTitleBack) {
    UseTheShellsPartRect();
    TwoNamedParts(L"Flute", L"Oboe", kOverlaid);
    SelectPartInView(1, true);
    BuildHandwritingControls();
    MouseClick(Centre(kPartButtonSet, kPartMenuControl));
    MouseClick(Centre(kPartButtonSet, kMoveUpControl));
    ASSERT_EQ(std::wstring(L"Oboe"), NoteTracks[0].name);
    ASSERT_TRUE(ArePartEditButtonsShown());
    ASSERT_GE(TapGuardSince, 0) << "the title and part buttons fade out while the buttons show";
    ValidateRect(window_, nullptr);

    EXPECT_FALSE(DispatchChildKey(602, window_));
    EXPECT_EQ(std::wstring(L"Flute"), NoteTracks[0].name) << "undone";
    EXPECT_FALSE(ArePartEditButtonsShown());
    EXPECT_EQ(-1, TapGuardSince);
    EXPECT_GE(TapGuardAfter, 0) << "the title and part buttons fade back in";
    EXPECT_TRUE(GetUpdateRect(window_, nullptr, FALSE)) << "a paint runs the fade-in";
}

// A clef, key or time signature dragged from the palette into a bar: a key
// or time goes into that bar of every part, a clef into its own. The
// toolbar's Undo takes it out of every bar it went into (the press copied
// only the bar it began in, so the other parts kept it), Redo puts it back.
// The drop widens the bar's whole column; Undo gives every part's bar the
// width it had, Redo the width the drop gave it: a part not yet given back
// (or given no record, as beside a clef) must not keep the column wide.
TEST_F(HandwritingUndoWindow, APaletteSignatureIsUndoneInEveryPartItWentInto) {
    ASSERT_TRUE(ReadPredefinedInkFrom(L"" MERROWDALE_PREDEFINED_INK));
    ConnectSymbolPalette();
    const int32_t tool = CurrentTool, previousTool = PreviousTool;
    const struct {
        const char* name;
        int32_t code;
        int changedParts;
    } cases[] = {
        {"key signature",  16, 2},
        {"time signature", 15, 2},
        {"clef",           14, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeParts(2);
        std::wcscpy(NoteTracks[0].name, L"Flute");
        std::wcscpy(NoteTracks[1].name, L"Oboe");
        HandwritingPlacement = kOverlaid;
        Resize(1400, 600);
        SetHandwritingScrollX(0);
        CurrentTool = PreviousTool = kPaletteRowTool;
        ToolChangeTime = windowfixture::gNow - 1000;
        BuildHandwritingControls();
        UpdatePaletteButtonStates();
        // Fresh bars, as narrow as a new bar is made.
        for (int p = 0; p < 2; p++) NoteTracks[p].lastBar->width = kNewInkBarWidth;
        UpdateHandwritingScrollExtents();
        ClearUndoHistory();
        const std::string before = Ink(true);
        const double s = GetPartScale(kCurrentInkPart);
        InkPoint at{};
        GetBarX(&at, kCurrentInkPart, NoteTracks[0].lastBar);
        const POINT into{int32_t(std::lround((at.x + 300) * s)) - HandwritingViewScroll.x,
                         int32_t(std::lround(PartStaffMiddle(0, kCurrentInkPart) * s)) + WritingPanelTop()};
        windowfixture::gNow += 1000;
        DragOut(PaletteEntryPoint(c.code, CurrentToolBandRows()), into);
        windowfixture::gNow += 400;
        const std::string after = Ink(true);
        int changed = 0;
        for (int p = 0; p < 2; p++) {
            changed += NoteTracks[p].lastBar->firstStroke != nullptr;
            ASSERT_GT(NoteTracks[p].lastBar->width, kNewInkBarWidth) << "the drop widened the column";
        }
        ASSERT_EQ(c.changedParts, changed) << after;
        UndoAndRedoWithTheToolbar(before, after, true);
    }
    CurrentTool = tool;
    PreviousTool = previousTool;
    FreePredefinedInk();
}

// A score emptied for the next one (File > New) with the program's own
// hooks: nothing of the old score's presses reaches the new one. Bars left
// selected by a paste made the new score's first press only clear that
// selection, and the first stroke the user wrote was lost; a press that had
// appended a bar column had its column undone by the clearing, as if the
// press were cancelled.
TEST_F(HandwritingUndoWindow, ANewScoreTakesNothingOfTheOldScoresPresses) {
    const RecognitionHooks recognition = GetRecognitionHooks();
    const HandwritingStateHooks state = GetHandwritingStateHooks();
    InstallHandwritingModeHooks();
    MakeParts(2);
    HandwritingPlacement = kOverlaid;
    Resize(1400, 600);
    WriteLoop(0);
    ASSERT_TRUE(NoteTracks[0].lastBar->firstStroke);
    // As a paste leaves them: the pasted bars selected, the pen's last tap remembered.
    SelectionFirstBar = SelectionLastBar = NoteTracks[0].lastBar;
    TapUpTime = windowfixture::gNow;
    PenPress.previousPressTime = windowfixture::gNow;
    // A press past the last bar appended a column: Esc during that press
    // would take it back. The press is over; no undo may run now.
    PenPress.undoOnCancel = 1;
    static int undos;
    undos = 0;
    PenEditHooks pen = GetPenEditHooks();
    pen.undoRedo = [](bool) { undos++; };
    SetPenEditHooks(pen);
    SetHandwritingScroll(2000, 100);

    ClearHandwritingScore(false);
    EXPECT_EQ(0, undos) << "the old score's last edit taken back on the way out";
    EXPECT_EQ(0, TrackCount);
    EXPECT_FALSE(HasSelectedBarRange()) << "no selection into bars that are gone";
    EXPECT_EQ(0, TapUpTime) << "no first tap of a double tap";
    EXPECT_EQ(0, PenPress.previousPressTime);
    EXPECT_EQ(0u, LivePointCount);
    EXPECT_EQ(0, HandwritingViewScroll.x) << "back at the start";
    EXPECT_EQ(1, NextInkStrokeId);

    // The new score's first stroke is written, with the first id.
    MakeParts(1);
    windowfixture::gNow += 1000;
    WriteLoop(0);
    const InkStroke* first = NoteTracks[0].lastBar->firstStroke;
    ASSERT_TRUE(first) << "the first stroke of the new score was lost";
    EXPECT_EQ(1, first->id);
    SetRecognitionHooks(recognition);
    SetHandwritingStateHooks(state);
}

}  // namespace handwritingundo_test
