// rhythmcorrection.cpp: the passes the score model's bar drivers run, and the
// write-back of a corrected bar into its tokens.
#include "reading/pipeline/rhythmcorrection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "reading/pipeline/rhythmevents.h"
#include "score/scorehooks.h"
#include "score/tokens.h"
#include "score/workblocks.h"

namespace {

// Corrects the rhythm of a decoded bar and writes a corrected bar back into its tokens. SearchPass
// works on the event grid alone and reports through RhythmSearch; ApplyRhythmCorrection walks the
// bar's tokens and a grid side by side, dropping, rewriting and inserting tokens, and keeps the
// score's entries and marks in step. The walk pairs tokens with events purely by order, so dropped
// events must keep their slots in the grid. InstallRhythmCorrection hands both to the bar drivers
// together with three other passes.
const uint8_t kTupletTokenByte = kAttributeToken | kAttributeTuplet << 3 | 0x80;
const uint8_t kFingeringTokenByte = kTextToken | kTextFingering << 3;

// The kept-event measure of a candidate: the most events in one voice (grace
// notes included, timed or not), plus one for each moment
// where a small note stands beside a normal one; and whether every voice
// fills the bar by itself.
void MeasureCandidate(const StreamEvent* events, const uint8_t* counts, int positions, int32_t barTicks,
                      int32_t* lengths, int32_t* measure, bool* fillsOnItsOwn) {
    int32_t longest = 0;
    MeasureVoiceLengths(events, counts, positions, lengths, &longest);
    *fillsOnItsOwn = VoicesFillBarOnTheirOwn(lengths, barTicks);
    // The return value is ignored, and the fill test has already read the lengths, so nothing this
    // call does to them can alter fillsOnItsOwn.
    if (barTicks >= 0) FindVoiceOverrunningBar(0, barTicks, lengths);
    int both = 0;
    for (int p = 0; p < positions; p++) {
        bool marked = false, plain = false;
        for (int s = 0; s < Count(counts, p); s++) {
            const StreamEvent& e = At(events, p, s);
            if (Dropped(e)) continue;
            if (!(e.flags & kEventSmallNote))
                plain = true;
            else if (!(e.flags & kEventGrace))
                marked = true;
        }
        // Adds at most one per moment. A small note without the grace flag beside two normal ones
        // adds 1; a grace note beside a normal one adds 0.
        both += marked && plain;
    }
    *measure = KeptEventMeasure(events, counts, positions) + both;
}

// Voices of length 0 are ignored, and a bar with no other voice does not count as filled. With a
// negative barTicks the voices only have to agree: 96, 96, 0, 0 passes and 96, 72, 0, 0 fails,
// while barTicks 72 rejects both.
bool VoicesFill(const int32_t* lengths, int32_t barTicks) {
    int32_t common = 0;
    for (int i = 0; i < kStreamEventVoices; i++) {
        if (lengths[i] == 0) continue;
        if (barTicks >= 0 ? lengths[i] != barTicks : (common != 0 && lengths[i] != common)) return false;
        common = lengths[i];
    }
    return common != 0;
}

// The search pass of the drivers: seeds the best with the bar as it stands,
// searches, and puts the best in its place unless it is of non-negative cost
// and still does not fill the bar.
void SearchPass(StreamEvent* events, uint8_t* counts, int* positions, int /*options*/, bool /*topLevel*/) {
    // Set to failure first, so every early return reports it; it becomes 0 only once the grid has
    // been replaced.
    RhythmSearch.success = -1;
    WorkBlock<RhythmSearchState> st = NewWorkBlock<RhythmSearchState>();
    if (!st) return;
    st->numerator = RhythmSearch.numerator;
    st->denominatorCode = RhythmSearch.denominatorCode;
    // Without a usable numerator the bar length is unknown, and -1 makes the checks compare the
    // voices with each other instead.
    st->barTicks = RhythmSearch.numerator > 0 ? RhythmSearch.barTicks : -1;
    int n = std::clamp(*positions, 0, kEventGridSlots);
    std::copy(events, events + size_t(n) * kEventsPerSlot, st->bestEvents);
    // All kEventGridSlots counts are copied, whatever n is, so the caller's array must have that
    // size.
    std::memcpy(st->bestCounts, counts, kEventGridSlots);
    st->bestPositions = n;
    // The unchanged bar starts as the best at cost 0. If the search leaves it so, it is accepted
    // below only when its voices already fill the bar; a negative cost is accepted without that
    // test.
    st->bestCost = 0;
    MeasureCandidate(events, counts, n, st->barTicks, st->bestLengths, &st->bestMeasure,
                     &st->bestFillsOnItsOwn);
    st->readSplits = CountTupletSplitMoments(events, counts, n);
    st->calls = 0;
    SearchRhythmCorrection(*st, events, counts, n, 0, 0, 0, 0, 0, false);
    if (st->bestCost >= 0 && !VoicesFill(st->bestLengths, st->barTicks)) return;
    std::copy(st->bestEvents, st->bestEvents + size_t(st->bestPositions) * kEventsPerSlot, events);
    std::memcpy(counts, st->bestCounts, kEventGridSlots);
    *positions = st->bestPositions;
    RhythmSearch.success = 0;
    std::copy(std::begin(st->bestLengths), std::end(st->bestLengths), RhythmSearch.bestVoiceLengths);
    RhythmSearch.bestLongest = *std::max_element(st->bestLengths, st->bestLengths + kStreamEventVoices);
}

// An all-zero box means the event has none, and the callers then take a place from the chord's
// entry.
bool AnyNonZero(const int32_t* v) { return v[0] || v[1] || v[2] || v[3]; }

// An index outside the used entries or the table gives an empty entry, so a bar with more tokens
// than entries can still be walked.
ScoreIndexEntry EntryAt(int index) {
    if (index < 0 || index >= ReadingScore.entryCount || index >= kMaxScoreIndexEntries)
        return ScoreIndexEntry{};
    return ReadingScore.entries[index];
}

// Falls back to 300 when no resolution is set, so that the bracket offsets do not shrink to 0.
int PageResolution() {
    int r = HandwritingScoreFlag ? HandwritingResolution : ReadingScore.resolution;
    return r > 0 ? r : 300;
}

// For each fingering text token of the bar: true when the chord that decoding
// gave it to follows (no other fingering before that chord), so the event
// carries it and the write-back rewrites it there.
std::vector<bool> FingeringsCarried(const uint8_t* stream, int32_t start, int32_t end, int decodedEvents) {
    std::vector<int32_t> texts;
    // One flag per fingering token in stream order. For fingering, fingering, chord the flags are
    // false, true, because the later text replaces the pending one.
    std::vector<bool> carried;
    int events = 0;
    int pending = -1;
    for (int32_t at = start; at < end && TokenFitsBefore(stream, at, end);
         at = NextTokenOffset(stream, at, end)) {
        const uint8_t* t = stream + at;
        ScoreTokenKind kind = TokenKindOf(t);
        if (t[0] == kFingeringTokenByte) {
            carried.push_back(false);
            pending = int(carried.size()) - 1;
        } else if (kind == kChordToken && DecodeChordFields(t).noteheadCount > 0) {
            // A chord past the decoded events has no slot in the grid, so its fingering has to
            // stay as a token.
            if (pending >= 0 && events < decodedEvents) carried[size_t(pending)] = true;
            pending = -1;
            events++;
        } else if (kind == kRestToken) {
            // A rest uses up an event but leaves the pending fingering, which can still go to the
            // next chord.
            events++;
        }
    }
    return carried;
}

// Decoding puts a fifth event that starts with four others at the next moment;
// its token still starts with them, as long as one of them stays.
bool OverflowedFromFullPosition(const uint8_t* token, const StreamEvent* events, const uint8_t* counts,
                                int p) {
    // A multi-bar rest never counts as sharing its time, whatever its SharesTime field holds.
    bool sharesTime = TokenKindOf(token) == kChordToken
                          ? DecodeChordFields(token).startsWithPrevious != 0
                          : !RestToken::MultiBar::Get(token) && RestToken::SharesTime::Get(token);
    if (!sharesTime || p == 0 || counts[p - 1] < kEventsPerSlot) return false;
    // If all four events before it were dropped, nothing is left to start with, and the token
    // becomes the first of its moment.
    for (int s = 0; s < kEventsPerSlot; s++)
        if (!Dropped(At(events, p - 1, s))) return true;
    return false;
}

// Edits the token in place and must not change its length, since the caller writes back as many
// bytes as it copied. Fields not set here keep their values.
void RewriteChord(uint8_t* t, const StreamEvent& e, bool sharesTime) {
    EditChordFields(t, [&](ChordFields& c) {
        c.voice = e.voice;
        // The search may take a neighbour's code that no chord can hold (a
        // fret number's): the chord keeps its own value then, as a rest does.
        if (e.durationCode <= kMaxChordDurationCode) {
            c.durationCode = e.durationCode;
            c.dots = e.dots;
        }
        c.startsWithPrevious = sharesTime;
        // Small chords the search gave time (cue notes) are grace notes no more.
        c.grace = (e.flags & kEventGrace) != 0;
        c.stemDown = (e.flags & kEventStemDown) != 0;
        // A note joined to the beam before it is on that beam, even when the
        // search joined it without marking it beamed.
        if (e.flags & (kEventBeamed | kEventBeamContinues)) {
            c.beamed = 1;
            c.beamStart = !(e.flags & kEventBeamContinues);
        } else if (e.durationCode <= kLongestBeamedDurationCode) {
            // Judged by the event's code, even when the chord kept its own. With a code above the
            // limit the beam fields stay as the token had them.
            c.beamed = c.beamStart = 0;
        }
    });
}

void RewriteRest(uint8_t* t, const StreamEvent& e, bool sharesTime) {
    RestToken::Voice::Set(t, e.voice);
    // A multi-bar rest takes only the new voice; its duration, dots and time sharing are left
    // alone.
    if (RestToken::MultiBar::Get(t)) return;
    if (e.durationCode <= 7) RestToken::DurationCode::Set(t, e.durationCode);
    RestToken::Dots::Set(t, e.dots);
    RestToken::SharesTime::Set(t, sharesTime);
}

}  // namespace

// Gives the chord's entry with top and bottom both set to one y, above or below the chord, the
// larger offset being on the stem's side. At 300 dpi in a printed score, a stem-up chord with
// highestHead 10 is not above 12, so y is bottom + 18; with highestHead 14 it is top - 37 - 18 =
// top - 55.
ScoreIndexEntry TupletBracketEntry(const ScoreIndexEntry& chord, const StreamEvent& event, int sides[4]) {
    ScoreIndexEntry entry = chord;
    const int r = PageResolution();
    const double fifth = r / 2.5;
    const bool down = (event.flags & kEventStemDown) != 0;
    const bool above = event.highestHead > (down ? 18 : 12);
    int32_t y;
    if (!HandwritingScoreFlag) {
        if (down)
            y = above ? chord.top - r / 16 : chord.bottom + r / 8 + r / 16;
        else
            y = above ? chord.top - r / 8 - r / 16 : chord.bottom + r / 16;
    } else if (down) {
        y = above ? chord.top - r / 8 : int32_t(chord.bottom + fifth - r / 8);
    } else {
        y = above ? int32_t(chord.top - fifth - r / 8) : chord.bottom - r / 8;
    }
    entry.top = entry.bottom = y;
    // Records the side chosen for the voice, 1 for above and 0 for below; the test keeps an odd
    // voice number from writing outside the array.
    if (event.voice < kStreamEventVoices) sides[event.voice] = above ? 1 : 0;
    return entry;
}

// Builds the new bar in a buffer and copies it over the old one at the end, returning the new end
// offset. Bytes after the bar are not shifted here, and a longer bar runs past the old end, so the
// caller must provide the room and look after what follows.
int32_t ApplyRhythmCorrection(uint8_t* stream, int32_t start, int32_t end, const StreamEvent* events,
                              const uint8_t* counts, int positions, int firstIndex, int /*unused*/,
                              bool /*keepBeams*/) {
    positions = std::clamp(positions, 0, kEventGridSlots);
    // Dropped events are counted too, since their tokens are still in the stream.
    int decoded = 0;
    for (int p = 0; p < positions; p++) decoded += Count(counts, p);
    std::vector<bool> carried = FingeringsCarried(stream, start, end, decoded);

    const int version = ScoreFormatVersion;
    // A negative firstIndex means the bar has no entries in ReadingScore; only the token bytes are
    // rewritten then.
    const bool useEntries = firstIndex >= 0;
    std::vector<uint8_t> out;
    std::vector<ScoreIndexEntry> entries;
    std::vector<float> marks;
    out.reserve(size_t(end - start) * 2 + 16);
    int sides[kStreamEventVoices] = {};
    int p = 0, s = 0, tokens = 0, fingering = 0;
    bool keptAtPosition = false;
    // Moves on to the next event slot, passing over empty moments. Afterwards either p has reached
    // positions or (p, s) names a real event, which the uses of At below depend on. Entering a new
    // moment clears keptAtPosition.
    auto settle = [&] {
        while (p < positions && s >= Count(counts, p)) {
            p++;
            s = 0;
            keptAtPosition = false;
        }
    };
    settle();
    // tokens counts every source token, also those left out of the result, so firstIndex + tokens
    // remains the index of the old entry.
    for (int32_t at = start; at < end && TokenFitsBefore(stream, at, end);
         at = NextTokenOffset(stream, at, end), tokens++) {
        const uint8_t* t = stream + at;
        int32_t length = NextTokenOffset(stream, at, end) - at;
        ScoreIndexEntry entry = useEntries ? EntryAt(firstIndex + tokens) : ScoreIndexEntry{};
        float mark = useEntries && firstIndex + tokens < ReadingScore.entryCount
                         ? ReadingScore.entryMarks[firstIndex + tokens]
                         : 0.0f;
        ScoreTokenKind kind = TokenKindOf(t);
        // This test must agree with FingeringsCarried and with the decoding: a chord without
        // noteheads has no event, and counting it would shift all later pairs by one.
        bool event = (kind == kChordToken && DecodeChordFields(t).noteheadCount > 0) || kind == kRestToken;
        // Every token written adds exactly one entry and one mark, which keeps the three lists
        // parallel for the index update.
        auto keep = [&](const uint8_t* bytes, int32_t n, const ScoreIndexEntry& e, bool own = true) {
            out.insert(out.end(), bytes, bytes + n);
            entries.push_back(e);
            marks.push_back(own ? mark : 0.0f);
        };

        // Old tuplet tokens are left out because the events carry the tuplets; they are written
        // anew before their notes.
        if (kind == kAttributeToken && AttributeToken::SubCode::Get(t) == kAttributeTuplet) continue;
        if (t[0] == kFingeringTokenByte) {
            // The counter must advance for every fingering token, kept or not, to stay in line
            // with carried. A carried text comes back from its event further down, and goes with
            // the event if that was dropped.
            bool gone = carried[size_t(fingering++)];
            if (!gone) keep(t, length, entry);
            continue;
        }
        if (kind == kAttributeToken) {
            std::vector<uint8_t> copy(t, t + length);
            if (p < positions) {
                const StreamEvent& next = At(events, p, s);
                // An attribute follows the next event into its new voice, or gets voice 0 when
                // that event was dropped.
                AttributeToken::Voice::Set(copy.data(), Dropped(next) ? 0 : next.voice);
            }
            keep(copy.data(), length, entry);
            continue;
        }
        // Tokens without an event, and events past the end of the grid, are copied unchanged.
        if (!event || p >= positions) {
            keep(t, length, entry);
            continue;
        }
        const StreamEvent& e = At(events, p, s);
        // Must be worked out before settle() can clear keptAtPosition. If the first of two events
        // in a moment was dropped, the second gets false here and so starts the moment itself.
        bool shares = keptAtPosition || (s == 0 && OverflowedFromFullPosition(t, events, counts, p));
        s++;
        if (Dropped(e)) {
            settle();
            continue;
        }
        // Set before settle(), which has to clear it again when this was the last event of its
        // moment.
        keptAtPosition = true;
        settle();
        if (e.tupletNumber) {
            // The span is split over two bytes, its upper six bits sharing the second with the
            // voice. Span 300 in voice 2 gives 44 and 2 * 64 + 1 = 129; number 3 with a bracket
            // gives 131.
            uint8_t tuplet[5] = {kTupletTokenByte, uint8_t(e.tupletSpan & 0xFF),
                                 uint8_t(e.voice * 64 + ((e.tupletSpan >> 8) & 63)),
                                 uint8_t((e.tupletNumber & 0x7F) + (e.tupletBracket ? 128 : 0)),
                                 e.tupletUnit};
            ScoreIndexEntry bracket =
                AnyNonZero(e.tupletBox)
                    ? ScoreIndexEntry{e.tupletBox[0], e.tupletBox[1], e.tupletBox[2], e.tupletBox[3]}
                    : TupletBracketEntry(entry, e, sides);
            keep(tuplet, 5, bracket, false);
        }
        // Both flags are needed; a fingering that has only one of them is not written.
        if ((e.fingeringMark & (kFingeringAttached | kFingeringWrittenBack)) ==
            (kFingeringAttached | kFingeringWrittenBack)) {
            // The 5 is the number of text bytes; formats from kFirstWideTextVersion on have a
            // further byte after it, 0 here.
            std::vector<uint8_t> text = {kFingeringTokenByte, 5};
            if (version >= kFirstWideTextVersion) text.push_back(0);
            text.insert(text.end(), e.fingering, e.fingering + 5);
            ScoreIndexEntry box = AnyNonZero(e.fingeringBox)
                                      ? ScoreIndexEntry{e.fingeringBox[0], e.fingeringBox[1],
                                                        e.fingeringBox[2], e.fingeringBox[3]}
                                      : entry;
            keep(text.data(), int32_t(text.size()), box, false);
        }
        std::vector<uint8_t> copy(t, t + length);
        if (kind == kChordToken)
            RewriteChord(copy.data(), e, shares);
        else
            RewriteRest(copy.data(), e, shares);
        keep(copy.data(), length, entry);
    }

    if (useEntries) {
        int oldFirst = std::min<int>(firstIndex, ReadingScore.entryCount);
        int oldEnd = std::min<int>(firstIndex + tokens, ReadingScore.entryCount);
        // With 100 entries and a bar of 10 tokens rewritten as 12, the new count is 102. If the
        // table cannot hold the result, the old end is returned with stream and index untouched,
        // which is why nothing is written before this point.
        int64_t newCount = int64_t(ReadingScore.entryCount) - (oldEnd - oldFirst) + int64_t(entries.size());
        if (newCount > kMaxScoreIndexEntries || firstIndex > ReadingScore.entryCount) return end;
        // The entries after the bar move with their marks; the bar's own marks
        // follow their tokens, a new token's mark is 0.
        ScoreIndexEntry* table = ReadingScore.entries;
        float* tableMarks = ReadingScore.entryMarks;
        size_t tail = size_t(ReadingScore.entryCount - oldEnd);
        // The tail has to move before the bar's entries are copied in, or a longer bar would
        // overwrite it. The ranges can overlap, hence memmove.
        std::memmove(table + oldFirst + entries.size(), table + oldEnd, tail * sizeof(ScoreIndexEntry));
        std::memmove(tableMarks + oldFirst + entries.size(), tableMarks + oldEnd, tail * sizeof(float));
        std::copy(entries.begin(), entries.end(), table + oldFirst);
        std::copy(marks.begin(), marks.end(), tableMarks + oldFirst);
        ReadingScore.entryCount = int16_t(newCount);
    }
    std::memcpy(stream + start, out.data(), out.size());
    return start + int32_t(out.size());
}

// Both passes defined here carry parameters they ignore, so that they fit the drivers' function
// pointers.
void InstallRhythmCorrection() {
    RhythmCorrectionPasses passes;
    passes.markPairedBeamEvents = MarkPairedBeamEvents;
    passes.assignEventVoices = AssignEventVoices;
    passes.findVoiceOverrunningBar = FindVoiceOverrunningBar;
    passes.searchRhythmCorrection = SearchPass;
    passes.applyRhythmCorrection = ApplyRhythmCorrection;
    SetRhythmCorrectionPasses(passes);
}
