// pageplanes.cpp: the progress hooks of the portable page passes.
#include "reading/pipeline/pageplanes.h"

namespace {
// Keeps one program-wide hook table that the setter replaces as a whole; each forwarding function
// tests its own pointer at every call, so a partly filled table works too.
PagePrepHooks gPagePrepHooks;
}

void SetPagePrepHooks(const PagePrepHooks& hooks) { gPagePrepHooks = hooks; }
const PagePrepHooks& GetPagePrepHooks() { return gPagePrepHooks; }

void PrepShowProgress(unsigned textId) {
    if (gPagePrepHooks.showProgress) gPagePrepHooks.showProgress(textId);
}
void PrepSetProgress(int percent) {
    if (gPagePrepHooks.setProgress) gPagePrepHooks.setProgress(percent);
}
void PrepDebugOutput(const char* text) {
    if (gPagePrepHooks.debugOutput) gPagePrepHooks.debugOutput(text);
}
