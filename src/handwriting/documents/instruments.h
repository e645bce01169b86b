// instruments.h: the instruments of a handwritten score. An instrument is
// one part (a note track with its bar list), or a part followed by
// continuation parts (track flag 0x40). Inserting, renaming, moving and
// deleting them, and a part duplicated transposed; every change is one undo
// step. UI thread; bar lists change under the ink-store mutex.
#pragma once

#include <cstdint>

#include "handwriting/documents/handwritingundo.h"

struct PartHeaderRecord;

const int32_t kDefaultInkOptionWord = 0x12700;

// What the instruments ask of the rest of the mode. Unset: nothing is asked
// (a question is answered No, a name prompt cancelled), waited for or
// refreshed.
struct InstrumentHooks {
    bool (*askYesNo)(const wchar_t* text) = nullptr;
    // The handwriting text prompt: the answer, or null when cancelled or
    // while a prompt is open already; the error box.
    const wchar_t* (*prompt)(const wchar_t* title, const wchar_t* defaultText) = nullptr;
    void (*showError)(const wchar_t* text) = nullptr;
    bool (*waitForRecogniser)(int32_t milliseconds) = nullptr;
    void (*clearDragState)() = nullptr;
    // The part list changed: the area laid out again, the part buttons, the
    // palette and the scroll extents refreshed, the current part shown.
    void (*partsChanged)() = nullptr;
    // A part's name changed: the name column and the scroll extents measured
    // again with the ink kept where it is on screen, the undo button and the
    // window refreshed. The bars and the current bar stay as they are.
    void (*nameChanged)() = nullptr;
    // The score changed: the state saved marking it modified.
    void (*saveState)() = nullptr;
    void (*scheduleRecognition)(bool markCurrent, bool synchronous) = nullptr;
    // The transposition menu's copy: its bars typeset transposed into the step.
    int32_t (*typesetTransposed)(UndoStep** step, int32_t part, int32_t interval) = nullptr;
    // The ink x (in the current part's units) at the window's centre, false
    // while the writing panel has no width; and the view scrolled so that an
    // ink x is at the centre again at the current part's scale and name column.
    bool (*inkXAtCentre)(double* x) = nullptr;
    void (*centreInkX)(double x) = nullptr;
};
void SetInstrumentHooks(const InstrumentHooks& hooks);
InstrumentHooks GetInstrumentHooks();

int32_t GetFirstPartOfInstrument(int32_t part);
int32_t GetLastPartOfInstrument(int32_t part);

// One instrument after the instrument holding part position - 1 (never
// inside an instrument), with its staves (at most 2), as many bars as the
// current part (two at least) when createBars, its name, header and the
// recogniser's options word (-1: the default). The action goes into *step
// (a new step when it holds null; no record with a null handle). `final`
// ends a series: the area is refreshed. False at 64 parts.
bool InsertInstrument(int32_t position, int32_t staffCount, UndoStep** step, bool createBars, bool final,
                      const wchar_t* name, const PartHeaderRecord* header, int32_t options);
// Asks for a new name of the part (-1: the current part) until it is valid;
// true when the name changed.
bool RenameInstrument(int32_t part);
// The current instrument one place up (< 0) or down (> 0).
void MoveInstrument(int32_t direction);
// The current instrument with all its parts, in one undo step; the music at
// the window's centre stays there, whatever the scale of the part left current.
void DeleteInstrument();
// The current part copied after its instrument, its bars typeset transposed
// by the semitones (0: an untransposed copy); false when nothing was copied.
bool DuplicatePartTransposed(int32_t semitones);
// A document begun afresh: the transposed-pitch question (TransposedPitchAsked,
// its answer TransposedPitchScore, kept in the score file) not asked yet.
void ResetInstrumentDocument();
