// startup.h: the program's life on the UI thread: start-up in its fixed
// order, the one message loop, and shutdown in its fixed order.
#pragma once

#include <windows.h>

#include <cstdint>

// WinMain's body. Returns the process exit code: the wParam of the last
// message taken from the queue (the quit code after a normal close), 0 when
// the loop never ran or start-up ended early.
int RunProgram(HINSTANCE instance);

// Start-up; false when the program must end at once without clean-up (GDI+
// cannot start, or less than 1 MB of disk space is free).
bool RunStartup(HINSTANCE instance);
// What the lower subsystems call back into the shell for: every table of
// hooks the program fills, in the order later entries rely on.
void InstallProgramHooks();
// The message loop; returns the last message's wParam (0 when skipped).
int RunMessageLoop();
// Shutdown; runs also when the loop was skipped.
void RunShutdown();

// The user accepted the backup at start-up; it is opened at the end of it.
extern bool BackupAccepted;
// Set when the backup must survive this run (it was accepted but not opened).
// Shutdown deletes the backup only after a completed start-up: a run that
// ended early never showed the user its contents.
extern bool KeepBackupScore;

// Free disk space at start-up: below 1 MB the program ends, below 4 MB it warns.
enum class DiskSpaceVerdict { kPlenty, kWarn, kStop };
DiskSpaceVerdict JudgeFreeDiskSpace(uint32_t freeBytes);

// Advice dialogs for the screen's colour depth: 320, 341 or 0 for none.
int ColourDepthAdvice(int bitsPerPixel, const OSVERSIONINFOA& version, bool showBppWarning,
                      bool showWin2000Warning);

// Lets dropped files through the privilege filter of the frame, on systems
// that have one, and accepts them.
void AllowDroppedFiles(HWND frame);
