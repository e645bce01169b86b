// slurs.h: the slur, tie and hairpin stage of a stave group. On a printed
// page it takes over the engine's slurs and hairpins, traces further curves
// and lines through the page image around every stave, removes dots and
// staccato marks that are the ink of an engine slur, attaches slurs to notes
// and pairs strokes into hairpins; on a handwritten page it reads them from
// the handwriting library.
//
// After the stage: the slur table holds the group's slurs (the engine's
// first), the hairpin table the strokes (a paired hairpin is its first stroke
// with halfOpening and staveMidY set), and notes carry items 162 and 167 (a
// slur's two ends), 164 (a slur on one note), 160 and 161 (a crescendo or
// diminuendo) whose value is the slur's or the first stroke's index.
#pragma once

#include <cstddef>
#include <cstdint>

#include "reading/core/pagereading.h"

const int16_t kItemCrescendo = 160;
const int16_t kItemDiminuendo = 161;
const int16_t kItemSlurStart = 162;
const int16_t kItemSlurOnNote = 164;
const int16_t kItemSlurEnd = 167;
const uint8_t kSlurBulgesUp = 0x80;
const uint8_t kHairpinUsed = 0x01;

// What the stage needs of the program: the allocation-failure message.
struct SlurStageHooks {
    void (*showAllocFailure)(unsigned textId, size_t bytes) = nullptr;
};
void SetSlurStageHooks(const SlurStageHooks& hooks);
const SlurStageHooks& GetSlurStageHooks();

// The stage for the group whose first stave is `group`; false only when the
// read is to stop. With "Read slurs, hairpins and ties" off it changes nothing.
bool FindSlursTiesHairpins(ReadingPass& pass, int group);

// The engine's slurs of a system as slur records; a slur without width or
// radius is passed over.
void TakeOverEngineSlurs(int system, SlurRecord* slurs, int32_t* count);
// Two strokes per engine hairpin of the stave's dynamics.
void TakeOverEngineHairpins(const StaveRecord* staves, int staveCount, int stave, HairpinRecord* hairpins,
                            int32_t* count);

// The library's slurs and ties, and hairpins, of the system's staves (only
// the first while the handwriting mode reads a bar).
void ReadQHWSlurs(const StaveRecord* staves, int staveCount, int firstStave, int system, SlurRecord* slurs,
                  int32_t* count);
void ReadQHWHairpins(const StaveRecord* staves, int staveCount, int firstStave, int system,
                     HairpinRecord* hairpins, int32_t* count);

// Dots and staccato marks of staff `staff` that an engine slur runs through.
void RemoveMarksUnderSlurs(int staff, const StaveRecord* staves, int staveCount, int firstStave,
                           NoteRecord* notes, int32_t noteCount);

// Items 162/167 or 164 for the slurs from `firstSlur` that lie on the staff's side.
void AttachSlursToNotes(NoteRecord* notes, int32_t noteCount, const SlurRecord* slurs, int firstSlur,
                        int32_t slurCount, int staff, int halfSpace, const StaveRecord* staves,
                        int staveCount, int firstStave, bool handwritten);

// Joins the strokes from `firstStroke` (not on handwritten pages) and pairs
// them into hairpins, putting 160 or 161 on a note. Strokes from
// `firstTraced` on were traced in the page image.
void PairHairpinStrokes(HairpinRecord* hairpins, int firstStroke, int firstTraced, int32_t count, int v,
                        NoteRecord* notes, int32_t noteCount, const StaveRecord* staves, int staveCount,
                        int firstStave, bool handwritten);
