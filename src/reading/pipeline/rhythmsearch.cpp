// rhythmsearch.cpp: tuplet groups, the code proposals and the recursive search
// for the cheapest correction of a bar.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "reading/pipeline/rhythmcorrection.h"
#include "reading/pipeline/rhythmevents.h"
#include "score/scorehooks.h"
#include "score/tokens.h"
#include "score/workblocks.h"

namespace {

// NoteDropCost knows nothing of this mark, so methods 3 and 7 test it themselves before dropping a
// note. For an eighth or quarter rest it only rules out the last way in RestDroppable; a note of
// the same voice at the same moment still makes the rest droppable.
const uint8_t kMarkFixed = kEventByte1Flag;
// An event with a text (kEventText) is held like a tied note: never dropped
// as a whole note, nor by the stray-note rule.
const uint8_t kTieIn = kEventText;
const uint8_t kBeamedOrJoined = kEventBeamed | kEventBeamContinues;
// Rests that may get back a dot the page reading missed: a thirty-second to
// a half; the cost is a neighbour-proposed value's.
const int kLeastDottedRestCode = 2, kMostDottedRestCode = 6;
const int kRestDotCost = 3;

bool Joined(const StreamEvent& e) { return (e.flags & kEventBeamContinues) != 0; }
bool Beamed(const StreamEvent& e) { return (e.flags & kEventBeamed) != 0; }
bool HandwritingBar() { return HandwritingScoreFlag != 0; }

int Numerator() { return RhythmSearch.numerator; }
int DenominatorCode() { return RhythmSearch.denominatorCode; }
bool SimpleMetreOfTwoToFour() {
    return Numerator() >= 2 && Numerator() <= 4 && (DenominatorCode() == 5 || DenominatorCode() == 6);
}

// The ticks are derived from code and dots, and the length measurements and neighbour comparisons
// read them, so a value may only be changed through here. Writing the code alone would leave the
// old length in force.
void SetCode(StreamEvent& e, int code, int dots) {
    e.durationCode = uint16_t(code);
    e.dots = uint16_t(dots);
    e.ticks = NoteCodeTicks(code, dots);
}

// ---- Tuplet groups ----------------------------------------------------------

struct RecordedText {
    const uint8_t* bytes;
    StreamEvent* owner;
    int count;
};
const int kMaxRecordedTexts = 32;

// Group sizes that make sense without a printed number. In simple metre 2, 4 and 8 are ordinary
// divisions and are refused. In compound metre they are real tuplets, while three notes of the
// denominator's value, such as three eighths in 6/8, are just a plain beat.
bool AllowedCount(int count, bool compound, int startCode) {
    if (!compound) return count == 3 || count == 5 || count == 6 || count == 7 || count == 9 || count == 10;
    if (count < 2 || count > 10) return false;
    if (count == 3 && startCode == DenominatorCode()) return false;
    if (count == 6 && startCode == DenominatorCode() + 1) return false;
    return true;
}

// Each half of a text byte is compared by itself. `m` is 2 when the printed number may be twice
// the collected size: three notes under a 6 match with count 3 and m 2. A high half of 5 * m
// matches whatever the count is.
bool DigitsMatch(uint8_t byte, int count, int m) {
    int low = byte & 15, high = byte >> 4;
    return low == count * m || high == count * m || high == 5 * m ||
           (!HandwritingBar() && count == 3 && low == 5 * m);
}

// What one pass has gathered. `count` is the size in tuplet units rather than the number of
// events, since a member of another value may stand for two units. `target`, once set, is the size
// at which such a mixed group is complete. `last` is the member the next one must connect to.
struct Collection {
    int count = 1;
    int end = 0;
    int target = 0;
    int step = 0;  // -1 a shorter first member, +1 a longer one
    bool beatGroup = false;
    bool holdsRest = false, holdsBeamed = false, holdsUnbeamed = false, allBeamed = true;
    int noteMembers = 0, restMembers = 0;  // besides the start
    RecordedText texts[kMaxRecordedTexts];
    int textCount = 0;
    const StreamEvent* last = nullptr;

    void Take(const StreamEvent& e) {
        if (IsNote(e)) {
            (Beamed(e) || Joined(e) ? holdsBeamed : holdsUnbeamed) = true;
            if (!Beamed(e) && !Joined(e)) allBeamed = false;
        } else {
            holdsRest = true;
            allBeamed = false;
        }
        last = &e;
    }
    // Texts beyond the array's size are passed over, so a crowded group can lose a number but
    // cannot write outside the array.
    void Record(StreamEvent& e) {
        if ((e.fingeringMark & kFingeringAttached) && textCount < kMaxRecordedTexts)
            texts[textCount++] = {e.fingering, &e, count};
    }
};

// Steps 5 to 8 of one pass; false when a member under another mark ends the call.
bool CollectMembers(StreamEvent* events, const uint8_t* counts, int positions, int p0, StreamEvent& start,
                    int pass, bool check, bool compound, int v, Collection& c) {
    bool firstMember = true;
    for (int q = p0 + 1; q < positions; q++) {
        bool voiceHere = false;
        StreamEvent* member = nullptr;
        for (int t = 0; t < Count(counts, q) && !member; t++) {
            StreamEvent& x = At(events, q, t);
            if (Dropped(x) || x.voice != start.voice) continue;
            // A grace note takes no time: printed inside a group it neither
            // joins it nor ends it (it once ended it, and the group was lost).
            if (IsNote(x) && (x.flags & (kEventSmallNote | kEventGrace))) continue;
            voiceHere = true;
            const StreamEvent& last = *c.last;
            // Two notes in a row must agree on their beam. A short beamed note of another stem
            // group is passed over, and after a note that belongs to a beam only a continuation
            // may follow, so a group does not run past its beam's end into the next one.
            if (IsNote(x) && IsNote(last)) {
                if ((x.flags & kBeamedOrJoined) && x.durationCode <= 4 && !InSameStemGroup(x, last, v))
                    continue;
                if (!Joined(x) && (last.flags & kBeamedOrJoined)) continue;
            }
            // A note may last up to a half, a rest up to a quarter. A rest straight after a note
            // is refused once the group already holds a rest, though rests may follow one another.
            bool kind =
                IsNote(x) ? x.durationCode <= 6 : x.durationCode <= 5 && (!c.holdsRest || !IsNote(last));
            if (!kind || x.dots) continue;
            if (IsNote(x)) {
                bool beamed = (x.flags & kBeamedOrJoined) != 0;
                if (beamed && c.holdsUnbeamed) continue;
                // A note that opens a beam can only be the group's first note; before it the group
                // may hold rests alone.
                if ((x.flags & kBeamedOrJoined) == kEventBeamed && (c.holdsBeamed || c.holdsUnbeamed))
                    continue;
                if (!beamed && c.holdsBeamed) continue;
            }
            int diff = int(x.durationCode) - int(start.durationCode);
            if (diff != 0) {
                // Pass 1 accepts a neighbouring value, but only from the first member on: if the
                // first member equalled the start, no target was set and later members must equal
                // the start too. Pass 2 takes equal values only.
                if (pass == 2 || std::abs(diff) != 1) continue;
                if (!firstMember && c.target == 0) continue;
            }
            if (check && TupletMarkCovers(events, counts, q, t, 0)) return false;
            member = &x;
        }
        if (!member) {
            // An event of the voice that cannot join ends the group, because a tuplet has no gaps.
            // A moment where the voice has nothing to play, or only a grace note, is passed over.
            if (voiceHere) break;
            continue;
        }
        // Counting.
        int diff = int(member->durationCode) - int(start.durationCode);
        // In compound metre, notes of the denominator's value are counted one by one and may stop
        // at two, so two eighths filling a beat of 6/8 can be a duplet. This test comes before the
        // mixed cases, which would set a target of 3.
        if (compound && start.durationCode == DenominatorCode() && (!firstMember || diff == 0)) {
            c.count++;
            // Lowers the size at which a group without a usable number stops from 3 to 2.
            c.beatGroup = true;
        } else if (firstMember && diff == -1) {
            // The start is worth two of the shorter member. A quarter and an unbeamed eighth give
            // 1 + 2 = 3 at once. With a beam only 1 is added here, so one more member may still be
            // collected; FindTupletGroup fills the count up to the target if none comes.
            c.target = 3;
            c.step = -1;
            c.Take(*member);
            c.count += c.holdsBeamed ? 1 : 2;
        } else if (firstMember && diff == 1) {
            // The start is the unit here and the longer member counts for two: an eighth followed
            // by a quarter gives 1 + 2 = 3.
            c.target = 3;
            c.step = 1;
            c.count += 2;
        } else {
            c.count++;
        }
        c.Take(*member);
        (IsNote(*member) ? c.noteMembers : c.restMembers)++;
        c.end = q;
        c.Record(*member);
        firstMember = false;

        // Take-back: a shorter member that begins a beam of longer notes was
        // the first of an ordinary pair.
        if (c.step == -1 && c.count == 3 && IsNote(*member) && Beamed(*member) && q + 1 < positions) {
            for (int t = 0; t < Count(counts, q + 1); t++) {
                const StreamEvent& n = At(events, q + 1, t);
                if (!Dropped(n) && IsNote(n) && Joined(n) && n.voice == member->voice &&
                    n.durationCode == member->durationCode + 1) {
                    // With step 0 FindTupletGroup takes the start's own value as the unit instead
                    // of halving it. The target stays at 3, so the count of 2 lets the collection
                    // go on.
                    c.step = 0;
                    c.count = 2;
                    break;
                }
            }
        }

        // Stopping.
        if (c.target && c.count >= c.target) break;
        // A group of beamed eighths or shorter is followed to the end of its beam before its size
        // is judged. Stopping at three would cut a beamed quintuplet or sextuplet short.
        if (start.durationCode <= 4 && c.holdsBeamed && IsNote(*member)) continue;
        // Without a beam to mark the end, the smallest plausible number printed so far decides
        // where the group stops. With a 5 recorded, it goes on past three members until it has
        // five.
        int smallest = 0;
        for (int i = 0; i < c.textCount; i++)
            for (int k = 0; k < 5; k++) {
                int d = c.texts[i].bytes[k] & 15;
                if (AllowedCount(d, compound, start.durationCode) && (smallest == 0 || d < smallest))
                    smallest = d;
            }
        if (smallest) {
            if (smallest == c.count) break;
        } else if (c.count >= (c.beatGroup ? 2 : 3)) {
            break;
        }
    }
    return true;
}

// Keeps a group from starting in its own middle. A beam continuation preceded by an event of the
// same value in its voice belongs to a group that began earlier, unless that event is beamed in
// another stem group. A rest is refused after a short note that does not continue a beam, since
// the group would start with that note.
bool PreviousPositionRefuses(const StreamEvent* events, const uint8_t* counts, int p0, const StreamEvent& e,
                             int v) {
    if (p0 == 0) return false;
    for (int t = 0; t < Count(counts, p0 - 1); t++) {
        const StreamEvent& x = At(events, p0 - 1, t);
        if (Dropped(x) || x.voice != e.voice) continue;
        if (IsNote(e) && Joined(e) && e.durationCode <= 4 && x.durationCode == e.durationCode &&
            !(x.flags & kEventSmallNote)) {
            bool excused = (x.flags & kBeamedOrJoined) && x.durationCode <= 4 && !InSameStemGroup(x, e, v);
            if (!excused) return true;
        }
        if (!IsNote(e) && IsNote(x) && !Joined(x) && x.durationCode <= 4) return true;
    }
    return false;
}

// ---- The search -------------------------------------------------------------

struct Table {
    StreamEvent events[kEventGridSize];
    uint8_t counts[kEventGridSlots];
    int positions = 0;

    void Set(const StreamEvent* e, const uint8_t* c, int p) {
        positions = p;
        std::memcpy(counts, c, kEventGridSlots);
        std::copy(e, e + size_t(p) * kEventsPerSlot, events);
    }
};

const int kMaxSearchDepth = 8;

// Two levels and one more per tuplet mark, at most 8. Validating a candidate's
// marks only clears marks, so a limit taken before it never lets more through.
int DepthLimit(const Table& t) {
    int marks = 0;
    for (int p = 0; p < t.positions; p++)
        for (int s = 0; s < Count(t.counts, p); s++)
            if (!Dropped(At(t.events, p, s)) && At(t.events, p, s).tupletNumber) marks++;
    return std::min(kMaxSearchDepth, 2 + marks);
}

// Voices of length 0 count as empty and do not worsen the result. The worst voice decides, so one
// full voice cannot hide a short one.
int32_t LargestDistance(const int32_t* lengths, int32_t bar) {
    int32_t d = -1;
    for (int i = 0; i < kStreamEventVoices; i++)
        if (lengths[i] != 0) d = std::max(d, std::abs(bar - lengths[i]));
    // A bar left without any event is as far from full as it can be.
    return d < 0 ? bar : d;
}

int64_t Sum(const int32_t* l) { return int64_t(l[0]) + l[1] + l[2] + l[3]; }

// Whether a candidate replaces the best so far. A negative cost marks a correction with strong
// support and wins over a non-negative one once the earlier tests leave the matter open. Otherwise
// the distance in ticks plus twice the cost decides: a bar short by 128 at cost 0 scores 128, a
// full one at cost 6 scores 12 and wins. Equal scores go to the larger measure, then to the
// greater summed length.
bool Better(const RhythmSearchState& st, int c, const int32_t* L, int M, bool own) {
    int cB = st.bestCost;
    const int32_t* LB = st.bestLengths;
    int MB = st.bestMeasure;
    auto tie = [&] { return M > MB || (M == MB && Sum(L) > Sum(LB)); };
    if (st.barTicks < 0) {
        // With the bar's length unknown there is nothing to fill, so the voices are only compared
        // with one another.
        int32_t S = VoiceLengthSpread(L, -1), SB = VoiceLengthSpread(LB, -1);
        if (S == SB && M != MB) return M > MB;
        int64_t A = int64_t(S) + 2 * c, B = int64_t(SB) + 2 * cB;
        if (A == B) return tie();
        if (c < 0) return cB >= 0 || A < B;
        return cB >= 0 && A < B;
    }
    int32_t D = LargestDistance(L, st.barTicks), DB = LargestDistance(LB, st.barTicks);
    // As near the bar's length, a reading whose every voice fills the bar by
    // itself beats one that looks full only by a voice left short beside a
    // full one, however many events that keeps: a stray rest between two
    // full voices stayed, unprinted triplets made the bar look full, its
    // shared chords started at two times and the export wrote it short.
    if (D == DB && own != st.bestFillsOnItsOwn) return own;
    if (M != MB && D == DB) return M > MB;
    if (c < 0 && cB >= 0) return true;
    if (c >= 0 && cB < 0) return false;
    int64_t A = int64_t(D) + 2 * c, B = int64_t(DB) + 2 * cB;
    if (A == B) return tie();
    return A < B;
}

void Judge(RhythmSearchState& st, Table& t, int cost, int drops) {
    int32_t L[kStreamEventVoices], longest = 0;
    MeasureVoiceLengths(t.events, t.counts, t.positions, L, &longest);
    // Must be taken before FindVoiceOverrunningBar, which raises the other voices in L to the
    // bar's length. After that call a short voice beside a full one would look full by itself.
    const bool own = VoicesFillBarOnTheirOwn(L, st.barTicks);
    if (st.barTicks >= 0) FindVoiceOverrunningBar(0, st.barTicks, L);
    // Drops are subtracted although dropped events are already missing from the count, so removing
    // events has to bring a real gain elsewhere.
    int M = KeptEventMeasure(t.events, t.counts, t.positions) - drops;
    // Each moment where a grace note that was given time stands together with an ordinary event
    // adds one to the measure. This favours readings in which the timed grace lines up with the
    // other notes.
    for (int p = 0; p < t.positions; p++) {
        bool marked = false, plain = false;
        for (int s = 0; s < Count(t.counts, p); s++) {
            const StreamEvent& e = At(t.events, p, s);
            if (Dropped(e)) continue;
            if (e.flags & kEventSmallNote) {
                if (!(e.flags & kEventGrace)) marked = true;
            } else {
                plain = true;
            }
        }
        M += marked && plain;
    }
    if (!Better(st, cost, L, M, own) || !IsVoicingConsistent(t.events, t.counts, t.positions)) return;
    // A rest read with another voice's note starts with it: a triplet over
    // a lower voice's two eighths and a rest misread from a natural, beside
    // the upper voice's dotted eighth and sixteenth, filled both voices and
    // cost less than anything else, but started the rest before the
    // sixteenth; the export wrote the bar short and every later note of the
    // stave came early. (Tuplet notes read with plain ones may come apart:
    // the slots join events that fall near each other.)
    if (CountTupletSplitMoments(t.events, t.counts, t.positions) > st.readSplits) return;
    // The lengths stored are the ones already raised above, so the next candidate, raised in the
    // same way, is compared like with like.
    std::copy(t.events, t.events + size_t(t.positions) * kEventsPerSlot, st.bestEvents);
    std::memcpy(st.bestCounts, t.counts, kEventGridSlots);
    st.bestPositions = t.positions;
    st.bestCost = cost;
    std::copy(L, L + kStreamEventVoices, st.bestLengths);
    st.bestMeasure = M;
    st.bestFillsOnItsOwn = own;
}

// The result of one method on one event. The cost may be negative, so `changed` and not the cost
// tells whether something happened.
struct Change {
    bool changed = false;
    int cost = 0;
    bool drop = false;
};

// Method 3's rest rule: may this rest be dropped on its own, and at what cost.
bool RestDroppable(const Table& t, int p, const StreamEvent& e, int* cost) {
    if (e.durationCode > 5) {
        *cost = 2;
        return true;
    }
    *cost = 6;
    for (int s = 0; s < Count(t.counts, p); s++) {
        const StreamEvent& o = At(t.events, p, s);
        if (!Dropped(o) && IsNote(o) && o.voice == e.voice) return true;
    }
    return (e.durationCode == 4 || e.durationCode == 5) && !(e.flags2 & kMarkFixed);
}

// A voice that lasts the bar exactly keeps its dots: taking one off only
// shortens it. The search once took the dot off a lower voice's dotted
// eighth so that the upper voice, short of a double dot the page reading
// missed, came back after it earlier and looked full; the lower voice's
// notes after the eighth then started early.
bool FillsBarByItself(const RhythmSearchState& st, const Table& t, int voice) {
    // A bar of unknown length cannot be filled, and a dropped event's voice number must not index
    // the lengths.
    if (st.barTicks < 0 || voice < 0 || voice >= kStreamEventVoices) return false;
    int32_t lengths[kStreamEventVoices], longest = 0;
    MeasureVoiceLengths(t.events, t.counts, t.positions, lengths, &longest);
    return lengths[voice] == st.barTicks;
}

// Applies correction method `m` to one event, in place. The methods change events only, never the
// counts or the number of moments; a dropped event stays in its slot with the voice kVoiceLeftOut.
// The caller relies on this when it undoes a change, and it has to validate the marks and search
// on from the result.
Change TryMethod(RhythmSearchState& st, Table& t, int m, int p, int s, int startPosition, bool noDrop) {
    Change r;
    StreamEvent& e = At(t.events, p, s);
    bool note = IsNote(e);
    switch (m) {
    case 1: {
        TupletGroup g;
        if (!FindTupletGroup(t.events, t.counts, t.positions, p, s, true, &g)) break;
        // The weak flag only matters to ValidateTupletMarks and would swamp the sum of costs. It
        // is not masked out of a negative cost, because -1 has that bit set and would turn into
        // -4097.
        int cost = g.cost >= 0 ? (g.cost & ~kWeakTupletCost) : g.cost;
        int unit = g.base - 1;
        uint8_t bracket = RhythmBracketTuplets() ? 1 : 0;
        bool boxEmpty = !e.tupletBox[0] && !e.tupletBox[1] && !e.tupletBox[2] && !e.tupletBox[3];
        // Setting the same mark again is no change and spends no call. A mark that still carries a
        // box does count as changed: it is rewritten with the box cleared.
        if (e.tupletNumber == g.count && e.tupletUnit == unit && e.tupletSpan == g.length &&
            e.tupletEnd == g.endPosition && e.tupletBracket == bracket && boxEmpty)
            break;
        e.tupletNumber = uint8_t(g.count);
        e.tupletUnit = uint8_t(unit);
        e.tupletSpan = g.length;
        e.tupletEnd = g.endPosition;
        std::fill(std::begin(e.tupletBox), std::end(e.tupletBox), 0);
        e.tupletBracket = bracket;
        r = {true, cost, false};
        break;
    }
    case 2:
        // Takes off one dot at a time; a double dot needs a second step deeper in the search to
        // lose both.
        if (!e.dots || FillsBarByItself(st, t, e.voice)) break;
        SetCode(e, e.durationCode, e.dots - 1);
        r = {true, 2, false};
        break;
    case 3:
        if (note) {
            // Only a whole note (7) or a longer one (8) is dropped here. The whole note also needs
            // a known bar length, since without it nothing shows that the note is too much.
            if ((e.durationCode == 7 || e.durationCode == 8) && !(e.flags & kTieIn) &&
                !(e.flags2 & kMarkFixed) && !noDrop && (e.durationCode == 8 || st.barTicks >= 0)) {
                e.voice = kVoiceLeftOut;
                r = {true, 2, true};
            }
            break;
        }
        if (e.flags2 & kMarkRestGroup) {
            // Marked rests go as a set, from the start position on, and count as one drop. The
            // base cost of -1 favours this; the rest's own cost is added when it could be dropped
            // alone, so a half rest comes to -1 + 2 = 1. With noDrop set the marked rests still
            // go, at -1.
            int cost = -1, own = 0;
            if (!noDrop && RestDroppable(t, p, e, &own)) cost += own;
            for (int q = startPosition; q < t.positions; q++)
                for (int k = 0; k < Count(t.counts, q); k++) {
                    StreamEvent& o = At(t.events, q, k);
                    if (!Dropped(o) && !IsNote(o) && (o.flags2 & kMarkRestGroup)) o.voice = kVoiceLeftOut;
                }
            r = {true, cost, true};
            break;
        }
        if (!noDrop) {
            int cost = 0;
            if (RestDroppable(t, p, e, &cost)) {
                e.voice = kVoiceLeftOut;
                r = {true, cost, true};
            }
        }
        break;
    case 4: {
        if (!note || e.durationCode > 5) break;
        // ProposeCodeFromBeams may set beam flags on a quarter before its proposal is known to be
        // usable. A proposal refused here, such as quarter to sixteenth, is two steps away, and
        // without the copy the quarter would keep those flags.
        StreamEvent saved = e;
        int code = 0, cost = 0;
        if (ProposeCodeFromBeams(t.events, t.counts, t.positions, p, s, &code, &cost) &&
            std::abs(code - int(saved.durationCode)) == 1) {
            SetCode(e, code, e.dots);
            r = {true, cost, false};
        } else {
            e = saved;
        }
        break;
    }
    case 5: {
        if (!note || e.dots || e.durationCode < 1) break;
        int code = 0, cost = 0;
        // Runs only on undotted notes, so setting the dots to 0 loses nothing.
        if (ProposeCodeFromNeighbours(t.events, t.counts, t.positions, p, s, &code, &cost) &&
            code != e.durationCode) {
            SetCode(e, code, 0);
            r = {true, cost, false};
        }
        break;
    }
    case 6: {
        // A rest's dot stands apart from it, small, and is missed more often
        // than a note's: a rest followed in its voice by a rest of half its
        // value (a dotted sixteenth rest and a thirty-second) gets it back.
        // Before a note of half its value it stays: an eighth rest and a
        // sixteenth note are as common as the dotted pair.
        if (!note) {
            if (e.dots || e.durationCode < kLeastDottedRestCode || e.durationCode > kMostDottedRestCode ||
                (e.flags2 & kMarkRestGroup) || p + 1 >= t.positions)
                break;
            for (int k = 0; k < Count(t.counts, p + 1); k++) {
                const StreamEvent& n = At(t.events, p + 1, k);
                if (Dropped(n) || IsNote(n) || n.voice != e.voice || n.dots ||
                    std::abs(2 * n.ticks - e.ticks) > 2)
                    continue;
                SetCode(e, e.durationCode, 1);
                r = {true, kRestDotCost, false};
                break;
            }
            break;
        }
        if (e.dots || p + 1 >= t.positions || (e.flags & kBeamedOrJoined) || !SimpleMetreOfTwoToFour()) break;
        int v = VoicesNeeded(t.events, t.counts, t.positions, true);
        // Half the note's ticks is what a dot would add. A quarter (256) before an eighth (128) is
        // the exact dotted pair and costs 2; before a sixteenth (64) the dot is less certain and
        // costs 3. A next note longer than the half gives no reason for a dot.
        int32_t half = 3 * e.ticks / 6;
        for (int k = 0; k < Count(t.counts, p + 1); k++) {
            const StreamEvent& n = At(t.events, p + 1, k);
            if (Dropped(n) || !IsNote(n) || n.dots || !InSameStemGroup(e, n, v) || n.ticks > half + 1)
                continue;
            int cost = std::abs(n.ticks - half) > 1 ? 3 : 2;
            SetCode(e, e.durationCode, 1);
            r = {true, cost, false};
            break;
        }
        break;
    }
    case 7: {
        int cost = 0;
        // A stray note shows itself only as surplus against a known bar length, so without one
        // nothing is dropped here.
        if (!note || (e.flags & kTieIn) || (e.flags2 & kMarkFixed) || noDrop || st.barTicks < 0) break;
        if (!NoteDropCost(t.events, t.counts, t.positions, p, s, &cost)) break;
        e.voice = kVoiceLeftOut;
        r = {true, cost, true};
        break;
    }
    case 8: {
        const uint8_t both = kEventSmallNote | kEventGrace;
        if (!note || (e.flags & both) != both) break;
        // A grace beside an ordinary note of a quarter or less stays a grace: that note already
        // takes the moment's time.
        for (int k = 0; k < Count(t.counts, p); k++) {
            const StreamEvent& o = At(t.events, p, k);
            if (k != s && !Dropped(o) && IsNote(o) && !(o.flags & kEventSmallNote) && o.durationCode <= 5)
                return r;
        }
        // All remaining graces are given time together. Clearing the flag leaves them small but
        // timed, which makes the next search call assign the voices anew.
        for (int q = startPosition; q < t.positions; q++)
            for (int k = 0; k < Count(t.counts, q); k++) {
                StreamEvent& o = At(t.events, q, k);
                if (!Dropped(o) && (o.flags & kEventSmallNote) && (o.flags & kEventGrace)) {
                    o.flags &= uint8_t(~kEventGrace);
                    r = {true, 0, false};
                }
            }
        break;
    }
    default: break;
    }
    return r;
}

}  // namespace

// Marks that start later are not looked at, and the event's own mark is left out. The answer is
// only as good as the stored end positions, so the marks must have been validated since moments
// were last split.
bool TupletMarkCovers(const StreamEvent* events, const uint8_t* counts, int position, int slot, int count) {
    const StreamEvent& e = At(events, position, slot);
    for (int q = 0; q <= position; q++)
        for (int t = 0; t < Count(counts, q); t++) {
            if (q == position && t == slot) continue;
            const StreamEvent& x = At(events, q, t);
            if (Dropped(x) || x.voice != e.voice || !x.tupletNumber) continue;
            if (count != 0 && x.tupletNumber != count) continue;
            // The end is the last member's position and belongs to the group: a mark ending at 5
            // covers 5 but not 6.
            if (x.tupletEnd >= position) return true;
        }
    return false;
}

bool VoicesFillBarOnTheirOwn(const int32_t* lengths, int32_t barTicks) {
    if (barTicks < 0) return false;
    bool any = false;
    for (int v = 0; v < kStreamEventVoices; v++) {
        if (lengths[v] == 0) continue;
        if (lengths[v] != barTicks) return false;
        // A bar without any event must not pass as full.
        any = true;
    }
    return any;
}

bool FindTupletGroup(StreamEvent* events, const uint8_t* counts, int positions, int p0, int s0, bool check,
                     TupletGroup* group) {
    StreamEvent& e = At(events, p0, s0);
    if (Dropped(e) || e.dots || (e.flags & kEventSmallNote)) return false;
    // The last note of a beam cannot start a group, since its group would have to lie before it.
    if (Joined(e) && !Beamed(e)) return false;
    if (IsNote(e) ? e.durationCode > 6 : e.durationCode > 5) return false;
    int v = VoicesNeeded(events, counts, positions, true);
    if (PreviousPositionRefuses(events, counts, p0, e, v)) return false;
    if (check && TupletMarkCovers(events, counts, p0, s0, 0)) return false;
    // 6, 9 and 12 in the numerator count as compound; 3 does not, so a 3/8 bar follows the simple
    // rules.
    bool compound = Numerator() >= 6 && Numerator() % 3 == 0;

    Collection g;
    int m = 1;
    bool matched = false;
    // The first pass may mix neighbouring values, the second takes equal ones only. A mixed group
    // needs a printed number to be accepted from the first pass, except in a handwriting bar;
    // otherwise the second pass starts over from an empty collection.
    for (int pass = 1; pass <= 2; pass++) {
        g = Collection{};
        g.end = p0;
        g.Take(e);
        g.Record(e);
        if (!CollectMembers(events, counts, positions, p0, e, pass, check, compound, v, g)) return false;
        // A mixed group always stands for three units. A beamed eighth and sixteenth are counted
        // as 1 + 1 = 2 when their beam ends, and become 3 sixteenth units here.
        if (g.target) g.count = g.target;
        m = 1;
        matched = false;
        // Every text is tried for the plain size before the doubled one, so a 6 over three notes
        // is read as a sextuplet only when no text fits a group of three.
        for (int mm = 1; mm <= 2 && !matched; mm++)
            for (int i = 0; i < g.textCount && !matched; i++)
                for (int k = 0; k < 5 && !matched; k++)
                    if (DigitsMatch(g.texts[i].bytes[k], g.count, mm)) {
                        matched = true;
                        m = mm;
                    }
        if (matched) break;
        bool allowed = AllowedCount(g.count, compound, e.durationCode);
        if (!allowed) {
            if (pass == 2) return false;
            continue;
        }
        if (HandwritingBar() || g.step == 0) break;
        if (pass == 2) return false;
    }

    int k = g.noteMembers, r = g.restMembers + (IsNote(e) ? 0 : 1);
    // The start alone with rests is no tuplet; at least one further note is needed.
    if (k == 0) return false;
    // Without a number the notation itself has to be convincing: no rests in groups above three,
    // larger groups only beamed and shorter than a quarter, and nothing that starts with a half
    // note.
    if (!matched && !HandwritingBar()) {
        if (g.holdsRest && g.count > 3) return false;
        if (g.count > 3 && (e.durationCode >= 5 || !g.holdsBeamed)) return false;
        if (e.durationCode >= 6) return false;
        if (r > 0 && k * 100 / r < 40) return false;
    }
    int count = uint8_t(g.count * m);
    // The cost grows with the size: 1 for a triplet, 2 for a quintuplet, 3 for a sextuplet.
    // Without a number, each doubt adds one, so a plain triplet that contains a rest costs 2.
    int cost = std::max(1, count / 2);
    if (!matched) cost += !g.allBeamed + (g.step != 0) + HandwritingBar();

    // A tuplet of the same size already marked in another voice over these moments is strong
    // evidence, and the cost drops to -1.
    for (int q = p0; q <= g.end && cost != -1; q++)
        for (int t = 0; t < Count(counts, q); t++) {
            const StreamEvent& x = At(events, q, t);
            if (!Dropped(x) && x.voice != e.voice && TupletMarkCovers(events, counts, q, t, count)) {
                cost = -1;
                break;
            }
        }

    for (int i = 0; i < g.textCount; i++) {
        const RecordedText& text = g.texts[i];
        for (int b = 0; b < 5; b++) {
            if (!DigitsMatch(text.bytes[b], count, 1)) continue;
            int rc = text.count;
            // A number near the middle belongs to the group: with three members, the second one (3
            // / 2 + 1 = 2). In groups of up to four the number may stand at any member, unless the
            // cost is already negative.
            if (rc == count / 2 + 1 || (rc == count / 2 && count % 2 == 0) ||
                ((count <= 4 || rc == count / 2) && cost >= 0)) {
                cost = HandwritingBar() ? -1 : 0;
                if (check) text.owner->fingeringMark &= uint8_t(~kFingeringWrittenBack);
            }
        }
    }

    // The unit's length. An undotted eighth has 128 ticks, which gives 16; under a doubled count
    // each unit is half of that, 8. When the first member was shorter than the start, that member
    // is the unit and the start's value is halved.
    int base = (e.ticks / 8) / m;
    if (g.step == -1) base /= 2;
    group->count = count;
    group->base = base;
    group->length = ScaleDurationForTuplet(count, base * count);
    group->endPosition = g.end;
    // Marks a group that has neither a number nor a beam of short notes to support it. A negative
    // cost is left alone so that it stays recognisable by its sign.
    if (!matched && (e.durationCode >= 5 || !g.holdsBeamed) && cost >= 0) cost |= kWeakTupletCost;
    group->cost = cost;
    return true;
}

// The marks are counted once before any is cleared, so the decision on weak groups does not depend
// on the order in which they are visited.
void ValidateTupletMarks(StreamEvent* events, const uint8_t* counts, int positions, int marksWanted) {
    int marks = 0;
    for (int i = 0; i < positions * kEventsPerSlot; i++)
        if (i % kEventsPerSlot < Count(counts, i / kEventsPerSlot) && !Dropped(events[i]) &&
            events[i].tupletNumber)
            marks++;
    for (int p = 0; p < positions; p++)
        for (int s = 0; s < Count(counts, p); s++) {
            StreamEvent& e = At(events, p, s);
            if (Dropped(e) || !e.tupletNumber) continue;
            TupletGroup g;
            // Without `check` a mark is not refused for standing under another one, and no text is
            // altered: validation only confirms what is there.
            bool keep = FindTupletGroup(events, counts, positions, p, s, false, &g);
            if (keep) {
                bool weak = g.cost >= 0 && (g.cost & kWeakTupletCost);
                // The group found now must have the same size, unit and length as the mark. A
                // changed value, a dropped member or a new voice changes one of these or the group
                // itself, and the mark goes.
                keep = !(weak && marks < marksWanted) && g.count == e.tupletNumber &&
                       g.base - 1 == e.tupletUnit && g.length == e.tupletSpan;
            }
            if (keep)
                e.tupletEnd = g.endPosition;
            else
                e.tupletNumber = 0;
        }
}

bool ProposeCodeFromBeams(StreamEvent* events, const uint8_t* counts, int positions, int p, int s, int* code,
                          int* cost) {
    StreamEvent& e = At(events, p, s);
    if (Dropped(e) || !IsNote(e) || e.durationCode > 5) return false;
    int v = VoicesNeeded(events, counts, positions, true);
    // Counts the notes of the beam by value, the event itself included. The value the others share
    // is the proposal.
    int partners[16] = {};
    int own = e.durationCode;
    partners[own] = 1;
    auto otherAt = [&](int q, uint8_t need, const StreamEvent& in) {
        for (int t = 0; t < Count(counts, q); t++) {
            const StreamEvent& x = At(events, q, t);
            if (&x == &e || Dropped(x) || (x.flags & need) != need) continue;
            if (InSameStemGroup(x, in, v)) return true;
        }
        return false;
    };
    const uint8_t beamedNote = kEventChord | kEventBeamed, joinedNote = kEventChord | kEventBeamContinues;
    // A quarter cannot be beamed. When a neighbour's beam points to this moment and no other note
    // here takes it up, the quarter is probably the missing beam note and gets the flag that joins
    // it. This changes the event even if no proposal follows, so the caller has to restore it.
    if (own == 5) {
        if (p > 0)
            for (int t = 0; t < Count(counts, p - 1); t++) {
                const StreamEvent& x = At(events, p - 1, t);
                if (Dropped(x) || (x.flags & beamedNote) != beamedNote || !InSameStemGroup(x, e, v)) continue;
                if (otherAt(p, joinedNote, x)) continue;
                partners[x.durationCode & 15]++;
                e.flags |= kEventBeamContinues;
                break;
            }
        if (p + 1 < positions)
            for (int t = 0; t < Count(counts, p + 1); t++) {
                const StreamEvent& x = At(events, p + 1, t);
                if (Dropped(x) || (x.flags & joinedNote) != joinedNote || !InSameStemGroup(x, e, v)) continue;
                if (otherAt(p, beamedNote, x)) continue;
                partners[x.durationCode & 15]++;
                e.flags |= kEventBeamed;
                break;
            }
    } else {
        auto first = [&](int q, uint8_t need) -> const StreamEvent* {
            for (int t = 0; t < Count(counts, q); t++) {
                const StreamEvent& x = At(events, q, t);
                if (!Dropped(x) && (x.flags & need) == need && InSameStemGroup(x, e, v)) return &x;
            }
            return nullptr;
        };
        // Follows the beam back to its first note and then forward to its last. A moment without a
        // fitting note of the stem group ends the walk.
        if (Joined(e))
            for (int q = p - 1; q >= 0; q--) {
                const StreamEvent* x = first(q, beamedNote);
                if (!x) break;
                partners[x->durationCode & 15]++;
                if (!Joined(*x)) break;
            }
        if (Beamed(e))
            for (int q = p + 1; q < positions; q++) {
                const StreamEvent* x = first(q, joinedNote);
                if (!x) break;
                partners[x->durationCode & 15]++;
            }
    }
    int largestOther = 0;
    for (int c = 0; c < 16; c++)
        if (c != own) largestOther = std::max(largestOther, partners[c]);
    if (largestOther == 0) return false;
    int shorter = -1, longer = -1;
    // Looks for the nearest other value up to three steps away, never longer than a quarter. At
    // equal distance the shorter one is taken.
    for (int d = 1; d <= 3 && shorter < 0; d++)
        if (own - d >= 0 && partners[own - d]) shorter = own - d;
    for (int d = 1; d <= 3 && longer < 0; d++)
        if (own + d <= 5 && partners[own + d]) longer = own + d;
    int proposal = shorter;
    if (longer >= 0 && (shorter < 0 || longer - own < own - shorter)) proposal = longer;
    // The other value needs at least as many notes as the event's own. One eighth beamed with two
    // sixteenths is outvoted 2 to 1; an eighth with a single sixteenth ties at 1 to 1 and is still
    // proposed as a sixteenth.
    if (proposal < 0 || largestOther < partners[own]) return false;
    *code = proposal;
    *cost = own == 5 ? 1 : (e.flags & kBeamedOrJoined) ? 2 : 4;
    return true;
}

bool ProposeCodeFromNeighbours(const StreamEvent* events, const uint8_t* counts, int positions, int p, int s,
                               int* code, int* cost) {
    const StreamEvent& e = At(events, p, s);
    if (Dropped(e) || !IsNote(e) || e.dots || e.durationCode < 1) return false;
    int v = VoicesNeeded(events, counts, positions, true);
    if (SimpleMetreOfTwoToFour() && p > 0)
        for (int t = 0; t < Count(counts, p - 1); t++) {
            const StreamEvent& x = At(events, p - 1, t);
            if (Dropped(x) || !IsNote(x) || x.dots != 1 || !InSameStemGroup(x, e, v)) continue;
            // Two thirds of a dotted note is its undotted value: a dotted quarter of 384 ticks
            // gives 256. A half note after it (512) is twice that and is proposed as a quarter,
            // one code shorter. A quarter after it is not longer than 256 and stays.
            int32_t third = x.ticks * 2 / 3;
            if (e.ticks / 2 - 1 <= third && third < e.ticks - 1) {
                *code = e.durationCode - 1;
                *cost = std::abs(third - e.ticks / 2) > 1 ? 3 : 2;
                return true;
            }
            break;
        }
    // Looks at the direct beam neighbour only and accepts only a shorter, undotted value, so this
    // proposal never lengthens a note. When both sides offer one, the following note's value is
    // taken.
    auto shorterAt = [&](int q, uint8_t need) -> int {
        if (q < 0 || q >= positions) return -1;
        for (int t = 0; t < Count(counts, q); t++) {
            const StreamEvent& x = At(events, q, t);
            if (!Dropped(x) && IsNote(x) && !x.dots && (x.flags & need) && InSameStemGroup(x, e, v) &&
                x.durationCode < e.durationCode)
                return x.durationCode;
        }
        return -1;
    };
    int before = Joined(e) ? shorterAt(p - 1, kEventBeamed) : -1;
    int after = Beamed(e) ? shorterAt(p + 1, kEventBeamContinues) : -1;
    int proposal = after >= 0 ? after : before;
    if (proposal < 0) return false;
    *code = proposal;
    *cost = 3;
    return true;
}

bool NoteDropCost(const StreamEvent* events, const uint8_t* counts, int positions, int p, int s, int* cost) {
    const StreamEvent& e = At(events, p, s);
    // In a bar of three moments or fewer, or for a chord whose heads lie apart, there is too
    // little ground to call the note a stray.
    if (Dropped(e) || !IsNote(e) || positions <= 3 || e.highestHead - e.lowestHead > 1) return false;
    int v = VoicesNeeded(events, counts, positions, true);
    for (int t = 0; t < Count(counts, p); t++) {
        const StreamEvent& o = At(events, p, t);
        if (t != s && !Dropped(o) && IsNote(o) &&
            (o.lowestHead != e.lowestHead || o.highestHead != e.highestHead))
            return false;
    }
    // A stray has to be alone in its stem group: any other half note or shorter on the same side
    // means a real voice that the note may belong to.
    for (int q = 0; q < positions; q++)
        for (int t = 0; t < Count(counts, q); t++) {
            const StreamEvent& o = At(events, q, t);
            if ((q != p || t != s) && !Dropped(o) && IsNote(o) && o.durationCode <= 6 &&
                InSameStemGroup(o, e, v))
                return false;
        }
    *cost = 4;
    // What still stands at this moment has the same heads. If it belongs to the other stem group,
    // the note is likely a second reading of it, and dropping costs 2 instead of 4.
    for (int t = 0; t < Count(counts, p); t++) {
        const StreamEvent& o = At(events, p, t);
        if (t != s && !Dropped(o) && IsNote(o) && !InSameStemGroup(o, e, v)) *cost = 2;
    }
    auto onSide = [&](int q) {
        if (q < 0 || q >= positions) return false;
        for (int t = 0; t < Count(counts, q); t++) {
            const StreamEvent& o = At(events, q, t);
            if ((q == p && t == s) || Dropped(o) || !IsNote(o) || o.durationCode > 6 || e.durationCode > 6 ||
                InSameStemGroup(o, e, v))
                continue;
            bool side =
                (e.flags & kEventStemDown) ? e.highestHead >= o.lowestHead : o.lowestHead >= e.highestHead;
            if (side) return true;
        }
        return false;
    };
    // No other note of E's stem group exists, so the previous position never
    // holds one and the next position is always looked at.
    if (onSide(p) || onSide(p - 1) || onSide(p + 1)) *cost = -1;
    return true;
}

bool SearchRhythmCorrection(RhythmSearchState& st, const StreamEvent* events, const uint8_t* counts,
                            int positions, int cost, int drops, int startPosition, int startSlot, int depth,
                            bool noDrop) {
    // Counted before anything else, so refused calls use up the limit too.
    if (++st.calls > kRhythmSearchCallLimit) return false;
    int marks = 0;
    for (int p = 0; p < positions; p++)
        for (int s = 0; s < Count(counts, p); s++)
            if (!Dropped(At(events, p, s)) && At(events, p, s).tupletNumber) marks++;
    // The same limit as DepthLimit, taken from the events passed in before any table is filled.
    if (depth > std::min(kMaxSearchDepth, 2 + marks)) return false;

    auto base = UnsetWorkBlock<Table>();
    auto work = UnsetWorkBlock<Table>();
    if (!base || !work) return false;
    // `base` stays as this call's starting point, `work` takes the changes and is set back from
    // `base` after each one.
    base->Set(events, counts, positions);
    // A dropped event or a grace that was given time changes which events share the bar, so the
    // voices found earlier no longer hold.
    bool revoice = drops > 0;
    for (int i = 0; i < positions * kEventsPerSlot && !revoice; i++)
        if (i % kEventsPerSlot < Count(counts, i / kEventsPerSlot) && !Dropped(events[i]) &&
            (events[i].flags & kEventSmallNote) && !(events[i].flags & kEventGrace))
            revoice = true;
    if (revoice) {
        AssignEventVoices(base->events, base->counts, &base->positions, st.numerator, st.denominatorCode, 0);
        // Assigning voices can split moments, which shifts positions and can pull a group's
        // members apart. The marks must be checked again before anything relies on their end
        // positions.
        ValidateTupletMarks(base->events, base->counts, base->positions, depth + 1);
    }
    work->Set(base->events, base->counts, base->positions);

    // In a handwriting bar the values are left as read and only tuplets are looked for.
    int lastMethod = HandwritingBar() ? 1 : 8;
    for (int m = 1; m <= lastMethod; m++) {
        // The start slot applies to method 1 alone. The other methods begin again at the first
        // slot of the start position, so an event marked as a tuplet can still have its value
        // corrected.
        for (int p = startPosition; p < work->positions; p++)
            for (int s = (m == 1 && p == startPosition) ? startSlot : 0; s < Count(work->counts, p); s++) {
                if (Dropped(At(work->events, p, s))) continue;
                Change c = TryMethod(st, *work, m, p, s, startPosition, noDrop);
                if (!c.changed) continue;
                // A call that the limits refuse looks at nothing: it is only
                // counted, and the candidate, which changed nothing before the
                // start position, is undone from there.
                if (st.calls >= kRhythmSearchCallLimit || depth + 1 > DepthLimit(*work)) {
                    st.calls++;
                    size_t from = size_t(startPosition) * kEventsPerSlot;
                    // Copying the events is enough: the method changed neither counts nor
                    // positions, and the marks have not been validated yet.
                    std::copy(base->events + from, base->events + size_t(base->positions) * kEventsPerSlot,
                              work->events + from);
                    continue;
                }
                ValidateTupletMarks(work->events, work->counts, work->positions, depth + 1);
                // The result is not used: a refused branch only ends itself, and its siblings go
                // on. The search continues behind this event, so the same set of changes is not
                // tried in every order.
                SearchRhythmCorrection(st, work->events, work->counts, work->positions, cost + c.cost,
                                       drops + (c.drop ? 1 : 0), p, s + 1, depth + 1, noDrop);
                work->Set(base->events, base->counts, base->positions);
            }
        // Judges the bar as this call received it, with its new voices, once the tuplet candidates
        // below it have been judged. The changes tried here are not judged in this call but each
        // in its own recursive one.
        if (m == 1) Judge(st, *work, cost, drops);
    }
    return true;
}
