// frame.h: the MDI frame window "OPT_MAN": its children (MDI client, page
// list pane, main toolbar), their layout, the close guard and the handlers of
// the private messages.
#pragma once

#include <windows.h>

#include "foundation/messages.h"

const wchar_t kFrameClassName[] = L"OPT_MAN";

// The frame's placement, captured when it closes; the global settings store it.
extern WINDOWPLACEMENT MainWindowPlacement;
// The main toolbar's tooltip window.
extern HWND ToolbarTooltipWindow;

LRESULT CALLBACK MainFrameWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

const int kToolbarHeight = 24;
const int kCollapsedPageListWidth = 4;

// The page list split kept within [min(h, 128), max(paneHeight - 128, h)],
// h being half the pane's height.
int ClampPageListSplit(int split, int paneHeight);
// A page list width of 5 to 63 collapses to 4; other widths stay.
int CollapsePageListWidth(int width);
