// scorewindow.cpp: see scorewindow.h.
#include "app/scorewindow.h"

#include <windowsx.h>
#include <commctrl.h>

#include <algorithm>

#include "app/scoreplayback.h"
#include "app/keyrouting.h"
#include "app/documentwindows.h"
#include "app/dragtrack.h"
#include "app/instrumentsdialog.h"
#include "app/frame.h"
#include "app/globalsettings.h"
#include "app/panerouting.h"
#include "app/stubs/handwriting.h"
#include "app/stubs/midi.h"
#include "app/stubs/reading.h"
#include "app/viewzoom.h"
#include "app/windowclasses.h"
#include "editing/editstate.h"
#include "editing/keycommands.h"
#include "editing/undoring.h"
#include "editing/staffreassign.h"
#include "editing/standins.h"
#include "pages/currentpages.h"
#include "render/drawingresources.h"
#include "resources/resourceids.h"
#include "score/score.h"
#include "score/streams.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/pagelist.h"
#include "views/panepainting.h"
#include "views/readingqueue.h"
#include "views/standins.h"
#include "views/toolbar.h"
#include "views/scorewindowlayout.h"
#include "views/viewcoords.h"

// Handles the messages of the score document and its score view in one procedure. OutputWndProc
// sorts them, hands the larger ones to the helpers above it and lets what they leave over fall to
// Default, which picks the MDI or the plain default procedure by the window. A button press passes
// a chord judgement and press tracking before it reaches the pane router. Scrolling and the wheel
// change the shared ScoreViewScroll, from which painting, hit tests and hover take their offsets.
// Closing empties the window slots before the document itself is destroyed, so that its WM_DESTROY
// finds nothing left to reset.
TrackedPopup ScoreWindowPopup = TrackedPopup::kNone;
int ReadPlaceIndex = 0;
int ChordClickState = 0;

namespace {

const int kLineStep = 16;
const int kWheelStep = -48;  // pixels per wheel notch, towards the user moving down
const int kBandColour = 27;
const int kPressSettleHundredths = 5;

// The class name is the second test because a document gets messages such as WM_CREATE before its
// creator has a handle to store, and still gets some after ResetScoreSlots has emptied the slot. A
// longer class name is cut to 15 characters and so cannot match.
bool IsScoreDocument(HWND window) {
    if (window == OutputChildWindow) return true;
    wchar_t name[16] = L"";
    GetClassNameW(window, name, 16);
    return wcscmp(name, L"OutputM") == 0;
}

// An MDI child must end in DefMDIChildProcW, which does the MDI part of activation, sizing and
// closing; the view inside it is a plain child and must not.
LRESULT Default(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (IsScoreDocument(window)) return DefMDIChildProcW(window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

bool ScoreHasStaves() { return MainScore.staveCount > 1; }
bool AltDown() { return (GetKeyState(VK_MENU) & 0x8000) != 0; }

// Both buttons pressed together arrive as two presses about 50 ms apart; the
// pause lets the second one reach the button state the first is judged by.
void WaitForPressToSettle() {
    // Counts in whole hundredths, so the wait lasts just over 40 to 50 ms plus the last Sleep: a
    // start at 1009 ms gives 100, and the loop ends at 1050 ms, when the count is 105. If the tick
    // count wraps, the unsigned difference becomes huge and the wait simply ends. The UI thread is
    // blocked meanwhile.
    DWORD start = GetTickCount() / 10;
    while (GetTickCount() / 10 - start < DWORD(kPressSettleHundredths)) Sleep(5);
}

// The chord rule: 0 drops the press, 1 a single press, 2 a press of both buttons.
int JudgeChord(UINT message, WPARAM keys) {
    bool left = message == WM_LBUTTONDOWN;
    // Releases, double clicks and the middle button clear the memory of a chord, so
    // ChordClickState only links two presses with no other button message between them.
    if (!left && message != WM_RBUTTONDOWN) {
        ChordClickState = 0;
        return 1;
    }
    int mine = left ? 1 : 2, theirs = left ? 2 : 1;
    bool otherDown = (keys & (left ? MK_RBUTTON : MK_LBUTTON)) != 0;
    if (otherDown) {
        // The second half of a chord already reported. Left arriving with right held sets the
        // state to 1 and returns 2; right then arrives with left held, finds 1, clears it and
        // returns 0, so the pair acts once.
        if (ChordClickState == theirs) {
            ChordClickState = 0;
            return 0;
        }
        ChordClickState = mine;
        return 2;
    }
    // The same button again, straight after it was judged a chord and with the other one now up:
    // the press is dropped and the state cleared, so the next one counts as single.
    if (ChordClickState == mine) {
        ChordClickState = 0;
        return 0;
    }
    ChordClickState = 0;
    return 1;
}

uint32_t EventFlags(UINT message, bool both, bool alt) {
    // A chord outranks Alt and the button that reported it. Messages without a case, such as a
    // right double click or a middle press, give 0 and are still routed with that value.
    if (both) return kPaneEventAltClick;
    switch (message) {
    case WM_LBUTTONDOWN: return alt ? kPaneEventAltClick : kPaneEventClick;
    case WM_LBUTTONDBLCLK: return alt ? kPaneEventAltDoubleClick : kPaneEventDoubleClick;
    case WM_RBUTTONDOWN: return kPaneEventRightClick;
    }
    return 0;
}

void OnLeftRelease(HWND window) {
    if (PerformanceMode) ExitPerformanceMode();
    // The tests run left to right and the last one acts: ClickHoveredStripButton is only called
    // when no press is pending, Alt is up and the drag flag is clear. If it takes the click, the
    // selection stays.
    if (EditorPendingPress == -1 && !AltDown() && !EditorDragFlags[2] && !ClickHoveredStripButton()) {
        // Invalidate first and clear afterwards, since the areas to repaint belong to the
        // selection and the object that are about to be forgotten.
        InvalidateSelection();
        EditState.SelectionCount = 0;
        InvalidateCursorObject();
        EditState.CurrentObject = -1;
        UpdateKeypadFromSelection();
    }
    EndPressTracking(window);
}

// The order matters: focus, settling wait, chord judgement, press tracking, hit test, routing. A
// release goes through the judgement too, which is what resets ChordClickState, and leaves before
// anything is routed.
LRESULT OnButton(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (IsLiveWindow(ScoreViewWindow)) SetFocus(ScoreViewWindow);
    WaitForPressToSettle();
    int judged = JudgeChord(message, wParam);
    if (judged == 0) return 0;
    bool both = judged == 2;
    int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    // Only a lone left press can start a drag. Double clicks, right presses and chords never begin
    // tracking here.
    if (message == WM_LBUTTONDOWN && !both) BeginPressTracking(window, x, y, message);
    // Tested before routing, with the scroll offsets the user saw when pressing; the routed event
    // may change what lies there.
    int hit = FindClickableRectangle(x + ScoreViewScroll.x, y + ScoreViewScroll.y);
    if (message == WM_LBUTTONUP) {
        OnLeftRelease(window);
        return 0;
    }
    if (message == WM_RBUTTONUP) return 0;
    // Pane coordinates run upwards, so a client y of 100 goes out as -100. The scroll offset is
    // not added here.
    PaneMouseEvent event{x, -y, EventFlags(message, both, AltDown()), window};
    if (!ViewInputLock) RoutePaneMouseEvent(event);
    // A press on a clickable rectangle is a click and not the start of a drag, so the tracking
    // begun above ends once the event has been handled.
    if (hit >= 0) EndPressTracking(window);
    return 0;
}

void RepaintView(bool withStrip) {
    for (HWND w : {ScoreViewWindow, withStrip ? ImageStripWindow : nullptr}) {
        if (!IsLiveWindow(w)) continue;
        // No background erase, to avoid flicker, and UpdateWindow paints at once, so the picture
        // keeps up with the scroll bar instead of waiting for the queue to empty.
        InvalidateRect(w, nullptr, FALSE);
        UpdateWindow(w);
    }
}

void RegisterStripTooltips() {
    // Run after wheel and scroll handling, because the strip's buttons shift with the view's
    // horizontal scroll.
    if (IsLiveWindow(ScoreViewWindow))
        AddButtonStripTooltips(ScoreStripButtons, ScoreViewWindow, ScoreViewTooltipWindow);
}

LRESULT OnWheel(WPARAM wParam) {
    int delta = GET_WHEEL_DELTA_WPARAM(wParam);
    int keys = GET_KEYSTATE_WPARAM(wParam);
    // One notch away from the user is 120 and gives -48, which lowers s.y and shows what is higher
    // up. Fine wheels send less: 30 gives -12, and 2 gives -0.96, cut to 0.
    int d = int(double(delta) / 120.0 * kWheelStep);
    bool ctrl = (keys & MK_CONTROL) != 0, shift = (keys & MK_SHIFT) != 0;
    if (PerformanceMode) {
        // The wheel turns through the score by key codes; it never scrolls here.
        if (d >= 1)
            HandleSelectionKey(ctrl ? 395 : 414);
        else if (d < 0)
            HandleSelectionKey(ctrl ? 30 : 415);
        return 0;
    }
    ViewScrollState& s = ScoreViewScroll;
    if (ctrl) {
        // The factors are reciprocals, 0.75 times 4/3 being 1, so a notch each way cancels out
        // unless a zoom limit intervenes.
        ZoomActiveView(d >= 1 ? 0.75 : 4.0 / 3.0);
    } else if (s.maxY > 0 && !shift) {
        s.y = std::clamp(s.y + d, 0, s.maxY);
        SetScrollPosition(ScoreViewWindow, SB_VERT, s.y);
        RepaintView(false);
    } else {
        s.x = std::clamp(s.x + d, 0, s.maxX);
        SetScrollPosition(ScoreViewWindow, SB_HORZ, s.x);
        RepaintView(true);
    }
    RegisterStripTooltips();
    return 0;
}

// Page up at the top or page down at the bottom turns the score's page.
void TurnPage(HWND view, bool forward) {
    ScorePageSequence& pages = ScorePages;
    // Pages count from 1 to pageCount. At either end nothing changes, not even the scroll
    // position.
    if (forward ? pages.currentPage >= pages.pageCount : pages.currentPage <= 1) return;
    pages.currentPage += forward ? 1 : -1;
    CloseDocumentWindow(ScannedPageWindow);
    UpdatePageCounter();
    FindPrevailingTimeSignature();
    RefreshScoreView();
    CurrentStaffRow = -1;
    ShowReadingErrorsNotice();
    // Lands on the edge where reading continues: the top after going forward, the bottom after
    // going back. This re-enters OnScroll, but SB_TOP and SB_BOTTOM never turn a page, so it
    // cannot recurse further.
    SendMessageW(view, WM_VSCROLL, forward ? SB_TOP : SB_BOTTOM, 0);
}

LRESULT OnScroll(HWND view, int bar, WPARAM wParam, LPARAM lParam) {
    int code = LOWORD(wParam);
    bool vertical = bar == SB_VERT;
    ViewScrollState& s = ScoreViewScroll;
    // A reference into ScoreViewScroll, so one body serves both axes and adding the step updates
    // the shared state directly.
    int& position = vertical ? s.y : s.x;
    int range = vertical ? s.maxY : s.maxX;
    RECT client{};
    GetClientRect(view, &client);
    int track = HIWORD(wParam);
    // The message carries only 16 bits of position. For the program's own code the position is
    // read from the scroll bar, which holds the full value.
    if (code == kOwnScrollCode) track = GetScrollPos(view, bar);
    int step = ScrollStep(code, position, range, vertical ? client.bottom : client.right, track);
    // A page key first uses up the remaining distance: from position 100 with a page of 600, page
    // up moves by -100. Only the next one finds a step of 0 and turns the page.
    if (step != 0) {
        position += step;
        SetScrollPosition(view, bar, position);
    } else if (vertical && (code == SB_PAGEUP || code == SB_PAGEDOWN)) {
        TurnPage(view, code == SB_PAGEDOWN);
    }
    // The program's own code with a zero lParam moves the position without painting, leaving the
    // repaint to the sender.
    if (!(code == kOwnScrollCode && lParam == 0)) RepaintView(!vertical);
    RegisterStripTooltips();
    return 0;
}

void OnPopupCommand(int id) {
    if (id == MainScore.staveCount) {
        OpenInstrumentsDialog(ScoreViewWindow, false);
        ScoreWindowPopup = TrackedPopup::kNone;
        return;
    }
    if (ScoreWindowPopup == TrackedPopup::kStaff) {
        // The snapshot must precede the change, or undo would restore the staff already
        // reassigned. Menu ids count from 0, and the reassignment is given id + 1.
        TakeUndoSnapshot();
        ReassignStaffOfRecord(CurrentStaffRow, id + 1);
    } else if (ScoreWindowPopup == TrackedPopup::kReadPlace && id >= 0 && id <= 3) {
        const ScorePageSequence& pages = ScorePages;
        // With 5 pages and page 3 current, ids 0 to 3 give 6, 2, 4 and 3.
        const int places[] = {pages.pageCount + 1, pages.currentPage - 1, pages.currentPage + 1,
                              pages.currentPage};
        ReadPlaceIndex = places[id];
        if (pages.pageCount >= kMaxScorePages) MessageBoxById(IDS_MAX_SCORE_PAGES);
    }
    ScoreWindowPopup = TrackedPopup::kNone;
}

// Hiding takes every live window, while showing brings back only those whose view flag is set. The
// flags are not touched, so switching documents keeps the user's choice. SW_SHOWNA leaves
// activation with the document.
void ShowFloatingWindows(bool show) {
    const GlobalSettingsRecord& g = GlobalSettings;
    const struct {
        HWND window;
        bool flag;
    } windows[] = {
        {KeypadWindow,      g.viewPalette     },
        {DetailWindow,      g.viewFullDetail  },
        {RhythmErrorWindow, g.viewRhythmErrors},
    };
    for (const auto& w : windows) {
        if (!IsLiveWindow(w.window)) continue;
        if (!show)
            ShowWindow(w.window, SW_HIDE);
        else if (w.flag)
            ShowWindow(w.window, SW_SHOWNA);
    }
}

void OnMdiActivate(HWND document, LPARAM lParam) {
    // The message goes to both the document losing activation and the one gaining it; lParam names
    // the one gaining it, so the comparison tells the two cases apart.
    bool active = reinterpret_cast<HWND>(lParam) == document;
    int menu = active ? kScoreMenuIndex : kEmptyFrameMenuIndex;
    if (IsLiveWindow(MdiClientWindow))
        SendMessageW(MdiClientWindow, WM_MDISETMENU, reinterpret_cast<WPARAM>(FrameMenus.bars[menu]),
                     reinterpret_cast<LPARAM>(FrameMenus.windowPopups[menu]));
    if (active) {
        UpdateCommandStates();  // the score bar's Save, Delete Page and Create follow the score
        UpdateScoreWindow(true, false);
        if (IsLiveWindow(ScoreViewWindow)) InvalidateRect(ScoreViewWindow, nullptr, FALSE);
        if (!ScoreIsEmpty()) ShowFloatingWindows(true);
    } else {
        ShowFloatingWindows(false);
    }
    // WM_MDISETMENU replaces the menu but does not redraw the bar.
    if (MainFrameWindow) DrawMenuBar(MainFrameWindow);
}

bool ScoreWindowIsActive() {
    if (!IsLiveWindow(MdiClientWindow)) return false;
    return reinterpret_cast<HWND>(SendMessageW(MdiClientWindow, WM_MDIGETACTIVE, 0, 0)) == OutputChildWindow;
}

LRESULT OnPaint(HWND window) {
    PAINTSTRUCT ps;
    // Declared before BeginPaint and released on return, so the lock spans the whole paint
    // including EndPaint.
    GdiMutexLock lock;
    HDC dc = BeginPaint(window, &ps);
    int strip = ImageStripHeightPixels();
    // An inactive score draws nothing here, yet BeginPaint and EndPaint still validate the area;
    // without them WM_PAINT would come back endlessly.
    if (window == ScoreViewWindow && ScoreWindowIsActive())
        PaintPane(window, 1 - ScoreViewScroll.x, strip + ScoreViewScroll.y + kDocumentStripHeight + 1, dc,
                  &ps.rcPaint);
    if (IsScoreDocument(window)) {
        // The band above the image strip, in view units from y -26 up to -2 - strip.
        RECT band = {0, 2 + strip, 16000, kDocumentStripHeight};
        // A tall image strip leaves no band: from a strip of kDocumentStripHeight - 2 upwards, top
        // is no longer above bottom and the fill is skipped.
        if (band.top < band.bottom) {
            HBRUSH brush = CreateSolidBrush(ColourTable[kBandColour]);
            FillRect(dc, &band, brush);
            DeleteObject(brush);
        }
    }
    EndPaint(window, &ps);
    return 0;
}

void OnDocumentSize(HWND document) {
    if (PerformanceMode) return;
    // The view is sized from the document's client area, so that its own
    // scroll bars stay inside the window.
    RECT client{};
    GetClientRect(document, &client);
    PlaceScoreViewPane();
    if (IsLiveWindow(ImageStripWindow)) {
        RECT box{};
        GetWindowRect(ImageStripWindow, &box);
        // The strip keeps its present height; only its width is worked out again, from that
        // height.
        const int height = box.bottom - box.top;
        MoveWindow(ImageStripWindow, -1, kDocumentStripHeight, ScoreStripWidth(kDocumentStripHeight, height),
                   height, FALSE);
    }
    if (IsLiveWindow(ScoreToolbarWindow))
        MoveWindow(ScoreToolbarWindow, 0, 0, client.right, kDocumentStripHeight, TRUE);
    // In fit mode the zoom depends on the window's size, so it is recomputed within 0.1 to 8.0 and
    // the layout follows. The scroll bars come last, because their ranges depend on both.
    if (ViewZoomState.scoreFit) {
        // The score's own zoom, whichever view the selector serves: a score
        // window opened from the handwriting window is sized before it is active.
        SetScoreZoom(std::clamp(ScoreViewFitZoom(), 0.1, 8.0), false);
        LayoutScoreWindow();
    }
    if (ScoreWindowIsActive()) RepaintView(false);
    if (IsLiveWindow(ScoreViewWindow)) UpdateViewScrollBars(ScoreViewWindow);
}

// Forgets the score document's windows; the strip and image strip go with the document.
void ResetScoreSlots() {
    // The toolbar strips are forgotten while their window handles are still in the slots;
    // afterwards the floating windows are destroyed and their slots cleared.
    ForgetToolbarStrip(ScoreToolbarWindow);
    ForgetToolbarStrip(KeypadWindow);
    for (HWND* slot : {&DetailWindow, &KeypadWindow, &RhythmErrorWindow}) {
        if (IsLiveWindow(*slot)) DestroyWindow(*slot);
        *slot = nullptr;
    }
    OutputChildWindow = ScoreViewWindow = AbsentSlot(1);
    ScoreToolbarWindow = ImageStripWindow = nullptr;
}

LRESULT OnClose(HWND document, UINT message, WPARAM wParam, LPARAM lParam) {
    // If CloseScore returns false, the document stays. Not passing WM_CLOSE on keeps the window
    // open, and 0 for WM_QUERYENDSESSION refuses the end of the session.
    if (!CloseScore(0, false, true)) return message == WM_QUERYENDSESSION ? 0 : 4096;
    StopScorePlayback();
    CloseDocumentWindow(ScoreViewWindow);
    // Must come before DefMDIChildProcW destroys the document: its WM_DESTROY then no longer
    // matches OutputChildWindow, so the slots are not reset twice.
    ResetScoreSlots();
    if (message == WM_QUERYENDSESSION) return 1;
    // The steps above may already have destroyed the document, so its handle is tested before use.
    if (IsWindow(document)) return DefMDIChildProcW(document, message, wParam, lParam);
    return 0;
}

LRESULT OnTooltipText(LPARAM lParam) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // The tooltip control asks in wide or ANSI form, and each has its own structure. The tool's id
    // doubles as the string resource id, and the text goes into the structure's own 80-character
    // buffer, so nothing has to be kept alive or freed.
    if (header->code == TTN_GETDISPINFOW) {
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
        LoadStringW(AppInstance, UINT(header->idFrom), info->szText, 80);
        info->lpszText = info->szText;
    } else if (header->code == TTN_GETDISPINFOA) {
        auto* info = reinterpret_cast<NMTTDISPINFOA*>(lParam);
        LoadStringA(AppInstance, UINT(header->idFrom), info->szText, 80);
        info->lpszText = info->szText;
    }
    return 0;
}

void OnMouseMove(HWND window, WPARAM wParam, LPARAM lParam) {
    int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    // The hover tracking below reads the position of this move.
    if (window == ScoreViewWindow) LastMouseRecord = {x, y, window, int(wParam)};
    // During a drag, or without staves, the strip does not light up and the score is not updated,
    // but the tracking calls below still run.
    if (!EditorDragFlags[0] && !EditorDragFlags[1] && !EditorDragFlags[2] && ScoreHasStaves()) {
        if (window == ScoreViewWindow &&
            ButtonStripHover(ScoreStripButtons, window, ScoreViewScroll.x, x + ScoreViewScroll.x, y)) {
            SetCursor(HandCursor);
        } else {
            // Hovering updates the score only while the focus is in the document, the view or a
            // direct child of either, so moving the mouse across does not disturb work in another
            // window.
            HWND focus = GetFocus();
            if (focus && (focus == OutputChildWindow || focus == ScoreViewWindow ||
                          GetParent(focus) == OutputChildWindow || GetParent(focus) == ScoreViewWindow))
                UpdateScoreWindow(false, true);
        }
    }
    TrackPaneHover(window);
    SetScoreViewCursor();
    // A point outside the page list, as the pointer is over the score now.
    PageListMouseMove(-1, -1);
    if (window == ScoreViewWindow) TrackPressMove(window, x, y);
}

}  // namespace

int ScrollStep(int code, int position, int range, int page, int track) {
    int step = 0;
    switch (code) {
    case SB_LINEUP: step = -kLineStep; break;
    case SB_LINEDOWN: step = kLineStep; break;
    // At least 1, so that a page step still moves when the client area has shrunk to nothing.
    case SB_PAGEUP: step = -std::max(1, page); break;
    case SB_PAGEDOWN: step = std::max(1, page); break;
    case SB_TOP: step = -position; break;
    case SB_BOTTOM: step = range - position; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
    case kOwnScrollCode: step = track - position; break;
    }
    // Clamps the target, not the step: from 100 in a range of 500, a page of 600 aims at 700,
    // stops at 500 and returns 400. A negative range counts as 0. An unknown code returns 0,
    // unless the position lies outside the range and is pulled back.
    return std::clamp(position + step, 0, std::max(0, range)) - position;
}

LRESULT CALLBACK OutputWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WheelRollMessage is 0 when not registered, and message 0 is WM_NULL, hence the first test.
    // This form carries the notch count in the whole wParam; shifting puts it in the high word,
    // where OnWheel looks, and leaves the key flags at 0.
    if (WheelRollMessage && message == WheelRollMessage) {
        message = WM_MOUSEWHEEL;
        wParam <<= 16;
    }
    // The score view always draws and zooms at the score zoom: handwriting
    // code run from the frame (its placement commands, a new score) leaves the
    // handwriting zoom selected, and a score painted then came out at the
    // handwriting area's scale.
    ViewZoomState.selector = 0;
    bool document = IsScoreDocument(window);
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN: return OnButton(window, message, wParam, lParam);
    case WM_MOUSEWHEEL: return OnWheel(wParam);
    case WM_HSCROLL:
    case WM_VSCROLL:
        // Scroll messages sent to the document itself go to the default procedure; only the view
        // has a position here.
        if (window != ScoreViewWindow) break;
        return OnScroll(window, message == WM_VSCROLL ? SB_VERT : SB_HORZ, wParam, lParam);
    case WM_TIMER:
        // Timer 0 is the automatic backup. Any other tick first serves a running drag and then the
        // pane callbacks.
        if (wParam == 0) {
            AutoSaveBackup(false, false);
            return 0;
        }
        DragTimerTick(window);
        if (RunPaneTimerCallbacks(window)) return 0;
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        // The keypad has first claim, even while input is locked. A key that nobody takes
        // continues to Default, which keeps Alt menu access and other system keys working.
        if (KeypadHandleKey(int(wParam), lParam)) return 0;
        int code = MapKeyToCommandCode(int(wParam));
        if (!ViewInputLock && DispatchChildKey(code, ScoreViewWindow)) return 0;
        break;
    }
    case WM_SYSCHAR:
        // Swallowed because the default handling would look for a menu mnemonic and beep when
        // there is none.
        if (AltDown() && (wParam == '0' || wParam == '1' || wParam == '2')) return 0;
        break;
    case WM_MOUSEMOVE: OnMouseMove(window, wParam, lParam); break;
    case WM_NCMOUSEMOVE: EndPaneHover(); break;
    case WM_COMMAND:
        // A menu choice has 0 in the high word. An accelerator has 1 and is ignored here.
        if (HIWORD(wParam) == 0) OnPopupCommand(LOWORD(wParam));
        return 0;
    case WM_MDIACTIVATE:
        if (document) OnMdiActivate(window, lParam);
        break;
    case WM_PAINT: return OnPaint(window);
    case WM_CREATE:
        if (document && IsLiveWindow(ScoreViewWindow)) UpdateViewScrollBars(ScoreViewWindow);
        break;
    case WM_SIZE:
        if (document) OnDocumentSize(window);
        break;
    case WM_MOVE:
        if (PerformanceMode) return 0;
        break;
    case WM_GETMINMAXINFO:
        if (PerformanceMode) {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            // The default handling runs first, as it writes into the same structure. The limits
            // are then raised by 256, letting the window grow beyond the normal maximum.
            LRESULT result = Default(window, message, wParam, lParam);
            info->ptMaxTrackSize.x += 256;
            info->ptMaxTrackSize.y += 256;
            return result;
        }
        break;
    case WM_CLOSE:
    case WM_QUERYENDSESSION:
        if (document) return OnClose(window, message, wParam, lParam);
        break;
    case WM_DESTROY:
        if (document && window == OutputChildWindow) ResetScoreSlots();
        break;
    case WM_NOTIFY: return OnTooltipText(lParam);
    case WM_QUERYNEWPALETTE: return RealizeWindowPalette(window, ProgramPalette, false);
    case WM_PALETTECHANGED:
        // wParam is the window that caused the change. Answering its own change would set off the
        // next one without end.
        if (reinterpret_cast<HWND>(wParam) != window)
            return RealizeWindowPalette(window, ProgramPalette, false);
        break;
    }
    return Default(window, message, wParam, lParam);
}
