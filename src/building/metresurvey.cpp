// metresurvey.cpp: bar lengths measured over every staff of the page, the
// majority per bar, and the hidden time signatures after bar lines shown where the metre changes.
#include "building/metresurvey.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <vector>

#include "building/pagestreams.h"
#include "score/score.h"
#include "score/streamevents.h"
#include "score/tokens.h"

namespace {

const int kSurveySystems = 65;
const int kSurveyBars = 64;
const int kLengthClasses = 8;

struct Candidate {
    int numerator, code;
    int32_t ticks;
};
// The metres the page's bars are matched against. 12/8 and 3/2 share their
// length: beam votes part them (ChooseMetre). A list with 11/8 in 12/8's
// place wrote every 12/8 bar as 3/2. Without 5/8, 7/8 and 5/4 a bar of those
// had no agreed length: a pick-up before them was never written for itself
// and was padded to a full bar, moving every later onset of the score.
const Candidate kCandidates[] = {
    {1,  6, 512 },
    {2,  6, 1024},
    {3,  6, 1536},
    {4,  6, 2048},
    {1,  4, 128 },
    {2,  4, 256 },
    {3,  4, 384 },
    {4,  4, 512 },
    {6,  4, 768 },
    {9,  4, 1152},
    {12, 4, 1536},
    {1,  5, 256 },
    {2,  5, 512 },
    {3,  5, 768 },
    {4,  5, 1024},
    {5,  4, 640 },
    {7,  4, 896 },
    {5,  5, 1280},
};

bool IsCandidateLength(int32_t ticks) {
    for (const Candidate& c : kCandidates)
        if (c.ticks == ticks) return true;
    return false;
}

struct Metre {
    int numerator = -1, code = -1;
    int32_t Ticks() const { return numerator > 0 ? int32_t(numerator << (code & 7)) * 8 : 0; }
};

struct BarSurvey {
    bool present = false;
    int32_t length = -1;
    int count = -1;
    int endCode = -1;          // the bar line that ends it, -1 at the system's end
    Metre printed;             // what the time signatures read from the page give, none when none
    int32_t longestEvent = 0;  // ticks of the bar's longest chord or rest, on any staff
    bool showsTime = false;    // a staff shows a time signature read from the page at its start
    int votes[kLengthClasses] = {};
};

// One bar of a staff: bytes [start, end) and the code of the bar line that
// ends it (-1: the system's end).
struct BarSpan {
    int32_t start, end;
    int endCode;
};

// Every bar of one staff's page stream, found in one walk: bars[first[i] ..
// first[i + 1]) are the bars of system i. Looking a bar up by walking the
// stream from its start made the survey quadratic in the page's length.
struct SlotBars {
    std::vector<int32_t> first;
    std::vector<BarSpan> bars;
};

struct Survey {
    BarSurvey bars[kSurveySystems][kSurveyBars];
    StreamEvent events[kEventGridSize];
    uint8_t counts[kEventGridSlots];
    SlotBars slots[kScoreSlotCount];
    Metre systemMetre[kSurveySystems];  // the page's metre at each system's start
};

bool IsBarLine(const uint8_t* s, int32_t at) {
    return (s[at] & 7) == kControlToken && s[at] < kSystemEndByte;
}

// The bars of `slot`'s page stream, system by system: a system starts after
// each system end that has a token after it, and a bar after each bar line
// (also one that stands right before the system's end).
void IndexSlotBars(int slot, SlotBars& index) {
    index = SlotBars();
    const uint8_t* s = PageStaffStreams.block[slot];
    const int32_t used = PageStaffStreams.used[slot];
    if (!s) return;
    for (int32_t at = 0; at < used;) {
        index.first.push_back(int32_t(index.bars.size()));
        for (;;) {
            const int32_t start = at;
            while (at < used && s[at] != kSystemEndByte && !IsBarLine(s, at))
                at = NextTokenOffset(s, at, used);
            const bool barLine = at < used && IsBarLine(s, at);
            index.bars.push_back({start, std::min(at, used), barLine ? s[at] >> 3 : -1});
            if (!barLine) break;
            at = NextTokenOffset(s, at, used);
        }
        if (at >= used) break;
        at = NextTokenOffset(s, at, used);  // past the system's end
    }
    index.first.push_back(int32_t(index.bars.size()));
}

// Bar `bar` of system `system` on `slot`; null when the stream has no such bar.
const BarSpan* FindBar(const Survey& sv, int slot, int system, int bar) {
    const SlotBars& index = sv.slots[slot];
    if (system < 0 || bar < 0 || system + 1 >= int(index.first.size())) return nullptr;
    const int32_t at = index.first[size_t(system)] + bar;
    return at < index.first[size_t(system) + 1] ? &index.bars[size_t(at)] : nullptr;
}

// The shown time signature (bit 0x80 clear) among the tokens of [start, end)
// before the first control byte; false when none.
bool ShownSignature(const uint8_t* s, int32_t start, int32_t end, Metre* metre, bool* carried) {
    for (int32_t at = start; at < end && (s[at] & 7) != kControlToken; at = NextTokenOffset(s, at, end)) {
        if ((s[at] & 7) != kTimeToken || (s[at + 1] & 0x80)) continue;
        *metre = {s[at] >> 3, s[at + 1] & 7};
        *carried = (s[at + 1] & 0x08) != 0;
        return true;
    }
    return false;
}

// The metre a staff's bars are measured against: the page's at the system,
// then every shown signature of the system up to the bar's end. Bars are
// taken in order, so the walk goes on from where the bar before stopped.
struct BarMetreWalk {
    Metre metre;
    int32_t at = 0;
};

void StartBarMetres(const Survey& sv, int slot, int system, BarMetreWalk& walk) {
    walk.metre = sv.systemMetre[system];
    const BarSpan* first = FindBar(sv, slot, system, 0);
    walk.at = first ? first->start : INT32_MAX;
}

Metre BarMetre(int slot, int32_t barEnd, BarMetreWalk& walk) {
    const uint8_t* s = PageStaffStreams.block[slot];
    for (; walk.at < barEnd; walk.at = NextTokenOffset(s, walk.at, barEnd))
        if ((s[walk.at] & 7) == kTimeToken && !(s[walk.at + 1] & 0x88))
            walk.metre = {s[walk.at] >> 3, s[walk.at + 1] & 7};
    return walk.metre;
}

// The staff's bar length: the common length of its voices, -1 when they differ.
int32_t MeasureBar(Survey& sv, int slot, int32_t start, int32_t end, const Metre& metre, int votes[8],
                   int32_t* longestEvent = nullptr) {
    int slots = 0;
    DecodeStreamEvents(PageStaffStreams.block[slot], start, end, -1, sv.events, sv.counts, &slots);
    if (longestEvent)
        for (int p = 0; p < std::clamp(slots, 0, kEventGridSlots); p++)
            for (int k = 0; k < std::min<int>(sv.counts[p], kEventsPerSlot); k++)
                *longestEvent = std::max(*longestEvent, sv.events[p * kEventsPerSlot + k].ticks);
    int32_t lengths[kStreamEventVoices], longest = 0;
    if (metre.numerator >= 1)
        MeasureVoicesInMetre(sv.events, sv.counts, slots, metre.numerator, metre.code, lengths, &longest);
    else
        MeasureVoiceLengths(sv.events, sv.counts, slots, lengths, &longest);
    if (votes) CastBeamVotes(sv.events, sv.counts, slots, votes);
    return CommonVoiceLength(lengths, -1);
}

// The majority of the measured lengths that are candidate bar lengths.
void TakeMajority(const int32_t* measured, int staffCount, BarSurvey& bar) {
    int32_t best = -1, largest = 0;
    int bestCount = 0;
    for (int s = 1; s < staffCount; s++) {
        largest = std::max(largest, measured[s]);
        if (!IsCandidateLength(measured[s])) continue;
        int count = 0;
        for (int t = 1; t < staffCount; t++) count += measured[t] == measured[s];
        if (count > bestCount) {
            best = measured[s];
            bestCount = count;
        }
    }
    bar.length = best >= 0 ? best : largest;
    bar.count = best >= 0 ? bestCount : -1;
}

int MainSystemEnds(int slot) {
    int ends = 0;
    const uint8_t* s = ScoreStreams.block[slot];
    for (int32_t at = 0; s && at < ScoreStreams.used[slot];
         at = NextTokenOffset(s, at, ScoreStreams.used[slot]))
        if (s[at] == kSystemEndByte) ends++;
    return ends;
}

void MeasureAllBars(Survey& sv, int staffCount) {
    BarSurvey* pickUp = nullptr;
    bool newScore = MainSystemEnds(1) == 0;
    for (int i = 0; i < kSurveySystems; i++) {
        bool anySystem = false;
        Metre& systemMetre = sv.systemMetre[i];
        int32_t ticks = 0;
        if (!FindTimeSignatureAtBar(i, &systemMetre.numerator, &systemMetre.code, &ticks, kScoreSlotCount,
                                    true))
            systemMetre = {};
        BarMetreWalk walks[kScoreSlotCount];
        for (int slot = 1; slot < staffCount; slot++) StartBarMetres(sv, slot, i, walks[slot]);
        for (int j = 0; j < kSurveyBars; j++) {
            BarSurvey& bar = sv.bars[i][j];
            int32_t measured[kScoreSlotCount];
            std::fill(std::begin(measured), std::end(measured), -1);
            for (int slot = 1; slot < staffCount; slot++) {
                const BarSpan* span = FindBar(sv, slot, i, j);
                if (!span) continue;
                if (!bar.present) bar.endCode = span->endCode;
                bar.present = true;
                Metre shown;
                bool carried = false;
                if (ShownSignature(PageStaffStreams.block[slot], span->start, span->end, &shown, &carried) &&
                    !carried)
                    bar.showsTime = true;
                const Metre metre = BarMetre(slot, span->end, walks[slot]);
                if (bar.printed.Ticks() <= 0) bar.printed = metre;
                measured[slot] =
                    MeasureBar(sv, slot, span->start, span->end, metre, bar.votes, &bar.longestEvent);
            }
            if (!bar.present) break;
            anySystem = true;
            TakeMajority(measured, staffCount, bar);
            if (newScore && i == 0 && j == 0 && bar.count < 0) {
                pickUp = &bar;
            } else if (pickUp && bar.showsTime) {
                // A time signature printed after the opening bar starts a new
                // metre there: the opening bar is not in it. Taking that
                // metre's length wrote it before the opening bar and cut the
                // bar short.
                pickUp = nullptr;
            } else if (pickUp && bar.count >= 0 && bar.length >= pickUp->length) {
                pickUp->length = bar.length;
                pickUp->count = bar.count;
                pickUp = nullptr;
            }
        }
        if (!anySystem) break;
    }
}

// The candidate of `ticks` with the most votes for its denominator code (the
// later one on equal votes).
Metre ChooseMetre(const BarSurvey& bar) {
    Metre chosen;
    int best = -1;
    for (const Candidate& c : kCandidates)
        if (c.ticks == bar.length && bar.votes[c.code] >= best) {
            best = bar.votes[c.code];
            chosen = {c.numerator, c.code};
        }
    return chosen;
}

// Shows the bar's first hidden time signature (before its first control byte) as `metre`.
bool ShowHiddenTimeSignature(int slot, int32_t start, int32_t end, const Metre& metre, int hold) {
    uint8_t* s = PageStaffStreams.block[slot];
    for (int32_t at = start; at < end && (s[at] & 7) != kControlToken; at = NextTokenOffset(s, at, end)) {
        if ((s[at] & 7) != kTimeToken || !(s[at + 1] & 0x80)) continue;
        bool common = metre.code == 5 && (metre.numerator == 2 || metre.numerator == 4);
        s[at] = uint8_t(metre.numerator * 8 + 3);
        s[at + 1] = uint8_t(hold == 0 ? metre.code + 0x40 + (common ? 0x20 : 0) : metre.code + 0x08);
        return true;
    }
    return false;
}

struct Rewriting {
    bool newScore = false;
    Metre inForce;
    Metre last;  // last seen or written in a bar: what a bar is measured again against
    int32_t previous = 0;
    int hold = 0;
};

// A bar whose majority differs from the bar before is measured again on
// every staff against the last metre; when the earlier length then wins with
// at least as many staves, the bar is that length.
void MeasureAgain(Survey& sv, int staffCount, int i, int j, BarSurvey& bar, const Rewriting& r) {
    if (bar.count < 0 || r.previous <= 0 || bar.length == r.previous) return;
    int32_t measured[kScoreSlotCount];
    std::fill(std::begin(measured), std::end(measured), -1);
    for (int slot = 1; slot < staffCount; slot++)
        if (const BarSpan* span = FindBar(sv, slot, i, j))
            measured[slot] = MeasureBar(sv, slot, span->start, span->end, r.last, nullptr);
    BarSurvey again;
    TakeMajority(measured, staffCount, again);
    if (again.count >= bar.count && again.length == r.previous) {
        bar.length = r.previous;
        bar.count = again.count;
    }
}

// A pick-up or a short last bar: the score's first bar or the page's last,
// shorter than the time signature read from the page. Its length is written
// for that bar alone; the printed metre follows it again.
bool ShortEdgeBar(const BarSurvey& bar, bool firstOfScore, bool lastOfPage) {
    const int32_t printed = bar.printed.Ticks();
    return (firstOfScore || lastOfPage) && printed > 0 && bar.length > 0 && bar.length < printed;
}

// Where a time signature read from the page is in force, a bar measured at
// another length has notes misread or voices read one after another, not a
// new metre: a metre written for it moved every later onset. A bar that
// cannot hold one of its own chords or rests (a multi-bar rest read as a
// whole note) still gets a length that holds it: the MusicXML export refuses
// a score with an event longer than its bar.
bool PrintedMetreHolds(const BarSurvey& bar, bool shortEdge) {
    const int32_t printed = bar.printed.Ticks();
    return printed > 0 && bar.length != printed && !shortEdge && bar.longestEvent <= printed;
}

void WriteBarSignatures(Survey& sv, int staffCount, int i, int j, bool lastOfPage, Rewriting& r) {
    BarSurvey& bar = sv.bars[i][j];
    const BarSurvey* following = nullptr;
    if (j + 1 < kSurveyBars && sv.bars[i][j + 1].present)
        following = &sv.bars[i][j + 1];
    else if (i + 1 < kSurveySystems && sv.bars[i + 1][0].present)
        following = &sv.bars[i + 1][0];
    int32_t followingLength = following ? following->length : -1;
    bool changes = (bar.count >= 0 && following && following->count >= 0 && bar.length != followingLength) ||
                   followingLength < 0;
    if (changes) {
        if (bar.endCode <= 0 && !(i == 0 && j == 0) && r.hold == 0)
            bar.count = -1;
        else
            r.hold = 2;
    }
    if (bar.endCode > 0) r.hold = 2;
    MeasureAgain(sv, staffCount, i, j, bar, r);

    const bool shortEdge = ShortEdgeBar(bar, r.newScore && i == 0 && j == 0, lastOfPage);
    // A new score read from a page that prints no time signature at its start
    // (a later page of a piece) opens with the metre its bars measure, written
    // as a signature of its own: as a carried one it reached no reader, and
    // the score had no time signature at all. Only where the next bar measures
    // the same or holds nothing: a first bar whose voices were read one after
    // another measures twice its length, and every bar solved against that
    // metre lost its notes. Nor before a time signature printed on the next
    // bar: that one starts a new metre, so the opening bar is in another, and
    // writing the new one there cut a misread opening bar short.
    bool opensUnsigned = r.newScore && i == 0 && j == 0;
    for (int slot = 1; slot < staffCount && opensUnsigned; slot++) {
        const BarSpan* span = FindBar(sv, slot, i, j);
        Metre shown;
        bool carried = false;
        opensUnsigned =
            !span || !ShownSignature(PageStaffStreams.block[slot], span->start, span->end, &shown, &carried);
    }
    Metre seen;
    for (int slot = 1; slot < staffCount; slot++) {
        const BarSpan* span = FindBar(sv, slot, i, j);
        if (!span) continue;
        const int32_t start = span->start, end = span->end;
        Metre shown;
        bool carried = false;
        bool hasShown = ShownSignature(PageStaffStreams.block[slot], start, end, &shown, &carried);
        if (hasShown) {
            seen = shown;
            if (!carried) r.inForce = shown;
            if (shown.Ticks() == bar.length) continue;
        }
        if (i == 0 && j == 0 && !hasShown) r.hold = 0;
        if (opensUnsigned && following && following->showsTime) continue;
        Metre chosen = ChooseMetre(bar);
        if (opensUnsigned && bar.count >= 0 && bar.endCode >= 0 && chosen.numerator > 0 &&
            (followingLength == bar.length || followingLength <= 0)) {
            if (ShowHiddenTimeSignature(slot, start, end, chosen, 0)) seen = chosen;
            continue;
        }
        bool rewrite = bar.count >= 0 && bar.endCode >= 0 && chosen.numerator > 0 &&
                       bar.length != r.previous && (r.hold != 0 || followingLength == bar.length);
        if (!rewrite || (r.hold == 0 && hasShown)) continue;
        if (PrintedMetreHolds(bar, shortEdge)) continue;
        if (shortEdge) {
            ShowHiddenTimeSignature(slot, start, end, chosen, 1);
            const BarSpan* next = FindBar(sv, slot, i, j + 1);
            if (!next) next = FindBar(sv, slot, i + 1, 0);
            if (next) ShowHiddenTimeSignature(slot, next->start, next->end, bar.printed, 1);
            continue;
        }
        if (r.hold == 0 && r.inForce.numerator > 0 &&
            ((chosen.numerator == r.inForce.numerator && chosen.code == r.inForce.code) ||
             chosen.Ticks() == r.inForce.Ticks())) {
            chosen = r.inForce;
            r.hold = 1;
        }
        if (ShowHiddenTimeSignature(slot, start, end, chosen, r.hold)) seen = chosen;
    }
    if (seen.numerator > 0) {
        r.last = seen;
        if (r.hold == 0) r.inForce = seen;
        if (seen.Ticks() > 0) r.previous = seen.Ticks();
    }
    if (r.hold > 0) r.hold--;
}

}  // namespace

void CastBeamVotes(const StreamEvent* events, const uint8_t* counts, int slotCount, int votes[8]) {
    slotCount = std::clamp(slotCount, 0, kEventGridSlots);
    auto groupClass = [&](int p, const StreamEvent& start) {
        int32_t length = start.ticks, pending = 0;
        for (int q = p + 1; q < slotCount; q++) {
            bool found = false;
            for (int k = 0; k < std::min<int>(counts[q], kEventsPerSlot) && !found; k++) {
                const StreamEvent& f = events[q * kEventsPerSlot + k];
                if (f.voice != start.voice || f.durationCode >= 5) continue;
                if (!(f.flags & kEventChord)) {
                    pending += f.ticks;
                } else if ((f.flags & kEventBeamContinues) &&
                           (f.flags & kEventStemDown) == (start.flags & kEventStemDown)) {
                    length += pending + f.ticks;
                    pending = 0;
                    found = true;
                }
            }
            if (!found && pending == 0) break;
        }
        for (int c = 0; c < 7; c++)
            if ((8 << c) >= length) return c;
        return 7;
    };
    for (int p = 0; p < slotCount; p++) {
        for (int k = 0; k < std::min<int>(counts[p], kEventsPerSlot); k++) {
            const StreamEvent& e = events[p * kEventsPerSlot + k];
            if (e.voice == kVoiceLeftOut || (e.flags & kEventGrace) || e.durationCode >= 8) continue;
            bool chord = e.flags & kEventChord;
            if (e.durationCode < 5 && chord && (e.flags & kEventBeamContinues)) continue;
            if (e.durationCode < 5 && chord && (e.flags & kEventBeamed))
                votes[groupClass(p, e)]++;
            else
                votes[e.durationCode & 7]++;
        }
    }
}

bool SurveyPageMetres(int staffCount) {
    std::unique_ptr<Survey> sv(new (std::nothrow) Survey);
    if (!sv) return false;
    staffCount = std::clamp(staffCount, 0, kScoreSlotCount);
    for (int slot = 1; slot < staffCount; slot++) IndexSlotBars(slot, sv->slots[slot]);
    MeasureAllBars(*sv, staffCount);
    Rewriting r;
    int32_t ticks = 0;
    if (!FindTimeSignatureAtBar(MainSystemEnds(1), &r.inForce.numerator, &r.inForce.code, &ticks,
                                kScoreSlotCount, false))
        r.inForce = {};
    r.previous = r.inForce.Ticks();
    r.last = r.inForce;
    r.newScore = MainSystemEnds(1) == 0;
    int lastI = -1, lastJ = -1;
    for (int i = 0; i < kSurveySystems && sv->bars[i][0].present; i++)
        for (int j = 0; j < kSurveyBars && sv->bars[i][j].present; j++)
            if (sv->bars[i][j].length > 0) lastI = i, lastJ = j;
    for (int i = 0; i < kSurveySystems; i++) {
        if (!sv->bars[i][0].present) break;
        for (int j = 0; j < kSurveyBars && sv->bars[i][j].present; j++)
            WriteBarSignatures(*sv, staffCount, i, j, i == lastI && j == lastJ, r);
    }
    return true;
}
