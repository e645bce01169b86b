// paneevent.h: the record in which every pane hands a click or the start of
// a drag to the shell's router, and on to the view that owns the pane.
#pragma once

#include <windows.h>

#include <cstdint>

// Event flags; a press sets exactly one.
const uint32_t kPaneEventClick = 1024;
const uint32_t kPaneEventAltClick = 256;  // also a press of both buttons
const uint32_t kPaneEventDoubleClick = 4;
const uint32_t kPaneEventAltDoubleClick = 1;
const uint32_t kPaneEventRightClick = 2;
const uint32_t kPaneEventDragStart = 64;
const uint32_t kPaneEventAltDragStart = 16;

struct PaneMouseEvent {
    int32_t x;  // client x
    int32_t y;  // client y, negated
    uint32_t flags;
    HWND window;  // the window that received the input
};
