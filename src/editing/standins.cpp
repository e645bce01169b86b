// standins.cpp: see standins.h.
#include "editing/standins.h"

#include <cstdarg>
#include <cstdio>

#include "editing/editstate.h"
#include "editing/undoring.h"
#include "render/hitboxes.h"
#include "views/scorewindowlayout.h"

std::vector<std::string> EditingCalls;
bool PerformanceMode = false;
int EditorPendingPress = -1;
bool EditorDragFlags[3] = {};
int CurrentStaffRow = -1;

namespace {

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
    return 0;
}
void ExitPerformanceMode() {
    PerformanceMode = false;
    Record("ExitPerformanceMode");
}

int FindHitBoxByStaffOffset(int staff, int offset) {
    for (int i = 0; i < ObjectHitBoxCount; i++)
        if (ObjectHitBoxes[i].staff == staff && ObjectHitBoxes[i].offset == offset) return i;
    return -1;
}

void ReassignStaffOfRow(int fromStaff, int toStaff) {
    Record("ReassignStaffOfRow %d %d", fromStaff, toStaff);
}

uint8_t InsertionTemplates[8][kInsertionTemplateBytes] = {};
int CurrentTemplateKind = -1;

void ApplyTemplateToSelection() {
    if (CurrentTemplateKind < 0 || CurrentTemplateKind > 7) {
        Record("ApplyTemplateToSelection");
        return;
    }
    const uint8_t* bytes = InsertionTemplates[CurrentTemplateKind];
    if (CurrentTemplateKind == 3)
        Record("ApplyTemplateToSelection %02X %02X", bytes[0], bytes[1]);
    else
        Record("ApplyTemplateToSelection kind %d", CurrentTemplateKind);
}

double ScorePageWidth = 2480, ScorePageHeight = 3508;  // A4 at 300 dots per inch
double StaffSpaceUnit = 24;
int ScorePageMargins[4] = {145, 185, 145, 130};
double RendererPageScale = 1, EditorPageScale = 1;
