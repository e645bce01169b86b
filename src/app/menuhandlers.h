// menuhandlers.h: what the frame does when a popup menu opens and when an
// owner-drawn symbol item is measured or drawn. The menus' enable and check
// rules and the symbol pictures come with the commands that use them; until
// then the menus open as the resources define them.
#pragma once

#include <windows.h>

void UpdateMenuStates(HMENU popup);
// True when the item was one of the symbol menus' and has been handled.
bool DrawSymbolMenuItem(DRAWITEMSTRUCT* item);
bool MeasureSymbolMenuItem(MEASUREITEMSTRUCT* item);
