// panewindows.h: the window procedures of the page and handwriting
// documents, the toolbars and keypad, the small panes of the score document
// and the splash window, and what they share. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "views/paneevent.h"

LRESULT CALLBACK ScannedWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ScrivletWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK OwnToolbarWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK DetailWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK RhythmErrorWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ImageStripWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK StaticLabelWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK BasicBoxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK SplashWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Set while the left button is held on a toolbar or a floating window is dragged.
extern int32_t ToolbarCaptureFlag;

// ---- Shared by the procedures ----

// Paints the window through PaintPane under GdiMutex with the program's
// palette; the update region is validated in every case.
void PaintThroughPane(HWND window, int x0, int y0);
// A left or right button message becomes a pane event with these flags: left
// press 1024 (256 with Alt), left double click 4 (1 with Alt), right press 2;
// 0 for the others.
uint32_t PaneEventFlags(UINT message, bool alt);
// Routes {x, -y, flags, window} unless the views' input is locked.
void RoutePaneClick(HWND window, LPARAM lParam, uint32_t flags);
// Closing a floating window by its caption only hides it: the press tracking
// ends, the capture goes, the View flag is inverted and its item in the score
// menu checked to match, and the window shown without activation or hidden.
void ToggleFloatingFromCaption(HWND window, bool* viewFlag, UINT command);
