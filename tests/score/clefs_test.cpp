// The clef numberings: every clef type with its clef code, family and
// reference line, as the token decoder reports them, and the octave codes.
#include <gtest/gtest.h>

#include <cstdint>

#include "score/clefs.h"
#include "score/tokendecode.h"

namespace clefs_test {

struct ClefTypeCase {
    const char* name;
    int type;
    int code;   // of the read page's symbol records
    int shape;  // as the stream readers report it
    int step;   // reference line on five lines, steps from the bottom line
};
const ClefTypeCase kClefTypes[] = {
    {"French violin",  kClefFrenchViolin,  1,  kShapeGClef,      0},
    {"treble",         kClefTreble,        2,  kShapeGClef,      2},
    {"soprano",        kClefSoprano,       3,  kShapeCClef,      0},
    {"mezzo-soprano",  kClefMezzoSoprano,  4,  kShapeCClef,      2},
    {"alto",           kClefAlto,          5,  kShapeCClef,      4},
    {"tenor",          kClefTenor,         6,  kShapeCClef,      6},
    {"baritone",       kClefBaritone,      7,  kShapeFClef,      4},
    {"bass",           kClefBass,          8,  kShapeFClef,      6},
    {"bass tablature", kClefBassTablature, 9,  kShapeTablature,  6},
    {"tablature",      kClefTablature,     10, kShapeTablature,  8},
    {"percussion",     kClefPercussion,    11, kShapePercussion, 4},
};

TEST(ClefNumberings, EveryTypeHasItsCodeFamilyAndLine) {
    for (const ClefTypeCase& c : kClefTypes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.code, ClefCodeOfType(c.type));
        EXPECT_EQ(c.type, ClefTypeOfCode(c.code));
        EXPECT_EQ(c.shape, ClefShapeOfType(c.type));
        const uint8_t token[2] = {uint8_t(c.type << 3 | 1), 0};
        DecodedClef decoded = DecodeClefToken(token, 5, false);
        EXPECT_EQ(c.shape, decoded.shape);
        EXPECT_EQ(c.step, decoded.line);
    }
    EXPECT_EQ(0, ClefShapeOfType(kMaxClefType + 1));
    EXPECT_EQ(0, ClefShapeOfType(-1));
}

// The token counts an octave lower first, the readers an octave higher.
TEST(ClefNumberings, OctaveCodesTurnIntoTheReadersOctaves) {
    const struct {
        const char* name;
        int tokenCode, readerOctave;
    } cases[] = {
        {"as written",          kClefSoundsAsWritten, 0},
        {"an octave lower",     kClefSounds8vb,       2},
        {"an octave higher",    kClefSounds8va,       1},
        {"two octaves lower",   kClefSounds15mb,      4},
        {"two octaves higher",  kClefSounds15ma,      3},
        {"code 5 has no sense", 5,                    0},
        {"code 7 has no sense", 7,                    0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.readerOctave, ReaderClefOctave(c.tokenCode));
    }
}

}  // namespace clefs_test
