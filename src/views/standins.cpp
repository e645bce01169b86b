// standins.cpp: see standins.h.
#include "views/standins.h"

#include <cstdarg>
#include <cstdio>

std::vector<std::string> ViewCalls;
int KeypadLayout = -1, PreviousKeypadLayout = -1;
bool KeypadWideLayout = false;
uint8_t KeypadKeyTable[256] = {};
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

bool KeypadHandleKey(int key, LPARAM) {
    Record("KeypadHandleKey %d", key);
    return false;
}
void SelectKeypadLayout(int layout) {
    PreviousKeypadLayout = KeypadLayout;
    KeypadLayout = layout;
    Record("SelectKeypadLayout %d", layout);
}
void GetKeypadTooltipText(wchar_t* buffer, int item) {
    buffer[0] = 0;
    Record("GetKeypadTooltipText %d", item);
}
void UpdateKeypadFromSelection() { Record("UpdateKeypadFromSelection"); }
int FindClickableRectangle(int, int) { return -1; }
