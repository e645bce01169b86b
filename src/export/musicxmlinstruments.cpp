// musicxmlinstruments.cpp: the MIDI instrument of a stave for the part list,
// from the General MIDI table.
#include <algorithm>

#include "export/musicxmlwriter.h"
#include "midi/generalmidi.h"
#include "midi/midifile.h"
#include "score/collectors.h"
#include "score/score.h"

namespace {

// Chooses the MIDI program and channel of one stave and, for a drum stave, its sounds and keys.
// The stave's name is looked up in the General MIDI table; line count and tablature flag then
// decide whether that program stands, gives way to a bass or guitar, or becomes percussion.
// Channels come from a counter that the caller keeps between calls, so the order of calls decides
// who gets which.
const int kFirstKitProgram = 1000;
const int kLastChannel = 16;
const int kMinPitchedLines = 4;
const int kFourStringBassProgram = 33, kGuitarProgram = 26;

// A stave plays drum sounds by notehead position: fewer than 4 lines, or a kit.
bool IsPercussionStave(int stave, int program) {
    if (StaveAttributes.tablature[stave]) return false;
    return StaveAttributes.lineCount[stave] < kMinPitchedLines || program >= kFirstKitProgram;
}

}  // namespace

MusicXmlInstrument LookUpStaveInstrument(int stave, int* channelCounter) {
    MusicXmlInstrument instrument;
    uint8_t map[kPercussionPositions];
    int8_t transposition = 0;
    int program =
        LookUpGeneralMidiInstrument(StaveAttributes.name[stave], &transposition, stave, map, nullptr);
    instrument.transposition = transposition;
    bool tablature = StaveAttributes.tablature[stave] != 0;
    int lines = StaveAttributes.lineCount[stave];
    // Tested before the program is used, so a pitched instrument's name on a three-line stave
    // still gives percussion with program 1.
    if (IsPercussionStave(stave, program)) {
        instrument.percussion = 1;
        instrument.channel = kPercussionChannel;
        instrument.program = 1;
    } else if (tablature && (lines < kMinPitchedLines || program >= kFirstKitProgram)) {
        instrument.program = lines == kMinPitchedLines ? kFourStringBassProgram : kGuitarProgram;
    } else {
        instrument.program = program;
    }
    for (int& entry : instrument.drumTable) entry = -1;
    if (!channelCounter) return instrument;
    if (!instrument.percussion) {
        instrument.channel = std::min(*channelCounter, kLastChannel);
        ++*channelCounter;
        if (*channelCounter == kPercussionChannel) ++*channelCounter;
        return instrument;
    }
    // Only percussion staves get this far, and they take no number from the counter.
    if (!EnumerateDrumSounds(stave, program >= kFirstKitProgram, instrument.drumTable))
        for (int& entry : instrument.drumTable) entry = -1;
    for (int i = 0; i < kDrumPositionCount; i++)
        instrument.drumKeys[i] = i < kPercussionPositions ? map[i] : 0;
    return instrument;
}
