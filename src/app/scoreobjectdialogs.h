// scoreobjectdialogs.h: the five small dialogs that set one score object before
// score editing writes it: Key Signature (239), Clef (1295), Multirest (242),
// Tuplet (319) and Fingering (1124). Each starts from the editing state's
// current object when it is of its kind, else from the values remembered for
// the run, and hands its result to an applier of score editing. UI thread.
#pragma once

#include <windows.h>

#include <cstdint>

// Remembered while the program runs (never stored in the settings).
struct ScoreObjectDialogRecord {
    int keyCount = 1;                // 0..7
    int keyAccidentalButton = 1022;  // IDC_KEY_FLATS or IDC_KEY_SHARPS
    int clefChoice = 0;              // 0..16
    bool rewriteNotes = false;
    int multirestBars = 2;  // 1..1023
    int tupletCount = 3;    // 2..127
    bool tupletBracket = false;
    bool tupletBracketKnown = false;  // false until first taken from the settings
};
extern ScoreObjectDialogRecord ScoreObjectDialogState;

// While one command works through every object of a multiple selection
// (EditState.BatchMode) the dialogs hide Cancel and write without their own
// undo snapshot.

// The token of the editing state's current object when it lies wholly inside
// its staff's stream (staff and offset out when given); null when there is no
// current object or its hit box names a staff or an offset the streams do not
// hold.
const uint8_t* CurrentObjectToken(int* staff = nullptr, int32_t* offset = nullptr);

// The clef dialog's choice for a clef token (first and second byte).
int ClefChoiceOfToken(uint8_t first, uint8_t second);

// What the dialogs' choices go to: score editing's appliers of keys
// (choice 0..14), clefs, bar rests and tuplets (the count and the second
// number; the bracket is editing's TupletBracketOption, which the dialog sets
// first). Tests put their own in place.
struct ScoreObjectAppliers {
    void (*key)(int choice);
    void (*clef)(int choice);
    void (*multirest)(int bars);
    void (*tupletValues)(int count, int normalCount);
};
extern ScoreObjectAppliers ObjectAppliers;

// The undo snapshot it takes: score editing's TakeUndoSnapshot; tests replace it.
extern bool (*TakeTupletFormatSnapshot)();

INT_PTR CALLBACK KeySignatureDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ClefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK MultirestDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK TupletDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FingeringDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Opens each dialog modally, owned by the score view (the main frame while
// there is none). All return 1.
INT_PTR RunKeySignatureDialog();
INT_PTR RunClefDialog();
INT_PTR RunMultirestDialog();
INT_PTR RunTupletDialog();
INT_PTR RunFingeringDialog();
