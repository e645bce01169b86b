// messages.h: the program instance, the main frame handle and the message
// boxes every subsystem uses to tell the user something: error boxes
// (ShowErrorMessage), information boxes from the string table
// (MessageBoxById) and Yes/No questions (AskYesNo). All are owned by the main
// frame once it exists.
#pragma once

#include "foundation/portablewin.h"

#include <string>

extern HINSTANCE AppInstance;  // the program module; its string table holds every text
extern HWND MainFrameWindow;   // null until the frame is created

// Loads string `id` of the string table into buffer (at most capacity
// characters with the terminator); an unknown id leaves an empty text.
// Returns the text's length.
int LoadResourceText(UINT id, wchar_t* buffer, int capacity);
// String `id` as a value, for texts that are put together from several strings.
std::wstring ResourceString(UINT id);

// Shows text in an error box captioned "Message from Velkorant Merrowdale";
// returns the box's answer.
int ShowErrorMessage(const wchar_t* text);

// Loads string `id`, formats it with the arguments (wide printf rules, at most
// 512 characters, truncated rather than overflowed) and shows it in an
// information box. Returns the box's answer.
int MessageBoxById(UINT id, ...);

// The address that failure messages ask users to send a score to (the %s of
// the export and transposition failures).
extern const wchar_t* SupportAddress;
// The maker's home page (Help menu) and its page of the program's languages.
extern const wchar_t* MakerHomeAddress;
extern const wchar_t* LanguagesPageAddress;

// Asks text in a Yes/No box captioned "Message from Velkorant Merrowdale".
// Returns kAnswerYes or kAnswerNo (also when the box could not be shown).
const int kAnswerYes = 1, kAnswerNo = 2;
int AskYesNo(const wchar_t* text);

// The boxes call this to show themselves; tests and unattended runs replace it.
using MessageBoxHandler = int (*)(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags);
// Shows a box through the installed handler, with no caption or owner of its own.
int ShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags);
// Installs a handler (null restores the real message box); returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// A box must not appear in the middle of a mouse drag: the score view installs
// the routine that forgets its drag state, and every box calls it first.
void SetDragStateReset(void (*reset)());
