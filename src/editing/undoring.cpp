// undoring.cpp: see undoring.h.
#include "editing/undoring.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>

#include "pages/currentpages.h"
#include "editing/editstate.h"
#include "render/hitboxes.h"
#include "score/score.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/unicode.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/standins.h"
#include "views/viewcoords.h"

// Keeps undo and redo as a ring of numbered slots, each pairing a score file on disk with a view
// state in memory. TakeUndoSnapshot writes slot current and steps on. UndoScoreEdit and
// RedoScoreEdit move current by one slot and let RestoreUndoSnapshot read that slot's file, moving
// current back if it fails. The count is set when a snapshot is taken and left alone by undo and
// redo, so it still marks how far redo may go. UndoStateSaved tells undo whether the score on
// screen must first be written as a slot of its own.
UndoRingRecord UndoRing;
uint8_t UndoStateSaved = 1;

namespace {

void (*gBeep)() = nullptr;

// Slots run from 0 to 101 and wrap: Next(101) is 0 and Previous(0) is 101.
int Next(int slot) { return slot + 1 >= kUndoSlots ? 0 : slot + 1; }
int Previous(int slot) { return slot <= 0 ? kUndoSlots - 1 : slot - 1; }

void EmptyUndoFolder() {
    wchar_t pattern[MAX_PATH];
    if (BuildPagesPath(pattern, L"Undo\\*")) EmptyFolder(pattern);
}

// Leaves the slots' view states in place; with count 0 both CanUndoScoreEdit and CanRedoScoreEdit
// answer false, so they are not reached.
void ResetRing() {
    UndoRing.count = UndoRing.oldest = UndoRing.current = 0;
    UndoStateSaved = 1;
}

UndoSnapshot CurrentViewState() {
    UndoSnapshot s;
    s.cursorObject = EditState.CurrentObject;
    // The clamp bounds the copy below it, so a count out of range cannot run past either selection
    // array.
    s.selectionCount = std::clamp<int16_t>(EditState.SelectionCount, 0, kMaxSelection);
    std::copy_n(EditState.SelectionList, s.selectionCount, s.selection);
    std::copy_n(EditState.NoteheadFlags, kUndoSnapshotFlagBytes, s.noteheadFlags);
    s.scrollX = ScoreViewScroll.x;
    s.scrollY = ScoreViewScroll.y;
    s.scoreMetrics[0] = MainScore.layoutRowCount;
    s.scoreMetrics[1] = MainScore.systemCount;
    s.scoreMetrics[2] = MainScore.typicalStaveSize;
    s.scoreMetrics[3] = MainScore.staveLength;
    s.page = ScorePages.currentPage;
    // A page number outside the table leaves pageId at -1 instead of indexing ScorePagePlaces with
    // it.
    if (s.page >= 1 && s.page <= kMaxScorePages) s.pageId = ScorePagePlaces[s.page].pageId;
    return s;
}

// Also creates the folder when it is missing; false means that neither finding nor making it
// worked.
bool UndoFolderExists() {
    wchar_t folder[MAX_PATH];
    if (!BuildPagesPath(folder, L"Undo")) return false;
    DWORD attributes = GetFileAttributesW(folder);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    return UniMkdir(folder) == 0;
}

void ScrollScoreViewTo(int bar, UINT message, int position) {
    HWND view = ScoreViewWindow;
    if (!IsLiveWindow(view)) return;
    SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, position, 0};
    // The position goes into the scroll bar first, because the message that follows carries only
    // kOwnScrollCode and no position.
    SetScrollInfo(view, bar, &info, FALSE);
    UniSendMessage(view, message, kOwnScrollCode, 0);
}

}  // namespace

void SetEditBeepForTesting(void (*beep)()) { gBeep = beep; }

void EditBeep() {
    if (gBeep)
        gBeep();
    else
        MessageBeep(0xFFFFFFFF);
}

bool UndoSnapshotPath(int slot, wchar_t* path, size_t capacity) {
    wchar_t folder[MAX_PATH];
    if (!BuildPagesPath(folder, L"Undo")) return false;
    // Slot 10 gives Undo000a and slot 101 gives Undo0065; a number that does not fit four hex
    // digits becomes ffff.
    unsigned digits = slot < 0 || slot > 0xFFFF ? 0xFFFF : unsigned(slot);
    int n = swprintf(path, capacity, L"%ls\\Undo%04x", folder, digits);
    return n > 0 && size_t(n) < capacity;
}

bool TakeUndoSnapshot() {
    if (ScorePages.pageCount == 0) {
        ResetRing();
        EmptyUndoFolder();
        return false;
    }
    UndoRingRecord& r = UndoRing;
    if (r.count == 0) {
        r.oldest = r.current = 0;
        UndoStateSaved = 0;
    }
    // Taken before the warning box and the write, but stored in the slot only once the file is
    // written, so file and view state stay a pair.
    UndoSnapshot state = CurrentViewState();
    if (GetFreeDiskSpace(nullptr) < kUndoLowDiskBytes) MessageBoxById(IDS_DISK_WARNING);
    wchar_t path[MAX_PATH];
    if (!UndoFolderExists() || !UndoSnapshotPath(r.current, path, MAX_PATH)) return false;
    // A failed write (the writer told the user) must not advance the ring: an
    // undo then returns to the last snapshot that was written.
    if (!WriteScoreFile(path, true, 0, true, true, 0, true)) return false;
    r.slots[r.current] = state;
    r.current = Next(r.current);
    // When current catches up with oldest, the oldest snapshot is given up. One slot thus stays
    // free, and current == oldest can only mean that there is nothing to undo.
    if (r.current == r.oldest) r.oldest = Next(r.oldest);
    r.count = r.current - r.oldest;
    if (r.count < 0) r.count += kUndoSlots;
    return true;
}

bool CanUndoScoreEdit() { return UndoRing.count != 0 && UndoRing.current != UndoRing.oldest; }

bool CanRedoScoreEdit() {
    const UndoRingRecord& r = UndoRing;
    // Counts the slots from oldest to the one redo would show. After three edits and one undo,
    // slots 0 to 3 are written, count is 4 and current is 2: ahead is 3, so redo may go to slot 3.
    // There ahead becomes 4 and redo ends.
    int ahead = r.current + 1 - r.oldest;
    if (ahead < 0) ahead += kUndoSlots;
    // With oldest 5 and current 4, ahead would be 0 and pass the count test, although the next
    // slot is the oldest snapshot; the middle test stops that wrap.
    if (r.count == 0 || r.current + 1 == r.oldest || ahead >= r.count) return false;
    return !(r.oldest == 0 && r.current == kUndoSlots - 1);
}

void UndoScoreEdit() {
    if (!CanUndoScoreEdit()) {
        EditBeep();
        return;
    }
    if (UndoStateSaved == 0) {
        // The changed score goes into the ring first, so that it can be redone.
        if (TakeUndoSnapshot()) UndoRing.current = Previous(UndoRing.current);
        UndoStateSaved = 1;
    }
    int shown = UndoRing.current;
    UndoRing.current = Previous(shown);
    if (!RestoreUndoSnapshot(false)) {
        UndoRing.current = shown;
        EditBeep();
    }
}

void RedoScoreEdit() {
    if (!CanRedoScoreEdit()) {
        EditBeep();
        return;
    }
    int shown = UndoRing.current;
    UndoRing.current = Next(shown);
    if (!RestoreUndoSnapshot(true)) {
        UndoRing.current = shown;
        EditBeep();
    }
}

bool RestoreUndoSnapshot(bool redo) {
    int current = UndoRing.current;
    wchar_t path[MAX_PATH];
    if (!UndoSnapshotPath(current, path, MAX_PATH)) return false;
    if (!ReadScoreFile(path, true, true)) return false;
    // A slot's view state was taken just before the edit that leads to the next slot. Redo from
    // slot 2 to 3 reads file 3 but view state 2, so the view returns to where that edit was made.
    const UndoSnapshot& s = UndoRing.slots[redo ? Previous(current) : current];
    // The score read back may have fewer pages than the view state remembers.
    int page = std::min(s.page, ScorePages.pageCount);
    bool pageChanged = page != ScorePages.currentPage;
    if (pageChanged) SetCurrentScorePage(false, page, false, false);
    ScrollScoreViewTo(SB_HORZ, WM_HSCROLL, s.scrollX);
    ScrollScoreViewTo(SB_VERT, WM_VSCROLL, s.scrollY);
    if (!pageChanged) RefreshScoreView();
    EditState.CurrentObject = s.cursorObject;
    EditState.SelectionCount = std::clamp<int16_t>(s.selectionCount, 0, kMaxSelection);
    std::copy_n(s.selection, EditState.SelectionCount, EditState.SelectionList);
    // The remembered object number is used only if the page now has a hit box for it.
    if (EditState.CurrentObject >= 0 && EditState.CurrentObject < ObjectHitBoxCount)
        MakeCursorObject(EditState.CurrentObject);
    std::copy_n(s.noteheadFlags, kUndoSnapshotFlagBytes, EditState.NoteheadFlags);
    UpdateKeypadFromSelection();
    InvalidateIfVisible(RhythmErrorWindow);
    InvalidateIfVisible(ScoreViewWindow);
    return true;
}

void ClearUndoRing() {
    ResetRing();
    EmptyUndoFolder();
}
