// spanners.cpp: the open spanner states and their list.
#include "score/spanners.h"

#include "score/readerevents.h"

// Follows the spanners that are open while music is read and decides when each one ends. A state
// is offered stem, notehead and rest events and answers true to stay open or false to be removed;
// CountEvent records progress in counted and in the handler. Tuplets and slurs also use up a time
// span, while ties and beams go by chords. SymbolStateList owns the states, asks them in order
// through KeepWhere, and copies them with Clone for trial reading.
CNiffSymbolState::CNiffSymbolState(int i, int exp) : id(i), handler(&embedded) {
    // expected is kept in one byte, so 256 would be stored as 0 and the state would count as
    // complete from the start.
    if (exp <= 0 || exp > 255) throw CNiffWriterError();
    expected = uint8_t(exp);
}

CNiffSymbolState::CNiffSymbolState(const CNiffSymbolState& other)
    : id(other.id), expected(other.expected), counted(other.counted), handler(&embedded) {
    // Only the closed flag is carried over; a count or measured time held by the other handler
    // stays with it.
    embedded.closed = other.handler->closed;
}

// The embedded handler still exists here, because members are destroyed after this body has run.
CNiffSymbolState::~CNiffSymbolState() { handler->Close(); }

// With expected 2 the first call answers true, the second false, and a third throws before the
// handler is told.
bool CNiffSymbolState::CountEvent() {
    if (IsComplete()) throw CNiffWriterError();
    handler->Count();
    counted++;
    return counted < expected;
}

// ---- Tuplet -----------------------------------------------------------------

CNiffSymbolStateTuplet::CNiffSymbolStateTuplet(int i, int exp, const TupletTiming& s, int br, int v)
    : CNiffSymbolState(i, exp), timing(s), bracket(uint8_t(br)), voice(v), noteCount(exp), remaining(s.span) {
    // The ratio is the divisor in ScaleDuration, and a zero span would leave no time for even the
    // first note.
    if (!timing.ratio.IsNonZero() || !timing.span.IsNonZero()) throw CNiffWriterError();
}

std::unique_ptr<CNiffSymbolState> CNiffSymbolStateTuplet::Clone() const {
    return std::make_unique<CNiffSymbolStateTuplet>(*this);
}

// Three eighths in the time of a quarter have ratio 3/8 and span 1/4, which gives the factor 2/3.
CBeatCounter CNiffSymbolStateTuplet::ScaleDuration() const { return timing.span.DivideByRatio(timing.ratio); }

// This is where a finished tuplet normally closes: before the next token, once its time or its
// count is used up.
bool CNiffSymbolStateTuplet::OnPreReadNewBlock(const CNiffEventPreReadNewBlock&) {
    return remaining > CBeatCounter() && !IsComplete();
}

// Grace notes take no time and do not count. The state never closes on the
// event itself: the reader scales the note's duration after offering it.
bool CNiffSymbolStateTuplet::Consume(const CBeatCounter& written) {
    if (!written.IsNonZero()) return true;
    if (remaining <= CBeatCounter() || IsComplete()) return false;
    // With the factor 2/3 a written eighth sounds 1/12, so three of them use up a span of 1/4.
    CBeatCounter sounding = written.Multiply(ScaleDuration());
    remaining = remaining.Subtract(sounding);
    elapsed = elapsed.Sum(sounding);
    // The answer is dropped on purpose: false at the last note would remove the state before that
    // note is scaled.
    CountEvent();
    return true;
}

bool CNiffSymbolStateTuplet::OnReadStem(const CNiffEventOnReadStem& e) { return Consume(e.duration); }
bool CNiffSymbolStateTuplet::OnReadRest(const CNiffEventOnReadRest& e) { return Consume(e.duration); }

// ---- Slur -------------------------------------------------------------------

CNiffSymbolStateSlur::CNiffSymbolStateSlur(int i, const CBeatCounter& s, int v)
    : CNiffSymbolState(i, 2), span(s), spanCopy(s), voice(v) {}

std::unique_ptr<CNiffSymbolState> CNiffSymbolStateSlur::Clone() const {
    return std::make_unique<CNiffSymbolStateSlur>(*this);
}

bool CNiffSymbolStateSlur::OnReadStem(const CNiffEventOnReadStem& e) {
    if (e.grace) return true;
    if (!firstNoteSeen) {
        firstNoteSeen = 1;
        span = span.Subtract(e.duration);
        return CountEvent();
    }
    // Tested before this chord's duration is taken off, so span is what was left at the chord's
    // start. With a span of 1/2 and three quarters, the first leaves 1/4, the second 0, and the
    // third ends the slur and reports 1/2.
    if (span <= CBeatCounter()) {
        CountEvent();
        handler->Record(spanCopy.Subtract(span));
        return false;
    }
    span = span.Subtract(e.duration);
    return true;
}

bool CNiffSymbolStateSlur::OnReadRest(const CNiffEventOnReadRest& e) {
    // Rests before the first note lie outside the slur and use up none of its span.
    if (firstNoteSeen) span = span.Subtract(e.duration);
    return true;
}

// ---- Tie --------------------------------------------------------------------

CNiffSymbolStateTie::CNiffSymbolStateTie(int i, int v, int position)
    : CNiffSymbolState(i, 2), voice(v), noteheadPosition(position) {}

std::unique_ptr<CNiffSymbolState> CNiffSymbolStateTie::Clone() const {
    return std::make_unique<CNiffSymbolStateTie>(*this);
}

bool CNiffSymbolStateTie::OnReadStem(const CNiffEventOnReadStem& e) {
    if (e.grace) return true;
    // The second chord ends the tie whether or not the first one held a matching notehead.
    if (chordsSeen++ > 0) return false;
    CountEvent();
    return true;
}

bool CNiffSymbolStateTie::OnReadNotehead(const CNiffEventOnReadNotehead& e) {
    // Only noteheads of the first chord after the opening are compared. A match is the second
    // counted event, so CountEvent answers false and the tie ends there.
    if (chordsSeen != 1 || e.grace || e.position != noteheadPosition || endFound) return true;
    endFound = 1;
    return CountEvent();
}

bool CNiffSymbolStateTie::OnReadRest(const CNiffEventOnReadRest&) { return false; }

// ---- Beam and hairpin -------------------------------------------------------

CNiffSymbolStateBeam::CNiffSymbolStateBeam(int i, int chordCount, int v)
    : CNiffSymbolState(i, chordCount), voice(v) {}

std::unique_ptr<CNiffSymbolState> CNiffSymbolStateBeam::Clone() const {
    return std::make_unique<CNiffSymbolStateBeam>(*this);
}

// Grace chords do not use up the chord count.
bool CNiffSymbolStateBeam::OnReadStem(const CNiffEventOnReadStem& e) { return e.grace ? true : CountEvent(); }

std::unique_ptr<CNiffSymbolState> CNiffSymbolStateHairpin::Clone() const {
    return std::make_unique<CNiffSymbolStateHairpin>(*this);
}

// ---- List -------------------------------------------------------------------

SymbolStateList& SymbolStateList::operator=(const SymbolStateList& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

void SymbolStateList::Append(std::unique_ptr<CNiffSymbolState> state) {
    if (state) states_.push_back(std::move(state));
}

void SymbolStateList::CopyFrom(const SymbolStateList& other) {
    std::list<std::unique_ptr<CNiffSymbolState>> copies;
    for (const auto& s : other.states_) copies.push_back(s->Clone());
    // The copies are complete before the swap, so a Clone that throws leaves the list as it was.
    // The old states are destroyed on return, which closes their handlers.
    states_.swap(copies);
}

void SymbolStateList::KeepWhere(const std::function<bool(CNiffSymbolState&)>& keep) {
    for (auto it = states_.begin(); it != states_.end();) {
        // Taken before the erase, which invalidates only the iterator of the removed state.
        auto next = std::next(it);
        if (!keep(**it)) states_.erase(it);
        it = next;
    }
}

// Walks the list from the front; a negative index or one past the end gives null.
CNiffSymbolState* SymbolStateList::At(int index) const {
    int i = 0;
    for (const auto& s : states_)
        if (i++ == index) return s.get();
    return nullptr;
}

CNiffSymbolState* FindOpenSymbolState(const SymbolStateList& list, int kind, int voice) {
    for (int i = 0; i < list.Count(); i++) {
        CNiffSymbolState* s = list.At(i);
        // A hairpin answers voice 0, so it is found only when voice 0 is asked for.
        if (s->GetKind() == kind && s->GetVoice() == voice) return s;
    }
    return nullptr;
}
