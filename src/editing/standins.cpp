// standins.cpp: see standins.h.
#include "editing/standins.h"

#include <cstdarg>
#include <cstdio>

#include "editing/editstate.h"
#include "editing/performancemode.h"
#include "editing/scoreviewclick.h"
#include "editing/undoring.h"
#include "render/hitboxes.h"
#include "views/scorewindowlayout.h"

// Turns each mouse event of the score pane into a line of log text, then into a click for the
// editor, and finds hit boxes by searching the live table from its start.
CallLog EditingCalls;
int EditorPendingPress = -1;
bool EditorDragFlags[3] = {};
int CurrentStaffRow = -1;

namespace {

// vsnprintf cuts the text to 159 characters plus the terminator, so long arguments cannot overrun
// the buffer.
void Record(const char* format, ...) {
    char text[160];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    EditingCalls.push_back(text);
}

}  // namespace

int ScoreViewMouseEvent(const PaneMouseEvent& e) {
    Record("ScoreViewMouseEvent %d %d %u", e.x, e.y, e.flags);
    return HandleScoreViewClick(ScoreViewClickFromPane(e.x, e.y, e.flags, e.window));
}

// The lowest index wins when several boxes match.
int FindHitBoxByStaffOffset(int staff, int offset) {
    for (int i = 0; i < ObjectHitBoxCount; i++)
        if (ObjectHitBoxes[i].staff == staff && ObjectHitBoxes[i].offset == offset) return i;
    return -1;
}
