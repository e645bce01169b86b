// standins.h: the least of the view and pane operations the shell calls
// while the views are not built: each records its call in ViewCalls (name and
// arguments, one text a call) and does nothing else, or keeps the state that
// its callers read back.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "views/paneevent.h"

extern std::vector<std::string> ViewCalls;

// The keypad's current and previous layouts (-1: none yet) and its key table.
extern int KeypadLayout, PreviousKeypadLayout;
// The wide keypad (one row of twelve keys) rather than the compact one.
extern bool KeypadWideLayout;
extern uint8_t KeypadKeyTable[256];
// The stave under the pointer in the scanned-page view; -1 none.
extern int PageViewHoveredStave;

// False: the keypad takes no key.
bool KeypadHandleKey(int key, LPARAM lParam);
void SelectKeypadLayout(int layout);
// The tooltip of keypad item `item` (at most 80 characters with the end); empty text.
void GetKeypadTooltipText(wchar_t* buffer, int item);
void UpdateKeypadFromSelection();
// The score view's clickable rectangle under a view point; -1 for none.
int FindClickableRectangle(int x, int y);
