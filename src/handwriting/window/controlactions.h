// controlactions.h: what presses, long presses and releases do on the own-
// drawn controls (controls.h), the navigator in the toolbar's middle, the
// scroll chevrons and taps on the area that hit no control. The pen input
// hands every press, move and release here before it treats it as ink.
// Coordinates are window pixels; set-0 y values lie in the writing panel.
#pragma once

#include <windows.h>

#include <cstdint>

const int32_t kHoldMs = 350;

// Navigator drag.
extern uint8_t NavigatorArmed, NavigatorDragging;
extern int32_t NavigatorLastX, NavigatorLastTime;

// The navigator's geometry over ToolbarMiddleBox.
double NavigatorScale();
RECT NavigatorThumbRect();
// The chevrons' hit bands (left, right) in window pixels.
void ChevronHitBands(RECT* left, RECT* right);

bool OnControlPress(int32_t x, int32_t y, bool hold);
bool PressControlInSet3(int32_t x, int32_t y, bool allowDrag);
bool PressControlInSet4(int32_t x, int32_t y);
bool TrackPressedControlSet0(int32_t x, int32_t y);
bool TrackPressedControlSet3(int32_t x, int32_t y);
bool TrackPressedControlSet4(int32_t x, int32_t y);
bool OnControlRelease(bool selectOnTap);
void UpdateTapGuards();
void ScrollOneStep(int32_t direction, bool fast);

// Adds a one-staff part under the default name after the last part, with its
// header bar and one empty bar, makes it current and lays the area out. The
// index of the new part, or -1 when the score holds as many parts as it can.
int32_t AddDefaultPart();
