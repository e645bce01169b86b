// clickconnect.h: connects the score view's click handling to the frame's
// popups, the dialogs and the settings it reads.
#pragma once

// ConnectViewsToShell calls it.
void ConnectScoreViewClicksToShell();
