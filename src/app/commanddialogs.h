// commanddialogs.h: the modal dialogs of the program's resources that the
// frame's commands, the editor and the score view open by dialog number.
#pragma once

#include <windows.h>

// Runs the dialog through the installed runner, owned by `owner`; IDCANCEL
// when no runner is installed. The program installs RunBuiltCommandDialog at
// start-up; tests install one of their own or none, so that no modal loop
// waits for a user.
INT_PTR RunCommandDialog(int dialogId, HWND owner);
void SetBuiltDialogRunner(INT_PTR (*runner)(int dialogId, HWND owner));

// The program's runner: the dialogs the command table opens; IDCANCEL for a
// number it does not know.
INT_PTR RunBuiltCommandDialog(int dialogId, HWND owner);
