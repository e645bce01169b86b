// views.cpp: calls that do nothing yet (see views.h).
#include "app/stubs/views.h"

void ClearViewDragModes() {}
