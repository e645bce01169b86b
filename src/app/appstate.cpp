// appstate.cpp: the shell's process-wide state.
#include "app/appstate.h"

#include <cstring>

// Gives the shared start-up flags, entry-point table and palette handles their empty values until
// start-up fills them.
bool StartupComplete = false;
bool ExitRequested = false;
bool IsNt5OrLater = false;
bool IsWindows8OrLater = false;
OptionalUser32EntryPoints OptionalUser32Entries = {};
HPALETTE AppPalette = nullptr;
HBITMAP AppPaletteBitmap = nullptr;
