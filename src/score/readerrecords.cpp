// readerrecords.cpp: decoding of the tokens a score reader reports.
#include "score/readerrecords.h"

#include <algorithm>

#include "score/readertime.h"
#include "score/tokenfields.h"

namespace {

const int kMaxNoteheadType = 2;
const int kSpanDenominator = 128;  // attribute spans are in 1/128 of a whole note
const int kMaxTupletUnitByte = 127;
const uint8_t kBracketShown = 7, kBracketNone = 1;
const uint8_t kWholeBarRestCode = 2, kMultiBarRestCode = 12;

// Token accidental 0 to 7 -> the export's pair.
const uint8_t kAccidentalPairs[8][2] = {
    {0, 0},
    {3, 0},
    {4, 0},
    {2, 0},
    {5, 0},
    {1, 0},
    {7, 4},
    {6, 2}
};

StaveNotehead DecodeNotehead(const uint8_t* head, bool tablature) {
    StaveNotehead n;
    if (tablature) {
        n.string = uint8_t(head[0] >> 5);
        n.fret = uint8_t(head[0] & 31);
        return n;
    }
    n.position = int8_t(NoteheadStep(head));
    int a = NoteheadByte::Accidental::Get(head);
    n.accidental = kAccidentalPairs[a][0];
    n.accidental2 = kAccidentalPairs[a][1];
    return n;
}

}  // namespace

StaveChord DecodeReaderChord(const uint8_t* token, int lineCount, bool tablature) {
    StaveChord c;
    c.token = token;
    c.durationCode = ChordToken::DurationCode::Get(token);
    c.dots = ChordToken::Dots::Get(token);
    if (c.durationCode > kMaxChordDurationCode || ChordToken::NoteheadStyle::Get(token) > kMaxNoteheadType)
        throw CNiffWriterError();
    c.duration = MakeNoteDuration(c.durationCode, c.dots);
    c.voice = ChordToken::Voice::Get(token);
    c.startsWithPrevious = uint8_t(ChordToken::SharesTime::Get(token));
    c.noteheadCount = ChordToken::HeadCount::Get(token);
    c.flagByte4Bit5 = uint8_t(ChordToken::Byte4Flag::Get(token));
    c.flagByte3Bit7 = uint8_t(ChordToken::Byte3Flag::Get(token));
    c.grace = uint8_t(ChordToken::Grace::Get(token));
    if (!c.grace) {
        c.beamed = uint8_t(ChordToken::Beamed::Get(token));
        c.beamStart = uint8_t(c.beamed && ChordToken::BeamStart::Get(token));
    }
    for (int i = 0; i < c.noteheadCount; i++)
        c.noteheads.push_back(DecodeNotehead(ChordNotehead(token, i), tablature));
    std::stable_sort(c.noteheads.begin(), c.noteheads.end(),
                     [](const StaveNotehead& a, const StaveNotehead& b) { return a.position > b.position; });
    c.lineCount = lineCount;
    c.tablature = tablature ? 1 : 0;
    return c;
}

RestRecord DecodeRestRecord(const uint8_t* token, const ReaderTimeState& clock) {
    RestRecord r;
    r.voice = RestToken::Voice::Get(token);
    const FileExporting::CTimeSig& sig = clock.timeSignature;
    if (RestToken::MultiBar::Get(token)) {
        r.barCount = RestBarCount(token);
        r.duration = sig.Length();
        r.niffRestCode = kMultiBarRestCode;
        return r;
    }
    int code = RestToken::DurationCode::Get(token);
    r.dots = RestToken::Dots::Get(token);
    r.startsWithPrevious = uint8_t(RestToken::SharesTime::Get(token));
    if (code == 7 && r.dots == 0 && sig.numerator == 3 && sig.denominator == 4) {
        r.duration = CBeatCounter(3, 4);
        r.niffRestCode = kWholeBarRestCode;
        return r;
    }
    r.niffRestCode = uint8_t(9 - code);
    r.duration = MakeNoteDuration(code, r.dots);
    return r;
}

DecodedTuplet DecodeTupletRecord(const uint8_t* token) {
    DecodedTuplet t;
    int n = AttributeToken::TupletNumber::Get(token);
    int unitByte = AttributeToken::TupletUnit::Get(token);
    int span = AttributeSpan(token);
    if (n == 0 || span == 0 || unitByte > kMaxTupletUnitByte)
        throw CNiffWriterError(1, kNiffErrorTupletWithoutSpan);
    t.ratio = FileExporting::CTimeSig(n, TupletUnitDenominator(token));
    t.span = CBeatCounter(span, kSpanDenominator);
    t.bracket = AttributeToken::TupletBracket::Get(token) ? kBracketShown : kBracketNone;
    t.voice = AttributeToken::Voice::Get(token);
    return t;
}

DecodedSlur DecodeSlurRecord(const uint8_t* token) {
    DecodedSlur s;
    s.span = CBeatCounter(AttributeSpan(token), kSpanDenominator);
    s.voice = AttributeToken::Voice::Get(token);
    return s;
}
