// readerrecords.cpp: decoding of the tokens a score reader reports.
#include "score/readerrecords.h"

#include "score/readertime.h"
#include "score/tokenfields.h"

namespace {

const int kSpanDenominator = 128;  // attribute spans are in 1/128 of a whole note
const int kMaxTupletUnitByte = 127;
const uint8_t kBracketShown = 7, kBracketNone = 1;
const uint8_t kWholeBarRestCode = 2, kMultiBarRestCode = 12;

}  // namespace

// A multi-bar rest returns early with the length of a single bar as its duration and the number of
// bars apart in barCount, so dots and startsWithPrevious stay 0.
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
    // An undotted code 7 in 3/4 is cut to the bar's 3/4. Only this exact signature is tested;
    // under others the code keeps its written value.
    if (code == 7 && r.dots == 0 && sig.numerator == 3 && sig.denominator == 4) {
        r.duration = CBeatCounter(3, 4);
        r.niffRestCode = kWholeBarRestCode;
        return r;
    }
    // The export code runs opposite to the token's: code 7 gives 2, the same value the 3/4 case
    // above sets directly.
    r.niffRestCode = uint8_t(9 - code);
    r.duration = MakeNoteDuration(code, r.dots);
    return r;
}

DecodedTuplet DecodeTupletRecord(const uint8_t* token) {
    DecodedTuplet t;
    int n = AttributeToken::TupletNumber::Get(token);
    int unitByte = AttributeToken::TupletUnit::Get(token);
    int span = AttributeSpan(token);
    // Tested before the ratio is built, so no tuplet with a zero count or unit leaves here.
    if (n == 0 || span == 0 || unitByte > kMaxTupletUnitByte)
        throw CNiffWriterError(1, kNiffErrorTupletWithoutSpan);
    t.ratio = FileExporting::CTimeSig(n, TupletUnitDenominator(token));
    // A span of 48 becomes 48/128, which is 3/8 of a whole note.
    t.span = CBeatCounter(span, kSpanDenominator);
    t.bracket = AttributeToken::TupletBracket::Get(token) ? kBracketShown : kBracketNone;
    t.voice = AttributeToken::Voice::Get(token);
    return t;
}

// A span of 0 is accepted here, unlike in a tuplet.
DecodedSlur DecodeSlurRecord(const uint8_t* token) {
    DecodedSlur s;
    s.span = CBeatCounter(AttributeSpan(token), kSpanDenominator);
    s.voice = AttributeToken::Voice::Get(token);
    return s;
}
