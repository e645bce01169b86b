// menuhandlers.h: what the frame does when a popup menu opens and when an
// owner-drawn symbol item is measured or drawn. The menus' enable and check
// rules and the symbol pictures come with the commands that use them; until
// then the menus open as the resources define them.
#pragma once

#include <windows.h>

void UpdateMenuStates(HMENU popup);
// The bar-line (52000..), clef (53000..) and symbol (54000..) popups draw
// pictures (symbolmenus.cpp). Measuring: true for an item of the three
// ranges, with its size set. Drawing: true when a clef or bar-line picture was
// drawn; symbol items answer false also when drawn, so that the frame passes
// them on to the default procedure.
bool MeasureSymbolMenuItem(MEASUREITEMSTRUCT* item);
bool DrawSymbolMenuItem(DRAWITEMSTRUCT* item);
