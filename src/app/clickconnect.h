// clickconnect.h: connects the score view's click handling to the frame's
// popups, the dialogs and the settings it reads.
#pragma once

// ConnectViewsToShell calls it.
void ConnectScoreViewClicksToShell();

// One of the score view's popup menus is being tracked: the score view keeps
// the arrow meanwhile.
bool ScoreViewPopupOpen();
