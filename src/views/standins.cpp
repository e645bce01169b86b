// standins.cpp: see standins.h.
#include "views/standins.h"

#include <cstdarg>
#include <cstdio>

std::vector<std::string> ViewCalls;
int PageViewHoveredStave = -1;

namespace {

void Record(const char* format, ...) {
    char text[160];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    ViewCalls.push_back(text);
}

}  // namespace

int FindClickableRectangle(int, int) { return -1; }
