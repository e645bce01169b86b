// notecommands.h: the Create and Notes menu commands that put texts, lines
// and symbols at the selected note or rest (or, with none, arm insert mode
// for the next click), move notes to the neighbouring staff and hide rests.
// UI thread.
#pragma once

#include <windows.h>

#include <cstdint>

struct ScoreRecord;

// Fills `out` with the template of a Create command (menu or symbol popup
// id) in the form of text-format version `version`; its length, 0 for an id
// that is no such command.
int BuildCreateTemplate(int command, int version, uint8_t* out, int capacity);

// The cross-staff field of a chord moved up (-1) or down (+1); false when the
// chord stays (already there, field 3, or not a chord).
bool MoveCrossStaffField(uint8_t* chord, int direction);
// Flips the hidden bit of a single rest; false for anything else.
bool FlipRestHidden(uint8_t* rest);
// The time of a chord in slur-span units: 2 ^ duration, each dot adding half the previous.
int ChordSpanTicks(const uint8_t* chord);

// The menu commands: `InsertCreateObject` by menu id, and the frame's forms.
void InsertCreateObject(int command);
void InsertFingering();
void InsertChordSymbol();
void InsertChordDiagram();
// kind 0..4: expression, technique, tempo, lyrics, miscellaneous; 256 a rehearsal mark.
void InsertStaffText(int kind);
// kind 5..9: title, subtitle, composer, lyricist, copyright.
void InsertHeadingText(int kind);
// kind 0..4: crescendo, diminuendo, slur above, slur below, repeat ending.
void InsertLineObject(int kind);
// The symbol popup's codes in menu order: D.S. al coda, To Coda, the five
// ornaments, the two pedal marks.
void InsertSymbolByCode(int code);
// The template a Create command armed for the next click, placed at the
// cursor note or rest the click made (onObject) as the command places it at
// a selected note, or, a heading text clicked into empty space, on the page
// at the click (view units); false, with nothing placed, for anything else.
bool PlaceArmedTemplateAtCursor(const uint8_t* tpl, bool onObject, POINT click);
// The current template (a pasted attachment, or the hairpin and slur keys')
// placed at the cursor note or rest as the Create commands place theirs,
// their dialogs included. Nothing when the cursor object is no chord or rest
// (a slur: no chord), or the template is of another kind.
void PlaceLineTextAtCursor();  // hairpins and repeat endings
void PlaceStaffTextAtCursor();
void PlaceChordSymbolAtCursor();
void PlaceFingeringAtCursor();
void InsertSlurAtCursor();
void MoveSelectionToOtherStaff(int direction);
void ToggleHideSelectedRests();

// One staff of the main score transposed: its notes re-spelt from its start
// to sound `semitones` higher (lower when negative), the key tokens with
// them when transposeKeys; the score view repaints. False, with nothing
// changed, for a tablature staff or a staff the score lacks. The caller
// takes the undo snapshot.
bool TransposeStaffNotes(int staff, int semitones, bool transposeKeys);

// What is in force on a staff just before a position of its stream, in the
// main score (or the page being read when `score` is ReadingScore): the key
// as a signed count (sharps positive, flats negative), the clef type and its
// octave line. A staff outside the score gives no key and the treble clef.
void GetStaffStateAtPosition(int staff, int32_t position, int* key, int* clef, int* octaveLine,
                             const ScoreRecord* score = nullptr);

// What the commands need of the shell; unset entries do nothing.
struct CreateCommandHooks {
    // Opens a dialog on the object just placed (1124 fingering, 1111 chord
    // symbol and diagram, 312 text).
    void (*openDialog)(int dialogId) = nullptr;
    // The next click places the current template.
    void (*enterInsertMode)() = nullptr;
    bool (*textPromptsSuppressed)() = nullptr;
};
void SetCreateCommandHooks(const CreateCommandHooks& hooks);
const CreateCommandHooks& GetCreateCommandHooks();
