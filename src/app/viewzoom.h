// viewzoom.h: the zoom step of the active document window and the scroll
// position setter that the views share. UI thread only.
#pragma once

#include <windows.h>

// Sets only the position of the window's horizontal or vertical scroll bar
// (SB_HORZ or SB_VERT) and redraws it.
void SetScrollPosition(HWND window, int bar, int position);

// Multiplies the zoom of the active document window by factor, keeping the
// view's centre in place; a zoom that would leave the limits changes nothing.
// Returns the active MDI child.
HWND ZoomActiveView(double factor);

// The zoom that results, or false when it would leave the limits:
// the score view keeps 0.1 to 8, the page view 10 to 897 percent (cut to an integer).
bool NextScoreZoom(double current, double factor, double* next);
bool NextPageZoom(int currentPercent, double factor, int* next);
