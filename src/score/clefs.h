// clefs.h: the numberings of clefs and the conversions between them. Several
// parts of the program count the same clefs differently, so every conversion
// lives here (and the engine's, in reading/core/enginesymbols.h):
// - ClefType (tokenfields.h): what a clef token holds, 0 French violin to 10
//   percussion; ClefOctave: its octave code, 1 an octave lower.
// - The clef code, the type + 1 (1 to 11, 0 none): the symbol records of a read
//   page, the layout's clef state, pitch spelling and the instrument table.
// - ClefShape: the family the stream readers report (G, F, C, percussion,
//   tablature), and the readers' octave, 1 an octave higher.
// - engine::ResultClefShape: the engine's treble, bass and alto (0, 1, 2) and
//   their octave forms; ClefCodeOfResultClef turns one into a clef code.
#pragma once

#include "score/tokenfields.h"

// Clef families as the stream readers report them.
enum ClefShape : int {
    kShapeGClef = 1,
    kShapeFClef = 2,
    kShapeCClef = 3,
    kShapePercussion = 4,
    kShapeTablature = 6,
};

constexpr int ClefCodeOfType(int type) { return type + 1; }
constexpr int ClefTypeOfCode(int code) { return code - 1; }

// The family of a clef type; 0 for a type outside 0 to 10.
inline int ClefShapeOfType(int type) {
    static const int kShapes[kMaxClefType + 1] = {
        kShapeGClef, kShapeGClef, kShapeCClef,     kShapeCClef,     kShapeCClef,     kShapeCClef,
        kShapeFClef, kShapeFClef, kShapeTablature, kShapeTablature, kShapePercussion};
    return type < 0 || type > kMaxClefType ? 0 : kShapes[type];
}

// The readers' octave of a token's octave code: 0 none, 1 and 2 an octave up
// and down, 3 and 4 two octaves up and down. Codes 5 to 7 have no meaning and
// read as none.
inline int ReaderClefOctave(int octaveCode) {
    static const int kReaderOctaves[] = {0, 2, 1, 4, 3};
    return octaveCode < 0 || octaveCode > kClefSounds15ma ? 0 : kReaderOctaves[octaveCode];
}
