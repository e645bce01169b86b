// tokendecode.cpp: decoding of the tokens other than chords (see tokendecode.h).
#include "score/tokendecode.h"

#include "score/lookahead.h"
#include "score/score.h"
#include "score/tokenfields.h"

namespace {

// Turns the bytes of control, clef, time signature and attribute tokens into plain values and
// small structs. The functions keep no state between calls and do not check the token's kind, so
// the caller picks the one that fits. Most need only the token's own bytes. Tuplets and slurs are
// first decoded from their record, then adjusted on request by a look-ahead that takes the stave
// and the reader.
const int kPitchedStaveLines = 5;

const int kPedalUpValue = 2, kPedalDownValue = 1;
const int kOrnamentValues[] = {7, 2, 1, 5, 6};

}  // namespace

int DecodeControlCode(uint8_t byte) {
    // A control byte's kind bits are 0; the code is the same whatever they hold.
    return ControlCodeOf(uint8_t(byte & ~TokenKindField::kMask));
}

DecodedClef DecodeClefToken(const uint8_t* token, int lineCount, bool tablature) {
    int type = ClefToken::Type::Get(token);
    // The 4-bit type field can hold 11 to 15, for which ClefReferenceStep would return -1 as a
    // line.
    if (type > kMaxClefType || lineCount < 1 || lineCount > kMaxStaveLines) throw CNiffWriterError();
    DecodedClef c;
    c.shape = ClefShapeOfType(type);
    c.line = ClefReferenceStep(type, lineCount);
    c.octave = ReaderClefOctave(ClefToken::Octave::Get(token));
    bool pitchedShape = c.shape == kShapeGClef || c.shape == kShapeFClef || c.shape == kShapeCClef ||
                        c.shape == kShapeTablature;
    // Without the tablature flag only a five-line stave is pitched; with it the line count does
    // not matter.
    c.pitched = pitchedShape && (tablature || lineCount == kPitchedStaveLines);
    return c;
}

DecodedTimeSignature DecodeTimeSignatureToken(const uint8_t* token) {
    DecodedTimeSignature t;
    // The stored code is an exponent: code 5 gives a beat type of 128 >> 5 = 4.
    t.signature = FileExporting::CTimeSig(TimeToken::Numerator::Get(token),
                                          TimeBeatType(TimeToken::DenominatorCode::Get(token)),
                                          TimeToken::Symbol::Get(token) != 0);
    t.hidden = TimeToken::Hidden::Get(token) != 0;
    t.marker = TimeToken::Marker::Get(token);
    return t;
}

int DecodeAttributeCode10Value(const uint8_t* token) {
    return AttributeToken::Value::Get(token) == kPedalUp ? kPedalUpValue : kPedalDownValue;
}

int DecodeAttributeCode12Value(const uint8_t* token) {
    int v = AttributeToken::Value::Get(token);
    // The bound keeps the index inside the five-entry table; a turn, 3, gives 5.
    return v <= kInvertedTurn ? kOrnamentValues[v] : 0;
}

DecodedTuplet DecodeTupletToken(const uint8_t* token, int stave, const CMRWReader& reader, bool countNotes) {
    DecodedTuplet t = DecodeTupletRecord(token);
    if (countNotes) {
        int count = CountTupletNotes(token, stave, reader);
        // Capped because a plain cast would wrap 256 notes to 0.
        t.noteCount = uint8_t(count > 255 ? 255 : count);
        if (count == 0) t.valid = 0;
    }
    return t;
}

DecodedSlur DecodeSlurToken(const uint8_t* token, int stave, const CMRWReader& reader, bool addNextNote,
                            bool measure) {
    DecodedSlur s = DecodeSlurRecord(token);
    if (addNextNote) s.span = s.span.Sum(NextChordDuration(token, stave, reader));
    CBeatCounter measured;
    // Measured into a local, so when no end is found the span from the steps above stays.
    if (measure && MeasureSlur(token, stave, reader, &measured)) s.span = measured;
    return s;
}
