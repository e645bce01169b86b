// pagelist.cpp: the page list pane's geometry, hit testing, pointer tracking,
// clicks, drags, removal and its window procedure (painting: pagelistpaint.cpp).
#include "views/pagelist.h"

#include <windowsx.h>

#include <algorithm>
#include <cwchar>
#include <ctime>
#include <vector>

#include "pages/currentpages.h"
#include "pages/pagelist.h"
#include "reading/core/readingjob.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "foundation/datafile.h"
#include "foundation/messages.h"
#include "foundation/timers.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/panepainting.h"
#include "views/scorewindowlayout.h"
#include "resources/resourceids.h"

// The y of the border between the Scans section above and the Scores section below. Line
// positions, extents, scroll bars and hit zones derive from it, so a change needs
// LayoutPageListPane afterwards.
int ScansSectionHeight = 200;
// LayoutPageListPane recomputes this from the pane width, so the initial value lasts only until
// the first layout.
int ThumbnailHeight = 160;
// Entries are record indices, -1 for none. HoveredPart is 0 for the line itself, 1 the open
// button, 2 the thumbnail, 3 the read mark, 4 the remove button. PageListMouseMove sets these and
// the click handlers act on them, so a click depends on the hover being current.
int HoveredPageEntry = -1, HoveredGroupEntry = -1, HoveredPart = 0, ReadAsHover = 0;
bool PointerOnPaneEdge = false, PointerOnSectionBorder = false;
// 0 no drag, 1 the pane edge, 2 the section border, 3 a scan being moved within the list.
int PageListDragKind = 0;
// Offsets in pixels. Entry rectangles are unscrolled; painting and hit testing apply the offsets
// themselves.
int ScansScrollPosition = 0, ScoresScrollPosition = 0, PageListHorizontalScroll = 0;
RECT ScansExtent = {}, ScoresExtent = {};
// The stored page loaded for HoveredPageEntry. It is freed through ReleaseThumbnail before another
// is loaded or when the hover is dropped.
StoredPageRecord PageListThumbnail;
bool PageListThumbnailShown = false;
PageListButtonRanges PageListButtons = {};

namespace {

PageListHooks gHooks;

// Set on the read records of a collapsed score group; such records keep their place in the list
// but take no room.
const int32_t kPageHidden = kPageListPaneBit;
const int32_t kPageTargetSet = 0x80;
const int32_t kPageNoticePending = kPageManyErrors | kPageWarningDeferred;
const int kMinPaneWidth = 64;  // a narrower drag collapses the pane
const int kBorderMargin = 64;  // the section border keeps this far from either end
const int kScrollStep = 16;
const int kScansHeaderBottom = 21;
const int kScoresBandHeight = 26;
const int kScoresFirstEntryOffset = 27;
const int kScansAutoScrollMargin = 15;
const int kScanScrollTop = 73;
const int kScoresScrollOffset = 37;

// An unset hook answers false, so the pane also works without the shell behind it.
bool Hook(bool (*hook)()) { return hook && hook(); }

int ScrollBarWidth() { return GetSystemMetrics(SM_CXVSCROLL); }

RECT PaneClient() {
    RECT c{};
    if (PageListWindow) GetClientRect(PageListWindow, &c);
    return c;
}

// The two scroll bars the frame makes in the pane: the one made first serves the Scans section.
void ScrollBars(HWND* scans, HWND* scores) {
    *scans = *scores = nullptr;
    if (!IsLiveWindow(PageListWindow)) return;
    std::vector<HWND> bars;
    for (HWND w = GetWindow(PageListWindow, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        wchar_t name[16] = {};
        GetClassNameW(w, name, 16);
        if (_wcsicmp(name, L"SCROLLBAR") == 0) bars.push_back(w);
    }
    // With fewer than two bars both handles stay null, so callers must cope with that, as the
    // layout does when it runs before the bars exist.
    if (bars.size() < 2) return;
    // Siblings are listed newest first.
    *scans = bars.back();
    *scores = bars.front();
}

// Counts for a group header: kept, or a page of the current score.
bool CountsForHeader(int record) {
    // Stricter than PageIsShown: a mark of 0 is enough to show a page but not to make room for a
    // header.
    return PageList.records[record].removedMark > 0 || IsPageInCurrentScore(record);
}

bool SamePath(int a, int b) {
    return wcscmp(PageList.records[a].scorePath, PageList.records[b].scorePath) == 0;
}

bool CurrentScoreIsWorkingDocument() {
    const CurrentPagesHooks& pages = GetCurrentPagesHooks();
    return pages.isWorkingDocument && pages.isWorkingDocument(nullptr);
}

bool IsHandwritingPage(int record) { return PageList.records[record].flags & kPageHandwritingMode; }

// The progress must have reached 0 as well. Such a record is left out of removal and cannot be
// dragged or be the target of a move, because the running job refers to it by index.
bool IsReadingRecord(int record) {
    return ReadingBusy.load() && ReadingPageIndex.load() == record && ReadingProgressValue.load() >= 0;
}

void Invalidate() {
    if (IsLiveWindow(PageListWindow)) InvalidateRect(PageListWindow, nullptr, FALSE);
}

void ReleaseThumbnail() {
    FreeStoredPageRecord(&PageListThumbnail);
    PageListThumbnailShown = false;
}

// Loading reads a stored page, so PageListMouseMove calls this only when the entry changes or the
// thumbnail is stale. Handwriting pages get no thumbnail.
void SetHoveredEntry(int record) {
    HoveredPageEntry = record;
    ReleaseThumbnail();
    if (record >= 0 && !IsHandwritingPage(record))
        PageListThumbnailShown = LoadStoredPageIntoRecord(&PageListThumbnail, record);
}

// An empty range (left not below right) matches nothing, which lets a button that is not there be
// given as 0, 0.
bool InRange(int x, int16_t left, int16_t right) { return left < right && x >= left && x < right; }

bool PointIn(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// ---- Removal ----

std::vector<int> Targets(int record) {
    std::vector<int> targets;
    // A record that is one of several selected stands for the whole shown selection; otherwise it
    // stands for itself. The page being read is left out, so the result can be empty. Indices come
    // out ascending.
    if (IsInMultiSelection(record)) {
        for (int i = 0; i < PageList.count; i++)
            if (PageIsShown(i) && (PageList.records[i].flags & kPageSelected) && !IsReadingRecord(i))
                targets.push_back(i);
    } else if (!IsReadingRecord(record)) {
        targets.push_back(record);
    }
    return targets;
}

bool Ask(UINT id) { return AskYesNoById(id) == kAnswerYes; }

// Works from the highest index down, since deleting a record moves the later ones: with 2 and 5,
// deleting 5 first leaves 2 naming the same record. The list is taken by value because it is
// sorted here.
void DeleteRecords(std::vector<int> records) {
    std::sort(records.rbegin(), records.rend());
    for (int r : records) {
        int reading = ReadingPageIndex.load();
        DeletePageFiles(r);
        // The job's record moves down one place when an earlier one goes: reading 4 and deleting 2
        // gives 3.
        if (r < reading) ReadingPageIndex.store(reading - 1);
    }
}

void Unkeep(const std::vector<int>& records, bool stamp) {
    for (int r : records) {
        PageRecord& page = PageList.records[r];
        // The sign says whether the page is kept and the magnitude is its place in the score, so 3
        // becomes -3 and can be restored later. Taking the absolute value first makes a second
        // call harmless, and 0 stays 0.
        page.removedMark = int16_t(-std::abs(int(page.removedMark)));
        if (stamp) page.removedTime = int64_t(time(nullptr));
    }
}

void AfterRemoval() {
    WritePageIndex();
    if (gHooks.readNextMarkedPage) gHooks.readNextMarkedPage();
    if (gHooks.invalidateScorePanes) gHooks.invalidateScorePanes();
    LayoutPageListPane();
}

// The clicked entry alone picks one of three cases, which then applies to each target: an unkept
// page is kept again without a question, a kept page is unkept, and a page without a mark or in
// state 0 is deleted with its files.
void RemoveEntry(int n) {
    if (IsReadingRecord(n)) return;
    const PageRecord& page = PageList.records[n];
    bool multi = IsInMultiSelection(n);
    bool readScore = page.state >= kPageStateMerged;
    bool current = IsPageInCurrentScore(n);
    // Gathered before anything changes, because the selection, the marks and the indices are
    // altered below.
    std::vector<int> targets = Targets(n);
    if (page.state != 0 && page.removedMark < 0) {
        for (int r : targets)
            PageList.records[r].removedMark = int16_t(std::abs(int(PageList.records[r].removedMark)));
    } else if (page.state != 0 && page.removedMark > 0) {
        UINT id = multi ? (readScore ? IDS_REMOVE_SELECTED_READ_SCANS : IDS_REMOVE_SELECTED_SCANS)
                        : (readScore ? IDS_REMOVE_READ_SCAN : IDS_REMOVE_SCAN);
        // A page of the current score is unkept without asking; it remains visible while that
        // score is open, as PageIsShown accepts it.
        if (!current && !Ask(id)) return;
        Unkeep(targets, multi);
    } else {
        UINT id = multi ? (readScore ? IDS_REMOVE_SELECTED_READ_SCANS : IDS_REMOVE_SELECTED_SCANS)
                  : IsHandwritingPage(n) ? IDS_REMOVE_SCRIVLET_SCORE
                  : readScore            ? IDS_REMOVE_READ_SCAN
                                         : IDS_REMOVE_SCAN;
        if (!Ask(id)) return;
        DeleteRecords(targets);
        // After a deletion the old index may name another record or none, so the hover and its
        // thumbnail must go.
        HoveredPageEntry = -1;
        ReleaseThumbnail();
    }
    AfterRemoval();
}

// Handles the read, shown pages that share the score path of `first`. The button works as a toggle
// for marked pages: if one of them is unkept the whole group is kept again, otherwise the group is
// unkept. Unmarked groups are deleted.
void RemoveGroup(int first) {
    std::vector<int> group;
    for (int i = 0; i < PageList.count; i++)
        if (PageIsRead(i) && PageIsShown(i) && SamePath(i, first) && !IsReadingRecord(i)) group.push_back(i);
    if (group.empty()) return;
    // The first gathered record decides for the group; it need not be `first`, which may itself be
    // left out while it is being read.
    if (PageList.records[group.front()].removedMark != 0) {
        bool anyUnkept = false;
        for (int r : group) anyUnkept |= PageList.records[r].removedMark < 0;
        if (anyUnkept) {
            for (int r : group)
                PageList.records[r].removedMark = int16_t(std::abs(int(PageList.records[r].removedMark)));
        } else {
            bool working = CurrentScoreIsWorkingDocument() && IsPageInCurrentScore(group.front());
            if (working && !Ask(IDS_REMOVE_FORMATTED_SCORE)) return;
            if (!working && !IsPageInCurrentScore(group.front()) && !Ask(IDS_REMOVE_SCORE_SCANS)) return;
            // Copied out of the record, since putting the score pages away may change the list
            // before the path is used for the deletion.
            wchar_t path[kScorePathChars];
            wcscpy(path, PageList.records[group.front()].scorePath);
            Unkeep(group, true);
            if (working) {
                // The pages are put away before the file is deleted, so the open score is not left
                // on a file that is gone.
                if (gHooks.putAwayScorePages) gHooks.putAwayScorePages(true, true);
                DeleteFileChecked(path);
            }
        }
    } else {
        if (!Ask(IDS_REMOVE_SCORE_SCANS)) return;
        DeleteRecords(group);
        HoveredPageEntry = HoveredGroupEntry = -1;
        ReleaseThumbnail();
    }
    AfterRemoval();
}

// ---- Clicks ----

void SelectEntry(int entry, bool ctrl, bool shift) {
    // A plain click clears the other selections but spares this entry, so the toggle at the end
    // can also deselect a sole selected entry.
    if (!ctrl && !shift)
        for (int i = 0; i < PageList.count; i++)
            if (i != entry) PageList.records[i].flags &= ~kPageSelected;
    int first = -1, last = -1;
    for (int i = 0; i < PageList.count; i++)
        if (PageList.records[i].flags & kPageSelected) {
            if (first < 0) first = i;
            last = i;
        }
    // Shift grows or trims the span between the first and last selected record. With 3..8
    // selected, entry 10 adds 9 and 10, and entry 1 adds 1 and 2. Entry 4 is nearer the start and
    // clears 3; entry 7 is nearer the end and clears 8. At equal distances the end is trimmed.
    // With nothing selected Shift acts as a plain toggle.
    if (shift && first >= 0) {
        if (entry > last) {
            for (int i = last; i <= entry; i++) PageList.records[i].flags |= kPageSelected;
        } else if (entry < first) {
            for (int i = entry; i <= first; i++) PageList.records[i].flags |= kPageSelected;
        } else if (entry - first < last - entry) {
            for (int i = first; i < entry; i++) PageList.records[i].flags &= ~kPageSelected;
        } else {
            for (int i = entry + 1; i <= last; i++) PageList.records[i].flags &= ~kPageSelected;
        }
        return;
    }
    PageList.records[entry].flags ^= kPageSelected;
}

void ToggleReadMark(int entry) {
    std::vector<int> targets;
    // For a multiple selection only the shown unread pages count, because a read page has no read
    // mark to toggle.
    if (IsInMultiSelection(entry)) {
        for (int i = 0; i < PageList.count; i++)
            if (PageIsShown(i) && !PageIsRead(i) && (PageList.records[i].flags & kPageSelected))
                targets.push_back(i);
    } else {
        targets.push_back(entry);
    }
    for (int r : targets) {
        // Each target flips its own mark, so a mixed selection stays mixed. Unmarking also drops
        // the flags that say how the page was to be read.
        int32_t& flags = PageList.records[r].flags;
        if (flags & kPageMarkedForReading)
            flags &= ~(kPageMarkedForReading | kPageAutoRead | kPageInWorkingDocuments | kPageTargetSet);
        else
            flags = (flags | kPageMarkedForReading) & ~kPageTargetSet;
        flags &= 0xFFFF;  // no target page number
    }
    WritePageIndex();
    if (gHooks.readNextMarkedPage) gHooks.readNextMarkedPage();
}

void OpenButton(int entry) {
    // For a page of the current score, the score is first turned to that page, and then the page
    // itself is shown.
    if (IsPageInCurrentScore(entry)) OpenPageFromList(entry, true);
    ShowPage(entry);
}

// True while the pointer is on one of the two reading choices and no job runs. DoubleOn then
// ignores the event, as the first press has already made the choice.
bool ReadAsLocked() { return ReadAsHover != 0 && !ReadingBusy.load(); }

void PressOn(const PaneMouseEvent& event) {
    // Pane events carry y negated, as SendPointerEvent builds them; this turns it back into a
    // client coordinate.
    int x = event.x, y = -event.y;
    // A header is handled first and ends the press even where it hits neither the remove button
    // nor the 16 pixels of the fold mark.
    if (HoveredGroupEntry >= 0 && HoveredGroupEntry < PageList.count) {
        if (HoveredPart == 4)
            RemoveGroup(HoveredGroupEntry);
        else if (x < 16)
            ToggleScoreGroup();
        return;
    }
    if (ReadAsHover && !ReadingBusy.load()) {
        if (gHooks.setReadHandwritten) gHooks.setReadHandwritten(ReadAsHover == 1);
        return;
    }
    // A press on the edge or the border prepares a drag and must not change the selection beneath
    // it.
    if (PointerOnPaneEdge || PointerOnSectionBorder) return;
    POINT p{x, y};
    bool header = false;
    // The entry is looked up again from the press position, while its part comes from the last
    // mouse move.
    int hit = PageListHitTest(&p, true, &header);
    if (hit < 0 || header) return;
    switch (HoveredPart) {
    case 0: SelectEntry(hit, GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_SHIFT) < 0); break;
    case 1: OpenButton(hit); break;
    case 2: OpenPageFromList(hit, true); break;
    case 3: ToggleReadMark(hit); break;
    case 4: RemoveEntry(hit); break;
    }
}

// Serves double-clicks and, through PageListClick, right clicks.
void DoubleOn(const PaneMouseEvent& event) {
    if (ReadAsLocked()) return;
    if (PointerOnPaneEdge) {
        TogglePageListPane();
        return;
    }
    int x = event.x;
    if (HoveredGroupEntry >= 0) {
        if (x < 16) {
            ToggleScoreGroup();
        } else {
            int group = HoveredGroupEntry;
            // Read before the toggle, which flips the flag. Only a group that was collapsed is
            // opened as a score; double-clicking an expanded one just folds it.
            bool wasCollapsed = PageList.records[group].flags & kPageHidden;
            ToggleScoreGroup();
            if (wasCollapsed) OpenPageFromList(group, false);
        }
        return;
    }
    int entry = HoveredPageEntry;
    if (entry < 0 || entry >= PageList.count) return;
    if (!PageIsRead(entry) || IsHandwritingPage(entry))
        OpenButton(entry);
    else
        OpenPageFromList(entry, true);
    // The first press of a double-click on the line has toggled the selection in SelectEntry, and
    // this flips it back. The index is tested again because opening may have changed the list.
    if (entry < PageList.count) PageList.records[entry].flags ^= kPageSelected;
}

// The edge and the border win over an entry. Only unread scans that are not being read can be
// moved; anything else starts no drag and leaves the drag handlers alone.
void StartDrag(const PaneMouseEvent&) {
    if (PointerOnPaneEdge)
        PageListDragKind = 1;
    else if (PointerOnSectionBorder)
        PageListDragKind = 2;
    else if (HoveredPageEntry >= 0 && HoveredPageEntry < PageList.count && !PageIsRead(HoveredPageEntry) &&
             !IsReadingRecord(HoveredPageEntry))
        PageListDragKind = 3;
    else
        return;
    if (gHooks.setDragHandlers) gHooks.setDragHandlers(PageListDragMotion, PageListDragEnd);
}

// ---- Moving a scan ----

void SwapRecords(int a, int b) {
    std::swap(PageList.records[a], PageList.records[b]);
    // These two globals are record indices and must follow the records: after swapping 4 and 5 a
    // current page of 4 becomes 5. A value of -1 matches neither and stays.
    auto follow = [a, b](int value) { return value == a ? b : value == b ? a : value; };
    CurrentStoredPage = follow(CurrentStoredPage);
    ReadingPageIndex.store(follow(ReadingPageIndex.load()));
}

// Moves the dragged scan to `target` and tells whether the list changed. A read page or the page
// being read is refused as target, which keeps the unread scans ahead of the read pages.
bool MoveScanTo(int target) {
    int from = HoveredPageEntry;
    if (from < 0 || target < 0 || target == from || target >= PageList.count || PageIsRead(target) ||
        IsReadingRecord(target))
        return false;
    int step = target > from ? 1 : -1;
    // Swapping neighbour by neighbour keeps the order of the records passed over: moving 2 to 5
    // swaps 2-3, 3-4 and 4-5, and the former 3..5 become 2..4.
    for (int i = from; i != target; i += step) SwapRecords(i, i + step);
    // The hover stays on the moved scan, so the next drag step starts from its new place.
    HoveredPageEntry = target;
    return true;
}

// ---- Window procedure ----

void ScrollSection(HWND bar, int code, int track) {
    HWND scans = nullptr, scores = nullptr;
    ScrollBars(&scans, &scores);
    bool isScans = bar == scans;
    if (!isScans && bar != scores) return;
    int& position = isScans ? ScansScrollPosition : ScoresScrollPosition;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(bar, SB_CTL, &info);
    RECT box{};
    GetClientRect(bar, &box);
    // A page step is the length of the bar, and at least 1 so that it still moves when the bar has
    // no height.
    int page = std::max(1, int(box.bottom));
    int next = position;
    switch (code) {
    case SB_LINEUP: next -= kScrollStep; break;
    case SB_LINEDOWN: next += kScrollStep; break;
    case SB_PAGEUP: next -= page; break;
    case SB_PAGEDOWN: next += page; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: next = track; break;
    case SB_TOP: next = 0; break;
    case SB_BOTTOM: next = info.nMax; break;
    // Not one of the SB_ codes; it takes the position the bar itself holds.
    case 0x8000: next = info.nPos; break;
    default: return;
    }
    // The layout gives the bar its extent as nMax and the visible height as nPage, so extent 500
    // with page 200 allows at most 300. Rounding down to whole steps of 16 then gives 288.
    int most = std::max(0, info.nMax - int(info.nPage));
    next = std::clamp(next, 0, most);
    next -= next % kScrollStep;
    position = next;
    SetScrollPos(bar, SB_CTL, position, TRUE);
    // While a scan is moved, HoveredPageEntry names that scan and must survive the scroll.
    // Otherwise the lines have shifted under the pointer and the hover is dropped until the next
    // mouse move.
    if (PageListDragKind != 3) {
        HoveredPageEntry = -1;
        ReleaseThumbnail();
    }
    Invalidate();
}

void ScrollAcross(int code, int track) {
    RECT c = PaneClient();
    int page = std::max(1, int(c.right));
    int next = PageListHorizontalScroll;
    switch (code) {
    case SB_LINELEFT: next -= kScrollStep; break;
    case SB_LINERIGHT: next += kScrollStep; break;
    case SB_PAGELEFT: next -= page; break;
    case SB_PAGERIGHT: next += page; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: next = track; break;
    case SB_LEFT: next = 0; break;
    default: return;
    }
    next = std::max(0, next);
    // Shifts the painted pixels by the difference, so it must run before the new position is
    // stored: going from 0 to 16 moves them 16 to the left.
    ScrollWindow(PageListWindow, PageListHorizontalScroll - next, 0, nullptr, nullptr);
    PageListHorizontalScroll = next;
    if (PageListDragKind != 3) {
        HoveredPageEntry = -1;
        ReleaseThumbnail();
    }
}

LRESULT OnPaint(HWND window) {
    // Held for the whole painting, so other drawing that takes the same lock cannot run in
    // between.
    GdiMutexLock lock;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    HPALETTE old = ProgramPalette ? SelectPalette(dc, ProgramPalette, FALSE) : nullptr;
    if (ProgramPalette) RealizePalette(dc);
    // The origin moves left by the horizontal scroll; PageListHitTest adds the same scroll to the
    // pointer's x.
    PaintPane(window, 1 - PageListHorizontalScroll, 0, dc, &ps.rcPaint);
    // The former palette goes back into the DC before EndPaint releases it.
    if (old) SelectPalette(dc, old, FALSE);
    EndPaint(window, &ps);
    return 0;
}

void SendPointerEvent(HWND window, int x, int y, uint32_t code) {
    // Clicks are dropped while a modal message is up, so the list cannot change beneath it.
    if (Hook(gHooks.modalMessageUp)) return;
    PaneMouseEvent event{x, -y, code, window};
    // The shell may route the event and tell clicks from drags; without it the event goes straight
    // to the click handler.
    if (gHooks.routePaneEvent)
        gHooks.routePaneEvent(event);
    else
        PageListClick(event);
}

uint32_t PressCode(UINT message) {
    bool alt = GetKeyState(VK_MENU) < 0;
    if (message == WM_LBUTTONDBLCLK) return alt ? kPaneEventAltDoubleClick : kPaneEventDoubleClick;
    if (message == WM_RBUTTONDOWN) return kPaneEventRightClick;
    return alt ? kPaneEventAltClick : kPaneEventClick;
}

}  // namespace

void SetPageListHooks(const PageListHooks& hooks) { gHooks = hooks; }
const PageListHooks& GetPageListHooks() { return gHooks; }

// The state is taken as a signed byte, so values from 128 up come out negative and count as
// unread. This test decides the section: unread pages are Scans, read ones Scores.
bool PageIsRead(int record) { return int8_t(PageList.records[record].state) >= 2; }

bool PageIsShown(int record) {
    // An unkept page (negative mark) stays visible as long as it belongs to the current score.
    return PageList.records[record].removedMark >= 0 || IsPageInCurrentScore(record);
}

bool PageTakesRoom(int record) {
    return PageIsShown(record) && !(PageList.records[record].flags & kPageHidden);
}

bool PageStartsGroup(int record) {
    // Groups are runs of neighbours with equal paths, so pages of one score must lie next to each
    // other to share a header. Marks are not looked at here.
    return PageIsRead(record) && (record == 0 || !PageIsRead(record - 1) || !SamePath(record, record - 1));
}

bool IsPageInCurrentScore(int record) {
    if (record < 0 || record >= PageList.count) return false;
    // InScore needs an active pass. Called on its own this fetches the score's pages for a single
    // answer, so loops over the list open a pass of their own first and fetch them once.
    PageListPass pass;
    return PageListPass::InScore(PageList.records[record].pageId);
}

bool IsInMultiSelection(int record) {
    if (record < 0 || record >= PageList.count || !(PageList.records[record].flags & kPageSelected))
        return false;
    for (int i = 0; i < PageList.count; i++)
        if (i != record && PageIsShown(i) && (PageList.records[i].flags & kPageSelected)) return true;
    return false;
}

// The outermost living pass; nested ones use its data. It is a plain static without a lock, so
// passes belong on one thread and must end in reverse order, as local objects do.
PageListPass* PageListPass::active_ = nullptr;

PageListPass::PageListPass() : outer_(active_) {
    // A nested pass keeps its own members empty; the static methods read the outer one.
    if (outer_) return;
    scorePages_ = CurrentScorePages();
    active_ = this;
}

PageListPass::~PageListPass() {
    if (!outer_) active_ = nullptr;
}

bool PageListPass::InScore(int32_t pageId) {
    // Needs a living pass, as active_ is used without a test. The pages are those fetched when the
    // outermost pass began, so a score changed during the pass is not noticed.
    for (const ScorePageEntry& page : active_->scorePages_)
        if (page.pageId == pageId) return true;
    return false;
}

const std::vector<int>& PageListPass::LineTops() {
    PageListPass* pass = active_;
    // The tops are made once per pass. Marks, fold flags, record order and the section height must
    // therefore stay as they are while a pass that has used them lives.
    if (pass->topsMade_) return pass->tops_;
    std::vector<int>& tops = pass->tops_;
    int n = PageList.count;
    tops.assign(size_t(n), 0);
    // Each record gets an unscrolled top. With the border at 200, the first read page after the
    // scans, if kept, lies at 227 plus one header height, and the next of its group one entry
    // height lower.
    int y = n == 0 || !PageIsRead(0) ? kScansFirstEntryY : ScansSectionHeight + 45;
    bool inScans = y == kScansFirstEntryY;
    bool groupCounted = !inScans;  // starting in the Scores section, the first header is in y
    for (int i = 0; i < n; i++) {
        // The walk enters the Scores section once and does not return, so it relies on the unread
        // records coming first.
        if (i > 0 && inScans && PageIsRead(i)) {
            inScans = false;
            y = ScansSectionHeight + kScoresFirstEntryOffset;
            groupCounted = false;
        } else if (i > 0 && !inScans && !SamePath(i, i - 1)) {
            groupCounted = false;
        }
        // A group's header takes room from its first record that counts for it.
        if (!inScans && !groupCounted && CountsForHeader(i)) {
            y += kScoreGroupHeaderHeight;
            groupCounted = true;
        }
        // Records without room get a top too but do not advance y, so the next record shares it.
        tops[size_t(i)] = y;
        if (PageTakesRoom(i)) y += kPageListEntryHeight;
    }
    pass->topsMade_ = true;
    return tops;
}

void PageListEntryRect(int record, RECT* out, bool withThumbnail) {
    PageListPass pass;
    const std::vector<int>& tops = PageListPass::LineTops();
    // A record past the end, or a negative one, gets the place below the last line; an empty list
    // gives the first line's place.
    int y = record >= 0 && record < int(tops.size()) ? tops[size_t(record)]
            : tops.empty()                           ? kScansFirstEntryY
                                                     : tops.back() + kPageListEntryHeight;
    out->left = 4;
    out->right = PageListPaneWidth - kPageListRightMargin - ScrollBarWidth();
    out->top = y;
    // A record that takes no room ends with bottom equal to top, so no point can fall inside it.
    if (record >= 0 && record < PageList.count && PageTakesRoom(record)) {
        y += kPageListEntryHeight;
        if (withThumbnail) {
            // With the thumbnail asked for, the rectangle is the area below the line and leaves
            // out the line itself.
            out->top = y;
            y += ThumbnailHeight;
        }
    }
    out->bottom = y;
}

void LayoutPageListPane() {
    PageListPass pass;
    // Three fifths of the pane width within 80..480: width 200 gives 120, and width 100 gives 60,
    // raised to 80.
    ThumbnailHeight = std::clamp(PageListPaneWidth * 3 / 5, 80, 480);
    int lastUnread = -1;
    for (int i = 0; i < PageList.count; i++)
        if (!PageIsRead(i)) lastUnread = i;
    RECT r{};
    int scans = 0, scores = 0;
    if (lastUnread >= 0) {
        PageListEntryRect(lastUnread, &r, false);
        // The thumbnail height is included so that the picture under the last scan can be scrolled
        // into view.
        scans = r.bottom + ThumbnailHeight - 18;
    }
    if (PageList.count > 0) {
        PageListEntryRect(PageList.count - 1, &r, false);
        // Rectangles count from the top of the pane, so the section height comes off to give the
        // extent of the Scores section alone.
        scores = r.bottom + ThumbnailHeight - ScansSectionHeight - 24;
    }
    ScansExtent = {0, 0, PageListPaneWidth, scans};
    ScoresExtent = {0, 0, PageListPaneWidth, scores};
    RECT c = PaneClient();
    int scansPage = ScansSectionHeight;
    int scoresPage = c.bottom - c.top - ScansSectionHeight - 9;
    // A shorter list or a taller pane can leave the old position beyond the end, so both are
    // limited again on each layout. The lower bound of 0 keeps the clamp range valid when the
    // content fits.
    ScansScrollPosition = std::clamp(ScansScrollPosition, 0, std::max(0, scans - scansPage));
    ScoresScrollPosition = std::clamp(ScoresScrollPosition, 0, std::max(0, scores - scoresPage));
    HWND scansBar = nullptr, scoresBar = nullptr;
    ScrollBars(&scansBar, &scoresBar);
    auto place = [](HWND bar, int extent, int page, int position) {
        if (!bar) return;
        // The range is at least one page long, so a list that fits gives ScrollSection a greatest
        // position of 0.
        SCROLLINFO info{sizeof info,
                        SIF_POS | SIF_PAGE | SIF_RANGE,
                        0,
                        std::max(extent, page),
                        UINT(std::max(0, page)),
                        position,
                        0};
        SetScrollInfo(bar, SB_CTL, &info, TRUE);
    };
    place(scansBar, scans, scansPage, ScansScrollPosition);
    place(scoresBar, scores, scoresPage, ScoresScrollPosition);
    int x = c.right - kPageListRightMargin - ScrollBarWidth();
    UINT flags = SWP_NOACTIVATE | SWP_NOZORDER;
    if (scansBar) SetWindowPos(scansBar, nullptr, x, c.top + 1, ScrollBarWidth(), ScansSectionHeight, flags);
    if (scoresBar)
        SetWindowPos(scoresBar, nullptr, x, c.top + ScansSectionHeight + 7, ScrollBarWidth(),
                     std::max(0, scoresPage), flags);
}

int PageListHitTest(const POINT* p, bool withThumbnail, bool* onGroupHeader) {
    PageListPass pass;
    if (onGroupHeader) *onGroupHeader = false;
    RECT c = PaneClient();
    if (p->x < 4 || p->x > c.right - kPageListRightMargin || p->y < kScansFirstEntryY || p->y >= c.bottom - 2)
        return -1;
    bool inScoresBand = p->y >= ScansSectionHeight + 1 && p->y <= ScansSectionHeight + kScoresBandHeight;
    bool readZone = !inScoresBand && p->y > ScansSectionHeight + kScoresBandHeight;
    bool unreadZone = p->y < ScansSectionHeight + kScansHeaderBottom;
    // The horizontal scroll applies to both sections, the vertical one differs and is added per
    // entry below.
    int px = p->x + PageListHorizontalScroll;  // lines are drawn shifted by the horizontal scroll
    int h = HoveredPageEntry;
    // The thumbnail is tested before the lines because it lies over the entries below it. A stale
    // one is skipped, since its picture belongs to another page.
    if (withThumbnail && h >= 0 && h < PageList.count && PageTakesRoom(h) && !IsHandwritingPage(h) &&
        !ThumbnailIsStale(h) && (PageIsRead(h) ? readZone : unreadZone)) {
        RECT box{};
        PageListEntryRect(h, &box, true);
        // A quarter is cut from each side for a scan and a sixth for a read page: a width of 240
        // leaves 120 or 160.
        int inset = (box.right - box.left) / (PageIsRead(h) ? 6 : 4);
        InflateRect(&box, -inset, 0);
        OffsetRect(&box, 0, -(PageIsRead(h) ? ScoresScrollPosition : ScansScrollPosition));
        if (box.right - box.left > 16 && PointIn(box, px, p->y)) return h;
    }
    for (int i = 0; i < PageList.count; i++) {
        if (!PageIsShown(i)) continue;
        bool read = PageIsRead(i);
        // Scrolled lines of one section can reach into the other's area, so an entry counts only
        // within its own zone.
        if (read ? !readZone : !unreadZone) continue;
        RECT r{};
        PageListEntryRect(i, &r, false);
        int y = p->y + (read ? ScoresScrollPosition : ScansScrollPosition);
        if (px >= r.left && px < r.right && y >= r.top && y < r.bottom) return i;
        // The header lies just above the group's first record, whose index is returned; the flag
        // tells the two apart. It is found for a collapsed group too, although that record's own
        // rectangle is empty. Callers that pass no flag never get a header.
        if (onGroupHeader && PageStartsGroup(i) && y >= r.top - kScoreGroupHeaderHeight && y < r.top) {
            *onGroupHeader = true;
            return i;
        }
    }
    return -1;
}

// Compares page ids rather than indices, because the list can change while the hovered index stays
// the same. False when no thumbnail is loaded.
bool ThumbnailIsStale(int record) {
    return record >= 0 && record < PageList.count && PageListThumbnailShown &&
           PageListThumbnail.pageId != PageList.records[record].pageId;
}

void PageListMouseMove(int x, int y) {
    // While the pane holds the capture the hover is frozen, so a press or drag keeps the entry and
    // part it began with.
    if (PageListPaneWidth < 1 || !IsLiveWindow(PageListWindow) || GetCapture() == PageListWindow) return;
    PageListPass pass;
    int oldGroup = HoveredGroupEntry, oldPart = HoveredPart;
    HoveredGroupEntry = -1;
    HoveredPart = 0;
    RECT c = PaneClient();
    // During a drag the edge and border marks stay as they were, whatever the pointer passes over.
    if (PageListDragKind == 0) {
        PointerOnPaneEdge = x >= c.right - kPageListRightMargin;
        PointerOnSectionBorder =
            !PointerOnPaneEdge && y >= ScansSectionHeight + 1 && y <= ScansSectionHeight + 6;
    }
    int readAs = 0;
    if (x >= PageListButtons.readAsLeft[0] && x < PageListButtons.readAsRight[0] && y >= 25 && y <= 36)
        readAs = 2;
    if (x >= PageListButtons.readAsLeft[1] && x < PageListButtons.readAsRight[1] && y >= 41 && y <= 52)
        readAs = 1;
    if (readAs != ReadAsHover) Invalidate();
    ReadAsHover = readAs;

    POINT p{x, y};
    bool onHeader = false;
    int hit = PageListHitTest(&p, true, &onHeader);
    // An entry or its thumbnail reaching over the border wins, so a press there does not drag the
    // border.
    if (hit >= 0) PointerOnSectionBorder = false;
    if (onHeader) {
        HoveredGroupEntry = hit;
        // A header and an entry are not hovered together; the guard avoids freeing the thumbnail
        // again on each move.
        if (HoveredPageEntry != -1) SetHoveredEntry(-1);
        if (!(PageList.records[hit].flags & kPageHidden) &&
            InRange(x, PageListButtons.groupRemoveLeft[hit], PageListButtons.groupRemoveRight[hit]))
            HoveredPart = 4;
        if (oldGroup != hit || oldPart != HoveredPart) Invalidate();
    } else if (hit == HoveredPageEntry && !ThumbnailIsStale(hit)) {
        if (hit >= 0 && PageListThumbnailShown && PointIn(PageListButtons.openButton, x, y))
            HoveredPart = 1;
        else if (hit >= 0 && PageListThumbnailShown && PointIn(PageListButtons.thumbnail, x, y))
            HoveredPart = 2;
        if (oldPart != HoveredPart || oldGroup != -1) Invalidate();
    } else {
        SetHoveredEntry(hit);
        Invalidate();
    }
    int e = HoveredPageEntry;
    // The buttons in the line count only when the thumbnail has not claimed the pointer. The read
    // mark is for unread pages other than handwriting ones, the remove button for selected pages
    // that are not being read.
    if (!onHeader && e >= 0 && HoveredPart == 0 && !(PageListDragKind == 3)) {
        const PageRecord& page = PageList.records[e];
        if (!PageIsRead(e) && !IsHandwritingPage(e) &&
            InRange(x, PageListButtons.readLeft[e], PageListButtons.readRight[e]))
            HoveredPart = 3;
        else if ((page.flags & kPageSelected) && !IsReadingRecord(e) &&
                 InRange(x, PageListButtons.removeLeft[e], PageListButtons.removeRight[e]))
            HoveredPart = 4;
        if (HoveredPart != oldPart) Invalidate();
    }
    if (PointerOnPaneEdge)
        SetCursor(LoadCursor(nullptr, IDC_SIZEWE));
    else if (PointerOnSectionBorder)
        SetCursor(LoadCursor(nullptr, IDC_SIZENS));
    else
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
}

void PageListClick(const PaneMouseEvent& event) {
    switch (event.flags) {
    case kPaneEventDragStart:
    case kPaneEventAltDragStart: StartDrag(event); break;
    case kPaneEventClick:
    case kPaneEventAltClick: PressOn(event); break;
    case kPaneEventDoubleClick:
    case kPaneEventAltDoubleClick:
    case kPaneEventRightClick: DoubleOn(event); break;
    }
    Invalidate();
}

void PageListDragTo(int x, int y) {
    RECT c = PaneClient();
    switch (PageListDragKind) {
    case 1: {
        // Below 64 the pane collapses to 4: x 50 gives 53 and so 4, while x 200 gives 203. The
        // width is also limited to half the frame, when the frame's size is known.
        int width = x + 3;
        if (width < kMinPaneWidth) width = 4;
        RECT frame{};
        if (MainFrameWindow) GetClientRect(MainFrameWindow, &frame);
        if (frame.right > 0) width = std::min(width, int(frame.right / 2));
        if (width == PageListPaneWidth) return;
        PageListPaneWidth = width;
        // The frame resizes the pane first, because the layout reads the pane's client size.
        if (gHooks.placeFrameChildren) gHooks.placeFrameChildren();
        Invalidate();
        LayoutPageListPane();
        break;
    }
    case 2: {
        int half = (c.bottom - c.top) / 2;
        // Taking the middle into both limits keeps low from exceeding high. A height of 500 allows
        // 64..436; a height of 100 allows only 50.
        int low = std::min(half, kBorderMargin), high = std::max(int(c.bottom) - kBorderMargin, half);
        int border = std::clamp(y - 2, low, high);
        if (border == ScansSectionHeight) return;
        ScansSectionHeight = border;
        LayoutPageListPane();
        Invalidate();
        break;
    }
    case 3: {
        bool moved = false;
        if (y < c.top + kScansFirstEntryY) {
            // Beyond the section the pointer is treated as being at its edge, and each motion call
            // scrolls one step. The scan thus keeps moving along with the lines scrolled in.
            y = c.top + kScansFirstEntryY;
            if (ScansScrollPosition > 0) {
                ScansScrollPosition = std::max(0, ScansScrollPosition - kScrollStep);
                moved = true;
            }
        } else if (y > c.top + ScansSectionHeight - kScansAutoScrollMargin) {
            y = c.top + ScansSectionHeight - kScansAutoScrollMargin;
            int most = std::max(0, int(ScansExtent.bottom) - ScansSectionHeight);
            if (ScansScrollPosition < most) {
                ScansScrollPosition = std::min(most, ScansScrollPosition + kScrollStep);
                moved = true;
            }
        }
        POINT p{x, y};
        // The thumbnail is left out so that the lines beneath it can be targets. A miss gives -1,
        // which MoveScanTo refuses.
        int target = PageListHitTest(&p, false, nullptr);
        moved |= MoveScanTo(target);
        if (moved) Invalidate();
        break;
    }
    }
}

void PageListDragMotion() {
    // The handler gets no coordinates, so the pointer is read from the system and brought into the
    // pane's coordinates.
    POINT p{};
    GetCursorPos(&p);
    if (PageListWindow) ScreenToClient(PageListWindow, &p);
    PageListDragTo(p.x, p.y);
}

void PageListDragEnd() {
    if (PageListDragKind == 3 && HoveredPageEntry >= 0 && HoveredPageEntry < PageList.count) {
        // The moved scan ends unselected. The list order has changed, so the next marked page is
        // then asked for again.
        PageList.records[HoveredPageEntry].flags &= ~kPageSelected;
        Invalidate();
        if (gHooks.readNextMarkedPage) gHooks.readNextMarkedPage();
    }
    if (!PointerOnPaneEdge && !PointerOnSectionBorder) SetCursor(LoadCursor(nullptr, IDC_ARROW));
    PageListDragKind = 0;
}

void TogglePageListPane() {
    // A width below 5 counts as collapsed, matching the 4 that a drag below the minimum leaves.
    PageListPaneWidth = PageListPaneWidth < 5 ? kOpenedPageListWidth : 4;
    if (gHooks.placeFrameChildren) gHooks.placeFrameChildren();
    LayoutPageListPane();
    Invalidate();
    InvalidateIfVisible(ImageStripWindow);
}

void ToggleScoreGroup() {
    // Works on the hovered header, so HoveredGroupEntry must be set beforehand.
    int group = HoveredGroupEntry;
    if (group < 0 || group >= PageList.count) return;
    bool hidden = PageList.records[group].flags & kPageHidden;
    wchar_t path[kScorePathChars];
    wcscpy(path, PageList.records[group].scorePath);
    for (int i = 0; i < PageList.count; i++) {
        PageRecord& page = PageList.records[i];
        // The whole path group folds or opens, unshown records included. Folding also clears the
        // selection, so pages out of sight are not caught by a later removal of selected pages;
        // opening does not bring it back.
        if (!PageIsRead(i) || wcscmp(page.scorePath, path) != 0) continue;
        if (hidden)
            page.flags &= ~kPageHidden;
        else
            page.flags = (page.flags | kPageHidden) & ~kPageSelected;
    }
    LayoutPageListPane();
    Invalidate();
}

void ScrollPageListTo(int record) {
    if (record < 0 || record >= PageList.count) return;
    // A collapsed group is opened first, since its entries have no height to scroll to, and the
    // layout then renews the extent used below.
    if (PageIsRead(record)) {
        for (int i = 0; i < PageList.count; i++)
            if (PageIsRead(i) && PageIsShown(i) && SamePath(i, record))
                PageList.records[i].flags &= ~kPageHidden;
        LayoutPageListPane();
    }
    RECT r{};
    PageListEntryRect(record, &r, false);
    if (!PageIsRead(record)) {
        // A scan already fully in view is left where it is. Otherwise it is put 73 pixels from the
        // top: a top of 500 gives position 427.
        if (r.top < ScansScrollPosition + kScansFirstEntryY ||
            r.bottom > ScansScrollPosition + ScansSectionHeight)
            ScansScrollPosition = std::max(0, int(r.top) - kScanScrollTop);
    } else {
        RECT c = PaneClient();
        int page = c.bottom - c.top - ScansSectionHeight - 9;
        int most = std::max(0, int(ScoresExtent.bottom) - page);
        // A read page is always brought to 37 pixels below the border: with the border at 200, a
        // top of 637 gives 400. The result is limited to the end of the list.
        ScoresScrollPosition = std::clamp(int(r.top) - ScansSectionHeight - kScoresScrollOffset, 0, most);
    }
    // Limits the new position and passes it to the scroll bar.
    LayoutPageListPane();
    Invalidate();
}

void OpenPageFromList(int record, bool switchPage) {
    if (record < 0 || record >= PageList.count) return;
    const PageRecord& page = PageList.records[record];
    // Nothing is opened without a score path, for a mark of 0, which means no place in a score, or
    // while the score plays.
    if (!page.scorePath[0] || page.removedMark == 0 || Hook(gHooks.scorePlaying)) return;
    // The place is taken without the sign, so an unkept page opens at its old place. Place and
    // path are copied because closing the current score may change the records.
    int place = std::abs(int(page.removedMark));
    wchar_t path[kScorePathChars];
    wcscpy(path, page.scorePath);
    if (IsHandwritingPage(record)) {
        if (CurrentScoreIsWorkingDocument()) {
            if (gHooks.putAwayScorePages) gHooks.putAwayScorePages(true, false);
        } else {
            // Closing can fail, and then nothing is opened and the current score stays.
            if (!CloseScore(0, false, false)) return;
            CloseDocumentWindow(ScannedPageWindow);
            CloseDocumentWindow(ScoreViewWindow);
            ScorePageHasImage = 0;
        }
        CurrentStoredPage = record;
        if (gHooks.openHandwritingPage) gHooks.openHandwritingPage(record);
    } else {
        if (gHooks.closeHandwritingScore && !gHooks.closeHandwritingScore()) return;
        // The score is already open, so its file is not read again; only the page or the view
        // changes.
        if (IsPageInCurrentScore(record)) {
            CurrentStoredPage = -1;
            ScorePageHasImage = 0;
            // A page switch still waiting on the timer is cancelled, or it would later replace the
            // page chosen here.
            if (IsLiveWindow(ScoreViewWindow))
                RemoveTimerCallback(ScoreViewWindow, TimerCallbackTable.ownerKey, DeferredScorePageSwitch);
            ScorePageSwitchPending = 0;
            if (switchPage)
                SetCurrentScorePage(false, place, true, false);
            else
                ResetScoreView();
            CurrentStoredPage = -1;
            UpdateScoreWindow(true, true);
            return;
        }
        if (CurrentScoreIsWorkingDocument() && gHooks.putAwayScorePages)
            gHooks.putAwayScorePages(true, false);
    }
    // When the file cannot be read no page is switched to, but the score window is still brought
    // up to date.
    if (ReadScoreFile(path, false, false) && switchPage) SetCurrentScorePage(false, place, true, false);
    CurrentStoredPage = -1;
    UpdateScoreWindow(true, true);
}

LRESULT CALLBACK PageListWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    static UINT wheelRoll = RegisterWindowMessageW(L"MSWHEEL_ROLLMSG");
    // The second test matters when the registration fails and returns 0, which would otherwise
    // match WM_NULL.
    if (message == wheelRoll && wheelRoll) return 0;
    switch (message) {
    case WM_CREATE: LayoutPageListPane(); return 0;
    case WM_DESTROY:
        // Cleared only by the window it names, so another window of this class going away leaves
        // the handle intact.
        if (PageListWindow == window) PageListWindow = nullptr;
        return 0;
    case WM_CLOSE:
        if (PageListWindow == window) PageListWindow = nullptr;
        break;
    case WM_QUERYENDSESSION:
        if (PageListWindow == window) PageListWindow = nullptr;
        return 1;
    case WM_SIZE:
        LayoutPageListPane();
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_PAINT: return OnPaint(window);
    case WM_NCMOUSEMOVE:
        if (gHooks.panePointerLeft) gHooks.panePointerLeft();
        break;
    case WM_KEYDOWN:
        if (!Hook(gHooks.modalMessageUp) && gHooks.dispatchKey) gHooks.dispatchKey(int(wParam));
        return 0;
    case WM_COMMAND:
    case WM_MOUSEWHEEL: return 0;
    case WM_TIMER:
        if (gHooks.dragTimerTick) gHooks.dragTimerTick(window);
        if (gHooks.runPaneTimerCallbacks) gHooks.runPaneTimerCallbacks(window);
        return 0;
    case WM_HSCROLL: ScrollAcross(LOWORD(wParam), HIWORD(wParam)); return 0;
    case WM_VSCROLL: ScrollSection(reinterpret_cast<HWND>(lParam), LOWORD(wParam), HIWORD(wParam)); return 0;
    case WM_MOUSEMOVE: {
        int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        if (gHooks.panePointerEntered) gHooks.panePointerEntered(window);
        // The pointer may leave for a window that tells the list nothing (the
        // empty MDI area, the toolbar, another program); the leave notice then
        // drops the hover, or its thumbnail would stay over the entries below.
        TRACKMOUSEEVENT leave{sizeof leave, TME_LEAVE, window, 0};
        TrackMouseEvent(&leave);
        PageListMouseMove(x, y);
        if (gHooks.trackPressMove) gHooks.trackPressMove(window, x, y);
        return 0;
    }
    case WM_MOUSELEAVE:
        // A point outside the pane hits nothing and so clears the hover. During a press or drag
        // the entry in use must be kept.
        if (GetCapture() != window && PageListDragKind == 0) PageListMouseMove(-1, -1);
        return 0;
    case WM_LBUTTONDOWN: {
        int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        // The press point is handed to the shell moved 4 pixels into the pane from the edge, or
        // below the border; the pane's own click handling gets the true position.
        int inward = PointerOnPaneEdge ? -4 : 0, down = PointerOnSectionBorder ? 4 : 0;
        if (gHooks.beginPress) gHooks.beginPress(window, x + inward, y + down, message);
        // With the capture the pane still gets the moves and the button release when the pointer
        // leaves it, as it does when the edge is dragged.
        SetCapture(window);
        SendPointerEvent(window, x, y, PressCode(message));
        return 0;
    }
    case WM_LBUTTONUP:
        ReleaseCapture();
        if (gHooks.endPress) gHooks.endPress(window);
        return 0;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
        SendPointerEvent(window, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), PressCode(message));
        return 0;
    case WM_PALETTECHANGED:
        // The pane's own change is ignored, as realizing again in answer to it could go on without
        // end.
        if (reinterpret_cast<HWND>(wParam) == window) return 0;
        return RealizeWindowPalette(window, ProgramPalette, true);
    case WM_QUERYNEWPALETTE: return RealizeWindowPalette(window, ProgramPalette, true);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
