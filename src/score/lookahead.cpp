// lookahead.cpp: the look-ahead readers (see lookahead.h).
#include "score/lookahead.h"

#include "score/tokendecode.h"
#include "score/tokenfields.h"

// ---- Next note and beams ----------------------------------------------------

void CMRWReaderNextNote::OnChordStart(const StaveChord& chord) {
    CMRWReader::OnChordStart(chord);
    duration = chord.grace ? CBeatCounter() : chord.duration;
    voice = chord.voice;
    found = 1;
    stopRequested = 1;
}

void CMRWReaderNextBeam::OnChordStart(const StaveChord& chord) {
    CMRWReader::OnChordStart(chord);
    if (chord.voice != wantedVoice) return;
    // A beamed chord that starts a beam belongs to a new one, so the answer is no. The search does
    // not end at a bar end, and found stays 0 when the voice has no further chord.
    found = chord.beamed && !chord.beamStart;
    stopRequested = 1;
}

void CMRWReaderBeam::OnEndOfVoice(int code) {
    CMRWReader::OnEndOfVoice(code);
    // A beam is counted within its bar: the count reached here is the answer even if the next bar
    // opens with a beamed chord.
    stopRequested = 1;
}

void CMRWReaderBeam::OnChordStart(const StaveChord& chord) {
    CMRWReader::OnChordStart(chord);
    int v = chord.voice < 0 ? 0 : chord.voice;
    if (v != wantedVoice || chord.grace) return;
    // The opening chord carries beamStart itself, so that mark ends the count only once something
    // has been counted. Start, middle, middle, then a new start gives 3.
    if (!chord.beamed || (chordCount > 0 && chord.beamStart))
        stopRequested = 1;
    else
        chordCount++;
}

// ---- Read-ahead readers -----------------------------------------------------

void CMRWReaderReadAhead::DispatchEvent(const CNiffEvent& event) {
    CMRWReader::DispatchEvent(event);
    // Tested after the base call, since it is the event just passed to the open spanners that can
    // close the handler.
    if (GetHandler().closed) stopRequested = 1;
}

void CMRWReaderReadAhead::AttachHandler(CNiffSymbolState& state) {
    // Only the first spanner opened is watched; one opened inside it leaves the handler where it
    // is. The handler is a member of the derived reader, whose destructor clears openSpanners
    // while that member still exists.
    if (attached) return;
    state.SetHandler(&GetHandler());
    attached = 1;
}

void CMRWReaderTuplet::NewTuplet(const DecodedTuplet& tuplet) {
    CMRWReader::NewTuplet(tuplet);
    AttachHandler(*openSpanners.At(openSpanners.Count() - 1));
}

void CMRWReaderSlur::SlurStart(const DecodedSlur& slur) { NewSlur(slur); }

void CMRWReaderSlur::NewSlur(const DecodedSlur& slur) {
    CMRWReader::NewSlur(slur);
    AttachHandler(*openSpanners.At(openSpanners.Count() - 1));
}

void CMRWReaderSlur::OnSlurToken(const uint8_t* token) {
    SlurStart(DecodeSlurToken(token, staveIndex, *this, true, false));
}

// ---- Tie walk ---------------------------------------------------------------

void CMRWReaderTie::Offer(const CNiffEvent& event) {
    if (done) return;
    if (event.GetVoice() >= 0 && !tie.IsForVoice(event.GetVoice())) return;
    // Only done is set, not stopRequested: Run reads on, but nothing more is offered, so the tie
    // keeps its answer.
    if (!event.Visit(tie)) done = 1;
}

void CMRWReaderTie::PreReadToken() {
    CMRWReader::PreReadToken();
    Offer(CNiffEventPreReadNewBlock());
}

void CMRWReaderTie::OnChordStart(const StaveChord& chord) {
    CMRWReader::OnChordStart(chord);
    // The first stem is that of the chord the walk starts from, and the tie must not take it for
    // the next chord. Its noteheads are still offered through OnNotehead.
    if (!firstStemSeen) {
        firstStemSeen = 1;
        return;
    }
    CNiffEventOnReadStem stem(chord.voice);
    stem.duration = chord.grace ? CBeatCounter() : chord.duration;
    stem.grace = chord.grace;
    Offer(stem);
}

void CMRWReaderTie::OnNotehead(const StaveChord& chord, int index) {
    CMRWReader::OnNotehead(chord, index);
    const StaveNotehead& head = chord.noteheads[index];
    CNiffEventOnReadNotehead event(chord.voice);
    // On tablature the string goes into position as well, where the base event keeps the head's
    // own position.
    event.position = chord.tablature ? head.string : head.position;
    event.stringOrPosition = event.position;
    event.grace = chord.grace;
    Offer(event);
}

void CMRWReaderTie::OnRest(const RestRecord& rest) {
    CMRWReader::OnRest(rest);
    CNiffEventOnReadRest event(rest.voice);
    event.duration = rest.duration;
    Offer(event);
}

// ---- Entry points -----------------------------------------------------------

int CountBeamChords(const uint8_t* chordToken, int stave, const CMRWReader& from) {
    CMRWReaderBeam beam;
    beam.wantedVoice = DecodeChordFields(chordToken).voice;
    beam.StartLookahead(from, chordToken, stave);
    beam.Run(0);
    return beam.chordCount;
}

bool BeamContinuesAfter(const uint8_t* chordToken, int stave, const CMRWReader& from) {
    CMRWReaderNextBeam next;
    next.wantedVoice = DecodeChordFields(chordToken).voice;
    next.StartLookahead(from, chordToken, stave);
    // Skips the asking chord, which would otherwise answer for itself as the first chord of the
    // wanted voice.
    next.Run(1);
    return next.found != 0;
}

int FindTieEnd(const uint8_t* chordToken, int stave, int noteheadPosition, int voice,
               const CMRWReader& from) {
    CMRWReaderTie walk(voice, noteheadPosition);
    walk.StartLookahead(from, chordToken, stave);
    walk.Run(0);
    return walk.tie.endFound != 0;
}

CBeatCounter NextChordDuration(const uint8_t* token, int stave, const CMRWReader& from) {
    CMRWReaderNextNote next;
    next.StartLookahead(from, token, stave);
    next.Run(0);
    return next.duration;
}

int CountTupletNotes(const uint8_t* tupletToken, int stave, const CMRWReader& from) {
    CMRWReaderTuplet tuplet;
    tuplet.StartLookahead(from, tupletToken, stave);
    // The tuplet token has to be read, not skipped: reading it opens the tuplet that the counter
    // is attached to.
    tuplet.Run(0);
    return tuplet.counter.count;
}

bool MeasureSlur(const uint8_t* slurToken, int stave, const CMRWReader& from, CBeatCounter* span) {
    CMRWReaderSlur slur;
    slur.StartLookahead(from, slurToken, stave);
    slur.Run(0);
    if (!slur.measure.recorded) return false;
    *span = slur.measure.measured;
    return true;
}
