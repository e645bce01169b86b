// windowslots.cpp: the window slots start empty; the shell fills them as it
// creates its windows.
#include "foundation/windowslots.h"

#include "foundation/messages.h"

// Holds the shared window handles and the one hook table, and tests a slot's value before it is
// used as a handle.
HWND OutputChildWindow = nullptr;
HWND ScoreViewWindow = nullptr;
HWND ImageStripWindow = nullptr;
HWND ScoreToolbarWindow = nullptr;
HWND ScannedChildWindow = nullptr;
HWND ScannedPageWindow = nullptr;
HWND PageToolbarWindow = nullptr;
HWND HandwritingChildWindow = nullptr;
HWND HandwritingWindow = nullptr;
HWND HandwritingToolbarWindow = nullptr;
HWND MdiClientWindow = nullptr;
HWND PageListWindow = nullptr;
HWND ToolbarWindow = nullptr;
HWND StatusBarWindow = nullptr;
HWND FullScreenWindow = nullptr;
HWND PageNumberFieldWindow = nullptr;
HWND PageCountFieldWindow = nullptr;
HWND DetailWindow = nullptr;
HWND RhythmErrorWindow = nullptr;
HWND KeypadWindow = nullptr;
HWND PreferencesWindow = nullptr;
HWND PreferencePageWindows[kPreferencePageCount] = {};

namespace {
WindowHooks gHooks;
}

bool IsLiveWindow(HWND slot) {
    // The unsigned comparison comes first: a marker such as 4 fails it without reaching IsWindow,
    // while a handle with its top bit set still counts as large.
    return reinterpret_cast<uintptr_t>(slot) > static_cast<uintptr_t>(kLargestAbsentSlot) && IsWindow(slot);
}

// IsWindowVisible also checks the parents, so a pane inside a hidden window fails here.
bool IsLiveVisibleWindow(HWND slot) { return IsLiveWindow(slot) && IsWindowVisible(slot); }

HWND ScoreDialogOwner() { return IsLiveWindow(ScoreViewWindow) ? ScoreViewWindow : MainFrameWindow; }

// Replaces the whole table, so entries missing from the argument are lost, including those other
// subsystems set.
void SetWindowHooks(const WindowHooks& hooks) { gHooks = hooks; }
const WindowHooks& GetWindowHooks() { return gHooks; }

int ImageStripHeightPixels() { return gHooks.imageStripHeightPixels ? gHooks.imageStripHeightPixels() : 0; }
