// guitargrid.h: which string is played at which fret, for a chord diagram (six
// strings, in a chord-symbol text token) and for a chord on a tablature stave
// (four or six strings), and how such a shape is moved by some semitones and
// refitted so that it stays playable: notes may move across strings, notes out
// of reach are taken off (and remembered), and inner gaps are filled again from
// the notes taken off.
//
// String 0 is the lowest. Pitches are semitones above the open low E string.
// Every inconsistency (a string the shape does not have, a fret that cannot be
// written, a token of the wrong form) throws CNiffWriterError.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Open-string pitches of strings 0 to 5 (E A D G B E).
const int kGuitarStringTuning[6] = {0, 5, 10, 15, 19, 24};
const int kGuitarHighestPitch = 48;
const int kGuitarFretSpan = 5;  // frets above the base fret a hand reaches
const int kGuitarMaxBaseFret = 15;

class CGuitarGrid {
public:
    CGuitarGrid() = default;
    explicit CGuitarGrid(int stringCount) { Construct(stringCount); }
    CGuitarGrid(const CGuitarGrid&) = default;
    CGuitarGrid& operator=(const CGuitarGrid&) = default;
    virtual ~CGuitarGrid() = default;

    virtual std::unique_ptr<CGuitarGrid> Clone() const { return std::make_unique<CGuitarGrid>(*this); }
    // The diagram's base fret and six string values go into the chord-symbol
    // token's grid bits (the other bits unchanged).
    virtual void WriteToToken(uint8_t* token, int baseFret, int stave) const;
    virtual void ReadFromToken(const uint8_t* token);

    void Construct(int stringCount);  // nothing played, nothing removed, valid
    // Requires the same string count and a sane removed count.
    void CopyFrom(const CGuitarGrid& other);

    int AbsolutePitch(int string) const;
    void PlaceAt(int string, int pitch);
    // Takes a played string off, remembering its pitch.
    void RemoveString(int string);
    // Moves every fretted string by d; open strings stay open.
    void AddToFrets(int d);
    int InnerGaps() const;
    int LowestPosition() const;
    // Takes off every string fretted beyond the hand's reach from `base`.
    void DropStretch(int base);
    // Silences (without remembering) every note off the neck.
    void ClipToNeck();
    double Spread() const;
    double Score() const;  // lower is better
    // Moves every note `offset` strings up (down when negative) at its pitch.
    void Shift(int offset);
    CGuitarGrid ShiftAcrossStrings() const;
    CGuitarGrid FillGaps(const CGuitarGrid& best, int base) const;
    // Transposes by `semitones` and refits; returns the base fret.
    int Fit(int semitones);

    int PlayedCount() const;
    bool HasNegativeFret() const;

    int stringCount = 0;
    std::vector<int> frets;
    std::vector<uint8_t> played;
    std::vector<int> removed;  // stringCount entries, removedCount used
    int removedCount = 0;
    uint8_t valid = 1;

protected:
    int Tuning(int string) const;
    void CheckString(int string) const;
};

// A chord on a tablature stave of four or six lines.
class CGuitarTabStaffChord : public CGuitarGrid {
public:
    using CGuitarGrid::CGuitarGrid;
    std::unique_ptr<CGuitarGrid> Clone() const override {
        return std::make_unique<CGuitarTabStaffChord>(*this);
    }
    // Rewrites the chord token in stave `stave`'s main-score stream (baseFret
    // is not used): one notehead byte per played string. When its length
    // changes, the rest of the stream, its used count and the stave's later
    // page starts move with it.
    void WriteToToken(uint8_t* token, int baseFret, int stave) const override;
    void ReadFromToken(const uint8_t* token) override;
};

// Reads the shape from the token (as the prototype's class reads it), refits
// it transposed by `semitones` and writes it back, unless the shape is marked
// not to be transposed.
void TransposeGrid(uint8_t* token, int semitones, const CGuitarGrid& prototype, int stave);

// The three grid bytes of a chord-symbol token start at its flags byte.
int ChordSymbolFlagsOffset(int version);
