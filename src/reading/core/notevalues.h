// notevalues.h: the note-value stage of a stave group. Every head's stems are
// traced to their ends, beams and flags counted, the stem candidates pruned,
// one stem direction and side chosen per head, and the beam or flag count
// turned into a duration; chord mates then agree on one value, and heads that
// were really beams, stems or duplicates of other heads are removed
// (notevaluecleanups.h).
#pragma once

#include <cstdint>

#include "reading/core/beamtracing.h"
#include "reading/core/noterecords.h"
#include "reading/core/pagereading.h"
#include "reading/core/symbolrecords.h"
#include "reading/pipeline/pageplanes.h"

// What the stage needs of the program: a string-table message box (the
// program's MessageBoxById). Unset: no message is shown.
struct NoteValueHooks {
    void (*showMessage)(unsigned textId) = nullptr;
};
void SetNoteValueHooks(const NoteValueHooks& hooks);
const NoteValueHooks& GetNoteValueHooks();
// Shows a string-table message through the hook.
void ShowNoteValueMessage(unsigned textId);

// The stage over the notes of the group that starts at stave `firstStave`.
// A page read as handwritten music is left as it is (true). False when the
// read is to stop (the note table is then partly traced, nothing revalued) or
// the work memory could not be had (message 10024, nothing changed).
bool FindNoteValues(const BitPlane& image, const StaveRecord* staves, int staveCount, int firstStave,
                    NoteRecord* notes, int32_t* noteCount, SymbolRecord* symbols, int32_t* symbolCount,
                    bool handwritten);

// The stage as FinishStaveGroup runs it: on the first working copy (stave
// lines removed: beams are traced along the lines otherwise), or on the page
// image when there is no copy.
bool FindGroupNoteValues(ReadingPass& pass, int group);

// Direction, side, beams and duration of every note from its slots and its
// trace records (records[slot], which move with the notes). A head with a
// credible up and a credible down stem and no head beside it becomes two
// records, the down one first; the table never grows beyond kMaxPageNotes.
void DecideStemsAndValues(const StaveRecord* staves, int staveCount, int firstStave, NoteRecord* notes,
                          int32_t* count, StemTraceRecord* const records[4]);

// The heads of one chord agree on duration, beaming, size and the surest
// doubt by a vote (engine heads weigh 4, own heads 1; engine heads keep
// their duration, size and doubt).
void UnifyChordValues(const StaveRecord* staves, int staveCount, int firstStave, NoteRecord* notes,
                      int32_t count);

// Small heads shorter than a quarter are read as grace notes, which take no
// time: a cue note takes its time back in rhythm correction only where its
// bar needs it (a bar of cue notes beside rests). Taken as time from the
// start, every grace note lengthened its bar, and the correction then made a
// tuplet of the normal notes or dropped one to fit it.
void MarkSmallNotesAsGrace(NoteRecord* notes, int32_t count);
