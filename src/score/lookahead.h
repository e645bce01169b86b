// lookahead.h: readers that read past a token to learn what it alone does not
// say: how many chords a beam joins, whether a beam goes on at the next chord of
// a voice, how long the next chord is, how many notes a tuplet covers, where a
// slur ends, and the walk a tie looks along. Each starts from a copy of the
// asking reader's state at the token in question, so the asking reader is never
// changed, and stops as soon as it has its answer.
#pragma once

#include <cstdint>

#include "score/reader.h"

// The first chord after the token, whatever its voice: its duration (0 for a
// grace chord) and voice.
class CMRWReaderNextNote : public CMRWReader {
public:
    void OnChordStart(const StaveChord& chord) override;

    CBeatCounter duration;
    int voice = -1;
    uint8_t found = 0;
};

// From a chord: whether the next chord of the wanted voice continues a beam.
class CMRWReaderNextBeam : public CMRWReader {
public:
    void OnChordStart(const StaveChord& chord) override;

    int wantedVoice = 0;
    uint8_t found = 0;
};

// From a chord that starts a beam: the chords of its voice that the beam joins.
class CMRWReaderBeam : public CMRWReader {
public:
    void OnEndOfVoice(int code) override;
    void OnChordStart(const StaveChord& chord) override;

    int chordCount = 0;
    int wantedVoice = 0;
};

// A look-ahead that watches the first spanner it opens through its own handler
// and stops once that spanner has ended.
class CMRWReaderReadAhead : public CMRWReader {
public:
    void DispatchEvent(const CNiffEvent& event) override;
    virtual void AttachHandler(CNiffSymbolState& state);
    virtual CNiffSymbolEventHandler& GetHandler() = 0;

    uint8_t attached = 0;
};

// From a tuplet token: the notes and rests the tuplet covers.
class CMRWReaderTuplet : public CMRWReaderReadAhead {
public:
    ~CMRWReaderTuplet() override { openSpanners.Clear(); }
    void NewTuplet(const DecodedTuplet& tuplet) override;
    CNiffSymbolEventHandler& GetHandler() override { return counter; }

    CNiffNodeCounter counter;
};

// From a slur token: the time from the slur's first note to its end.
class CMRWReaderSlur : public CMRWReaderReadAhead {
public:
    ~CMRWReaderSlur() override { openSpanners.Clear(); }
    void SlurStart(const DecodedSlur& slur) override;
    void NewSlur(const DecodedSlur& slur) override;
    void OnSlurToken(const uint8_t* token) override;
    CNiffSymbolEventHandler& GetHandler() override { return measure; }

    CNiffSymbolMeasure measure;
};

// From a chord with a tied notehead: offers the walk to a private tie state
// until it answers false; a bar line ends the offers, the page start or the
// end of the stream ends the walk.
class CMRWReaderTie : public CMRWReader {
public:
    CMRWReaderTie(int voice, int noteheadPosition) : tie(0, voice, noteheadPosition) {}
    void PreReadToken() override;
    void OnNotehead(const StaveChord& chord, int index) override;
    void OnBarLine() override { done = 1; }
    void OnChordStart(const StaveChord& chord) override;
    void OnRest(const RestRecord& rest) override;

    CNiffSymbolStateTie tie;
    uint8_t firstStemSeen = 0;
    uint8_t done = 0;

private:
    void Offer(const CNiffEvent& event);
};

// The chords in the beam that starts at the chord token (at least 1).
int CountBeamChords(const uint8_t* chordToken, int stave, const CMRWReader& from);
// True when the beam goes on at the next chord of the chord's voice.
bool BeamContinuesAfter(const uint8_t* chordToken, int stave, const CMRWReader& from);
// Runs the tie walk for one notehead: 1 when the voice's next chord holds the
// tied note. A writer that opened a tie without it would announce two nodes
// and write one.
int FindTieEnd(const uint8_t* chordToken, int stave, int noteheadPosition, int voice, const CMRWReader& from);
// The duration of the first chord after the token (0 when none, or grace).
CBeatCounter NextChordDuration(const uint8_t* token, int stave, const CMRWReader& from);
// The notes the tuplet token covers (0 when none could be counted).
int CountTupletNotes(const uint8_t* tupletToken, int stave, const CMRWReader& from);
// The measured span of the slur; false when its end was not found.
bool MeasureSlur(const uint8_t* slurToken, int stave, const CMRWReader& from, CBeatCounter* span);
