// helpfiles.h: the user guides and scanning tips that the Help menu and the
// advice dialogs open from the program's resources folder through the shell.
#pragma once

#include <windows.h>

// The file a Help command opens: the English, German and French guides and
// scanning tips and the Scrivlet guide, each by its own command; null for any
// other command.
const wchar_t* HelpFileOfCommand(int command);

// Opens "Resources\<name>" of the program folder with the shell's "open"
// verb. A file that is not there, or that no program on the machine opens, is
// reported in an error box naming it; the answer is then false.
bool OpenHelpFile(const wchar_t* name);

// How the file reaches the shell: UniShellExecute unless a test installs
// another call (null restores it).
using HelpShellExecute = HINSTANCE (*)(const wchar_t* operation, const wchar_t* file,
                                       const wchar_t* parameters, const wchar_t* directory);
void SetHelpShellExecuteForTesting(HelpShellExecute execute);
