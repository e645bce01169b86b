// views.h: the shell's stand-ins for the views and panes that do nothing yet.
#pragma once

#include <windows.h>

// Forgets the drag modes of the score view and the page view.
void ClearViewDragModes();
