// transposer.h: transposing what the note respelling of score editing does not
// cover: the root and bass of chord symbols, chord diagrams and the chords of
// tablature staves, rewritten in place in the main score's streams.
//
// Nothing before a stave's first clef is changed, nor anything on a stave whose
// clef gives no pitch (percussion). A stave whose transposition fails half-way
// is put back exactly as it was (bytes, length and page starts), so the user
// never keeps a half-transposed stave.
#pragma once

#include <cstdint>

#include "score/pitch.h"
#include "score/reader.h"

class CTransposer : public CMRWReader {
public:
    explicit CTransposer(const CInterval& interval) : interval(interval), original(interval) {}

    void OnBarLine() override {}
    void OnControlCode11() override {}
    void OnChord(const StaveChord& chord) override;
    void OnGuitarChordText(const uint8_t* token) override;
    void OnGuitarGridText(const uint8_t* token) override;
    bool IgnoresBarLength() const override { return true; }

    CInterval interval;
    CInterval original;
    // While the two are equal, a transposed chord-symbol pitch is marked as
    // showing its accidental whenever the interval moves by some semitones.
    CNoteDef referenceA, referenceB;

private:
    uint8_t* MutableToken(const uint8_t* token) const;
    void FollowStream();
};

// Transposes one stave (slot 1 to 64) of the main score. On failure the stave
// is restored and the answer is false.
bool TransposeStave(int stave, const CInterval& interval);

// Transposes every stave of the main score. When one fails, it is restored,
// string 10293 is shown (with SupportAddress) and the answer is false; the
// caller then leaves the score window as it is.
bool TransposeScoreStaves(const CInterval& interval);
