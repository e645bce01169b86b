// barpadder.h: filling the time a voice leaves empty at the end of a bar with
// rests, so that an exported bar is never short. How the missing time is cut
// into rests is shared (FillToBarEnd); what a rest becomes belongs to the
// subclass: the NIFF padder feeds each rest back into its reader as if it had
// been read, so every collector and the NIFF writer see it; the MusicXML
// writer's padder (in export) writes a rest note directly.
//
// Cutting rule: no rest is longer than one beat of the signature in force, the
// rests come out shortest first (3/8 missing in 3/4 gives an eighth, then a
// quarter), and time below 1/64 (or below the caller's unit when that is
// larger) is left unfilled. A bar in which nothing was reported gets one
// whole-bar rest of the bar's length instead.
#pragma once

#include "score/beatcounter.h"

class CMRWReader;
class ReaderTimeState;

class CBarPadder {
public:
    virtual ~CBarPadder() = default;

    // One rest of `duration` for `voice` (-1: no voice). The clock is the
    // reader's, at the point where the voice ended.
    virtual void EmitRest(ReaderTimeState& clock, const CBeatCounter& duration, int voice) = 0;
    // The rest of a bar in which nothing was reported; duration is the bar's length.
    virtual void EmitWholeBarRest(ReaderTimeState& clock, const CBeatCounter& duration, int voice) = 0;

    // Fills from the clock's timeInBar to the end of its bar for the clock's
    // current voice. `unit` is the smallest rest the caller wants; nothing
    // shorter than 1/64 is emitted whatever the unit.
    void FillToBarEnd(ReaderTimeState& clock, const CBeatCounter& unit);
    // The same up to `end` (a bar shorter than its signature: a pick-up);
    // never a whole-bar rest.
    void FillToTime(ReaderTimeState& clock, const CBeatCounter& end, const CBeatCounter& unit);

private:
    void FillPieces(ReaderTimeState& clock, const CBeatCounter& missing, CBeatCounter piece, int voice,
                    const CBeatCounter& unit);
};

// Feeds each rest to the reader's OnRest and then its PreReadToken, as a rest
// token read from the stream would be; nothing once the reader was stopped.
class CBarPadderNiff : public CBarPadder {
public:
    explicit CBarPadderNiff(CMRWReader& reader) : reader_(reader) {}

    void EmitRest(ReaderTimeState& clock, const CBeatCounter& duration, int voice) override;
    void EmitWholeBarRest(ReaderTimeState& clock, const CBeatCounter& duration, int voice) override;

private:
    void Emit(const CBeatCounter& duration, int voice, int restCode, int barCount);

    CMRWReader& reader_;
};

// The NIFF rest code of a padding rest by the denominator of its (reduced)
// length: 1 -> 2, 2 -> 3, 4 -> 4 ... 64 -> 8, anything else 9.
int PaddingRestCode(const CBeatCounter& duration);

// A duration in MusicXML divisions, `divisionsPerQuarter` to the quarter:
// numerator x (divisions x 4 / denominator) when the denominator divides
// divisions x 4, else the numerator alone (a duration that is not a whole
// number of divisions cannot be written exactly; see DivisionsPerQuarter in
// collectors.h for choosing divisions so that this never happens).
int PaddingRestDivisions(const CBeatCounter& duration, int divisionsPerQuarter);
