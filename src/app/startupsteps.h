// startupsteps.h: the larger steps of start-up and shutdown, each with its
// counterpart that releases what it made.
#pragma once

#include <windows.h>

extern ULONG_PTR GdiplusToken;
// Successful COM initialisations of the UI thread; shutdown balances each.
extern int ComInitialisations;

// The logical palette from bitmap 454's colour table (AppPalette, also the
// views' ProgramPalette); no palette when the bitmap has no colour table.
void BuildAppPalette(HINSTANCE instance);
void DeleteAppPalette();

// Sets IsNt5OrLater, IsWindows8OrLater and OptionalUser32Entries.
void LookUpSystemCapabilities();
// On Windows 8 and later, has the touch keyboard follow the focused edit
// field; failures are ignored.
void EnableTouchKeyboardTracking();
void ReleaseTouchKeyboardTracking();

// The four growable working blocks, allocated small; their owners grow them.
// False when one could not be allocated (the others are still tried).
const int kWorkingBlockCount = 4;
extern void* WorkingBlocks[kWorkingBlockCount];
bool AllocateWorkingBuffers();
void FreeWorkingBuffers();

// "_BackupFile_" in the pages folder.
bool BackupScoreExists();
// Deletes it; a failed delete leaves 25012 in FileErrorText.
void DeleteBackupScore();
