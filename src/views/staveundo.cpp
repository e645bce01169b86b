// staveundo.cpp: see staveundo.h.
#include "views/staveundo.h"

#include <algorithm>

#include "pages/pagedata.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/staveediting.h"
#include "views/stavepage.h"

// Keeps copies of the page's stave state in a fixed ring and steps through them.
// SaveStaveUndoSnapshot writes slot current and moves on, so it has to run before an edit changes
// anything; undo and redo move current and then have RestoreStaveUndoSnapshot load that slot.
StaveUndoRingState StaveUndoRing;
uint8_t StaveUndoStateSaved = 0;

namespace {

struct StaveSnapshot {
    int32_t staveCount;
    PageStaveRecord staves[kMaxPageStaves];
    StaveLineProfile profiles[kMaxPageStaves];  // with the profile-valid and adjustment flags
    int32_t selected;
    int32_t scrollX, scrollY;
};
StaveSnapshot gSlots[kStaveUndoSlots];

// The added slot count handles a step back from slot 0: -1 % 18 is -1 in C++, and -1 + 18 gives
// 17.
int Wrapped(int slot) { return (slot % kStaveUndoSlots + kStaveUndoSlots) % kStaveUndoSlots; }

bool Dragging() { return StaveDragMode >= 0; }

void ScrollPageViewTo(int x, int y) {
    PageViewScroll.x = x;
    PageViewScroll.y = y;
    if (!IsLiveWindow(ScannedPageWindow)) return;
    UpdateViewScrollBars(ScannedPageWindow);
}

}  // namespace

bool SaveStaveUndoSnapshot() {
    StaveUndoRingState& r = StaveUndoRing;
    if (r.count == 0) {
        r.oldest = r.current = 0;
        StaveUndoStateSaved = 0;
    }
    StaveSnapshot& slot = gSlots[r.current];
    slot.staveCount = PageViewStaveCount();
    std::copy(PageViewLayout.staves, PageViewLayout.staves + slot.staveCount, slot.staves);
    std::copy(PageViewLayout.profiles, PageViewLayout.profiles + slot.staveCount, slot.profiles);
    slot.selected = SelectedStave;
    slot.scrollX = PageViewScroll.x;
    slot.scrollY = PageViewScroll.y;
    r.current = Wrapped(r.current + 1);
    // A full ring gives up its oldest snapshot, so at most 17 are held: with oldest 0, saving into
    // slot 17 wraps current to 0 and moves oldest to 1.
    if (r.current == r.oldest) r.oldest = Wrapped(r.oldest + 1);
    // Counting only up to current drops the snapshots redo could have reached before this save.
    r.count = r.current - r.oldest;
    if (r.count < 0) r.count += kStaveUndoSlots;
    return true;
}

bool CanUndoStaveEdit() {
    const StaveUndoRingState& r = StaveUndoRing;
    return !Dragging() && r.count > 0 && r.current != r.oldest;
}

bool CanRedoStaveEdit() {
    const StaveUndoRingState& r = StaveUndoRing;
    if (Dragging() || r.count <= 0) return false;
    int d = r.current - r.oldest + 1;
    if (d < 0) d += kStaveUndoSlots;
    // When current is the slot just behind oldest, d is 0 and not 18, so the first test has to
    // refuse that case itself.
    return r.current + 1 != r.oldest && d < r.count && !(r.oldest == 0 && r.current == kStaveUndoSlots - 1);
}

void UndoStaveEdit() {
    if (!CanUndoStaveEdit()) return StaveEditBeep();
    StaveUndoRingState& r = StaveUndoRing;
    if (!StaveUndoStateSaved) {
        // The present state goes into the ring first, so that redo returns to it.
        SaveStaveUndoSnapshot();
        StaveUndoStateSaved = 1;
        r.current = Wrapped(r.current - 1);
    }
    // After two edits current is 2: the present state goes into slot 2, current is put back to 2,
    // and this step makes it 1, the slot restored.
    r.current = Wrapped(r.current - 1);
    RestoreStaveUndoSnapshot();
    SavePageData();
}

void RedoStaveEdit() {
    if (!CanRedoStaveEdit()) return StaveEditBeep();
    StaveUndoRing.current = Wrapped(StaveUndoRing.current + 1);
    RestoreStaveUndoSnapshot();
    SavePageData();
}

void RestoreStaveUndoSnapshot() {
    const StaveSnapshot& slot = gSlots[Wrapped(StaveUndoRing.current)];
    ScrollPageViewTo(slot.scrollX, slot.scrollY);
    int count = std::clamp(int(slot.staveCount), 0, kMaxPageStaves);
    PageViewLayout.staveCount = count;
    std::copy(slot.staves, slot.staves + count, PageViewLayout.staves);
    std::copy(slot.profiles, slot.profiles + count, PageViewLayout.profiles);
    SelectedStave = slot.selected < count ? slot.selected : -1;
    if (IsLiveWindow(ScannedPageWindow) && IsWindowVisible(ScannedPageWindow)) {
        InvalidateRect(ScannedPageWindow, nullptr, FALSE);
        UpdateWindow(ScannedPageWindow);
    }
}

void ClearStaveUndoRing() {
    // The slots keep their old contents, but with count 0 neither undo nor redo reaches them.
    StaveUndoRing = StaveUndoRingState();
    StaveUndoStateSaved = 0;
}
