// staffpopup.cpp: the popup of the current row's staff label: every staff of
// the score to show in the row instead, the one it shows checked, and those
// greyed that would leave no room for the row's neighbours in its system.
#include <algorithm>
#include <string>

#include "editing/clickparts.h"
#include "render/engraver.h"
#include "resources/resourceids.h"
#include "score/score.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"

namespace {

HMENU gStaffPopup = nullptr;

std::wstring MenuText(UINT id) {
    wchar_t text[128] = L"";
    LoadResourceText(id, text, 128);
    return text;
}

std::wstring StaffItemName(int staff) {
    if (StaveAttributes.name[staff][0]) return StaveAttributes.name[staff];
    return MenuText(IDS_STAFF_NUMBERED) + MenuText(IDS_SPACE) + std::to_wstring(staff);
}

// Rows above and below `row` in its system.
void NeighbourRows(int row, int* above, int* below) {
    *above = *below = 0;
    for (int r = 0; r < RowRecordCount; r++) {
        if (r == row || RowRecords.system[r] != RowRecords.system[row]) continue;
        (r < row ? *above : *below) += 1;
    }
}

}  // namespace

int StaffOfRow(int row) {
    if (row < 0 || row >= RowRecordCount || row >= kMaxStaffRowRecords) return -1;
    return RowRecords.staff[row];
}

void ShowStaffPopup(int row, const ScoreViewClickEvent& e) {
    if (gStaffPopup) DestroyMenu(gStaffPopup);
    gStaffPopup = CreatePopupMenu();
    const int staffCount = std::min(int(MainScore.staveCount), int(kScoreSlotCount));
    for (int s = 1; s < staffCount; s++)
        AppendMenuW(gStaffPopup, MF_STRING, UINT_PTR(s - 1), StaffItemName(s).c_str());
    AppendMenuW(gStaffPopup, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(gStaffPopup, MF_STRING, UINT_PTR(staffCount), MenuText(IDS_INSTRUMENTS_ITEM).c_str());
    const int shown = StaffOfRow(row);
    if (shown >= 1 && staffCount >= 2)
        CheckMenuRadioItem(gStaffPopup, 0, UINT(staffCount - 2), UINT(shown - 1), MF_BYPOSITION);
    int above = 0, below = 0;
    if (shown >= 0) NeighbourRows(row, &above, &below);
    for (int s = 1; s < staffCount; s++)
        if (s != shown && (s - 1 < above || staffCount - s - 1 < below))
            EnableMenuItem(gStaffPopup, UINT(s - 1), MF_BYCOMMAND | MF_GRAYED);
    RepaintWindow(ScoreViewWindow);
    const ScoreViewClickHooks& hooks = GetScoreViewClickHooks();
    const POINT at = ClickScreenPoint(e);
    if (hooks.trackStaffPopup) hooks.trackStaffPopup(gStaffPopup, row, at.x, at.y);
}
