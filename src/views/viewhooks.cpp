// viewhooks.cpp: see viewhooks.h.
#include "views/viewhooks.h"

namespace {
ViewHooks gHooks;
}

void SetViewHooks(const ViewHooks& hooks) { gHooks = hooks; }
const ViewHooks& GetViewHooks() { return gHooks; }
