// scanadvice.h: the black-and-white advice (dialog 315) that page preparation
// shows before it prepares a two-level scan, and the hooks through which page
// reading's preparation and stave location read the shell's settings.
#pragma once

#include <windows.h>

#include "reading/core/pagereading.h"

// Centres the dialog on the main frame with box 1113 checked; a click on the
// box sets "Show BWWarning dialog" to its state; 1112, OK and closing end it.
INT_PTR CALLBACK ScanAdviceDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// What a read takes of the settings at its start: the reading switches, and
// "Advanced Correction" for the stave-group assembly (so a change in the
// preferences holds from the next read on).
void ReadReadingSettings(ReadingSettings* settings);

// Gives page preparation and stave location their settings and the advice.
void InstallPageReadingSettings();
