// toolbaraction.cpp: the buttons that send no menu command: the drop-down
// arrows of the scan and read buttons, and the page steps of the scanned-page
// view and the score window.
#include "views/toolbar.h"

#include "pages/currentpages.h"
#include "pages/pagelist.h"
#include "score/streams.h"
#include "foundation/messages.h"
#include "foundation/windowslots.h"

namespace {

ToolbarPopupMenus PopupMenus;

const int kScanOptions = 2, kReadAndPlace = 9, kPreviousScan = 10, kNextScan = 11;
const int kPreviousScorePage = 19, kNextScorePage = 20;

// The popup opens below the button, owned by the frame.
void OpenPopupBelow(HMENU menu, HWND window, const ToolbarItem& item) {
    if (!menu) return;
    RECT box{};
    GetWindowRect(window, &box);
    TrackPopupMenu(menu, TPM_LEFTBUTTON, box.left + item.x, box.top + item.y + item.height + 1, 0,
                   MainFrameWindow, nullptr);
}

// The nearest page before (step -1) or after (+1) the current one among
// the pages that carry a reading warning; -1 for none.
int NearestWarningPage(int step) {
    int best = -1;
    for (int i = 0; i < WarningPageList.count && i < kMaxWarningPages; i++) {
        int page = WarningPageList.pages[i];
        bool beyond = step < 0 ? page < CurrentStoredPage : page > CurrentStoredPage;
        if (beyond && (best < 0 || (step < 0 ? page > best : page < best))) best = page;
    }
    return best;
}

void StepScannedPage(int step) {
    int target = -1;
    if (GetKeyState(VK_CONTROL) & 0x8000)
        target = NearestWarningPage(step);
    else if (CurrentStoredPage + step >= 0 && CurrentStoredPage + step < PageList.count)
        target = CurrentStoredPage + step;
    if (target >= 0) ShowPage(target);
}

}  // namespace

void SetToolbarPopupMenus(const ToolbarPopupMenus& menus) { PopupMenus = menus; }

bool ToolbarAction(int key, HWND window, const ToolbarItem& item) {
    switch (key) {
    case kScanOptions:
        OpenPopupBelow(PopupMenus.scanOptions ? PopupMenus.scanOptions() : nullptr, window, item);
        return true;
    case kReadAndPlace:
        OpenPopupBelow(PopupMenus.readAndPlace ? PopupMenus.readAndPlace() : nullptr, window, item);
        return true;
    case kPreviousScan:
    case kNextScan: StepScannedPage(key == kNextScan ? 1 : -1); return true;
    case kPreviousScorePage:
    case kNextScorePage:
        SetCurrentScorePage(true, ScorePages.currentPage + (key == kNextScorePage ? 1 : -1), false, true);
        return true;
    default: return false;
    }
}
