// reading.cpp: the reading flags (see reading.h).
#include "app/stubs/reading.h"

bool ViewInputLock = false;
