// pagelist.h: the page list pane ("ViewPages", PageListWindow) along the left
// edge of the frame: the "Scans" section (unread pages in reading order, with
// the "Read As:" choice) above the "Scores" section (read pages grouped by
// their score file), each with its own vertical scroll bar; marking, moving
// and removing scans, opening scores, collapsing groups, and the thumbnail of
// the page under the pointer. PageListPaneWidth (the foundation's) is the
// pane's width; 4 is collapsed. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pages/pagelist.h"

#include "views/paneevent.h"
#include "views/pagethumbnail.h"

// The y of the border between the sections (height of the Scans section).
extern int ScansSectionHeight;
// clamp(PageListPaneWidth * 3 / 5, 80, 480), set by every layout.
extern int ThumbnailHeight;
extern int HoveredPageEntry;   // record under the pointer, -1 none
extern int HoveredGroupEntry;  // record whose group header is under the pointer, -1 none
// Part of the hovered entry: 0 body, 1 thumbnail's open button, 2 thumbnail,
// 3 read box, 4 remove button.
extern int HoveredPart;
extern int ReadAsHover;  // 0 none, 1 "Handwritten", 2 "Printed"
extern bool PointerOnPaneEdge, PointerOnSectionBorder;
// 0 none, 1 pane width, 2 section border, 3 moving a scan.
extern int PageListDragKind;
extern int ScansScrollPosition, ScoresScrollPosition, PageListHorizontalScroll;
extern RECT ScansExtent, ScoresExtent;
// The hovered page, loaded for its thumbnail; PageListThumbnailShown tells
// that the load succeeded.
extern StoredPageRecord PageListThumbnail;
extern bool PageListThumbnailShown;
// The loaded thumbnail is not the page the record now holds (the list changed
// under the pointer): it is not drawn, and the next pointer move loads anew.
bool ThumbnailIsStale(int record);

const int kPageListEntryHeight = 16;
const int kScoreGroupHeaderHeight = 18;
const int kScansFirstEntryY = 57;
const int kPageListRightMargin = 5;
const int kOpenedPageListWidth = 260;

// What the pane needs of the shell, page reading, score editing, playback and
// the handwriting mode, which are built after the views. Unset entries answer
// as an idle program: no press tracking, no reading, nothing playing, the
// current score a plain score file, the handwriting score closing at once.
struct PageListHooks {
    // Press and drag tracking of the shell's panes.
    void (*beginPress)(HWND window, int x, int y, UINT message) = nullptr;
    int (*trackPressMove)(HWND window, int x, int y) = nullptr;
    void (*endPress)(HWND window) = nullptr;
    void (*dragTimerTick)(HWND window) = nullptr;
    bool (*runPaneTimerCallbacks)(HWND window) = nullptr;
    void (*setDragHandlers)(void (*motion)(), void (*end)()) = nullptr;
    // The frame's pane mouse routing (which hands page list events to PageListClick).
    int (*routePaneEvent)(const PaneMouseEvent& event) = nullptr;
    void (*panePointerEntered)(HWND window) = nullptr;
    void (*panePointerLeft)() = nullptr;
    // Translates and dispatches a key pressed in the pane.
    void (*dispatchKey)(int virtualKey) = nullptr;
    bool (*modalMessageUp)() = nullptr;
    // Re-places the MDI client and the pane after a width change.
    void (*placeFrameChildren)() = nullptr;
    // The "Read handwritten music" setting; setting it saves the General settings.
    bool (*readHandwritten)() = nullptr;
    void (*setReadHandwritten)(bool on) = nullptr;
    // Page reading: the reading's cancel flag, and the reading queue.
    bool (*readingCancelling)() = nullptr;
    void (*readNextMarkedPage)() = nullptr;
    // Puts the pages of the working document that is the current score away.
    void (*putAwayScorePages)(bool keep, bool discard) = nullptr;
    bool (*scorePlaying)() = nullptr;
    bool (*closeHandwritingScore)() = nullptr;
    // Opens the handwriting score kept with a handwriting-mode page.
    void (*openHandwritingPage)(int record) = nullptr;
    // The score view, image strip, Detail window and Bad Timing Navigator.
    void (*invalidateScorePanes)() = nullptr;
};
void SetPageListHooks(const PageListHooks& hooks);
const PageListHooks& GetPageListHooks();

LRESULT CALLBACK PageListWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Recomputes ThumbnailHeight, the section extents and both scroll bars.
void LayoutPageListPane();
// The entry's rectangle in section coordinates (before scrolling).
void PageListEntryRect(int record, RECT* out, bool withThumbnail);
// The record under the client point, or -1.
int PageListHitTest(const POINT* p, bool withThumbnail, bool* onGroupHeader);
// Pointer tracking; the other panes call it with (-1, -1) when the pointer left the list.
void PageListMouseMove(int x, int y);
// A press, double click, right click or drag start in the pane.
void PageListClick(const PaneMouseEvent& event);
void TogglePageListPane();
void ToggleScoreGroup();
void ScrollPageListTo(int record);
bool IsPageInCurrentScore(int record);
bool IsInMultiSelection(int record);
void OpenPageFromList(int record, bool switchPage);

// The drag callbacks the pane installs through setDragHandlers; the motion
// reads the pointer's position.
void PageListDragMotion();
void PageListDragEnd();
// The same, at a given client point.
void PageListDragTo(int x, int y);

// While one lives (the outermost of nested ones counts), the pane reads the
// current score's pages once and lays its lines out once: a pass over the
// records must not change the list.
class PageListPass {
public:
    PageListPass();
    ~PageListPass();
    PageListPass(const PageListPass&) = delete;
    PageListPass& operator=(const PageListPass&) = delete;
    // Within a pass: the page id is one of the current score's.
    static bool InScore(int32_t pageId);
    // Within a pass: the top of every record's line (section coordinates).
    static const std::vector<int>& LineTops();

private:
    static PageListPass* active_;
    PageListPass* outer_;
    std::vector<ScorePageEntry> scorePages_;
    std::vector<int> tops_;
    bool topsMade_ = false;
};

// Record tests the pane and its painting share.
bool PageIsRead(int record);     // state 2 or more
bool PageIsShown(int record);    // kept, or a page of the current score
bool PageTakesRoom(int record);  // shown and not in a collapsed group
bool PageStartsGroup(int record);

// The line's text: "[H] " before an unread page to be read as handwritten,
// "* " before a read page not yet looked at.
std::wstring PageListEntryText(int record);
// The label of an unread page's read box: "Cancel" ("Canceling..." once
// aborted) while it is read, else "Don't Read" when marked, "Read" when not.
UINT ReadBoxLabel(int record);

// Painting (pagelistpaint.cpp).
void PaintPageList(int x0, int y0, HWND window, const RECT* paintRect);
// Shortens text in place to fit width pixels on CurrentDrawDC: the extension
// goes first, then characters before the final page number give way to "…".
void FitTextToWidth(wchar_t* text, int width);
// What painting keeps for the hit tests: the hovered entry's thumbnail box and
// open button, the "Read As:" choices' x ranges and each record's buttons.
struct PageListButtonRanges {
    RECT thumbnail, openButton;
    int readAsLeft[2], readAsRight[2];  // [0] "Printed", [1] "Handwritten"
    int16_t readLeft[4096], readRight[4096];
    int16_t removeLeft[4096], removeRight[4096];
    int16_t groupRemoveLeft[4096], groupRemoveRight[4096];
};
extern PageListButtonRanges PageListButtons;
