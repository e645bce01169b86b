// documentwindows.h: the score, page and handwriting document windows with
// their strips, panes and floating windows; the keypad's button layout; hover
// tracking of the pane under the mouse, the panes' timer callbacks, the key
// codes the panes dispatch, and the Close All walk. UI thread only.
#pragma once

#include <windows.h>

#include "foundation/viewwindows.h"

// Height of the toolbar strip at the top of every document window.
const int kDocumentStripHeight = 26;

// The floating windows of the score document.
extern FloatingWindowRecord DetailFloating, RhythmErrorFloating, KeypadFloating;
// Set while the page window shows a scan preview.
extern bool ScanPreviewOpen;
// The pane that last received a mouse move; null for none.
extern HWND HoveredPane;
// The score view's and the keypad's tooltip windows.
extern HWND ScoreViewTooltipWindow, KeypadTooltipWindow;

// Each creates its document window when its slot is empty, else activates it.
void ShowScoreWindow();
void ShowPageWindow();
void ShowHandwritingWindow();
// Installs the three as the foundation's document openers, and the image
// strip's height.
void InstallDocumentWindowHooks();

// Rebuilds the keypad's buttons for the compact or the wide layout.
void LayoutKeypadButtons(bool wide);
// Places the keypad, Detail and RhythmError windows again from their anchors.
void PlaceFloatingWindows();

void TrackPaneHover(HWND window);
void EndPaneHover();
// Runs the timer callbacks of the window and of the hovered pane; true when one ran.
bool RunPaneTimerCallbacks(HWND window);
// The program's command code of a pressed virtual key, with the modifiers held now.
int MapKeyToCommandCode(int virtualKey);
// The same with the modifiers given.
int MapKeyWithModifiers(int virtualKey, bool shift, bool ctrl, bool alt);

// Asks every document window (owned windows skipped) whether it may close and
// destroys those that agree; the walk goes on past a refusal.
void CloseAllDocumentWindows();

// True while the score has no page to show.
bool ScoreIsEmpty();
