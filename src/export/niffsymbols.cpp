// niffsymbols.cpp: spanner nodes as NIFF chunks and tags (see niffsymbols.h).
#include "export/niffsymbols.h"

#include "platform/niff/niffio.h"
#include "score/readerevents.h"

namespace {

const uint8_t kLineSlur = 1, kLineTie = 2;

bool FirstNode(const CNiffSymbolState& state) { return state.counted == 0; }

// The tag holds two rationals and a byte in this order: the ratio in lowest terms, the span the
// group takes up, and the bracket. The && chain stops at the first write the kit refuses.
int WriteTupletDescription(const CNiffSymbolStateTuplet& tuplet) {
    int16_t n = 0, unit = 0, spanN = 0, spanD = 0;
    CBeatCounter ratio(tuplet.timing.ratio.numerator, tuplet.timing.ratio.denominator);  // reduced
    ratio.GetRational(&n, &unit);
    tuplet.timing.span.GetRational(&spanN, &spanD);
    return NIFFIOStorageTagStart(kNiffTagTupletDescription) && NIFFIOWriteRATIONAL(n, unit) &&
           NIFFIOWriteRATIONAL(spanN, spanD) && NIFFIOWriteBYTE(tuplet.bracket);
}

int WriteLineQuality(uint8_t quality) {
    return NIFFIOStorageTagStart(kNiffTagLineQuality) && NIFFIOWriteBYTE(quality);
}

}  // namespace

int WriteNiffIdTags(const CNiffSymbolState& state) {
    if (!NIFFIOStorageTagStart(kNiffTagId) || !NIFFIOWriteSHORT(int16_t(state.id))) return 0;
    // Later nodes carry the ID alone; it is what ties them to the first node, which announced how
    // many to expect.
    if (!FirstNode(state)) return 1;
    return NIFFIOStorageTagStart(kNiffTagNumberOfNodes) && NIFFIOWriteSHORT(state.expected);
}

int WriteNiffSymbolNode(const CNiffSymbolState& state, int hairpinKind) {
    bool first = FirstNode(state);
    bool ok = true;
    switch (state.GetKind()) {
    case kSymbolBeam:
        // The two bytes are the chords before and after this one: a beam of four writes (0, 3),
        // (1, 2), (2, 1), (3, 0). This holds only while counted does not yet include the chord
        // being written.
        ok = NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("beam")) && NIFFIOWriteBYTE(state.counted) &&
             NIFFIOWriteBYTE(uint8_t(state.expected - state.counted - 1));
        break;
    case kSymbolTuplet:
        ok = NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("tupl")) &&
             (!first || WriteTupletDescription(static_cast<const CNiffSymbolStateTuplet&>(state)));
        break;
    case kSymbolSlur:
        ok = NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("slur")) && (!first || WriteLineQuality(kLineSlur));
        break;
    case kSymbolTie:
        ok = NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("tie ")) && (!first || WriteLineQuality(kLineTie));
        break;
    case kSymbolHairpin:
        // The kind belongs to the chunk's own data, so it must precede the tags. The line quality
        // is the slur's value, which hairpins share.
        ok = NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("hrpn")) && NIFFIOWriteBYTE(uint8_t(hairpinKind)) &&
             (!first || WriteLineQuality(kLineSlur));
        break;
    default: return 0;
    }
    return ok && WriteNiffIdTags(state);
}

// ---- The writer's spanner states --------------------------------------------

// A node the kit could not write leaves the chunk short; the storage keeps the
// failure and the export reports it at the end.

std::unique_ptr<CNiffSymbolState> CNiffWriterBeam::Clone() const {
    return std::make_unique<CNiffWriterBeam>(*this);
}

// A beam counts here and not at the pre-read event: each later stem first counts the chord before
// it. With three chords the counts while writing are 0, 1 and 2, and the next stem of the voice
// ends the state.
bool CNiffWriterBeam::OnReadStem(const CNiffEventOnReadStem& e) {
    if (e.grace) return true;
    if (IsComplete()) throw CNiffWriterError();
    // The count is tested before the beamed flag, so the chord after the beam may be unbeamed: it
    // ends the state here and does not reach the error below.
    if (!CountEvent()) return false;
    if (!e.beamed) throw CNiffWriterError();
    return true;
}

void CNiffWriterBeam::OnOutputStem(const CNiffEventOnOutputStem& e) {
    if (e.grace) return;
    if (!e.beamed) throw CNiffWriterError();
    WriteNiffSymbolNode(*this);
}

std::unique_ptr<CNiffSymbolState> CNiffWriterTuplet::Clone() const {
    return std::make_unique<CNiffWriterTuplet>(*this);
}

bool CNiffWriterTuplet::Hold(const CBeatCounter& written) {
    // pending is zero again after the pre-read event, so an object without a duration leaves it
    // zero and gets no node.
    if (written.IsNonZero()) pending = written.Multiply(ScaleDuration());
    return true;
}

bool CNiffWriterTuplet::OnReadStem(const CNiffEventOnReadStem& e) { return Hold(e.duration); }
bool CNiffWriterTuplet::OnReadRest(const CNiffEventOnReadRest& e) { return Hold(e.duration); }

void CNiffWriterTuplet::WritePendingNode() const {
    if (pending.IsNonZero()) WriteNiffSymbolNode(*this);
}

// Settles the object just written. In a triplet of eighths over 1/4 each sounds 1/12, so remaining
// goes 1/6, 1/12, 0, and at 0 the false result closes the state. The span decides this, not
// CountEvent's result; the count must still move on, or later nodes would be written as first
// ones.
bool CNiffWriterTuplet::OnPreReadNewBlock(const CNiffEventPreReadNewBlock&) {
    if (!pending.IsNonZero()) return true;
    remaining = remaining.Subtract(pending);
    CountEvent();
    pending = CBeatCounter();
    return remaining > CBeatCounter();
}

// With a span of 3/4 and three quarters, the first finds remaining equal to the span and is
// marked, the second leaves 1/4 and is not, the third leaves 0 and is. If the first object uses up
// the whole span, the next one takes remaining below zero and is marked as the last node.
void CNiffSpanCountdown::Read(const CBeatCounter& duration, CNiffSymbolEventHandler& handler) {
    if (!duration.IsNonZero()) return;
    if (remaining_.SameValue(span_)) marked_ = 1;
    remaining_ = remaining_.Subtract(duration);
    // An object that overshoots the span still ends it, but its reach is not recorded.
    if (remaining_ >= CBeatCounter()) handler.Record(span_.Subtract(remaining_));
    if (remaining_ <= CBeatCounter()) marked_ = 1;
}

std::unique_ptr<CNiffSymbolState> CNiffWriterSlur::Clone() const {
    return std::make_unique<CNiffWriterSlur>(*this);
}

bool CNiffWriterSlur::OnPreReadNewBlock(const CNiffEventPreReadNewBlock&) {
    // Taking the mark keeps a further token from counting the same node twice; without a mark the
    // state simply stays open.
    return countdown.TakeMark() ? CountEvent() : true;
}

bool CNiffWriterSlur::OnReadStem(const CNiffEventOnReadStem& e) {
    countdown.Read(e.duration, *handler);
    return true;
}

bool CNiffWriterSlur::OnReadRest(const CNiffEventOnReadRest& e) {
    countdown.Read(e.duration, *handler);
    return true;
}

void CNiffWriterSlur::OnOutputStem(const CNiffEventOnOutputStem&) {
    if (countdown.Marked()) WriteNiffSymbolNode(*this);
}

void CNiffWriterSlur::OnOutputRest(const CNiffEventOnOutputRest&) {
    if (countdown.Marked()) WriteNiffSymbolNode(*this);
}

std::unique_ptr<CNiffSymbolState> CNiffWriterTie::Clone() const {
    return std::make_unique<CNiffWriterTie>(*this);
}

bool CNiffWriterTie::OnPreReadNewBlock(const CNiffEventPreReadNewBlock&) {
    if (!endFound) return true;
    // Cleared once counted, so that the next note has to be matched anew by OnReadNotehead.
    endFound = 0;
    return CountEvent();
}

// The tie's own chord has been read when the tie opens; the next chord of the
// voice may carry its end, a further one means the end never came.
bool CNiffWriterTie::OnReadStem(const CNiffEventOnReadStem&) { return chordsSeen++ == 0; }

bool CNiffWriterTie::OnReadNotehead(const CNiffEventOnReadNotehead& e) {
    if (e.stringOrPosition == noteheadPosition && !e.grace) endFound = 1;
    return true;
}

void CNiffWriterTie::OnOutputNotehead(const CNiffEventOnOutputNotehead& e) {
    if (e.stringOrPosition != noteheadPosition || e.smallNote) return;
    // A note at the tie's position may only be written after endFound was set for it; otherwise
    // the events and the state disagree and the export is given up.
    if (!endFound) throw CNiffWriterError();
    WriteNiffSymbolNode(*this);
}

std::unique_ptr<CNiffSymbolState> CNiffWriterHairpin::Clone() const {
    return std::make_unique<CNiffWriterHairpin>(*this);
}

bool CNiffWriterHairpin::OnPreReadNewBlock(const CNiffEventPreReadNewBlock&) {
    return countdown.TakeMark() ? CountEvent() : true;
}

bool CNiffWriterHairpin::OnReadStem(const CNiffEventOnReadStem& e) {
    countdown.Read(e.duration, *handler);
    return true;
}

bool CNiffWriterHairpin::OnReadRest(const CNiffEventOnReadRest& e) {
    countdown.Read(e.duration, *handler);
    return true;
}

void CNiffWriterHairpin::OnOutputStem(const CNiffEventOnOutputStem&) {
    // The kind must be passed on: the default of 2 would turn a diminuendo into a crescendo.
    if (countdown.Marked()) WriteNiffSymbolNode(*this, kind);
}

void CNiffWriterHairpin::OnOutputRest(const CNiffEventOnOutputRest&) {
    if (countdown.Marked()) WriteNiffSymbolNode(*this, kind);
}
