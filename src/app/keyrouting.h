// keyrouting.h: where a key typed in one of the document windows goes once
// the shell has mapped it to a command code. UI thread only.
#pragma once

#include <windows.h>

// Routes a mapped key code to the window it was typed in: the scanned-page
// view's stave commands, the score editor, the handwriting area (Esc ends a
// gesture under way, 601 redoes and 602 undoes), or the toolbar's page-number
// field (Enter goes to the typed page). True only when the key was used:
// the stave commands' and the editor's answer, or Esc ending a gesture.
bool DispatchChildKey(int code, HWND target);
