// handwritingcontrols.h: connects the handwriting window's own-drawn
// controls, timers and gestures (handwriting/window) to the shell: the
// frame's full-screen window and menu tick, undo and playback, messages,
// the touch hardware, the popup menus, the ink clipboard, and recording
// stand-ins for what later parts of the mode will do (parts).
#pragma once

// Installs ControlHooks, HandwritingTimerHooks and PenInputHooks and the
// area's control entries. InstallProgramHooks calls it.
void ConnectHandwritingControls();
// Installs the formatted display's hooks (after the controls'); Scrivlet >
// Show Formatted Pages switches it.
void ConnectFormattedDisplay();
void ToggleFormattedPages();
// Installs the window's own popup menus (after the controls and the
// formatted display): the controls and the pen input open, press and close
// them, and their rows insert instruments, leave the formatted display or
// begin a new score.
void ConnectPopupMenus();
// Installs the handwriting undo history (after the popup menus): the editing
// records into it; the toolbar's Undo and Redo, the Edit menu and the keys
// run it.
void ConnectHandwritingUndo();
// Installs the instruments of a handwritten score (after the popup menus):
// the instrument and transposition menus insert and copy parts, the part
// buttons rename, move and delete them.
void ConnectHandwritingInstruments();
// Undo (1) or redo (0) a handwriting step, and whether either can be done.
void HandwritingUndoRedo(int undo);
bool HandwritingUndoAvailable();
bool HandwritingRedoAvailable();

// The one-line prompt for the handwriting mode (dialog 1300, owned by the
// handwriting window when it exists): the entered text, or null when
// cancelled or while a prompt is already open.
const wchar_t* PromptOnHandwritingWindow(const wchar_t* prompt);
const wchar_t* PromptWithDefault(const wchar_t* prompt, const wchar_t* defaultText);
// The progress window for a long handwriting step, and its end (the arrow
// cursor comes back).
void ShowHandwritingProgress(const wchar_t* text);
void CloseHandwritingProgress();
