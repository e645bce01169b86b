// panehover.cpp: see panehover.h.
#include "views/panehover.h"

#include "foundation/timers.h"
#include "foundation/windowslots.h"
#include "views/hover.h"
#include "views/scorewindowlayout.h"
#include "views/standins.h"
#include "views/staveediting.h"
#include "views/viewhooks.h"
#include "resources/resourceids.h"

namespace {

// Does the work due when the pointer leaves one pane or enters another, chosen by comparing the
// window with the known panes. The scanned page's cursor callback is added on entry and removed on
// leaving, so the two calls belong in pairs. A null or other window changes nothing, and the
// result is still true.
void ArrowCursor() { SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(IDCUR_SYSTEM_ARROW))); }

}  // namespace

bool HandlePaneMouseLeave(HWND window) {
    if (!window) return true;
    const ViewHooks& h = GetViewHooks();
    if (window == ScannedPageWindow) {
        RemoveTimerCallback(window, TimerCallbackTable.ownerKey, PageViewCursorCallback);
        ArrowCursor();
        // -1 stands for no stave; without it the last stave would still count as hovered.
        PageViewHoveredStave = -1;
    } else if (window == ScoreViewWindow) {
        ScoreViewPointerLeft();
    } else if (window == HandwritingWindow) {
        if (h.handwritingPointerLeft) h.handwritingPointerLeft();
        ArrowCursor();
    }
    return true;
}

bool HandlePaneMouseEnter(HWND window) {
    if (!window) return true;
    const ViewHooks& h = GetViewHooks();
    if (window == ScannedPageWindow) {
        AddTimerCallback(window, PageViewCursorCallback);
        PageViewHoveredStave = -1;
        ArrowCursor();
    } else if (window == HandwritingWindow) {
        if (h.handwritingPointerEntered) h.handwritingPointerEntered();
    } else if (window == ScoreViewWindow) {
        FocusScoreView();
    }
    return true;
}
