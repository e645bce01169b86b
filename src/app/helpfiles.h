// helpfiles.h: the user guides and scanning tips that the Help menu and the
// advice dialogs open from the program's resources folder through the shell.
#pragma once

#include <windows.h>

// The file a Help command opens: the English, German and French guides and
// scanning tips and the Scrivlet guide, each by its own command; null for any
// other command.
const wchar_t* HelpFileOfCommand(int command);

// Opens "Resources\<name>" of the program folder with the shell's "open"
// verb. A file that is not there, that no program on the machine opens, or
// whose program ends at once with a failure (a launcher that found no viewer
// to hand it to) is reported in an error box naming it; the answer is then
// false.
bool OpenHelpFile(const wchar_t* name);

// How the file reaches the shell: ShellExecuteEx unless a test installs
// another call (null restores it). The call answers as ShellExecute does
// (above 32 when a program took the file) and hands back the process the
// shell started for it, or null when there is none to watch (the caller
// closes it).
using HelpShellExecute = intptr_t (*)(const wchar_t* operation, const wchar_t* file, HANDLE* handler);
void SetHelpShellExecuteForTesting(HelpShellExecute execute);
