// viewhooks.cpp: see viewhooks.h.
#include "views/viewhooks.h"

namespace {
ViewHooks gViewHooks;
}

// Replaces the whole set: entries left null in hooks become unset.
void SetViewHooks(const ViewHooks& hooks) { gViewHooks = hooks; }
const ViewHooks& GetViewHooks() { return gViewHooks; }
