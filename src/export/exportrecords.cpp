// exportrecords.cpp: notehead places and made rests (see exportrecords.h).
#include "export/exportrecords.h"

#include "score/barpadder.h"

// Reads a notehead's place from its chord, by string or by position depending on the tablature
// flag, and builds rest records from a length and a voice.
int ChordHeadSlot(const StaveChord& chord, int head) {
    const StaveNotehead& h = chord.noteheads.at(size_t(head));
    return chord.tablature ? h.string : h.position;
}

int ChordHeadStaffStep(const StaveChord& chord, int head) {
    const StaveNotehead& h = chord.noteheads.at(size_t(head));
    if (chord.tablature) return 2 * h.string;
    switch (chord.lineCount) {
    case 1: return h.position - 4;
    // Position 4 gives 3 / 2 = 1, and position 0 gives -1 / 2 = 0.
    case 2: return (h.position - 1) / 2;
    case 3: return (h.position + 2) / 2;
    }
    return h.position;
}

RestRecord MakeWholeBarRest(const CBeatCounter& barLength, int voice) {
    RestRecord rest;
    rest.duration = barLength;
    rest.voice = voice;
    rest.niffRestCode = 2;
    rest.barCount = 1;
    return rest;
}

RestRecord MakeUnitRest(int n, int voice) {
    RestRecord rest;
    rest.duration = CBeatCounter(1, n);
    rest.voice = voice;
    // Derived from the same 1/n as the duration, so the two agree: n = 2 gives code 3.
    rest.niffRestCode = uint8_t(PaddingRestCode(CBeatCounter(1, n)));
    return rest;
}
