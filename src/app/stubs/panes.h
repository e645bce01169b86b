// panes.h: the shell's stand-ins for its page, handwriting, pane, toolbar and
// splash window procedures: the image strip, the Detail pane and the Bad
// Timing Navigator paint through PaintPane, the other panes paint the plain
// window colour and the document windows behave as plain MDI children.
#pragma once

#include <windows.h>

LRESULT CALLBACK ScannedWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ScrivletWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ImageStripWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK BasicBoxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK DetailWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK RhythmErrorWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK OwnToolbarWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK StaticLabelWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK SplashWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The window procedure of every pane and document window here: documents behave as plain MDI children, panes
// paint the window colour.
LRESULT StandInPaneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
