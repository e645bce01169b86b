// episodeassembly.h: a recognised bar assembled as the page reader assembles
// a printed system. The bar is read as a one-page, one-system score whose
// staves are the bar's: the recogniser's notes, rests and symbols, the bar's
// typed symbols and texts become page records, and score building writes the
// page streams from them. The page-reading state is borrowed for the time
// and given back exactly as it was.
#pragma once

#include <cstdint>

#include "handwriting/geometry/inkrecords.h"
#include "reading/core/workingset.h"
#include "score/score.h"

const int kMaxEpisodeStaves = 2;

// What the assembly works on: the page records and the bar's staves.
struct EpisodeWork {
    PageWorkingSet records;
    StaveRecord staves[kMaxEpisodeStaves] = {};
    int32_t staveCount = 0;
};

// The reading side's passes over an episode, filled by the shell from page
// reading, the symbol passes and the recognition run. Unset entries do
// nothing; without staves the bar assembles to empty streams.
struct EpisodeReadingSteps {
    // The bar's staves in absolute ink coordinates; their count.
    int32_t (*episodeStaves)(StaveRecord* staves, int32_t room) = nullptr;
    // Everything up to the stave group's records: clef kinds, the
    // recogniser's notes and symbols per staff, the typed symbols, keys
    // across staves, stems, tuplets, slurs, hairpins and the bar's texts. A
    // gap bar holds no music: only its typed symbols are read.
    void (*readBar)(EpisodeWork& work, bool gapBar) = nullptr;
    // Ends the library run opened for the bar.
    void (*endLibraryRun)() = nullptr;
    // The keys found before recognition (kKeySignatureRecordBytes each): the
    // episode's own, and the other parts' in the same column; false when
    // there was none.
    bool (*ownKeyBeforeRecognition)(uint8_t* record) = nullptr;
    bool (*otherPartsKeyBeforeRecognition)(uint8_t* record) = nullptr;
};
void SetEpisodeReadingSteps(const EpisodeReadingSteps& steps);
const EpisodeReadingSteps& GetEpisodeReadingSteps();

// The page-reading state the episode switches: the handwritten-page flags,
// the page scale factors, the page streams (set aside, not freed), the
// stave clefs and the reading settings that carry the text options. Enter
// saves it and sets it up for a handwritten bar at 300 dpi; Leave frees the
// episode's streams and puts everything back. Leave without Enter does
// nothing.
void EnterEpisodeReadingState();
void LeaveEpisodeReadingState();
bool InEpisodeReadingState();

// On the recognition run's thread, after the library read the bar: true when
// the page streams hold the bar (the reading state then stays entered until
// LeaveEpisodeReadingState). False, with nothing entered, while a page is
// being read, when memory runs out or the page streams are taken, or without
// an episode. Every way out ends an open library run.
bool AssembleEpisodeStreams();

// True when some part's bar in the episode's column has a key written as a
// whole symbol: that key is read with the bar, not taken from the others.
bool ColumnHasKeyStroke(InkBar* episode);
