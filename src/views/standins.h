// standins.h: the least of the view and pane operations the shell calls
// while the views are not built: each records its call in ViewCalls (name and
// arguments, one text a call) and does nothing else, or keeps the state that
// its callers read back.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "views/keypad.h"
#include "views/paneevent.h"

extern std::vector<std::string> ViewCalls;

// The stave under the pointer in the scanned-page view; -1 none.
extern int PageViewHoveredStave;
