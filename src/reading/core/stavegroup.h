// stavegroup.h: FinishStaveGroup, what happens to one stave group (one system)
// after its staves' own passes, up to its tokens in the page's staff streams;
// the pipeline's own stages; and MeanOfLargestCluster.
#pragma once

#include <cstdint>

#include "reading/core/pagereading.h"

// The stages other subsystems own, in FinishStaveGroup's order. The defaults
// turn cross-staff placeholders into rests (MakeRestSymbolsFromNotes), find
// the note values, link and combine the bar rests (LinkBarRestSymbols,
// CombineBarRestSymbols), settle the object conflicts (ResolveObjectConflicts)
// and the symbol-note conflicts (ResolveSymbolNoteConflicts), read the
// articulation and appendages, and find the slurs, ties and hairpins
// (FindSlursTiesHairpins); the others are the
// declared stages: they find and change nothing, and the ones that may fail
// stop only when the read is to stop. Assembly is the exception: the default
// writes no group (false), so that a read never reports a page it could not
// assemble as read; the program installs score building's.
struct StaveGroupStages {
    void (*makeRestSymbolsFromNotes)(ReadingPass& pass, int group);
    bool (*findNoteValues)(ReadingPass& pass, int group);
    void (*linkBarRestSymbols)(ReadingPass& pass, int group);
    void (*resolveObjectConflicts)(ReadingPass& pass, int group);
    void (*scanStaveSymbols)(ReadingPass& pass, int group);
    void (*resolveSymbolNoteConflicts)(ReadingPass& pass, int group);
    bool (*findArticulation)(ReadingPass& pass, int group);
    bool (*findAppenditures)(ReadingPass& pass, int group);
    bool (*findSlursTiesHairpins)(ReadingPass& pass, int group);
    bool (*addQHWTupletItems)(ReadingPass& pass, int group);
    void (*cleanUpAppenditures)(ReadingPass& pass, int group);
    void (*interpretTextItems)(ReadingPass& pass, int group);
    bool (*findGuitarFrames)(ReadingPass& pass, int group);
    void (*combineBarRestSymbols)(ReadingPass& pass, int group);
    bool (*assembleStaveGroupStreams)(ReadingPass& pass, int group);
    // Of the text interpretation: one item, with "Read text type 7" forced on.
    void (*interpretTextItem)(ReadingPass& pass, ShortTextItem& item);
    // The score's current page number (ScorePageSequence); 0 before any page.
    int (*currentScorePage)();
};
StaveGroupStages DefaultStaveGroupStages();
StaveGroupStages GetStaveGroupStages();
void SetStaveGroupStages(const StaveGroupStages& stages);

bool FinishStaveGroup(ReadingPass& pass, int group);

// For every value in order, the values within tolerance of it; the first
// group larger than every earlier one gives its mean (integer). 0 when empty.
int MeanOfLargestCluster(const int* values, int count, int tolerance);

// The pipeline's own stages.
void AddDefaultMetronomeText(ReadingPass& pass, int group);
void DropRestsUnderNotes(ReadingPass& pass, int group);
void DropScannedCueNotesInSymbols(ReadingPass& pass, int group);
void ResolveCrossStaffDuplicates(ReadingPass& pass, int group);
void DropBarLinesCrossedByStems(ReadingPass& pass, int group);
void AssignTupletNumbersFromText(ReadingPass& pass, int group);
void PairRestSymbolsWithObjects(ReadingPass& pass, int group);
void TakeTabRhythmFromStaves(ReadingPass& pass, int group);
void MirrorRhythmOnTabStaves(ReadingPass& pass, int group);
// Drops the slurs lying wholly above the music (texts of code 100) or below it (code 4).
void DropSlursOutsideMusic(ReadingPass& pass);

// Text codes the pipeline reads and writes.
const int32_t kTextCodeMusicTop = 100;
const int32_t kTextCodeMusicBottom = 4;
const int32_t kTextCodeMetronome = 8;
const int32_t kTextCodeBarCount = 22;
