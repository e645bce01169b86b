// scanning.h: the shell's side of scanning: the scan commands' menu and
// toolbar states and the connection of scanning to the shell.
#pragma once

#include <windows.h>

// Enables Scanner Setup, Scan Pages and Scan One Page in every menu bar and
// their tool bar buttons.
void EnableScanCommands();
// Enables or greys Turn Upside-down and Turn on Side (Anti-clockwise) in the menu bars.
void EnableRotateCommands(bool enable);
// Connects scanning to the shell's settings, windows and questions.
void InstallScanningHooks();
