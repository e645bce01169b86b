// standins.cpp: what the exports ask of the program's page store, score file
// and General MIDI table, which the tool does not have. It keeps no stored
// pages, so there is no working data to save and no page to mark as used, and
// every stave takes the table's answer without its file: the first program,
// no transposition and the note map before any kit line.
#include <cstdint>
#include <cstring>

#include "midi/generalmidi.h"
#include "pages/pagedata.h"
#include "score/score.h"
#include "score/scorefile.h"

void SaveWorkingPageData(bool, const ScoreRecord*) {}

void MarkScorePagesUsed() {}

int LookUpGeneralMidiInstrument(const wchar_t*, int8_t* transposition, int, uint8_t* percussion,
                                InstrumentClefs* clefs) {
    if (transposition) *transposition = 0;
    if (percussion) std::memcpy(percussion, kDefaultPercussionMap, kPercussionPositions);
    if (clefs) *clefs = {};
    return 1;
}
