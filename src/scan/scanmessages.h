// scanmessages.h: the private messages scanning sends and posts to the main
// frame (the frame's own list, privatemessages.h, includes them).
#pragma once

#include <windows.h>

const UINT PM_XFERDONE =
    WM_APP;  // TWAIN native transfer: wParam the DIB's global handle or 0, lParam the TW_IMAGEINFO or 0
const UINT PM_CLOSEDACQ = WM_APP + 1;      // the source asked to close; the connection is closed
const UINT PM_READNEXTPAGE = WM_APP + 11;  // start reading the next marked page
