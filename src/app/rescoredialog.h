// rescoredialog.h: the Rescore dialog (1294): which staves and voices the new
// score keeps, their order, and the paper. OK hands the list to the Rescore
// runner; the dialog stays open while the runner refuses.
#pragma once

#include <windows.h>

#include "building/rescore.h"

const int kRescorePageSizeCount = 18;
// Width and height in inches; names are strings 55000 to 55017 in this order.
extern const LayoutPageSize RescorePageSizes[kRescorePageSizeCount];

// The entry a move button sends the focused entry i to (last: the last index).
int RescoreMoveTarget(int button, int focused, int last);

// A click at x (list box pixels; 0 when it fell on another item than the
// focused one) on an entry; nowSelected is the item's state after the click.
// Returns whether the item is to be selected (again).
bool ApplyRescoreListClick(StaffVoiceEntry& entry, bool nowSelected, int x);

// The choices remembered through OK for the next opening.
struct RescoreChoice {
    int orientation;  // IDC_RESCORE_PORTRAIT or IDC_RESCORE_LANDSCAPE
    int pageSize;     // index into RescorePageSizes
};
RescoreChoice RememberedRescoreChoice();

// Tests replace the runner (null restores RunRescore).
using RescoreRunner = bool (*)(int staffCount, const LayoutPageSize* pageSize, bool portrait);
void SetRescoreRunnerForTesting(RescoreRunner runner);

INT_PTR CALLBACK RescoreDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Connects the Rescore runner and the layout to the editor (undo snapshot,
// stems, page realignment), the renderer, the settings and the handwriting
// mode; the dialog does it each time it opens.
void InstallRescoreHooks();

// The frame's handler of Notes > Rescore...: the modal dialog over the score window.
void OpenRescoreDialog(HWND frame);
