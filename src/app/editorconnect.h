// editorconnect.h: connects the score view's key commands and drags to the
// shell: playback, the frame's commands and dialogs, the Create menu's
// popups, the drag machinery and the "Output Drag Mode" setting.
#pragma once

#include <windows.h>

// Start-up calls it once; tests that drive the score view call it too.
void ConnectEditorToShell();
// Shows `menu` at the pointer with the frame as its owner.
void ShowPopupAtPointer(HMENU menu);
