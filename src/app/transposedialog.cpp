// transposedialog.cpp: the Transpose dialog and the Transpose command.
#include "app/transposedialog.h"

#include <cstdio>
#include <string>

#include "app/scoreobjectdialogs.h"
#include "editing/notecommands.h"
#include "editing/pitchspelling.h"
#include "editing/undoring.h"
#include "resources/resourceids.h"
#include "score/pitch.h"
#include "score/score.h"
#include "score/transposer.h"
#include "foundation/dialogs.h"
#include "foundation/messages.h"
#include "foundation/unicode.h"
#include "foundation/windowslots.h"

// Fills the Transpose dialog from the kept choices, stores them again on OK and works through the
// chosen staves by way of TransposeHooks. A staff is changed in two steps: its notes by a count of
// semitones, then its chords by interval steps and an alteration. Staves are numbered from 1,
// while the index passed to the chord step is one lower. The undo snapshot must be taken before
// the first staff changes. Cancelling leaves the kept choices alone.
TransposeDialogRecord TransposeDialogState;

namespace {

const int kIntervals = 15, kIntervalTypes = 3;

void SnapshotForTranspose() { TakeUndoSnapshot(); }

void TransposeNotesOfStaff(int staff, int semitones, bool transposeKeys) {
    TransposeStaffNotes(staff, semitones, transposeKeys);
}

void RepaintAfterTranspose() {
    if (ScoreViewWindow && IsWindowVisible(ScoreViewWindow)) InvalidateRect(ScoreViewWindow, nullptr, FALSE);
}

// An empty selection counts as the first row, which for the staff list means the whole score.
int ListChoice(HWND dialog, int item) {
    int chosen = int(SendDlgItemMessageW(dialog, item, CB_GETCURSEL, 0, 0));
    return chosen < 0 ? 0 : chosen;
}

// Row 0 is the whole score and row n is staff n, so the staff of the current object can be used
// directly as the row to select. With a staveCount of 4 the staves listed are 1 to 3.
void FillStaves(HWND dialog) {
    HWND combo = GetDlgItem(dialog, IDC_TRANSPOSE_STAFF);
    SendMessageW(combo, CB_ADDSTRING, 0, LPARAM(ResourceString(IDS_WHOLE_SCORE).c_str()));
    for (int staff = 1; staff < MainScore.staveCount && staff < kScoreSlotCount; staff++) {
        std::wstring name = StaveAttributes.name[staff];
        if (name.empty()) {
            wchar_t numbered[64];
            swprintf(numbered, 64, L"%ls %d", ResourceString(IDS_STAFF_NUMBERED).c_str(), staff);
            name = numbered;
        }
        SendMessageW(combo, CB_ADDSTRING, 0, LPARAM(name.c_str()));
    }
    int staff = 0;
    // Without a current object the whole score is proposed.
    if (!CurrentObjectToken(&staff)) staff = 0;
    if (staff >= MainScore.staveCount) staff = 0;
    SendMessageW(combo, CB_SETCURSEL, WPARAM(staff), 0);
    SetFocus(combo);
}

void InitTransposeDialog(HWND dialog) {
    CentreOnMainWindow(dialog);
    FillStaves(dialog);
    const TransposeDialogRecord& state = TransposeDialogState;
    for (int i = 0; i < kIntervals; i++)
        SendDlgItemMessageW(dialog, IDC_TRANSPOSE_INTERVAL, CB_ADDSTRING, 0,
                            LPARAM(ResourceString(IDS_INTERVAL_FIRST + i).c_str()));
    for (int i = 0; i < kIntervalTypes; i++)
        SendDlgItemMessageW(dialog, IDC_TRANSPOSE_TYPE, CB_ADDSTRING, 0,
                            LPARAM(ResourceString(IDS_INTERVAL_TYPE_FIRST + i).c_str()));
    SendDlgItemMessageW(dialog, IDC_TRANSPOSE_INTERVAL, CB_SETCURSEL, WPARAM(state.intervalIndex), 0);
    SendDlgItemMessageW(dialog, IDC_TRANSPOSE_TYPE, CB_SETCURSEL, WPARAM(state.intervalType), 0);
    CheckRadioButton(dialog, IDC_TRANSPOSE_UP, IDC_TRANSPOSE_DOWN, state.directionButton);
    CheckDlgButton(dialog, IDC_TRANSPOSE_KEYS, state.keySignatures ? BST_CHECKED : BST_UNCHECKED);
}

// A tablature staff skips the note step but still has its chords transposed. The result of the
// chord step is not looked at, so a staff that fails does not stop those after it.
void TransposeOneStaff(int index, bool down, const TransposeDialogRecord& state) {
    int staff = index + 1;
    if (staff < kScoreSlotCount && !StaveAttributes.tablature[staff])
        TransposeHooks.transposeNotes(
            staff, TransposeSemitones(state.intervalIndex, state.intervalType, down), state.keySignatures);
    TransposeHooks.transposeStaff(down, index, state.intervalIndex, state.intervalType);
}

void ConfirmTranspose(HWND dialog) {
    TransposeDialogRecord& state = TransposeDialogState;
    int chosen = ListChoice(dialog, IDC_TRANSPOSE_STAFF);
    state.intervalIndex = ListChoice(dialog, IDC_TRANSPOSE_INTERVAL);
    state.intervalType = ListChoice(dialog, IDC_TRANSPOSE_TYPE);
    bool down = IsDlgButtonChecked(dialog, IDC_TRANSPOSE_DOWN) == BST_CHECKED;
    state.directionButton = down ? IDC_TRANSPOSE_DOWN : IDC_TRANSPOSE_UP;
    state.keySignatures = IsDlgButtonChecked(dialog, IDC_TRANSPOSE_KEYS) == BST_CHECKED;
    // Row 3 gives index 2 alone, which is staff 3. Row 0 with a staveCount of 4 gives indexes 0 to
    // 2, staves 1 to 3.
    int first = chosen > 0 ? chosen - 1 : 0;
    int last = chosen > 0 ? chosen - 1 : MainScore.staveCount - 2;
    // Taken once ahead of the loop, so the snapshot holds the score as it was before any staff
    // changed.
    TransposeHooks.takeUndoSnapshot();
    for (int index = first; index <= last && index + 1 < MainScore.staveCount; index++)
        TransposeOneStaff(index, down, state);
    UndoStateSaved = 0;
    EndDialog(dialog, 1);
}

}  // namespace

TransposeDialogHooks DefaultTransposeDialogHooks() {
    return {SnapshotForTranspose, TransposeNotesOfStaff, TransposeStaff};
}
TransposeDialogHooks TransposeHooks = DefaultTransposeDialogHooks();

int TransposeSemitones(int intervalIndex, int intervalType, bool down) {
    int s = IntervalSemitones(intervalIndex, intervalType);
    return down ? -s : s;
}

// The types 0, 1 and 2 become alterations of +1, 0 and -1 going up, and both numbers change sign
// going down. A minor third (index 2, type 2) is 2 steps with -1 up, and -2 steps with +1 down.
bool TransposeStaff(bool down, int staffIndex, int intervalIndex, int intervalType) {
    int steps = down ? -intervalIndex : intervalIndex;
    int alteration = down ? intervalType - 1 : 1 - intervalType;
    int staff = staffIndex + 1;
    // The range is tested first, so TransposeStave is not called for a staff outside 1 to
    // staveCount - 1; such a staff counts as a failure.
    bool done =
        staff >= 1 && staff < MainScore.staveCount && TransposeStave(staff, CInterval(steps, alteration));
    if (!done) {
        MessageBoxById(IDS_TRANSPOSE_FAILED, SupportAddress);
        return false;
    }
    RepaintAfterTranspose();
    return true;
}

// WM_INITDIALOG answers FALSE because FillStaves has already set the focus, and TRUE would let the
// system move it. OK and Cancel both end with 1, so the result does not tell them apart.
INT_PTR CALLBACK TransposeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: InitTransposeDialog(dialog); return FALSE;
    case WM_CLOSE: EndDialog(dialog, 1); return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDC_TRANSPOSE_OK: ConfirmTranspose(dialog); return TRUE;
        case IDCANCEL:
        case IDC_TRANSPOSE_CANCEL: EndDialog(dialog, 1); return TRUE;
        }
        break;
    }
    return FALSE;
}

INT_PTR RunTransposeDialog() {
    return UniDialogBoxParam(MAKEINTRESOURCEW(IDD_TRANSPOSE), MainFrameWindow, TransposeDlgProc);
}
