// barvoices.cpp: the voices of one decoded bar, from stems, beams and heights,
// and the tests that judge a voicing.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "reading/pipeline/rhythmcorrection.h"
#include "reading/pipeline/rhythmevents.h"
#include "score/tokens.h"
#include "score/workblocks.h"

namespace {

const uint8_t kMarkSplit = kEventChordByte2Flag;  // the moment is split before the event
const int kHalfCode = 6;                          // duration code of a half note

RhythmCorrectionSettings Settings;

bool Counted(const StreamEvent& e) { return !Dropped(e) && !(e.flags & kEventGrace); }
int Middle(const StreamEvent& e) { return (int(e.boxTop) + int(e.boxBottom)) / 2; }
int DownBit(const StreamEvent& e) { return (e.flags & kEventStemDown) ? 1 : 0; }

struct Bar {
    StreamEvent events[kEventGridSize];
    uint8_t counts[kEventGridSlots];
    int positions = 0;

    void CopyFrom(const StreamEvent* e, const uint8_t* c, int p) {
        positions = p;
        std::memcpy(counts, c, kEventGridSlots);
        std::copy(e, e + size_t(p) * kEventsPerSlot, events);
    }
    void CopyTo(StreamEvent* e, uint8_t* c, int* p) const {
        *p = positions;
        std::memcpy(c, counts, kEventGridSlots);
        std::copy(events, events + size_t(positions) * kEventsPerSlot, e);
    }
};

bool PositionUsesVoice(const StreamEvent* events, const uint8_t* counts, int p, int voice) {
    for (int s = 0; s < Count(counts, p); s++)
        if (At(events, p, s).voice == voice) return true;
    return false;
}

// Step 2: a moment is split before an event marked 0x01 that follows another
// event of it.
void SplitMarkedPositions(Bar& in, Bar& out) {
    out.positions = 0;
    std::memset(out.counts, 0, kEventGridSlots);
    int extra = 0;
    for (int p = 0; p < in.positions; p++) {
        int q = p + extra;
        if (q >= kEventGridSlots) break;
        out.positions = q + 1;
        bool earlier = false;
        for (int s = 0; s < Count(in.counts, p); s++) {
            StreamEvent e = At(in.events, p, s);
            if ((e.flags2 & kMarkSplit) && earlier && in.positions + extra < kEventGridSlots) {
                extra++;
                q++;
                out.positions = q + 1;
                earlier = false;
            }
            e.flags2 &= uint8_t(~kMarkSplit);
            At(out.events, q, out.counts[q]++) = e;
            if (!Dropped(e)) earlier = true;
        }
    }
}

// The voice of a lone rest at p in a bar of two voices: the lower one (1)
// when the rest lies wholly below the nearest up-stem note and nearer by
// height to the nearest down-stem note; else the upper one (0). With two
// voices on a stave the engravers lower the lower voice's rests out of the
// upper voice's way. Taken into the upper voice, a lower voice's rest printed
// between the upper voice's triplet notes was threaded into them, the
// triplet was not found and the rest of the bar came late.
int LoneRestVoice(const Bar& b, int p, const StreamEvent& rest) {
    const StreamEvent* nearest[2] = {};
    int distance[2] = {kEventGridSlots, kEventGridSlots};
    for (int q = 0; q < b.positions; q++)
        for (int s = 0; s < Count(b.counts, q); s++) {
            const StreamEvent& o = At(b.events, q, s);
            if (!Counted(o) || !IsNote(o) || !(o.flags & kEventStem)) continue;
            int k = DownBit(o);
            if (std::abs(q - p) < distance[k]) {
                distance[k] = std::abs(q - p);
                nearest[k] = &o;
            }
        }
    if (!nearest[0] || !nearest[1] || rest.boxTop <= nearest[0]->boxBottom) return 0;
    return std::abs(Middle(*nearest[1]) - Middle(rest)) < std::abs(Middle(*nearest[0]) - Middle(rest)) ? 1
                                                                                                       : 0;
}

void InitialVoices(Bar& b, int v) {
    for (int p = 0; p < b.positions; p++) {
        int n = 0;
        for (int s = 0; s < Count(b.counts, p); s++) n += Counted(At(b.events, p, s));
        for (int s = 0; s < Count(b.counts, p); s++) {
            StreamEvent& e = At(b.events, p, s);
            if (Dropped(e)) continue;
            if (!IsNote(e) && (e.flags2 & kMarkRestGroup)) {
                e.voice = 3;
                continue;
            }
            if (v < 2 || e.durationCode == 15 || (e.flags & kEventGrace)) {
                e.voice = 0;
                continue;
            }
            if (IsNote(e) && (e.flags & kEventStem)) {
                e.voice = uint16_t(DownBit(e));
                for (int t = 0; t < s; t++) {
                    StreamEvent& o = At(b.events, p, t);
                    if (Dropped(o) || !IsNote(o) || (o.flags & kEventGrace) || o.voice != e.voice) continue;
                    StreamEvent* mover;
                    if (Middle(o) == Middle(e))
                        mover = &e;
                    else if (e.voice == 1)
                        mover = Middle(o) < Middle(e) ? &o : &e;
                    else
                        mover = Middle(o) > Middle(e) ? &o : &e;
                    mover->voice = uint16_t(mover->voice + 2);
                    break;
                }
                continue;
            }
            e.voice = 0;
            if (n >= 2 && Counted(e)) {
                int rank = 0;
                for (int t = 0; t < Count(b.counts, p); t++) {
                    const StreamEvent& o = At(b.events, p, t);
                    if (t == s || !Counted(o)) continue;
                    int mo = Middle(o) + DownBit(o), me = Middle(e) + DownBit(e);
                    bool above =
                        mo < me || (mo == me && t < s) ||
                        (!IsNote(e) && IsNote(o) && (o.flags & kEventStem) && !(o.flags & kEventStemDown));
                    rank += above;
                }
                rank = std::min(rank, 3);
                static const int kThree[] = {0, 2, 1, 1}, kFour[] = {0, 2, 3, 1};
                e.voice = uint16_t(n == 2 ? std::min(rank, 1) : n == 3 ? kThree[rank] : kFour[rank]);
            } else if (!IsNote(e) && n == 1 && Counted(e)) {
                // A lone rest follows the shortest event before it, when those differ;
                // else, in a bar of two voices, its height tells its voice.
                const StreamEvent* shortest = nullptr;
                bool differ = false;
                for (int t = 0; p > 0 && t < Count(b.counts, p - 1); t++) {
                    const StreamEvent& o = At(b.events, p - 1, t);
                    if (Dropped(o)) continue;
                    if (shortest && o.ticks != shortest->ticks) differ = true;
                    if (!shortest || o.ticks < shortest->ticks) shortest = &o;
                }
                if (shortest && differ)
                    e.voice = shortest->voice;
                else if (v >= 2)
                    e.voice = uint16_t(LoneRestVoice(b, p, e));
            }
        }
    }
}

void SeparateRests(Bar& b) {
    for (int p = 0; p < b.positions; p++)
        for (int s = 0; s < Count(b.counts, p); s++) {
            StreamEvent& e = At(b.events, p, s);
            if (IsNote(e) || !Counted(e)) continue;
            bool shared = false;
            for (int t = 0; t < Count(b.counts, p); t++)
                if (t != s && Counted(At(b.events, p, t)) && At(b.events, p, t).voice == e.voice)
                    shared = true;
            if (!shared) continue;
            for (int voice = 0; voice < kStreamEventVoices; voice++)
                if (!PositionUsesVoice(b.events, b.counts, p, voice)) {
                    e.voice = uint16_t(voice);
                    break;
                }
        }
}

bool KindMatches(const StreamEvent& e, uint8_t kind) { return (e.flags & kEventStemDown) == kind; }

void MoveRunNotes(Bar& b, int first, int last, uint8_t kind) {
    for (int p = first; p <= last; p++)
        for (int s = 0; s < Count(b.counts, p); s++) {
            StreamEvent& e = At(b.events, p, s);
            if (Dropped(e) || !IsNote(e) || !(e.flags & kEventStem) || !KindMatches(e, kind) || e.voice > 1 ||
                (e.flags & (kEventBeamed | kEventBeamContinues)))
                continue;
            if (!PositionUsesVoice(b.events, b.counts, p, e.voice + 2)) e.voice = uint16_t(e.voice + 2);
        }
}

// Step 5: notes inside the span of a beam of their own stem kind that are not
// on the beam go to the voice above 1.
void SeparateBeamRuns(Bar& b) {
    for (uint8_t kind : {uint8_t(0), uint8_t(kEventStemDown)}) {
        int first = -1, last = -1;
        for (int p = 0; p < b.positions; p++)
            for (int s = 0; s < Count(b.counts, p); s++) {
                const StreamEvent& e = At(b.events, p, s);
                if (Dropped(e) || !IsNote(e) || e.durationCode > 4 || !KindMatches(e, kind) ||
                    !(e.flags & kEventBeamed))
                    continue;
                if (!(e.flags & kEventBeamContinues)) {
                    if (first >= 0) MoveRunNotes(b, first, last, kind);
                    first = last = p;
                } else if (first >= 0) {
                    last = p;
                }
            }
        if (first >= 0 && last > first) MoveRunNotes(b, first, last, kind);
    }
}

// The one note of code below 7 at p with e's stem kind, when it has `need`.
StreamEvent* SingleBeamPartner(Bar& b, int p, const StreamEvent& e, uint8_t need) {
    StreamEvent* found = nullptr;
    int n = 0;
    for (int s = 0; s < Count(b.counts, p); s++) {
        StreamEvent& o = At(b.events, p, s);
        if (Dropped(o) || !IsNote(o) || !(o.flags & kEventStem) || !KindMatches(o, e.flags & kEventStemDown))
            continue;
        n++;
        found = &o;
    }
    return n == 1 && (found->flags & need) ? found : nullptr;
}

void FollowBeams(Bar& b) {
    for (int p = 0; p < b.positions; p++)
        for (int s = 0; s < Count(b.counts, p); s++) {
            const StreamEvent& e = At(b.events, p, s);
            if (Dropped(e) || !IsNote(e) || !(e.flags & kEventBeamed) || e.voice < 2) continue;
            for (int q = p + 1; q < b.positions; q++) {
                StreamEvent* o = SingleBeamPartner(b, q, e, kEventBeamContinues);
                if (!o) break;
                o->voice = e.voice;
            }
        }
    for (int p = b.positions - 1; p >= 0; p--)
        for (int s = 0; s < Count(b.counts, p); s++) {
            const StreamEvent& e = At(b.events, p, s);
            if (Dropped(e) || !IsNote(e) || !(e.flags & kEventBeamContinues) || e.voice < 2) continue;
            for (int q = p - 1; q >= 0; q--) {
                StreamEvent* o = SingleBeamPartner(b, q, e, kEventBeamed);
                if (!o) break;
                o->voice = e.voice;
            }
        }
}

// Step 7: a continuation whose own stem kind has no open beam joins the other
// kind's open beam (a beam that changes stem side). A grace note stands
// outside the beams: taken for a note closing its stem kind's beam, it sent
// the rest of a lower voice's beamed sixteenths into the upper voice.
void FollowOpenBeams(Bar& b) {
    int open[2] = {-1, -1};
    for (int p = 0; p < b.positions; p++)
        for (int s = 0; s < Count(b.counts, p); s++) {
            StreamEvent& e = At(b.events, p, s);
            if (Dropped(e) || !IsNote(e) || (e.flags & kEventGrace)) continue;
            int kind = DownBit(e);
            bool shortNote = e.durationCode <= 4;
            if (shortNote && (e.flags & kEventBeamed) && !(e.flags & kEventBeamContinues)) {
                open[kind] = e.voice;
            } else if (shortNote && (e.flags & kEventBeamContinues)) {
                if (open[kind] < 0 && open[1 - kind] >= 0) e.voice = uint16_t(open[1 - kind]);
            } else if (kind == 0) {
                if (e.voice == open[0]) open[0] = -1;
            } else if (e.voice != open[1]) {
                open[1] = -1;
            }
        }
}

void LowerVoicesWhenTopEmpty(Bar& b) {
    for (int p = 0; p < b.positions; p++)
        for (int s = 0; s < Count(b.counts, p); s++) {
            const StreamEvent& e = At(b.events, p, s);
            if (!Dropped(e) && (e.voice == 0 || e.voice == 2)) return;
        }
    for (int p = 0; p < b.positions; p++)
        for (int s = 0; s < Count(b.counts, p); s++) {
            StreamEvent& e = At(b.events, p, s);
            if (e.voice == 1 || e.voice == 3) e.voice = uint16_t(e.voice - 1);
        }
}

// A grace event takes the voice of the nearest note (by height) at the next
// moment that holds a timed note.
void GraceVoices(StreamEvent* events, const uint8_t* counts, int positions) {
    for (int p = 0; p < positions; p++)
        for (int s = 0; s < Count(counts, p); s++) {
            StreamEvent& e = At(events, p, s);
            if (Dropped(e) || !(e.flags & kEventGrace)) continue;
            e.voice = 0;
            for (int q = p + 1; q < positions; q++) {
                const StreamEvent* nearest = nullptr;
                for (int t = 0; t < Count(counts, q); t++) {
                    const StreamEvent& o = At(events, q, t);
                    if (Dropped(o) || !IsNote(o) || (o.flags & kEventGrace)) continue;
                    if (!nearest || std::abs(Middle(o) - Middle(e)) < std::abs(Middle(*nearest) - Middle(e)))
                        nearest = &o;
                }
                if (nearest) {
                    e.voice = nearest->voice;
                    break;
                }
            }
        }
}

bool VoicingFills(const Bar& b, int numerator, int denominatorCode) {
    int32_t lengths[kStreamEventVoices], longest = 0;
    MeasureVoiceLengths(b.events, b.counts, b.positions, lengths, &longest);
    int32_t bar = -1;
    if (numerator > 0) {
        bar = int32_t(numerator << (denominatorCode & 7)) * 8;
        FindVoiceOverrunningBar(0, bar, lengths);
    }
    return VoiceLengthSpread(lengths, bar) == 0 && IsVoicingConsistent(b.events, b.counts, b.positions);
}

// Every voice that holds an event lasts the bar by itself, in a consistent
// voicing.
bool EveryVoiceFills(const Bar& b, int numerator, int denominatorCode) {
    int32_t lengths[kStreamEventVoices], longest = 0;
    MeasureVoiceLengths(b.events, b.counts, b.positions, lengths, &longest);
    const int32_t bar = int32_t(numerator << (denominatorCode & 7)) * 8;
    return VoicesFillBarOnTheirOwn(lengths, bar) && IsVoicingConsistent(b.events, b.counts, b.positions);
}

// Moves the events of `voice` to voice + 2 wherever that voice is free; true
// when something moved.
bool MoveVoiceUp(Bar& b, int voice) {
    bool moved = false;
    for (int p = 0; p < b.positions; p++) {
        if (PositionUsesVoice(b.events, b.counts, p, voice + 2)) continue;
        for (int s = 0; s < Count(b.counts, p); s++) {
            StreamEvent& e = At(b.events, p, s);
            if (e.voice == voice) {
                e.voice = uint16_t(voice + 2);
                moved = true;
            }
        }
    }
    return moved;
}

// An event of voice 0 or 1 as long as the bar leaves that voice no room: the
// events after it in that voice (a rest or stem of the other voice read as
// this one's) go to the other voice wherever it is free; true when something
// moved.
bool MoveAfterFullBarEvents(Bar& b, int32_t bar) {
    if (bar <= 0) return false;
    bool moved = false;
    for (int voice = 0; voice < 2; voice++) {
        int full = -1;
        for (int p = 0; p < b.positions && full < 0; p++)
            for (int s = 0; s < Count(b.counts, p); s++) {
                const StreamEvent& e = At(b.events, p, s);
                if (e.voice == voice && Counted(e) && e.ticks >= bar) full = p;
            }
        if (full < 0) continue;
        const int other = 1 - voice;
        for (int p = full + 1; p < b.positions; p++) {
            if (PositionUsesVoice(b.events, b.counts, p, other)) continue;
            for (int s = 0; s < Count(b.counts, p); s++) {
                StreamEvent& e = At(b.events, p, s);
                if (e.voice != voice || !Counted(e)) continue;
                e.voice = uint16_t(other);
                moved = true;
            }
        }
    }
    return moved;
}

// A rest as long as the bar read into a voice among that voice's other
// events is another voice's bar rest, printed below or above the notes in the
// middle of the bar. Given a voice of its own there, it would start where it
// stands, late, and overrun the bar; it is left out. In an unknown metre (bar
// 0) only a whole rest exactly as long as the rest of its voice is taken so:
// threaded into the voice it made the bar twice as long, and the page's bar
// lengths gave 4/2 for 4/4. True when something was left out.
bool DropFullBarRests(Bar& b, int32_t bar) {
    int32_t lengths[kStreamEventVoices], longest = 0;
    MeasureVoiceLengths(b.events, b.counts, b.positions, lengths, &longest);
    bool dropped = false;
    for (int p = 0; p < b.positions; p++)
        for (int s = 0; s < Count(b.counts, p); s++) {
            StreamEvent& e = At(b.events, p, s);
            if (!Counted(e) || IsNote(e) || e.ticks <= 0 || e.voice >= kStreamEventVoices) continue;
            const int32_t others = lengths[e.voice] - e.ticks;
            if (bar > 0 ? e.ticks >= bar && others > 0 : e.durationCode == 7 && others == e.ticks) {
                e.voice = kVoiceLeftOut;
                dropped = true;
            }
        }
    return dropped;
}

// Every moment of the bar as read, the split marks cleared; a moment that
// opens with a marked event joins the one before it where both fit in one
// moment. A pass in an unknown metre, where one voice always fits, writes its
// split back and the bar comes to the pass in the metre found later already
// split: joined only inside a moment, the two voices printed side by side
// stayed one after the other and overran the bar.
void JoinMarkedPositions(const Bar& in, Bar& out) {
    out.positions = 0;
    std::memset(out.counts, 0, kEventGridSlots);
    for (int p = 0; p < in.positions; p++) {
        const int n = Count(in.counts, p);
        const bool joins = out.positions > 0 && n > 0 && (At(in.events, p, 0).flags2 & kMarkSplit) &&
                           out.counts[out.positions - 1] + n <= kEventsPerSlot;
        const int q = joins ? out.positions - 1 : out.positions++;
        for (int s = 0; s < n; s++) {
            StreamEvent e = At(in.events, p, s);
            e.flags2 &= uint8_t(~kMarkSplit);
            At(out.events, q, out.counts[q]++) = e;
        }
    }
}

// The first moment whose counted events are all of voices that no earlier
// moment holds, with an earlier moment holding some; -1 when there is none.
int FirstMomentOfNewVoices(const Bar& b) {
    bool used[kStreamEventVoices] = {};
    bool earlier = false;
    for (int p = 0; p < b.positions; p++) {
        bool counted = false, fresh = true;
        for (int s = 0; s < Count(b.counts, p); s++) {
            const StreamEvent& e = At(b.events, p, s);
            if (!Counted(e)) continue;
            counted = true;
            if (e.voice >= kStreamEventVoices || used[e.voice]) fresh = false;
        }
        if (!counted) continue;
        if (earlier && fresh) return p;
        for (int s = 0; s < Count(b.counts, p); s++) {
            const StreamEvent& e = At(b.events, p, s);
            if (Counted(e) && e.voice < kStreamEventVoices) used[e.voice] = true;
        }
        earlier = true;
    }
    return -1;
}

// True when moment p holds counted events, all of voices that the moment
// before holds none of, and that one holds some.
bool MomentFollowsOtherVoicesOnly(const Bar& b, int p) {
    if (p <= 0 || p >= b.positions) return false;
    bool before[kStreamEventVoices] = {};
    bool any = false;
    for (int s = 0; s < Count(b.counts, p - 1); s++) {
        const StreamEvent& e = At(b.events, p - 1, s);
        if (Counted(e) && e.voice < kStreamEventVoices) before[e.voice] = any = true;
    }
    if (!any) return false;
    any = false;
    for (int s = 0; s < Count(b.counts, p); s++) {
        const StreamEvent& e = At(b.events, p, s);
        if (!Counted(e)) continue;
        if (e.voice >= kStreamEventVoices || before[e.voice]) return false;
        any = true;
    }
    return any;
}

// True when every voice of moment q has reached the same time before it.
bool MomentVoicesStartTogether(const Bar& b, int q) {
    int32_t lengths[kStreamEventVoices], longest = 0;
    MeasureVoiceLengths(b.events, b.counts, q, lengths, &longest);
    int32_t start = -1;
    for (int s = 0; s < Count(b.counts, q); s++) {
        const StreamEvent& e = At(b.events, q, s);
        if (!Counted(e) || e.voice >= kStreamEventVoices) continue;
        if (start >= 0 && lengths[e.voice] != start) return false;
        start = lengths[e.voice];
    }
    return true;
}

// True when every marked event is a stemmed note whose stem points the other
// way from the stemmed note read just before it, their heads a unison or a
// second apart or interleaved: two voices printed side by side for the
// clash, not one voice's notes one after the other.
// A marked note that continues a beam on which a note of its stem kind
// stands earlier at its moment follows that note: the heads were read
// together, but a beam's next note never sounds with the one before it.
// Joined, two voices' first two beamed sixteenths made four voices of one
// moment, and the search could not gather a printed triplet.
bool MarkedEventsClashSideBySide(const Bar& b) {
    const StreamEvent* before = nullptr;
    bool marked = false;
    auto heads = [](const StreamEvent& e) {
        return e.lowestHead != kNoLowestHead && e.highestHead != kNoHighestHead;
    };
    for (int p = 0; p < b.positions; p++) {
        bool beamed[2] = {};  // by stem kind: a note on a beam read earlier at p
        for (int s = 0; s < Count(b.counts, p); s++) {
            const StreamEvent& e = At(b.events, p, s);
            if (Dropped(e)) continue;
            const bool stemmed = IsNote(e) && (e.flags & kEventStem) && !(e.flags & kEventGrace) && heads(e);
            const bool onBeam = stemmed && e.durationCode <= 4 && (e.flags & kEventBeamed);
            if (e.flags2 & kMarkSplit) {
                if (!stemmed || !before || DownBit(*before) == DownBit(e)) return false;
                if (onBeam && (e.flags & kEventBeamContinues) && beamed[DownBit(e)]) return false;
                int gap =
                    std::max(e.lowestHead, before->lowestHead) - std::min(e.highestHead, before->highestHead);
                if (gap > 1) return false;
                marked = true;
            }
            if (onBeam) beamed[DownBit(e)] = true;
            before = stemmed ? &e : nullptr;
        }
    }
    return marked;
}

// True when moment p holds only stemmed notes whose stems point the other
// way from the one note of the moment before, a half or longer, their heads
// a unison or a second apart or interleaved: the other voice's chord moved
// aside for the clash (a hollow and a filled head cannot share a unison),
// read as a moment of its own. One voice's next note never stands within
// a head of a half note's heads.
bool MomentClashesBesideLongNote(const Bar& b, int p) {
    if (p <= 0 || p >= b.positions) return false;
    const StreamEvent* lone = nullptr;
    for (int s = 0; s < Count(b.counts, p - 1); s++) {
        const StreamEvent& e = At(b.events, p - 1, s);
        if (!Counted(e)) continue;
        if (lone) return false;
        lone = &e;
    }
    auto stemmed = [](const StreamEvent& e) {
        return IsNote(e) && (e.flags & kEventStem) && e.lowestHead != kNoLowestHead &&
               e.highestHead != kNoHighestHead;
    };
    if (!lone || !stemmed(*lone) || lone->durationCode < kHalfCode) return false;
    bool any = false;
    for (int s = 0; s < Count(b.counts, p); s++) {
        const StreamEvent& e = At(b.events, p, s);
        if (!Counted(e)) continue;
        if (!stemmed(e) || DownBit(e) == DownBit(*lone)) return false;
        if (std::max(e.lowestHead, lone->lowestHead) - std::min(e.highestHead, lone->highestHead) > 1)
            return false;
        any = true;
    }
    return any;
}

// True when every voice holding an event lasts as long as the others, no
// longer than the bar (bar ticks `bar`), in a consistent voicing: a full
// bar, an opening pickup, or a bar short by the same in every voice.
bool VoicesAgreeWithinBar(const Bar& b, int32_t bar) {
    int32_t lengths[kStreamEventVoices], longest = 0;
    MeasureVoiceLengths(b.events, b.counts, b.positions, lengths, &longest);
    return longest > 0 && longest <= bar && VoiceLengthSpread(lengths, -1) == 0 &&
           IsVoicingConsistent(b.events, b.counts, b.positions);
}

// The bar with moment p joined to the one before it.
void JoinPositionToPrevious(const Bar& in, int p, Bar& out) {
    out.positions = 0;
    std::memset(out.counts, 0, kEventGridSlots);
    for (int q = 0; q < in.positions; q++) {
        const int to = q == p && out.positions > 0 ? out.positions - 1 : out.positions++;
        for (int s = 0; s < Count(in.counts, q); s++)
            At(out.events, to, out.counts[to]++) = At(in.events, q, s);
    }
}

// A rest read at one moment with a note whose rows it mostly shares stands
// right after that note: engravers never print a rest over a note sounding
// with it. Such a rest is marked to start a moment of its own (true when one
// is). Read together, a lower voice's sixty-fourth rest after its first note
// made a third voice, and every later note of that voice came a sixty-fourth
// early.
bool MarkRestsOverNotes(StreamEvent* events, const uint8_t* counts, int positions) {
    bool marked = false;
    for (int p = 0; p < positions; p++)
        for (int s = 1; s < Count(counts, p); s++) {
            StreamEvent& e = At(events, p, s);
            if (IsNote(e) || !Counted(e) || (e.flags2 & kMarkRestGroup) || e.boxBottom <= e.boxTop) continue;
            for (int t = 0; t < s; t++) {
                const StreamEvent& o = At(events, p, t);
                const int shared = std::min(e.boxBottom, o.boxBottom) - std::max(e.boxTop, o.boxTop);
                const int smaller = std::min(e.boxBottom - e.boxTop, o.boxBottom - o.boxTop);
                if (Counted(o) && IsNote(o) && shared > 0 && 2 * shared >= smaller) {
                    e.flags2 |= kMarkSplit;
                    marked = true;
                    break;
                }
            }
        }
    return marked;
}

// Steps 3 to 10 on a bar whose marked moments are split (or joined), with v
// voices needed: the voicing chosen is left in b, grace notes voiced; true
// when it fills the bar.
bool VoiceBar(Bar& b, Bar& trial, int v, int numerator, int denominatorCode) {
    InitialVoices(b, v);
    if (v > 1) SeparateRests(b);
    SeparateBeamRuns(b);
    FollowBeams(b);
    FollowOpenBeams(b);
    LowerVoicesWhenTopEmpty(b);
    GraceVoices(b.events, b.counts, b.positions);
    if (numerator <= 0) {
        // One voice always fits an unknown metre: only another voice's bar
        // rest read into it is left out.
        trial.CopyFrom(b.events, b.counts, b.positions);
        if (DropFullBarRests(trial, 0) && VoicingFills(trial, numerator, denominatorCode)) {
            b.CopyFrom(trial.events, trial.counts, trial.positions);
            return true;
        }
    }
    if (VoicingFills(b, numerator, denominatorCode)) return true;
    if (numerator > 0) {
        const int32_t bar = int32_t(numerator << (denominatorCode & 7)) * 8;
        for (auto move : {MoveAfterFullBarEvents, DropFullBarRests}) {
            trial.CopyFrom(b.events, b.counts, b.positions);
            if (!move(trial, bar)) continue;
            GraceVoices(trial.events, trial.counts, trial.positions);
            if (VoicingFills(trial, numerator, denominatorCode)) {
                b.CopyFrom(trial.events, trial.counts, trial.positions);
                return true;
            }
        }
    }
    // Only the events each moment counts: the slots after them hold no event.
    bool upper = false;
    for (int p = 0; p < b.positions; p++)
        upper |= PositionUsesVoice(b.events, b.counts, p, 2) || PositionUsesVoice(b.events, b.counts, p, 3);
    if (!upper) return false;
    const int tries[3][2] = {
        {0, -1},
        {1, -1},
        {0, 1 }
    };
    for (const auto& t : tries) {
        trial.CopyFrom(b.events, b.counts, b.positions);
        bool moved = false;
        for (int voice : t)
            if (voice >= 0) moved |= MoveVoiceUp(trial, voice);
        if (!moved) continue;
        GraceVoices(trial.events, trial.counts, trial.positions);
        if (VoicingFills(trial, numerator, denominatorCode)) {
            b.CopyFrom(trial.events, trial.counts, trial.positions);
            return true;
        }
    }
    return false;
}

}  // namespace

void SetRhythmCorrectionSettings(const RhythmCorrectionSettings& settings) { Settings = settings; }

bool RhythmReadInOneVoiceOnly() { return Settings.readInOneVoiceOnly && Settings.readInOneVoiceOnly(); }
bool RhythmBracketTuplets() { return !Settings.bracketTuplets || Settings.bracketTuplets(); }

bool InSameStemGroup(const StreamEvent& a, const StreamEvent& b, int /*voicesNeeded*/) {
    // No event has a recorded stem (see the header), so the voice count that
    // would join both classes never applies.
    auto classed = [](const StreamEvent& e) { return IsNote(e) && !Dropped(e) && e.durationCode <= 6; };
    if (!classed(a) || !classed(b)) return false;
    return DownBit(a) == DownBit(b);
}

int VoicesNeeded(const StreamEvent* events, const uint8_t* counts, int positions, bool includeMarked) {
    if (RhythmReadInOneVoiceOnly()) return 1;
    int needed = 0;
    int lastNotePosition = -1;
    for (int p = 0; p < positions; p++) {
        int n = 0;
        const StreamEvent* only = nullptr;
        for (int s = 0; s < Count(counts, p); s++) {
            const StreamEvent& e = At(events, p, s);
            if (!Counted(e) || (!includeMarked && (e.flags2 & kMarkSplit))) continue;
            n++;
            only = &e;
        }
        needed = std::max(needed, std::min(n, kStreamEventVoices));
        if (n == 1 && IsNote(*only) && only->durationCode <= 4 && (only->flags & kEventBeamContinues)) {
            bool partner = false;
            if (lastNotePosition >= 0)
                for (int s = 0; s < Count(counts, lastNotePosition); s++) {
                    const StreamEvent& o = At(events, lastNotePosition, s);
                    if (!Dropped(o) && IsNote(o) && (o.flags & kEventBeamed) && o.durationCode <= 4 &&
                        DownBit(o) == DownBit(*only))
                        partner = true;
                }
            if (!partner) needed = std::max(needed, 2);
        }
        for (int s = 0; s < Count(counts, p); s++)
            if (!Dropped(At(events, p, s)) && IsNote(At(events, p, s))) lastNotePosition = p;
    }
    return needed;
}

void MarkPairedBeamEvents(StreamEvent* events, uint8_t* counts, int positions) {
    int v = VoicesNeeded(events, counts, positions, true);
    for (int p = 0; p < positions; p++)
        for (int s = 0; s < Count(counts, p); s++) {
            const StreamEvent& e = At(events, p, s);
            if (Dropped(e) || (e.flags & (kEventChord | kEventBeamed)) != (kEventChord | kEventBeamed) ||
                (e.flags & kEventBeamContinues))
                continue;
            for (int q = p + 1; q < positions; q++) {
                StreamEvent* next = nullptr;
                for (int t = 0; t < Count(counts, q) && !next; t++)
                    if (!Dropped(At(events, q, t)) && IsNote(At(events, q, t))) next = &At(events, q, t);
                if (!next) continue;
                if ((next->flags & kEventBeamed) && !(next->flags & kEventBeamContinues) &&
                    InSameStemGroup(e, *next, v))
                    next->flags |= kEventBeamContinues;
                break;
            }
        }
}

namespace {

// Steps 2 to 10 on the bar as decoded, marked moments split or joined.
void VoiceEvents(StreamEvent* events, uint8_t* counts, int* positions, int numerator, int denominatorCode) {
    auto read = UnsetWorkBlock<Bar>();
    auto work = UnsetWorkBlock<Bar>();
    auto trial = UnsetWorkBlock<Bar>();
    auto joined = UnsetWorkBlock<Bar>();
    if (!read || !work || !trial || !joined) return;
    int v = VoicesNeeded(events, counts, *positions, false);
    read->CopyFrom(events, counts, std::clamp(*positions, 0, kEventGridSlots));
    SplitMarkedPositions(*read, *work);
    JoinMarkedPositions(*read, *joined);
    bool fills = VoiceBar(*work, *trial, v, numerator, denominatorCode);
    if (!fills && work->positions > joined->positions) {
        // Events only nearly side by side are split into two moments; but two
        // voices printed side by side (heads moved apart by a unison or a
        // second) look the same. Kept together when only that fills the bar,
        // or when neither way does and the marked chords clash with the ones
        // before them: split, the export moved the marked chord's voice on to
        // the end of the other voice's note and the rest of the bar came late.
        int together = VoicesNeeded(joined->events, joined->counts, joined->positions, true);
        if (VoiceBar(*joined, *trial, together, numerator, denominatorCode) ||
            MarkedEventsClashSideBySide(*read)) {
            joined->CopyTo(events, counts, positions);
            return;
        }
        SplitMarkedPositions(*read, *work);
        fills = VoiceBar(*work, *trial, v, numerator, denominatorCode);
    }
    // A voice that enters after moments of the other voices only may have
    // started with the moment before: its first chord stands right of the
    // other voice's, behind grace notes or heads moved aside, and the chord
    // grouping read the two apart. Left so, the voice ran on past the end of
    // the bar and the export dropped the rest of the bar in every voice.
    // So may a voice that comes back after a pause with a chord of its own
    // right after another voice's (heads moved aside by a unison): apart,
    // the voice was moved on to the end of the other's note, overran the bar,
    // and the search then shrank a run of short notes into a tuplet that made
    // the bar look full.
    // Such a voice must have reached the other's chord by then: one still
    // holding a note there counts the joined chord from that note's end,
    // which the export does not, and the bar only looked full.
    auto joinFills = [&](int p, bool returning) {
        if (p <= 0 || Count(work->counts, p - 1) + Count(work->counts, p) > kEventsPerSlot) return false;
        JoinPositionToPrevious(*work, p, *joined);
        int together = VoicesNeeded(joined->events, joined->counts, joined->positions, true);
        return VoiceBar(*joined, *trial, together, numerator, denominatorCode) &&
               (!returning || MomentVoicesStartTogether(*joined, p - 1));
    };
    if (!fills && numerator > 0) {
        const int entry = FirstMomentOfNewVoices(*work);
        bool joins = joinFills(entry, false);
        for (int p = 1; p < work->positions && !joins; p++)
            if (p != entry && MomentFollowsOtherVoicesOnly(*work, p)) joins = joinFills(p, true);
        if (joins) {
            joined->CopyTo(events, counts, positions);
            return;
        }
        // A chord moved aside from a half note's for the clash of their heads
        // stands apart from it as read; one after the other they overran the
        // bar, the search dropped the other voice's notes to fill it, and an
        // opening pickup of a dotted half below a run of eighths was read as
        // a full bar that moved every later onset. Joined only where every
        // voice then lasts as long as the others, the bar or less (a pickup),
        // and both voices reach the joined moment together: with a note of
        // the bar lost, a short voice beside a full one would pass for full
        // and start the other voice's notes early.
        const int32_t bar = int32_t(numerator << (denominatorCode & 7)) * 8;
        for (int p = 1; p < work->positions; p++) {
            if (!MomentClashesBesideLongNote(*work, p) ||
                Count(work->counts, p - 1) + Count(work->counts, p) > kEventsPerSlot)
                continue;
            JoinPositionToPrevious(*work, p, *joined);
            int together = VoicesNeeded(joined->events, joined->counts, joined->positions, true);
            VoiceBar(*joined, *trial, together, numerator, denominatorCode);
            if (VoicesAgreeWithinBar(*joined, bar) && MomentVoicesStartTogether(*joined, p - 1)) {
                joined->CopyTo(events, counts, positions);
                return;
            }
        }
    }
    work->CopyTo(events, counts, positions);
}

// The voices as the voice stage reads them.
void VoiceBar(StreamEvent* events, uint8_t* counts, int* positions, int numerator, int denominatorCode) {
    auto original = UnsetWorkBlock<Bar>();
    auto voiced = UnsetWorkBlock<Bar>();
    if (!original || !voiced) return;
    original->CopyFrom(events, counts, std::clamp(*positions, 0, kEventGridSlots));
    VoiceEvents(events, counts, positions, numerator, denominatorCode);
    if (numerator <= 0) return;
    voiced->CopyFrom(events, counts, std::clamp(*positions, 0, kEventGridSlots));
    if (EveryVoiceFills(*voiced, numerator, denominatorCode) ||
        !MarkRestsOverNotes(original->events, original->counts, original->positions))
        return;
    // A rest over a note of its moment is taken apart from it only where every
    // voice then lasts the bar: most such rests are misread marks, flags or
    // accidentals, which threaded into a voice would move every note after
    // them. A voice short beside a full one does not count here: read
    // together, the rest's voice and the note's were both short.
    VoiceEvents(original->events, original->counts, &original->positions, numerator, denominatorCode);
    if (EveryVoiceFills(*original, numerator, denominatorCode)) original->CopyTo(events, counts, positions);
}

// When a voice's event in slot q starts, as MeasureVoiceLengths times it.
int32_t VoiceStartAt(const StreamEvent* events, const uint8_t* counts, int q, int voice) {
    int32_t after[kStreamEventVoices], longest = 0;
    MeasureVoiceLengths(events, counts, q + 1, after, &longest);
    int32_t own = 0;
    for (int s = 0; s < Count(counts, q); s++) {
        const StreamEvent& x = At(events, q, s);
        if (!Dropped(x) && x.voice == voice) own = std::max(own, x.ticks);
    }
    return after[voice] - own;
}

bool AtUnisonWithDottedNote(const StreamEvent* events, const uint8_t* counts, int p, const StreamEvent& e) {
    for (int s = 0; s < Count(counts, p); s++) {
        const StreamEvent& o = At(events, p, s);
        if (Dropped(o) || !IsNote(o) || o.voice == e.voice || o.dots != 1 || o.lowestHead == kNoLowestHead ||
            (o.flags & kEventSmallNote))
            continue;
        if (e.lowestHead == o.lowestHead || e.lowestHead == o.highestHead || e.highestHead == o.lowestHead ||
            e.highestHead == o.highestHead)
            return true;
    }
    return false;
}

// Two voices' notes of one moment at a unison, both dotted, may be engraved
// with one dot between them (MuseScore: a dotted half beside a dotted
// quarter), and the page reading gives it to one head only (LilyPond dots
// the half alone beside an eighth, and the eighth has none). The bar's time
// decides: a note beside another voice's dotted note at its unison takes the
// dot where its voice then waits exactly that dot's value for its next
// event, or ends the bar short by exactly that value beside voices that fill
// it. Measured as read, the voice was moved on to its next event's moment
// and the bar looked full, but the note was written without its dot.
void GiveUnisonDotsToWaitingVoices(StreamEvent* events, uint8_t* counts, int positions, int numerator,
                                   int denominatorCode) {
    for (int p = 0; p < positions; p++)
        for (int s = 0; s < Count(counts, p); s++)
            if (At(events, p, s).tupletNumber) return;  // tuplet windows scale what is measured
    const int32_t barTicks = numerator > 0 ? numerator * (1 << denominatorCode) * 8 : -1;
    for (int p = 0; p < positions; p++)
        for (int s = 0; s < Count(counts, p); s++) {
            StreamEvent& e = At(events, p, s);
            if (Dropped(e) || !IsNote(e) || e.dots || e.durationCode < 1 || e.lowestHead == kNoLowestHead ||
                (e.flags & (kEventSmallNote | kEventGrace)) || !AtUnisonWithDottedNote(events, counts, p, e))
                continue;
            bool longestOfVoice = true;
            for (int k = 0; k < Count(counts, p); k++) {
                const StreamEvent& x = At(events, p, k);
                if (k != s && !Dropped(x) && x.voice == e.voice && x.ticks >= e.ticks) longestOfVoice = false;
            }
            if (!longestOfVoice) continue;
            int next = -1;
            for (int q = p + 1; q < positions && next < 0; q++)
                for (int k = 0; k < Count(counts, q); k++) {
                    const StreamEvent& x = At(events, q, k);
                    if (!Dropped(x) && x.voice == e.voice && !(x.flags & kEventGrace)) next = q;
                }
            const int32_t dot = NoteCodeTicks(e.durationCode, 1) - e.ticks;
            int32_t lengths[kStreamEventVoices], longest = 0;
            bool waits = false;
            if (next >= 0) {
                MeasureVoiceLengths(events, counts, next, lengths, &longest);
                waits = VoiceStartAt(events, counts, next, e.voice) - lengths[e.voice] == dot;
            }
            if (!waits && barTicks > 0) {
                MeasureVoiceLengths(events, counts, positions, lengths, &longest);
                waits = barTicks - lengths[e.voice] == dot;
                for (int v = 0; v < kStreamEventVoices && waits; v++)
                    if (v != e.voice && lengths[v] != 0 && lengths[v] != barTicks) waits = false;
            }
            if (!waits) continue;
            e.dots = 1;
            e.ticks += dot;
        }
}

}  // namespace

void AssignEventVoices(StreamEvent* events, uint8_t* counts, int* positions, int numerator,
                       int denominatorCode, int /*options*/) {
    VoiceBar(events, counts, positions, numerator, denominatorCode);
    GiveUnisonDotsToWaitingVoices(events, counts, std::clamp(*positions, 0, kEventGridSlots), numerator,
                                  denominatorCode);
}

int FindVoiceOverrunningBar(int32_t fallback, int32_t barTicks, int32_t* lengths) {
    int full;
    if (lengths[0] == barTicks)
        full = 0;
    else if (lengths[1] == barTicks)
        full = 1;
    else
        return int(fallback);
    for (int k = 0; k < kStreamEventVoices; k++)
        if (k != full && lengths[k] > barTicks) return k;
    for (int k = 0; k < kStreamEventVoices; k++)
        if (k != full && lengths[k] != 0) lengths[k] = barTicks;
    return 4;
}

int32_t VoiceLengthSpread(const int32_t* lengths, int32_t barTicks) {
    int32_t spread = 0;
    for (int i = 0; i < kStreamEventVoices; i++) {
        if (lengths[i] == 0) continue;
        if (barTicks != -1) {
            spread += std::abs(barTicks - lengths[i]);
            continue;
        }
        int32_t sum = 0;
        for (int j = 0; j < kStreamEventVoices; j++)
            if (j != i && lengths[j] != 0) sum += std::abs(lengths[i] - lengths[j]);
        spread = std::max(spread, sum);
    }
    return spread;
}

bool IsVoicingConsistent(const StreamEvent* events, const uint8_t* counts, int positions) {
    auto counted = [](const StreamEvent& e) {
        return e.voice < kStreamEventVoices && IsNote(e) && !(e.flags & kEventGrace);
    };
    int classes[kStreamEventVoices] = {};
    bool shared = false;
    for (int p = 0; p < positions; p++) {
        int n = 0;
        for (int s = 0; s < Count(counts, p); s++) {
            const StreamEvent& e = At(events, p, s);
            if (!counted(e)) continue;
            n++;
            if (e.durationCode > 6) continue;
            int c = DownBit(e) ? 1 : -1;
            if (classes[e.voice] == 0)
                classes[e.voice] = c;
            else if (shared && c != classes[e.voice])
                return false;
        }
        if (n >= 2) shared = true;
    }
    if (!shared) return true;
    int state[kStreamEventVoices] = {};
    for (int p = positions - 1; p >= 0; p--)
        for (int s = 0; s < Count(counts, p); s++) {
            const StreamEvent& e = At(events, p, s);
            if (!counted(e)) continue;
            int value = 0;
            if (e.durationCode <= 4 && (e.flags & kEventBeamed))
                value = (e.flags & kEventBeamContinues) ? 1 : -1;
            int& st = state[e.voice];
            if (st != 1)
                st = value;
            else if (value == -1)
                st = 0;
            else if (value != 1)
                return false;
        }
    return true;
}
