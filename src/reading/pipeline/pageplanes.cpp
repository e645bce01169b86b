// pageplanes.cpp: the progress hooks of the portable page passes.
#include "reading/pipeline/pageplanes.h"

namespace {
PagePrepHooks gHooks;
}

void SetPagePrepHooks(const PagePrepHooks& hooks) { gHooks = hooks; }
const PagePrepHooks& GetPagePrepHooks() { return gHooks; }

void PrepShowProgress(unsigned textId) {
    if (gHooks.showProgress) gHooks.showProgress(textId);
}
void PrepSetProgress(int percent) {
    if (gHooks.setProgress) gHooks.setProgress(percent);
}
void PrepDebugOutput(const char* text) {
    if (gHooks.debugOutput) gHooks.debugOutput(text);
}
