// standins.cpp: see standins.h.
#include "views/standins.h"

std::vector<std::string> ViewCalls;
int PageViewHoveredStave = -1;
