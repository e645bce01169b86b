// panehover.h: what happens when the pointer moves from one pane to another:
// the shell's pane tracking runs the leave steps for the old pane, then the
// enter steps for the new one. UI thread.
#pragma once

#include <windows.h>

// The scanned-page view drops its hover timer and hovered stave, the score
// view takes its hover marks away, the handwriting area ends its pointer
// work (through the view hooks). True.
bool HandlePaneMouseLeave(HWND window);
// The scanned-page view starts its hover timer, the handwriting area its own
// (through the view hooks), the score view takes the keyboard focus. True.
bool HandlePaneMouseEnter(HWND window);
