// advicedialogs.h: the advice dialogs (full-colour display 320, stave
// positions 1139, reading errors 1140, rhythm warning 345, and the colour
// warning 341), the question between scanned pages (1297), Reverb (343) and
// the About box (110). The black-and-white advice 315 lives with page
// reading's settings (scanadvice). UI thread only.
#pragma once

#include <windows.h>

#include <string>

// Runs an advice dialog when its "Show ... dialog" setting is on: its result
// (1 go on, 0 stop, for 1139, 1140 and 345), or 1 when the setting is off.
// The setting follows the "&Show this next time" box while the dialog is open.
INT_PTR RunAdviceDialog(int dialogId);
INT_PTR CALLBACK AdviceDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The pages dialog 345 lists, as the bar-timing check prepared them.
extern std::wstring RhythmWarningPages;
// Connects the bar timing check to its two settings and to dialog 345, and
// has the score file and MIDI writers ask it before they write.
void InstallBarTimingCheck();

// Between scanned pages: counts the page, offers the next one (1328) or
// "&Finish" (1329, the counter becomes -1). Always ends with 1.
INT_PTR CALLBACK ScanAnotherDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR RunScanAnotherDialog();

// Reverb of playback and MIDI files: the level 0..127 (60 at start), whether
// it is used, and the last custom percentage shown in the custom box.
extern int ReverbLevel;
extern bool UseReverb;
extern wchar_t ReverbPercentText[256];
INT_PTR CALLBACK ReverbDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void RunReverbDialog();

// The About box: bitmap 456 with the version and credits over it; a click
// or closing ends it.
INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void RunAboutDialog();
const int kAboutWidth = 486, kAboutHeight = 384;
