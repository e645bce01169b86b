// streamevents.cpp: a bar as a grid of events, voice lengths, and the drivers
// of rhythm correction.
#include "score/streamevents.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "score/score.h"
#include "score/streams.h"
#include "score/tokens.h"
#include "score/workblocks.h"

// Turns a bar's tokens into a grid of event slots, times its voices and drives the rhythm
// correction passes. DecodeStreamEvents puts events that start together into one slot; TimeVoices
// then walks the slots, lets LongestActiveVoiceLength align the voices that enter, and adds each
// slot's durations. The drivers take work areas, publish the time signature in RhythmSearch and
// call the installed passes in a fixed order, skipping those that are not set. The work area
// pointers in RhythmSearch hold only while a driver runs.
RhythmCorrectionState RhythmSearch;

namespace {

RhythmCorrectionPasses Passes;

// The voices that are running in the bar being measured; kept between calls of
// LongestActiveVoiceLength, per thread, as the page reader and the ink writer
// measure on different threads.
thread_local bool ActiveVoices[kStreamEventVoices] = {};

const int kFingeringBytes = 5;

// The last tuplet attribute read. Its number is zeroed once an event has taken it, so only the
// first event after the attribute carries a number, and that number is what opens a window in
// TimeVoices. The other fields stay and are copied to later events too.
struct TupletContext {
    int32_t span = 0;
    uint8_t number = 0;
    uint8_t unit = 0;
    uint8_t bracket = 0;
    int32_t box[4] = {};
};

// The last fingering text read. Bytes and box stay after use and are copied to later chords as
// well; only a nonzero mark tells that they belong to the chord.
struct FingeringContext {
    uint8_t bytes[kFingeringBytes] = {};
    int32_t box[4] = {};
    uint8_t mark = 0;
};

// The token's box from the reading score's index table; zeros when entries are
// not used or the table ends.
ScoreIndexEntry TokenBox(int firstIndex, int tokenNumber) {
    if (firstIndex < 0) return ScoreIndexEntry{};
    // Added in 64 bits, so a large firstIndex cannot overflow before the table limit is tested.
    int64_t i = int64_t(firstIndex) + tokenNumber;
    if (i >= kMaxScoreIndexEntries) return ScoreIndexEntry{};
    return ReadingScore.entries[i];
}

// Saturates instead of wrapping: -3 becomes 0, not 65533.
uint16_t BoxCoordinate(int32_t v) { return uint16_t(std::clamp<int32_t>(v, 0, 0xFFFF)); }

// The slot of the next event: events that start with the previous one share
// its slot unless it is full. -1 once the grid is full.
int NextSlot(int current, bool sameTime, const uint8_t* counts) {
    int slot;
    // A first event marked as sharing its time has no slot to share and opens slot 0. When slot 4
    // is full, one more event of the same time goes to slot 5.
    if (sameTime)
        slot = current < 0 ? 0 : (counts[current] >= kEventsPerSlot ? current + 1 : current);
    else
        slot = current + 1;
    return slot >= kEventGridSlots ? -1 : slot;
}

void CopyTupletContext(const TupletContext& t, StreamEvent& e) {
    e.tupletSpan = t.span;
    e.tupletNumber = t.number;
    e.tupletUnit = t.unit;
    e.tupletBracket = t.bracket;
    std::memcpy(e.tupletBox, t.box, sizeof t.box);
}

// The work areas are work blocks: the drivers run several times for every bar
// of a page. A failed allocation is tried again by the next driver.
struct WorkAreas {
    uint8_t* large = static_cast<uint8_t*>(TakeWorkBlock(kRhythmWorkAreaBytes));
    uint8_t* small = static_cast<uint8_t*>(TakeWorkBlock(kRhythmSmallWorkAreaBytes));
    // The pointers are published only when both blocks are there, so no pass is started with half
    // of the work space.
    bool Allocate() {
        if (!large || !small) return false;
        RhythmSearch.workArea = large;
        RhythmSearch.smallWorkArea = small;
        return true;
    }
    // Runs on every way out of a driver. The shared pointers are cleared before the blocks are
    // given back, so that RhythmSearch does not point at returned memory.
    ~WorkAreas() {
        RhythmSearch.workArea = nullptr;
        RhythmSearch.smallWorkArea = nullptr;
        GiveWorkBlock(large, kRhythmWorkAreaBytes);
        GiveWorkBlock(small, kRhythmSmallWorkAreaBytes);
    }
};

// Slot s owns the entries from s * kEventsPerSlot on, and only its first counts[s] entries are
// filled.
struct EventGrid {
    StreamEvent events[kEventGridSize];
    uint8_t counts[kEventGridSlots];
    int slotCount = 0;
};

void PublishSignature(int numerator, int denominatorCode) {
    RhythmSearch.numerator = numerator;
    RhythmSearch.denominatorCode = denominatorCode;
    // Numerator 4 with code 2 gives (4 << 2) * 8 = 128 ticks. Without a signature the value is -1,
    // which CommonVoiceLength takes as "no expected length".
    RhythmSearch.barTicks = numerator > 0 ? int32_t(numerator << (denominatorCode & 7)) * 8 : -1;
}

}  // namespace

void SetRhythmCorrectionPasses(const RhythmCorrectionPasses& passes) { Passes = passes; }
RhythmCorrectionPasses GetRhythmCorrectionPasses() { return Passes; }

int32_t ScaleDurationForTuplet(int n, int32_t duration) {
    if (n < 2) return duration;
    // Powers of two up to 256 lengthen the duration: 32 becomes 48.
    if (n <= 256 && (n & (n - 1)) == 0) return int32_t(int64_t(duration) * 3 / 2);
    int power = 1;
    // Finds the largest power of two below n, at most 128. For n = 3 it is 2, so 48 becomes 32;
    // for n = 5 it is 4. The division drops the remainder, so 64 at n = 3 becomes 42.
    for (int k = 1; k <= 7 && (1 << k) < n; k++) power = 1 << k;
    return int32_t(int64_t(duration) * power / n);
}

// ---- Decoding ---------------------------------------------------------------

void DecodeStreamEvents(const uint8_t* stream, int32_t start, int32_t end, int firstIndex,
                        StreamEvent* events, uint8_t* counts, int* slotCount) {
    // Only the counts are cleared; an event is reset when it is filled, so entries beyond a slot's
    // count may hold old data.
    std::memset(counts, 0, kEventGridSlots);
    *slotCount = 0;
    int slot = -1;
    // The event that a following text token marks; null when there is none to mark.
    StreamEvent* last = nullptr;
    bool textBefore = false;
    TupletContext tuplet;
    FingeringContext fingering;
    int version = ScoreFormatVersion;

    int tokenNumber = 0;
    // tokenNumber goes up for each token, also for those that make no event, because TokenBox
    // finds a box by the token's position in the stream.
    for (int32_t at = start; at < end && TokenFitsBefore(stream, at, end);
         at = NextTokenOffset(stream, at, end), tokenNumber++) {
        const uint8_t* t = stream + at;
        ScoreIndexEntry box = TokenBox(firstIndex, tokenNumber);
        switch (TokenKindOf(t)) {
        case kControlToken:
            // Text does not reach across a control token in either direction. A waiting tuplet or
            // fingering does, as those contexts are left alone.
            last = nullptr;
            textBefore = false;
            break;
        case kChordToken: {
            ChordFields chord = DecodeChordFields(t);
            int heads = chord.noteheadCount;
            // A chord without heads makes no event, and a waiting tuplet, fingering or text mark
            // goes on to the next one.
            if (heads == 0) break;
            int next = NextSlot(slot, chord.startsWithPrevious, counts);
            // A full grid ends the decoding; slotCount already covers what was stored so far.
            if (next < 0) return;
            slot = next;
            StreamEvent& e = events[slot * kEventsPerSlot + counts[slot]];
            e = StreamEvent{};
            int code = chord.durationCode;
            e.voice = uint16_t(chord.voice);
            e.ticks = NoteCodeTicks(code, chord.dots);
            e.boxTop = BoxCoordinate(box.top);
            e.boxBottom = BoxCoordinate(box.bottom);
            e.durationCode = uint16_t(code);
            e.dots = uint16_t(chord.dots);
            e.flags = kEventChord;
            if (code <= 6) e.flags |= kEventStem;
            if (chord.smallNote) e.flags |= kEventSmallNote;
            if (chord.grace) e.flags |= kEventGrace;
            // The beam flag counts only for durations up to the limit. The chord that starts a
            // beam gets kEventBeamed alone, a later one kEventBeamContinues as well.
            if (code <= kLongestBeamedDurationCode && chord.beamed) {
                e.flags |= kEventBeamed;
                if (!chord.beamStart) e.flags |= kEventBeamContinues;
            }
            if (chord.stemDown) e.flags |= kEventStemDown;
            if (textBefore) e.flags |= kEventText;
            if (chord.byte2Flag) e.flags2 |= kEventChordByte2Flag;
            if (chord.byte1Flag) e.flags2 |= kEventByte1Flag;
            e.crossStaff = uint8_t(chord.crossStaff);
            // Only the heads that lie inside the bar's bytes are read.
            int available = std::min<int32_t>(heads, end - at - ChordToken::kHeaderBytes);
            // With three heads but two bytes left after the header, two heads are read. A count of
            // zero or less reads none and leaves both limits at their defaults.
            for (int i = 0; i < available; i++) {
                uint8_t h = uint8_t(NoteheadByte::BiasedStep::Get(ChordNotehead(t, i)));
                if (i == 0 || h < e.lowestHead) e.lowestHead = h;
                if (i == 0 || h > e.highestHead) e.highestHead = h;
            }
            CopyTupletContext(tuplet, e);
            // Cleared so that the tuplet window opens at this event and not again at each later
            // one.
            tuplet.number = 0;
            std::memcpy(e.fingering, fingering.bytes, kFingeringBytes);
            std::memcpy(e.fingeringBox, fingering.box, sizeof fingering.box);
            e.fingeringMark = fingering.mark;
            fingering.mark = 0;
            counts[slot]++;
            last = &e;
            textBefore = false;
            *slotCount = slot + 1;
            break;
        }
        case kRestToken: {
            int next = NextSlot(slot, RestToken::SharesTime::Get(t), counts);
            if (next < 0) return;
            slot = next;
            StreamEvent& e = events[slot * kEventsPerSlot + counts[slot]];
            e = StreamEvent{};
            e.voice = uint16_t(RestToken::Voice::Get(t));
            if (RestToken::MultiBar::Get(t)) {
                // A multi-bar rest adds no time to its voice when the grid is measured.
                e.ticks = 0;
                e.durationCode = kMaxChordDurationCode;
            } else {
                int code = RestToken::DurationCode::Get(t);
                int dots = RestToken::Dots::Get(t);
                e.ticks = NoteCodeTicks(code, dots);
                e.durationCode = uint16_t(code);
                e.dots = uint16_t(dots);
            }
            e.boxTop = BoxCoordinate(box.top);
            e.boxBottom = BoxCoordinate(box.bottom);
            if (textBefore) e.flags |= kEventText;
            if (RestToken::Byte1Flag5::Get(t)) e.flags2 |= kEventRestByte1Flag5;
            if (RestToken::Byte1Flag4::Get(t)) e.flags2 |= kEventByte1Flag;
            // A rest can open a tuplet window just as a chord can. A waiting fingering passes it
            // by and goes to the next chord, though the rest takes the text mark.
            CopyTupletContext(tuplet, e);
            tuplet.number = 0;
            counts[slot]++;
            last = &e;
            textBefore = false;
            *slotCount = slot + 1;
            break;
        }
        case kAttributeToken:
            if (AttributeToken::SubCode::Get(t) == kAttributeTuplet) {
                tuplet.span = AttributeSpan(t);
                tuplet.number = uint8_t(AttributeToken::TupletNumber::Get(t));
                tuplet.bracket = uint8_t(AttributeToken::TupletBracket::Get(t));
                tuplet.unit = uint8_t(AttributeToken::TupletUnit::Get(t));
                int32_t b[4] = {box.left, box.right, box.top, box.bottom};
                std::memcpy(tuplet.box, b, sizeof b);
            }
            break;
        case kTextToken: {
            int sub = TextToken::SubCode::Get(t);
            if (sub == kTextFingering) {
                // Starts from zeros, so a short text leaves zeros at the end and not bytes of the
                // fingering before it.
                FingeringContext f;
                int32_t length = ScoreTokenLength(t, version);
                int header = TextHeaderBytes(version);
                for (int i = 0; i < kFingeringBytes && header + i < length; i++) f.bytes[i] = t[header + i];
                int32_t b[4] = {box.left, box.right, box.top, box.bottom};
                std::memcpy(f.box, b, sizeof b);
                f.mark = kFingeringAttached | kFingeringWrittenBack;
                fingering = f;
                // Fingering stands before its event in the stream, so the mark waits for the next
                // chord or rest.
                textBefore = true;
            } else if ((sub <= kTextRehearsal || sub == kTextChordSymbol) && last) {
                // These texts stand after their event and mark it directly.
                last->flags |= kEventText;
            }
            break;
        }
        default: break;
        }
    }
}

// ---- Voice lengths ----------------------------------------------------------

int32_t CommonVoiceLength(const int32_t* lengths, int32_t expected) {
    int32_t common = 0;
    for (int v = 0; v < kStreamEventVoices; v++) {
        // A voice without length is silent and has no say. Lengths 128, 0 and 128 agree on 128,
        // which is returned when 128 or -1 is expected; an expected 96 gives -1, as two different
        // lengths do. All zero gives 0.
        if (lengths[v] == 0) continue;
        if (common == 0)
            common = lengths[v];
        else if (lengths[v] != common)
            return -1;
    }
    if (common == 0) return 0;
    if (expected != -1 && common != expected) return -1;
    return common;
}

// Finds the time at which the current slot starts and moves voices that enter now to it. It must
// be called once per slot, in order and before the slot's durations are added, because it
// remembers the active voices from call to call. If voice 0 is active at 64 and plays a note while
// voice 1 enters, running[1] becomes 64.
int32_t LongestActiveVoiceLength(int32_t* running, const int32_t* notes, const int32_t* rests,
                                 int32_t* started) {
    // All running lengths at zero are the only sign of a new bar, so a caller must zero them
    // before its first slot; otherwise the voices of the bar before would still count as active.
    bool newBar = true;
    for (int v = 0; v < kStreamEventVoices; v++)
        if (running[v] > 0) newBar = false;
    if (newBar)
        for (bool& a : ActiveVoices) a = false;

    bool hasEvent[kStreamEventVoices];
    for (int v = 0; v < kStreamEventVoices; v++) hasEvent[v] = notes[v] > 0 || rests[v] > 0;

    bool anyNoted = false;
    int32_t reference = 0;
    // The slot's time comes from active voices that play a note here, the furthest one if they
    // differ. Rests do not decide it.
    for (int v = 0; v < kStreamEventVoices; v++)
        if (ActiveVoices[v] && notes[v] > 0 && (!anyNoted || running[v] > reference)) {
            reference = running[v];
            anyNoted = true;
        }
    if (!anyNoted) {
        // With no such note the furthest of all the voices gives the time.
        reference = running[0];
        for (int v = 1; v < kStreamEventVoices; v++) reference = std::max(reference, running[v]);
    }

    for (int v = 0; v < kStreamEventVoices; v++) {
        if (!hasEvent[v] || ActiveVoices[v]) continue;
        bool otherActive = false;
        for (int u = 0; u < kStreamEventVoices; u++)
            if (u != v && ActiveVoices[u]) otherActive = true;
        // With no other voice active there is nothing to align to, so in the first slot of a bar
        // the voices keep their start at zero.
        if (!otherActive) continue;
        running[v] = reference;
        // A negative entry means that the voice has not started; started itself may be null.
        if (started && started[v] < 0) started[v] = 0;
    }

    // A voice that pauses stays active while an active voice lags behind it, so
    // that it is not re-aligned when it enters again. Within the pass a voice
    // kept by this rule does not keep another.
    bool before[kStreamEventVoices];
    std::copy(std::begin(ActiveVoices), std::end(ActiveVoices), before);
    bool kept[kStreamEventVoices] = {};
    for (int v = 0; v < kStreamEventVoices; v++) {
        if (hasEvent[v]) {
            ActiveVoices[v] = true;
            continue;
        }
        bool stay = false;
        if (before[v])
            for (int u = 0; u < kStreamEventVoices; u++) {
                if (u == v) continue;
                // Voices below v already hold their state for this slot, so those that were merely
                // kept are left out; voices above v still count by their state before the slot.
                bool active = u < v ? ActiveVoices[u] && !kept[u] : before[u];
                // A silent voice 1 that has reached 96 stays active while an active voice 0 stands
                // at 64.
                if (active && running[u] < running[v]) stay = true;
            }
        ActiveVoices[v] = stay;
        kept[v] = stay;
    }
    return reference;
}

void AdvanceVoicesOverSlot(int32_t* running, const int32_t* notes, const int32_t* rests) {
    // Aligned first, so that a voice entering now gets its start before its duration is added. If
    // active voice 0 stands at 32, voice 1 entering with 16 ends at 48.
    LongestActiveVoiceLength(running, notes, rests, nullptr);
    for (int v = 0; v < kStreamEventVoices; v++)
        if (notes[v] > 0 || rests[v] > 0) running[v] += std::max(notes[v], rests[v]);
}

namespace {

// A tuplet window of one voice: its notated time is spread over its span so
// that the window sums exactly to the span.
struct TupletWindow {
    bool open = false;
    int32_t span = 0;
    int32_t notated = 0;
    int32_t sum = 0;
    // What the rounded parts have left of span; the event that completes the window takes it
    // whole.
    int32_t remaining = 0;
};

// MeasureVoiceLengths, and when `splits` is given the count of slots where a
// rest inside a tuplet window starts at another time than a note beside it.
bool TimeVoices(const StreamEvent* events, const uint8_t* counts, int slotCount, int32_t* voiceLengths,
                int32_t* longest, int* splits) {
    bool wholeNote = false;
    TupletWindow windows[kStreamEventVoices];
    for (int v = 0; v < kStreamEventVoices; v++) voiceLengths[v] = 0;
    slotCount = std::clamp(slotCount, 0, kEventGridSlots);
    for (int s = 0; s < slotCount; s++) {
        int32_t notes[kStreamEventVoices] = {}, rests[kStreamEventVoices] = {};
        bool present[kStreamEventVoices] = {};
        bool timed = false;
        int count = std::min<int>(counts[s], kEventsPerSlot);
        for (int i = 0; i < count; i++) {
            const StreamEvent& e = events[s * kEventsPerSlot + i];
            // Tested before the voice and grace checks, so an event counts here even if its voice
            // is out of range and is not timed.
            if (e.ticks >= kWholeNoteTicks) wholeNote = true;
            if (e.voice >= kStreamEventVoices) continue;
            int v = e.voice;
            present[v] = true;
            if (!(e.flags & kEventGrace)) timed = true;
            if (e.flags & kEventChord) {
                // Of several chords of one voice in a slot the longest sets the time.
                if (!(e.flags & kEventGrace)) notes[v] = std::max(notes[v], e.ticks);
            } else {
                rests[v] = std::max(rests[v], e.ticks);
            }
            if (e.tupletNumber) {
                TupletWindow& w = windows[v];
                w.open = true;
                // Span and notated time are both brought to ticks, and the stored unit is one less
                // than the unit used. Number 3 with unit 1 gives 3 * 2 * 8 = 48 notated ticks, and
                // a span of 4 gives 32.
                w.span = e.tupletSpan * 8;
                w.notated = e.tupletNumber * (e.tupletUnit + 1) * 8;
                w.sum = 0;
                w.remaining = w.span;
            }
        }
        // A slot of grace chords alone takes no time: it neither moves nor
        // silences any voice.
        if (!timed) continue;
        // The voices whose event here is a rest inside a tuplet window.
        bool tupletRest[kStreamEventVoices] = {};
        // Taken before the next loop, which closes a window at its last event; a rest that ends
        // its tuplet must still be seen as lying inside it.
        for (int v = 0; v < kStreamEventVoices; v++)
            tupletRest[v] = rests[v] > 0 && notes[v] == 0 && windows[v].open && windows[v].notated > 0;
        for (int v = 0; v < kStreamEventVoices; v++) {
            TupletWindow& w = windows[v];
            if (!present[v] || !w.open || w.notated <= 0) continue;
            int32_t length = std::max(notes[v], rests[v]);
            w.sum += length;
            if (w.sum < w.notated) {
                // Scales by span / notated, rounded to the nearest tick. With 48 notated ticks
                // over a span of 32, events of 16 ticks become 11 and 11, and the third takes the
                // remaining 10, so the sum is exactly 32.
                length = int32_t((int64_t(length) * w.span * 2 + w.notated) / (2 * int64_t(w.notated)));
                w.remaining -= length;
            } else {
                if (w.sum == w.notated) length = w.remaining;
                // The window closes when its notated time is reached or passed; an event that
                // overshoots it keeps its own length.
                w.open = false;
            }
            if (notes[v] > 0) notes[v] = length;
            if (rests[v] > 0) rests[v] = length;
        }
        // A grace chord beside another voice's timed event lasts nothing but
        // is its voice's event: the voice stays running, and its next chord
        // is not moved on to the end of a note another voice still holds.
        int32_t aligned[kStreamEventVoices];
        // The 1 only makes the voice count as present; the lengths are advanced from notes and
        // rests, so it never becomes time.
        for (int v = 0; v < kStreamEventVoices; v++)
            aligned[v] = notes[v] > 0 || rests[v] > 0 || !present[v] ? notes[v] : 1;
        LongestActiveVoiceLength(voiceLengths, aligned, rests, nullptr);
        // At this point voiceLengths holds the start times in this slot: the voices are aligned,
        // but the durations are not yet added. A slot counts once, however many voices disagree.
        if (splits) {
            bool split = false;
            for (int v = 0; v < kStreamEventVoices; v++)
                for (int u = 0; u < kStreamEventVoices && tupletRest[v]; u++)
                    split = split || (notes[u] > 0 && voiceLengths[u] != voiceLengths[v]);
            *splits += split;
        }
        for (int v = 0; v < kStreamEventVoices; v++) voiceLengths[v] += std::max(notes[v], rests[v]);
    }
    *longest = voiceLengths[0];
    for (int v = 1; v < kStreamEventVoices; v++) *longest = std::max(*longest, voiceLengths[v]);
    return wholeNote;
}

}  // namespace

// Answers whether an event lasts a whole note or more. The length of each voice goes to
// voiceLengths and the greatest to longest.
bool MeasureVoiceLengths(const StreamEvent* events, const uint8_t* counts, int slotCount,
                         int32_t* voiceLengths, int32_t* longest) {
    return TimeVoices(events, counts, slotCount, voiceLengths, longest, nullptr);
}

int CountTupletSplitMoments(const StreamEvent* events, const uint8_t* counts, int slotCount) {
    // The lengths are thrown away, but the start times that are compared come only from the full
    // timing.
    int32_t lengths[kStreamEventVoices], longest = 0;
    int splits = 0;
    TimeVoices(events, counts, slotCount, lengths, &longest, &splits);
    return splits;
}

// ---- Time signature in force ------------------------------------------------

bool FindTimeSignatureAtBar(int barNumber, int* numerator, int* denominatorCode, int32_t* barTicks,
                            int slotCount, bool usePageStreams) {
    const ScoreStreamTable& streams = usePageStreams ? PageStaffStreams : ScoreStreams;
    slotCount = std::min(slotCount, kScoreSlotCount);
    // With barNumber 0 only the first slot that has data is searched, up to its first control
    // token. Otherwise each slot is walked to the end of that bar. When nothing is found the
    // outputs stay untouched.
    bool found = false;
    int takenAt = -1;
    for (int slot = 1; slot < slotCount; slot++) {
        const uint8_t* s = streams.block[slot];
        int32_t used = streams.used[slot];
        if (!s || used <= 0) continue;
        int bars = 0;
        for (int32_t at = 0; at < used && TokenFitsBefore(s, at, used); at = NextTokenOffset(s, at, used)) {
            const uint8_t* t = s + at;
            ScoreTokenKind kind = TokenKindOf(t);
            if (kind == kControlToken) {
                if (barNumber == 0) return false;
                // For barNumber 3 the walk of a slot stops at the third kSystemEndByte, so a
                // signature after the second still counts.
                if (t[0] == kSystemEndByte && ++bars >= barNumber) break;
                if (t[0] == kEndOfStreamByte) break;
            } else if (kind == kTimeToken && !TimeToken::Hidden::Get(t)) {
                // takenAt is shared by all slots: the signature from the latest bar wins, and at
                // the same bar the one read last. A slot whose only signature stands in the first
                // bar cannot replace a change found later on in another slot.
                if (barNumber == 0 || bars >= takenAt) {
                    *numerator = TimeToken::Numerator::Get(t);
                    *denominatorCode = TimeToken::DenominatorCode::Get(t);
                    *barTicks = TimeBarTicks(t);
                    takenAt = bars;
                    found = true;
                }
                if (barNumber == 0) return true;
            }
        }
        if (barNumber == 0) return false;
    }
    return found;
}

// ---- Drivers ----------------------------------------------------------------

int32_t CorrectBarRhythm(uint8_t* stream, int32_t end, int firstIndex, int numerator, int denominatorCode,
                         int options) {
    WorkAreas areas;
    WorkBlock<EventGrid> grid = NewWorkBlock<EventGrid>();
    WorkBlock<EventGrid> copy = NewWorkBlock<EventGrid>();
    // Without memory the stream is left as it is and 0 is returned.
    if (!grid || !copy || !areas.Allocate()) return 0;
    PublishSignature(numerator, denominatorCode);

    DecodeStreamEvents(stream, 0, end, firstIndex, grid->events, grid->counts, &grid->slotCount);
    // Voices are assigned before the measuring, because the lengths are summed by voice number.
    if (Passes.markPairedBeamEvents) Passes.markPairedBeamEvents(grid->events, grid->counts, grid->slotCount);
    if (Passes.assignEventVoices)
        Passes.assignEventVoices(grid->events, grid->counts, &grid->slotCount, numerator, denominatorCode,
                                 options);
    int32_t lengths[kStreamEventVoices], longest = 0;
    MeasureVoiceLengths(grid->events, grid->counts, grid->slotCount, lengths, &longest);
    // Stays -1 without a signature, so that CommonVoiceLength accepts whatever length the voices
    // agree on.
    int32_t barTicks = -1;
    if (numerator > 0) {
        barTicks = RhythmSearch.barTicks;
        if (Passes.findVoiceOverrunningBar) Passes.findVoiceOverrunningBar(longest, barTicks, lengths);
    }
    *copy = *grid;

    // Reset before the search, so that a result from an earlier bar, or a search pass that is not
    // set, cannot read as success.
    RhythmSearch.success = -1;
    if (Passes.searchRhythmCorrection)
        Passes.searchRhythmCorrection(grid->events, grid->counts, &grid->slotCount, options, true);
    // A bar of small chords alone was read as grace notes and takes no time:
    // it is corrected as a bar that does not fit (its cue notes get their
    // time), not kept as one that does.
    bool keep = RhythmSearch.success >= 0 && CommonVoiceLength(lengths, barTicks) <= 0;
    // The lengths were measured before the search. Voices of 128 and 128 in a bar of 128 already
    // fit, so the copy without the search's changes is written back; 128 and 96 give -1, and a
    // successful search is kept.
    const EventGrid& result = keep ? *grid : *copy;

    if (!Passes.applyRhythmCorrection) return 0;
    return Passes.applyRhythmCorrection(stream, 0, end, result.events, result.counts, result.slotCount,
                                        firstIndex, 0, false);
}

bool MeasureVoicesInMetre(const StreamEvent* events, const uint8_t* counts, int slotCount, int numerator,
                          int denominatorCode, int32_t* voiceLengths, int32_t* longest) {
    // Zeroed before the allocation can fail, so a false answer still leaves defined lengths.
    for (int v = 0; v < kStreamEventVoices; v++) voiceLengths[v] = 0;
    *longest = 0;
    WorkAreas areas;
    WorkBlock<EventGrid> grid = NewWorkBlock<EventGrid>();
    if (!grid || !areas.Allocate()) return false;
    grid->slotCount = std::clamp(slotCount, 0, kEventGridSlots);
    // Works on a copy, because the voice pass may change events and slot count, and the caller's
    // grid must stay as it is.
    std::copy(events, events + grid->slotCount * kEventsPerSlot, grid->events);
    std::copy(counts, counts + grid->slotCount, grid->counts);
    PublishSignature(numerator, denominatorCode);
    if (Passes.assignEventVoices)
        Passes.assignEventVoices(grid->events, grid->counts, &grid->slotCount, numerator, denominatorCode, 0);
    MeasureVoiceLengths(grid->events, grid->counts, grid->slotCount, voiceLengths, longest);
    return true;
}

int32_t CorrectBarRhythmSimple(uint8_t* stream, int32_t start, int32_t end, int firstIndex, int numerator,
                               int denominatorCode, int options) {
    WorkAreas areas;
    WorkBlock<EventGrid> grid = NewWorkBlock<EventGrid>();
    if (!grid || !areas.Allocate()) return 0;
    PublishSignature(numerator, denominatorCode);
    // The short way: no beam marking, measuring or search, only voices assigned and written back.
    // It reads from start, so firstIndex must belong to the token there.
    DecodeStreamEvents(stream, start, end, firstIndex, grid->events, grid->counts, &grid->slotCount);
    if (Passes.assignEventVoices)
        Passes.assignEventVoices(grid->events, grid->counts, &grid->slotCount, numerator, denominatorCode,
                                 options);
    if (!Passes.applyRhythmCorrection) return 0;
    return Passes.applyRhythmCorrection(stream, start, end, grid->events, grid->counts, grid->slotCount,
                                        firstIndex, 0, false);
}

bool CorrectDecodedBar(RhythmBarRecord& bar, StreamEvent* events, uint8_t* counts) {
    WorkAreas areas;
    // Without work areas the bar and its events stay as they were given.
    if (!areas.Allocate()) return true;
    PublishSignature(bar.numerator, bar.denominatorCode);
    // Here the passes work directly on the caller's grid and may change bar.slotCount; no tokens
    // are written back.
    if (Passes.markPairedBeamEvents) Passes.markPairedBeamEvents(events, counts, bar.slotCount);
    if (Passes.assignEventVoices)
        Passes.assignEventVoices(events, counts, &bar.slotCount, bar.numerator, bar.denominatorCode,
                                 bar.options);
    MeasureVoiceLengths(events, counts, bar.slotCount, bar.voiceLengths, &bar.longest);
    if (bar.numerator > 0 && Passes.findVoiceOverrunningBar)
        Passes.findVoiceOverrunningBar(bar.longest, RhythmSearch.barTicks, bar.voiceLengths);
    RhythmSearch.success = -1;
    if (Passes.searchRhythmCorrection)
        Passes.searchRhythmCorrection(events, counts, &bar.slotCount, bar.options, true);
    // The lengths in the bar were measured before the search, so after a success those of the
    // search's best solution replace them. After a failure the measured ones stand.
    if (RhythmSearch.success >= 0) {
        std::copy(std::begin(RhythmSearch.bestVoiceLengths), std::end(RhythmSearch.bestVoiceLengths),
                  bar.voiceLengths);
        bar.longest = RhythmSearch.bestLongest;
    }
    return true;
}
