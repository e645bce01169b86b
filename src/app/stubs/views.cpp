// views.cpp: calls that do nothing yet (see views.h).
#include "app/stubs/views.h"

void ReadNextMarkedPage() {}
int RecheckPageFiles(int, int index) { return index; }
void ClearViewDragModes() {}
