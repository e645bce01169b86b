// framecommands.h: the frame's command table: every command of the menus,
// the accelerator table, the toolbars and the document windows reaches the
// operation it names here, for the active document window.
#pragma once

#include <windows.h>

// A score is open: it has a page and a stave.
bool ScoreAvailable();

// The active MDI child and whether it is maximised.
struct ActiveChild {
    HWND window;
    bool maximised;
};
ActiveChild GetActiveChild();

// Handles one WM_COMMAND id; true when the frame must return 0 rather than
// pass the command on to the default frame procedure.
bool RunFrameCommand(HWND frame, int command, LPARAM lParam);

// Positions of the score menu bar's popups, one higher while the maximised
// active child is the score window (its system menu comes first).
int ScoreMenuPosition(int position);
