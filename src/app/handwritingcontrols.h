// handwritingcontrols.h: connects the handwriting window's own-drawn
// controls, timers and gestures (handwriting/window) to the shell: the
// frame's full-screen window and menu tick, undo and playback, messages,
// the touch hardware, and recording stand-ins for what later parts of the
// mode will do (menus, parts, the clipboard, the formatted display).
#pragma once

// Installs ControlHooks, HandwritingTimerHooks and PenInputHooks and the
// area's control entries. InstallProgramHooks calls it.
void ConnectHandwritingControls();
// Installs the formatted display's hooks (after the controls', whose menu
// stand-in it wraps); Scrivlet > Show Formatted Pages switches it.
void ConnectFormattedDisplay();
void ToggleFormattedPages();
// Whether a stand-in's popup menu is open; closing them releases a button
// that opened one.
extern bool HandwritingMenuOpen;

// The one-line prompt for the handwriting mode (dialog 1300, owned by the
// handwriting window when it exists): the entered text, or null when
// cancelled or while a prompt is already open.
const wchar_t* PromptOnHandwritingWindow(const wchar_t* prompt);
const wchar_t* PromptWithDefault(const wchar_t* prompt, const wchar_t* defaultText);
// The progress window for a long handwriting step, and its end (the arrow
// cursor comes back).
void ShowHandwritingProgress(const wchar_t* text);
void CloseHandwritingProgress();
