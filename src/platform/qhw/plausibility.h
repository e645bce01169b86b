// plausibility.h: the program's opinion of what was read. Before a read's
// results are handed out, each rest and each chord is put to the program's
// query callback in each reading the classifier allows for it (a rest as
// each kind of rest; a note without flags or beams with filled or with
// hollow heads; a head's accidental as a natural, sharp, flat or double
// sharp); each reading's classifier score (100 for the nearest, less
// as it lies further) is multiplied by the program's answer (0 to 100) and
// the best product is taken. Where the program has no opinion (it answers
// alike for every reading) the classifier's reading stays.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/qhw/recogniserdata.h"

// The program's answer for a record of a query kind (5 rest, 6 chord, 10 a
// head's accidental: its stroke ids, then its kind as an int32).
using ProgramQuery = std::function<int32_t(int32_t kind, const uint8_t* record)>;

const int32_t kQueryRest = 5;
const int32_t kQueryChord = 6;
const int32_t kQueryAccidental = 10;

// Rewrites the records of `out` (and the classes of their candidates) where
// the program's answers make another reading the better one.
void WeighReadingsWithProgram(const RecogniserInput& in, const RecogniserPrototypes& prototypes,
                              std::vector<RecogniserCandidate>& candidates, RecogniserOutput& out,
                              const ProgramQuery& ask);
