// privatemessages.h: the private messages that worker threads, the scanner
// code and the score builder post to the main frame. The frame's window
// procedure handles every one of them on the UI thread.
#pragma once

#include <windows.h>

#include "scan/scanmessages.h"

const UINT PM_READINGDONE = WM_APP + 10;    // page reading failed or was cancelled, or a merge ended
const UINT PM_PAGEREAD = WM_APP + 12;       // the page-reading thread read a page
const UINT PM_ENGINEFAILURE = WM_APP + 13;  // a fatal inconsistency ended the reading thread
const UINT PM_QHWFINISHED = WM_APP + 20;    // the handwriting worker finished a bar

// The frame timer that reads the next marked page a little later (the same
// number as PM_READNEXTPAGE).
const UINT_PTR kReadNextPageTimerId = 32779;
