// standins.cpp: what the exports ask of the program's page store, score file
// and General MIDI table, which the tool does not have. It keeps no stored
// pages, so there is no working data to save and no page to mark as used, and
// every stave takes the table's answer without its file.
#include <cstdint>

#include "midi/generalmidi.h"
#include "pages/pagedata.h"
#include "score/score.h"
#include "score/scorefile.h"

void SaveWorkingPageData(bool, const ScoreRecord*) {}

void MarkScorePagesUsed() {}

int LookUpGeneralMidiInstrument(const wchar_t*, int8_t* transposition, int, uint8_t*, InstrumentClefs*) {
    if (transposition) *transposition = 0;
    return 1;
}
