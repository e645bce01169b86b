// barpadder.cpp: cutting the missing time of a bar into rests.
#include "score/barpadder.h"

#include "score/reader.h"
#include "score/readertime.h"

namespace {

// Nothing shorter than a 1/64 is emitted, whatever unit the caller asks for.
const int kSmallestPieceDenominator = 64;
const int kWholeBarRestCode = 2;

}  // namespace

void CBarPadder::FillToBarEnd(ReaderTimeState& clock, const CBeatCounter& unit) {
    CBeatCounter barLength = clock.BarLength();
    // A clock that has reported nothing yet stands at -1: the whole bar is missing.
    CBeatCounter reached = clock.timeInBar < CBeatCounter() ? CBeatCounter() : clock.timeInBar;
    CBeatCounter missing = barLength.Subtract(reached);
    int voice = clock.currentVoice;
    if (missing < barLength)
        FillPieces(clock, missing, CBeatCounter(1, clock.timeSignature.denominator), voice, unit);
    else
        EmitWholeBarRest(clock, missing, voice);
}

void CBarPadder::FillToTime(ReaderTimeState& clock, const CBeatCounter& end, const CBeatCounter& unit) {
    CBeatCounter reached = clock.timeInBar < CBeatCounter() ? CBeatCounter() : clock.timeInBar;
    if (reached >= end) return;
    FillPieces(clock, end.Subtract(reached), CBeatCounter(1, clock.timeSignature.denominator),
               clock.currentVoice, unit);
}

// The remainder is filled before the piece itself, so the rests come out
// shortest first; pieces only ever halve, so none is longer than a beat.
void CBarPadder::FillPieces(ReaderTimeState& clock, const CBeatCounter& missing, CBeatCounter piece,
                            int voice, const CBeatCounter& unit) {
    CBeatCounter floor(1, kSmallestPieceDenominator);
    CBeatCounter smallest = unit > floor ? unit : floor;
    if (missing < smallest) return;
    while (piece > missing && piece >= smallest) piece = piece.Multiply(CBeatCounter(1, 2));
    if (piece < smallest) return;
    FillPieces(clock, missing.Subtract(piece), piece, voice, unit);
    EmitRest(clock, piece, voice);
}

int PaddingRestCode(const CBeatCounter& duration) {
    switch (duration.denominator) {
    case 1: return 2;
    case 2: return 3;
    case 4: return 4;
    case 8: return 5;
    case 16: return 6;
    case 32: return 7;
    case 64: return 8;
    }
    return 9;
}

int PaddingRestDivisions(const CBeatCounter& duration, int divisionsPerQuarter) {
    int64_t wholeDivisions = int64_t(divisionsPerQuarter) * 4;
    if (duration.denominator <= 0 || wholeDivisions % duration.denominator != 0) return duration.numerator;
    return int(duration.numerator * (wholeDivisions / duration.denominator));
}

void CBarPadderNiff::EmitRest(ReaderTimeState&, const CBeatCounter& duration, int voice) {
    Emit(duration, voice, PaddingRestCode(duration), 0);
}

void CBarPadderNiff::EmitWholeBarRest(ReaderTimeState&, const CBeatCounter& duration, int voice) {
    Emit(duration, voice, kWholeBarRestCode, 1);
}

void CBarPadderNiff::Emit(const CBeatCounter& duration, int voice, int restCode, int barCount) {
    if (reader_.stopRequested) return;
    RestRecord rest;
    rest.duration = duration;
    rest.voice = voice;
    rest.niffRestCode = uint8_t(restCode);
    rest.barCount = barCount;
    reader_.OnRest(rest);
    reader_.PreReadToken();
}
