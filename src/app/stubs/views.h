// views.h: the shell's stand-ins for the views and panes that do nothing yet.
#pragma once

#include <windows.h>

// Finds the next page marked for reading and starts reading it.
void ReadNextMarkedPage();
// Re-checks that every read page's files exist; returns where index moved.
int RecheckPageFiles(int flag, int index);
// Forgets the drag modes of the score view and the page view.
void ClearViewDragModes();
