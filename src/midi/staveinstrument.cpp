// staveinstrument.cpp: the General MIDI instrument of a stave, by its name.
// Kept apart because the instrument table's clef names and the score tokens'
// clef types share their spellings.
#include "midi/generalmidi.h"
#include "midi/stavetrack.h"
#include "score/score.h"

int StaveInstrument(int stave, int8_t* transposition, uint8_t percussion[31]) {
    return LookUpGeneralMidiInstrument(StaveAttributes.name[stave], transposition, stave, percussion,
                                       nullptr);
}
