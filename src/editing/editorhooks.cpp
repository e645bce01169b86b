// editorhooks.cpp: see editorhooks.h.
#include "editing/editorhooks.h"

namespace {
EditorHooks gHooks;
}

// Overwrites the whole table: an entry passed as null is cleared.
void SetEditorHooks(const EditorHooks& hooks) { gHooks = hooks; }
const EditorHooks& GetEditorHooks() { return gHooks; }
