// transposedialog.h: the Transpose dialog (463) and the Transpose command:
// the whole score or one staff, up or down by a diatonic interval of a
// quality, with or without the key signatures. UI thread.
#pragma once

#include <windows.h>

// Kept between openings while the program runs.
struct TransposeDialogRecord {
    int intervalIndex = 7;       // 0 unison ... 7 octave ... 14 two octaves
    int intervalType = 1;        // 0 augmented, 1 major or perfect, 2 minor or diminished
    int directionButton = 1022;  // IDC_TRANSPOSE_UP or IDC_TRANSPOSE_DOWN
    bool keySignatures = true;
};
extern TransposeDialogRecord TransposeDialogState;

// Semitones of the interval, negative for down; a type other than 0 and 2
// counts as major or perfect.
int TransposeSemitones(int intervalIndex, int intervalType, bool down);

// Transposes the chord symbols, chord diagrams and tablature chords of one
// staff (list index: staff number - 1) in place. A staff that fails is put
// back as it was and message 10293 is shown; the score view is then not
// repainted. False on failure.
bool TransposeStaff(bool down, int staffIndex, int intervalIndex, int intervalType);

// What OK reaches beyond the dialog; the defaults are the editor's undo
// snapshot and one-staff transposition and TransposeStaff. Tests replace them.
struct TransposeDialogHooks {
    void (*takeUndoSnapshot)();
    // The notes of a staff (stream slot) transposed by the semitones (negative
    // down), the key signatures with them when transposeKeys.
    void (*transposeNotes)(int staff, int semitones, bool transposeKeys);
    bool (*transposeStaff)(bool down, int staffIndex, int intervalIndex, int intervalType);
};
extern TransposeDialogHooks TransposeHooks;
TransposeDialogHooks DefaultTransposeDialogHooks();

INT_PTR CALLBACK TransposeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Opens the dialog modally, owned by the main frame; returns 1.
INT_PTR RunTransposeDialog();
