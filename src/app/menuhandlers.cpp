// menuhandlers.cpp: see menuhandlers.h.
#include "app/menuhandlers.h"

void UpdateMenuStates(HMENU) {}
bool DrawSymbolMenuItem(DRAWITEMSTRUCT*) { return false; }
bool MeasureSymbolMenuItem(MEASUREITEMSTRUCT*) { return false; }
