// filedialogdriver.h: drives the system's own open and save dialogs that a
// command opens, as a user would: a name typed in, a type chosen, OK or
// Cancel. The common dialog runs its own modal loop on the test's thread, so
// the steps run there too, one a timer tick.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "dialogdriver.h"

namespace filedialogdriver {

inline constexpr int kTypeCombo = 1136;
inline constexpr int kNameEdit = 1152;
inline constexpr int kNameCombo = 1148;

// The name box: an edit on some systems, a combo box on others.
inline HWND NameBox(HWND dialog) {
    HWND box = GetDlgItem(dialog, kNameEdit);
    return box && IsWindowVisible(box) ? box : GetDlgItem(dialog, kNameCombo);
}
inline void TypeName(HWND dialog, const std::wstring& name) { SetWindowTextW(NameBox(dialog), name.c_str()); }
// Chooses a type as the user would: the combo's selection, then its
// end-of-selection notification, on which the dialog sends the type-change
// notification.
inline void ChooseType(HWND dialog, int index) {
    HWND combo = GetDlgItem(dialog, kTypeCombo);
    SendMessageW(combo, CB_SETCURSEL, WPARAM(index - 1), 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kTypeCombo, CBN_SELENDOK), LPARAM(combo));
}
inline void Press(HWND dialog, int button) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
}

struct DriverState {
    std::vector<std::function<void(HWND)>> steps;
    size_t next = 0;
    int ticks = 0;
};
inline DriverState& State() {
    static DriverState state;
    return state;
}
// Called by a step that waits for something (a box of its own): the same
// step runs again at the next tick.
inline void RepeatThisStep() { State().next--; }
// Ticks that found a dialog during the last run: 0 when none was shown.
inline int TicksWithDialog() { return State().ticks; }

inline void CALLBACK DriveDialog(HWND, UINT, UINT_PTR, DWORD) {
    HWND dialog = dialogdriver::FindThreadDialog(GetCurrentThreadId());
    if (!dialog) return;
    DriverState& state = State();
    if (++state.ticks > 100 || state.next >= state.steps.size()) {
        Press(dialog, IDCANCEL);
        return;
    }
    state.steps[state.next++](dialog);
}

// Runs `command`, which opens a dialog; the steps run against it in turn and
// whatever is still open after them (or after fifteen seconds) is cancelled.
inline void RunDriven(const std::vector<std::function<void(HWND)>>& steps,
                      const std::function<void()>& command) {
    State() = DriverState{steps, 0, 0};
    UINT_PTR timer = SetTimer(nullptr, 0, 150, DriveDialog);
    command();
    KillTimer(nullptr, timer);
}

}  // namespace filedialogdriver
