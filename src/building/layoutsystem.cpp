// layoutsystem.cpp: MakeMerrowdaleScore, one system of the tracks-to-score
// layout: its set-up, the column loop, whole-bar and multi-bar rests, the
// voice-collision rule, the fit test with its commit point, and the rows.
#include "building/layoutsystem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "building/tracktiming.h"
#include "score/clefs.h"
#include "score/tokens.h"
#include "foundation/unicode.h"

namespace {

const double kLineStartGap = 2.0;
const double kCodaIndent = 15.0;
const double kHeaderGap = 2.0;
// In the units of the voices' x positions, which are millimetres: SetUp turns pixels into them
// with 25.4 / resolution. The half shift below is exactly half of this.
const double kCollisionShift = 2.55;
const double kHalfCollisionShift = 1.275;
const double kBarRestRoom = 10.0;
const double kMultiBarRestRoom = 20.0;
const double kPartRestLead = 4.0;
const double kRestCentreInset = 1.0 + 2.0 + 1.0;
const double kRowMinimumStaffHeights = 0.66;
const double kRowEdgeStaffHeights = 0.75;  // more at the top and bottom of a system
const double kRowClearMm = 1.0;
const int kMaxColumnsPerSystem = 100000;  // a guard: every column advances some cursor

const int kCodaGap = 57;
const int kPlainBarLine = 48;
const int kFinalBarLine = 55;

// The clamp gives a track with a stored count of 0 one staff anyway, and keeps an oversized count
// inside the [t][s] arrays that the loops here index.
int Staves(int t) { return std::clamp(CurrentLayout.trackStaves[t], 1, kMaxTrackStaves); }
int Voices(int t, int s) { return std::clamp<int>(CurrentLayout.voicesPerStaff[t][s], 1, kMaxTrackVoices); }

// Visits run in ascending track order, then ascending staff order, skipping tracks left out.
// FirstShownStaff and the search for the last shown staff in EndSystem depend on that order.
template <typename Visit>
void ForEachStaff(Visit visit) {
    for (int t = 0; t < TrackCount && t < kMaxTracks; t++) {
        if (TrackLeftOut(t)) continue;
        for (int s = 0; s < Staves(t); s++) visit(t, s);
    }
}

template <typename Visit>
void ForEachVoice(Visit visit) {
    ForEachStaff([&](int t, int s) {
        for (int v = 0; v < Voices(t, s); v++) visit(t, s, v);
    });
}

// A bar of rest waiting for its bar to be complete. Its place depends on how wide the other voices
// make the bar, so LayColumn queues it and PlaceWholeBarRests draws it. The item is null for a
// voice that has no note left.
struct WholeBarRest {
    int t, s, v;
    const TrackItem* item;
};

// One pass over one system.
class SystemPass {
public:
    // Writing needs both the flag and a page work, so later code may dereference pv_.work whenever
    // write_ is true. The zeros in pv_ are placeholders for the line limits that SetUp fills in.
    SystemPass(LayoutState& st, LayoutPageWork* work, bool write, const LayoutHandwritingContext* hw,
               LayoutPassType pass, int pageIndex, double lineWidth, double spacing)
        : st_(st), write_(write && work), lineWidth_(lineWidth) {
        pv_ = {work, write_, hw, pass, 0.0, spacing, 0.0, 0.0, 0.0, 0.0};
        memset(previousEnd_, 0, sizeof previousEnd_);
        memset(highestVoice_, 0, sizeof highestVoice_);
        pageIndex_ = pageIndex;
    }

    bool Run(LayoutRows* rows, double* unfilled);

private:
    // The caller's state, changed in place. Cursors, bar index and carried staff profile stay here
    // after the call, which is how the next system knows where to start.
    LayoutState& st_;
    LayoutPassValues pv_;
    bool write_;
    double lineWidth_;
    int pageIndex_;
    double lineStart_ = 0, rightEnd_ = 0;
    int32_t barLength_ = 1024;
    double barStart_ = 0;  // x of the first shown staff where the current bar began
    VoiceXTable previousEnd_;
    int8_t highestVoice_[kMaxTracks][kMaxTrackStaves];
    // Two restore points for CloseLayoutSystem: column_ is taken before each column, committed_
    // after the header and after each bar that passed the fit test.
    LayoutSnapshot column_, committed_;
    std::vector<WholeBarRest> wholeBarRests_;
    bool anyCommitted_ = false;

    LayoutSymbolTarget Target(int t, int s) { return {pv_.work, st_, t, s, pv_.pass, write_}; }
    void SetUp();
    bool FirstShownStaff(int* t, int* s) const;
    double FirstShownX() const;
    void SetStaffX(int t, int s, double x, double end);
    void LayColumn(int count, const GatheredVoice* list);
    void ShiftForCollision(int t, int s, int v, int count, const GatheredVoice* list);
    void CountDownSlurs(int t, int s, int v, int32_t ticks);
    bool MusicEnded() const;
    bool VoiceHasItemInBar(int32_t bar) const;
    void PlaceWholeBarRests();
    bool CloseBar();  // false when the system ends with it
    // With no bar committed yet the system keeps its columns up to the one
    // that reached the right end, also when a bar was closed but failed the
    // fit test: going back to the empty system would leave the layout unable
    // to move on.
    void CloseSystem() {
        if (!anyCommitted_) st_.barsInSystem = 0;
        CloseLayoutSystem(pv_, st_, column_, committed_, false, previousEnd_, rightEnd_);
    }
    // Run calls this once before any bar, when barsInSystem is still 0, so there is a snapshot of
    // the bare header while anyCommitted_ stays false. The highest voices are cleared because they
    // describe the bars since the last commit.
    void Commit() {
        committed_.Take(st_, write_ ? pv_.work : nullptr);
        memset(highestVoice_, 0, sizeof highestVoice_);
        anyCommitted_ = st_.barsInSystem > 0;
    }
    double LargestX() const {
        double x = 0;
        ForEachVoice([&](int t, int s, int v) { x = std::max(x, st_.voiceX[t][s][v]); });
        return x;
    }
    void EndSystem(LayoutRows* rows, double* unfilled);
};

// Prefers the first staff that is not hidden, and falls back to the very first staff when all are
// hidden. It returns false, leaving the outputs untouched, when there is no staff to visit.
bool SystemPass::FirstShownStaff(int* ft, int* fs) const {
    bool found = false, any = false;
    ForEachStaff([&](int t, int s) {
        if (!any) {
            *ft = t;
            *fs = s;
            any = true;
        }
        if (!found && !st_.staffEmpty[t][s]) {
            *ft = t;
            *fs = s;
            found = true;
        }
    });
    return any;
}

double SystemPass::FirstShownX() const {
    int t = 0, s = 0;
    return FirstShownStaff(&t, &s) ? st_.voiceX[t][s][0] : lineStart_;
}

// Clefs, keys and bar lines are placed once per staff from voice 0's position. This copies the
// result to the staff's other voices so that none of them starts inside the symbol.
void SystemPass::SetStaffX(int t, int s, double x, double end) {
    for (int v = 0; v < Voices(t, s); v++) {
        st_.voiceX[t][s][v] = x;
        previousEnd_[t][s][v] = end;
    }
}

void SystemPass::SetUp() {
    const LayoutParameters& lp = CurrentLayout;
    ForEachStaff([&](int t, int s) {
        st_.belowCount[t][s] = st_.aboveCount[t][s] = 0;
        st_.staffWork[t][s] = 0;
        // Hiding is decided in the measuring pass and the later passes reuse its flags. With page
        // index 0, or 5 staff slots or fewer, the flags start false, so no staff starts out hidden
        // there.
        if (pv_.pass == kLayoutMeasuring) st_.staffEmpty[t][s] = pageIndex_ != 0 && lp.pageStaffSlots > 5;
        for (int v = 0; v < kMaxTrackVoices; v++) {
            for (int k = 0; k < kSlurSlots; k++) {
                st_.slurOpen[t][s][v][k] = 0;
                st_.slurEnd[t][s][v][k] = 0;
                st_.slurRecord[t][s][v][k] = 0;
                st_.slurAttached[t][s][v][k] = 0;
                st_.slurExtentEntry[t][s][v][k] = kNoSlurExtent;
            }
            st_.tiePending[t][s][v] = 0;
            st_.tieRecord[t][s][v] = 0;
        }
    });
    // This writes to the shared layout settings, not to the state. The coda indent below reads the
    // value, also in passes that do not write and so have no stave records to look at.
    if (write_ && pv_.work->staveCount > 0) CurrentLayout.firstStaveLeft = pv_.work->staves[0].left;
    lineStart_ = 0;
    if (write_) {
        int t = 0, s = 0;
        if (FirstShownStaff(&t, &s)) {
            const StaveRecord* stave = LayoutStaveOf(pv_.work, t, s);
            // Pixels to millimetres: a left edge of 300 at a resolution of 300 gives 25.4. Without
            // writing the line start stays 0, unless the coda branch below sets it.
            if (stave) lineStart_ = stave->left * 25.4 / lp.resolution;
        }
    }
    const int bar = std::clamp(st_.currentBar, 0, kMaxLayoutBars - 1);
    double width = lineWidth_;
    // CloseBar ends a system when the next bar is a coda gap, so a gap is met here as the first
    // bar. The indent is added to the start and taken from the width: a width of 180 leaves 165.
    if (st_.barLineCodes[bar] == kCodaGap) {
        lineStart_ = CurrentLayout.firstStaveLeft * 25.4 / lp.resolution + kCodaIndent;
        width -= kCodaIndent;
    }
    rightEnd_ = lineStart_ + width;
    ForEachVoice([&](int t, int s, int v) {
        st_.voiceX[t][s][v] = lineStart_ + kLineStartGap;
        previousEnd_[t][s][v] = lineStart_;
    });
    // Objects start after the line start; attached texts stay right of it and
    // hairpins end with the line. Texts also end 2 units before the end of
    // their bar (its position from the pass that measured the system).
    pv_.minimumX = lineStart_;
    pv_.leftLimitX = lineStart_;
    pv_.hairpinEndX = rightEnd_;
    pv_.rightWidening = 0;
    pv_.lineStart = lineStart_;
    // Bar length in ticks with 1024 to the whole note, rounded to the nearest: 3/4 gives 3 * 1024
    // / 4 = 768, and so does 6/8. A denominator of 0 falls back to 1024.
    barLength_ = st_.timeDenominator > 0
                     ? int32_t(double(st_.timeNumerator) * 1024.0 / st_.timeDenominator + 0.5)
                     : 1024;

    if (st_.barLineCodes[bar] == kCodaGap) {
        st_.barStartX[bar] = FirstShownX() - lineStart_;
        // The gap's bar line stands at the line start; the voices keep their
        // place after it.
        ForEachStaff([&](int t, int s) {
            double x = lineStart_, end = lineStart_;
            PlaceBarLine(Target(t, s), &x, &end, kCodaGap);
        });
        // The gap takes up a bar index of its own but holds no notes, so the music of this system
        // begins at the next index.
        st_.currentBar = std::min(st_.currentBar + 1, kMaxLayoutBars - 1);
    }

    // A key that opens the first bar of this system belongs to its header: the
    // column would not place it (it stands at a bar start with no whole bar on
    // the system yet), so it would be lost.
    ForEachVoice([&](int t, int s, int v) {
        const uint8_t* tokens;
        int32_t length;
        // A voice time other than 0 means the item does not open a bar, so its key is left to the
        // column code. This loop has to run before the header is drawn, because it changes the key
        // that the header shows.
        if (st_.voiceTime[t][s][v] != 0 || !CurrentItemTokens(st_, t, s, v, &tokens, &length)) return;
        for (int32_t at = 0; at < length; at = NextTokenOffset(tokens, at, length)) {
            const uint8_t* tk = tokens + at;
            if (!TokenFitsBefore(tokens, at, length) || TokenKindField::Get(tk) != kKeyToken ||
                KeyToken::Hidden::Get(tk))
                continue;
            // Flats are stored as negative counts, so three flats become -3. When several visible
            // key tokens apply to one staff, the last one read wins.
            const int count = KeyToken::Count::Get(tk);
            st_.key[t][s] = KeyToken::Sharps::Get(tk) ? count : -count;
        }
    });

    ForEachStaff([&](int t, int s) {
        double x = st_.voiceX[t][s][0], end = previousEnd_[t][s][0];
        LayoutSymbolTarget clefTarget = Target(t, s);
        if (pv_.pass == kLayoutMeasuring) clefTarget.pass = kLayoutSystemClef;
        PlaceClef(clefTarget, &x, &end, true, st_.clef[t][s].clef, st_.clef[t][s].octave);
        const int key = st_.key[t][s];
        PlaceKeySignature(Target(t, s), &x, &end, key, 0, key == 0);
        SetStaffX(t, s, x, end);
    });
    // Clefs and key signatures of different widths leave the staves at different x positions. They
    // are brought into line here so that the bar line and the first column start together.
    AlignAllVoices(st_, previousEnd_, nullptr);
    // A system that follows a bar closed with code 50 or 52 opens with a bar line of code 50,
    // after the clef and key. After a coda gap the previous bar is the gap itself, with code 57,
    // so nothing is added.
    const int previousBar = st_.currentBar - 1;
    if (previousBar >= 0 && (st_.barLineCodes[previousBar] == 50 || st_.barLineCodes[previousBar] == 52)) {
        ForEachStaff([&](int t, int s) {
            double x = st_.voiceX[t][s][0], end = previousEnd_[t][s][0];
            PlaceBarLine(Target(t, s), &x, &end, 50);
            SetStaffX(t, s, x, end);
        });
    }
    ForEachVoice([&](int t, int s, int v) { st_.voiceX[t][s][v] += kHeaderGap; });
    barStart_ = FirstShownX() - lineStart_;
}

// slurEnd holds the ticks a slur still has to run, with 0 meaning no countdown. A value of 512
// followed by two lengths of 256 goes to 256 and then 0, which closes the slot. Slots still open
// at the end of the line are handled by EndSystem.
void SystemPass::CountDownSlurs(int t, int s, int v, int32_t ticks) {
    for (int k = 0; k < kSlurSlots; k++) {
        int32_t& left = st_.slurEnd[t][s][v][k];
        if (left == 0) continue;
        left -= ticks;
        if (left == 0) st_.slurOpen[t][s][v][k] = 0;
    }
}

// Moves voice v right when its chord would collide with that of another voice in the same column
// and staff. LayColumn calls it just before PlaceChord, so the chord is placed at the shifted x.
// The first voice in the list that causes a shift settles it, and shifts do not add up.
void SystemPass::ShiftForCollision(int t, int s, int v, int count, const GatheredVoice* list) {
    const TrackNote* note = LayoutVoiceNote(st_, t, s, v);
    const ItemChordFields own = ReadItemChordFields(note->eventItem);
    const int P = own.headPosition, stemP = own.chord.stemDown;
    for (int i = 0; i < count; i++) {
        const int w = list[i].voice;
        if (list[i].track != t || list[i].staff != s || w == v) continue;
        const TrackNote* other = LayoutVoiceNote(st_, t, s, w);
        if (!other) continue;
        // A note's rests come before its chord. The other voice counts only once its rest cursor
        // has passed them, since until then it shows a rest in this column and there is no
        // notehead to avoid.
        const bool atEvent =
            (other->restCount == -1 || st_.restCursor[t][s][w] >= other->restCount) && other->eventCount != 0;
        if (!atEvent) continue;
        const ItemChordFields theirs = ReadItemChordFields(other->eventItem);
        const int Q = theirs.headPosition, stemQ = theirs.chord.stemDown;
        double shift = 0;
        // With this voice at position 4 and the other at 5, this one moves by 2.55. Seen from the
        // other voice the difference is -1, so that one stays and the pair separates.
        if (Q - P == 1) {
            shift = kCollisionShift;
        } else {
            // Two chords at the same position may stay together when both duration codes are below
            // 7 and their stems point opposite ways. Otherwise the voice with the higher index
            // moves, so again one of the two stays put.
            const bool sideBySide =
                note->eventItem.durationCode < 7 && other->eventItem.durationCode < 7 && stemP != stemQ;
            if (P == Q && !sideBySide && v > w) shift = kCollisionShift;
            // Voice 2 against voice 0, and voice 1 against voice 3, get the half shift even when
            // their heads are far apart, for example at positions 3 and 6.
            if (shift == 0 && ((v == 2 && w == 0) || (v == 1 && w == 3))) shift = kHalfCollisionShift;
        }
        if (shift != 0) {
            st_.voiceX[t][s][v] += shift;
            return;
        }
    }
}

// Lays one column in two loops. The first places the items and notes in taken what was used up;
// the second moves the cursors. They must stay apart, because ShiftForCollision reads the cursors
// of the other voices and needs them still on this column.
void SystemPass::LayColumn(int count, const GatheredVoice* list) {
    struct Taken {
        int wholeBarRests = 0, restItems = 0, events = 0;
        bool noItem = false;
    };
    std::vector<Taken> taken;
    taken.resize(size_t(count));
    for (int i = 0; i < count; i++) {
        const int t = list[i].track, s = list[i].staff, v = list[i].voice;
        if (TrackLeftOut(t)) continue;
        const TrackNote* note = LayoutVoiceNote(st_, t, s, v);
        // A voice without a further note counts as resting for a full bar. It is queued with a
        // null item, so it still counts towards the test for a bar in which every voice rests.
        if (!note) {
            st_.voiceTime[t][s][v] = barLength_;
            wholeBarRests_.push_back({t, s, v, nullptr});
            highestVoice_[t][s] = 0;
            continue;
        }
        bool isRest = false;
        const TrackItem* item = LayoutVoiceItem(st_, t, s, v, &isRest);
        if (!item) {
            taken[size_t(i)].noItem = true;
            continue;
        }
        double end = 0;
        if (!isRest) {
            uint32_t ticks = TrackItemTicks(*item, false);
            // Members of a tuplet advance the time one by one, but the last one rewinds to the
            // stored start and adds a single amount for the group. Whatever the earlier members
            // added therefore has no effect on where the tuplet ends. An item that is both first
            // and last works too, as the start is stored first.
            if (IsTupletFirst(*item)) st_.tupletStartTime[t][s][v] = st_.voiceTime[t][s][v];
            if (IsTupletLast(*item)) {
                st_.voiceTime[t][s][v] = st_.tupletStartTime[t][s][v];
                ticks = TrackItemTicks(*item, true);
            }
            if (!st_.tablature[t]) ShiftForCollision(t, s, v, count, list);
            double largest = 0;
            if (PlaceChord(pv_, st_, t, s, v, &end, &largest)) previousEnd_[t][s][v] = end;
            // Slurs count down by the item's dotted length and not by the ticks above, so the
            // rewind at the end of a tuplet does not upset them. Grace notes count here too,
            // although the next line gives them no time in the bar.
            CountDownSlurs(t, s, v, DottedLength(*item));
            if (!(note->noteFlags & kGraceNoteFlag)) st_.voiceTime[t][s][v] += int32_t(ticks);
            highestVoice_[t][s] = int8_t(std::max<int>(highestVoice_[t][s], v));
            taken[size_t(i)].events = 1;
        } else if (item->barCount > 0) {
            // Writing is switched off in a copy of the pass values, so this call puts nothing on
            // the page. The queued entry is drawn by PlaceWholeBarRests, once the width of the bar
            // is known.
            LayoutPassValues measure = pv_;
            measure.write = false;
            PlaceRest(measure, st_, t, s, v, item, 1, false, 0, &end, nullptr);
            wholeBarRests_.push_back({t, s, v, item});
            st_.voiceTime[t][s][v] += barLength_;
            CountDownSlurs(t, s, v, barLength_);
            taken[size_t(i)].wholeBarRests = 1;
        } else {
            uint32_t ticks = TrackItemTicks(*item, false);
            if (IsTupletFirst(*item)) st_.tupletStartTime[t][s][v] = st_.voiceTime[t][s][v];
            if (IsTupletLast(*item)) {
                st_.voiceTime[t][s][v] = st_.tupletStartTime[t][s][v];
                ticks = TrackItemTicks(*item, true);
            }
            // A rest of kind 1 takes its time without being placed. Kind 2 is the reverse: it is
            // placed, but the time of the voice does not move.
            if (item->restKind != 1) {
                const int32_t cursor = st_.noteCursor[t][s][v];
                // The rest cursor has not moved yet, hence the + 1. The rest is the last of its
                // voice when it is the note's final rest, the note has no chord after it, and the
                // search finds no later note on this staff for the voice.
                const bool lastOfVoice =
                    st_.restCursor[t][s][v] + 1 >= note->restCount && note->eventCount == -1 &&
                    FindNextVoiceNote(uint32_t(cursor), t, s, v) >= TrackNoteList(t, s).count;
                const uint8_t flag = item->restKind == 2 || item->restKind == 3;
                if (PlaceRest(pv_, st_, t, s, v, item, 0, lastOfVoice, flag, &end, nullptr))
                    previousEnd_[t][s][v] = std::max(previousEnd_[t][s][v], end);
            }
            if (ticks != 0) CountDownSlurs(t, s, v, DottedLength(*item));
            if (item->restKind != 2) st_.voiceTime[t][s][v] += int32_t(ticks);
            taken[size_t(i)].restItems = 1;
        }
    }
    for (int i = 0; i < count; i++) {
        const int t = list[i].track, s = list[i].staff, v = list[i].voice;
        const TrackNote* note = LayoutVoiceNote(st_, t, s, v);
        if (TrackLeftOut(t) || !note) continue;
        const Taken& k = taken[size_t(i)];
        if (k.wholeBarRests) {
            const TrackItem* item = LayoutVoiceItem(st_, t, s, v);
            // One column uses up one bar of a rest. With a barCount of 4 the rest cursor stays on
            // the item for four bars and moves on at the fourth, when the bar counter goes back to
            // 0.
            st_.barsConsumed[t][s][v] += k.wholeBarRests;
            if (!item || st_.barsConsumed[t][s][v] >= item->barCount) {
                st_.barsConsumed[t][s][v] = 0;
                st_.restCursor[t][s][v]++;
            }
        }
        st_.restCursor[t][s][v] += k.restItems;
        st_.eventCursor[t][s][v] += k.events;
        // A count of -1 means the note has no part of that kind, so that half is done at once.
        // When both halves are done the voice goes to its next note with fresh counters. A note
        // that yielded no item is stepped over as well, or the voice would stay on it.
        const bool restsDone = note->restCount == -1 || st_.restCursor[t][s][v] >= note->restCount;
        const bool eventDone = note->eventCount == -1 || st_.eventCursor[t][s][v] >= note->eventCount;
        if ((restsDone && eventDone) || k.noItem) {
            st_.noteCursor[t][s][v] = int32_t(FindNextVoiceNote(uint32_t(st_.noteCursor[t][s][v]), t, s, v));
            st_.eventCursor[t][s][v] = st_.restCursor[t][s][v] = st_.barsConsumed[t][s][v] = 0;
        }
    }
}

bool SystemPass::MusicEnded() const {
    bool ended = true;
    ForEachVoice([&](int t, int s, int v) {
        if (LayoutVoiceItem(st_, t, s, v)) ended = false;
    });
    return ended;
}

// Called after the cursors have moved, so it looks at the items still to come. If none of them
// falls in the given bar or an earlier one, that bar is complete.
bool SystemPass::VoiceHasItemInBar(int32_t bar) const {
    bool has = false;
    ForEachVoice([&](int t, int s, int v) {
        const TrackItem* item = LayoutVoiceItem(st_, t, s, v);
        if (item && LayoutItemBar(st_, t, s, v, *item) <= bar) has = true;
    });
    return has;
}

// Whole-bar rest items whose tokens are all plain rests: bars of them in every
// voice may gather into one multi-bar rest.
bool PlainBarRest(const TrackItem* item) {
    if (!item || item->barCount == 0) return false;
    // An item without tokens counts as a plain rest. With tokens, a kind other than a rest, a
    // token that does not fit in the length, or either 0x0C bit set in the second byte rules the
    // item out.
    if (!item->tokens) return true;
    for (int32_t at = 0; at < item->tokenLength; at = NextTokenOffset(item->tokens, at, item->tokenLength)) {
        const uint8_t* tk = item->tokens + at;
        if (!TokenFitsBefore(item->tokens, at, item->tokenLength)) return false;
        if (TokenKindField::Get(tk) != kRestToken || (tk[1] & 0x0C) != 0) return false;
    }
    return true;
}

void SystemPass::PlaceWholeBarRests() {
    if (wholeBarRests_.empty()) return;
    // One entry is queued for each resting voice, so reaching the number of voice lanes means that
    // nothing sounds in this bar. Only then may following bars be gathered into it.
    const bool allRest = int(wholeBarRests_.size()) >= CurrentLayout.totalVoiceLanes;
    int R = 1;
    if (allRest) {
        // The look-ahead runs on a copy, so a bar that turns out not to qualify leaves the real
        // cursors alone. If no copy can be made, R stays 1 and the bar is drawn by itself.
        LayoutStatePtr scratch = NewScratchLayoutState();
        if (scratch) {
            CopyLayoutState(*scratch, st_);
            for (;;) {
                const int bar = std::clamp(scratch->currentBar, 0, kMaxLayoutBars - 1);
                // The bar line closing the current bar would vanish inside a multi-bar rest, so it
                // has to be a plain one. With bars 5 to 7 resting and plain lines after 5 and 6
                // but not after 7, the loop ends with R = 3 and the current bar at 7, whose own
                // line CloseBar then draws.
                if (scratch->barLineCodes[bar] != kPlainBarLine) break;
                bool every = true, anyNote = false;
                ForEachVoice([&](int t, int s, int v) {
                    const TrackItem* item = LayoutVoiceItem(*scratch, t, s, v);
                    if (LayoutVoiceNote(*scratch, t, s, v)) anyNote = true;
                    if (!PlainBarRest(item)) every = false;
                });
                // With no voice to visit, every would stay true, so anyNote is needed as a second
                // stop.
                if (!every || !anyNote) break;
                ForEachVoice([&](int t, int s, int v) {
                    const TrackItem* item = LayoutVoiceItem(*scratch, t, s, v);
                    // The same stepping as at the end of LayColumn: bars within a rest, then rests
                    // within a note, then the next note if no chord follows.
                    if (++scratch->barsConsumed[t][s][v] >= item->barCount) {
                        scratch->barsConsumed[t][s][v] = 0;
                        const TrackNote* note = LayoutVoiceNote(*scratch, t, s, v);
                        if (++scratch->restCursor[t][s][v] >= note->restCount &&
                            (note->eventCount == -1 || note->eventCount == 0)) {
                            scratch->noteCursor[t][s][v] =
                                int32_t(FindNextVoiceNote(uint32_t(scratch->noteCursor[t][s][v]), t, s, v));
                            scratch->restCursor[t][s][v] = scratch->eventCursor[t][s][v] = 0;
                        }
                    }
                });
                // Goes to the real state, because only the cursors and the bar index are copied
                // back from the scratch one. The bars gathered into one rest share the same x.
                st_.barStartX[bar] = FirstShownX() - lineStart_;
                scratch->currentBar++;
                R++;
            }
            if (R > 1) {
                st_.currentBar = scratch->currentBar;
                // One track's block of cursors. The same size serves all four arrays, so they must
                // keep the same element type and dimensions.
                const size_t cursorBytes = sizeof st_.noteCursor[0];
                for (int t = 0; t < TrackCount && t < kMaxTracks; t++) {
                    memcpy(st_.noteCursor[t], scratch->noteCursor[t], cursorBytes);
                    memcpy(st_.eventCursor[t], scratch->eventCursor[t], cursorBytes);
                    memcpy(st_.restCursor[t], scratch->restCursor[t], cursorBytes);
                    memcpy(st_.barsConsumed[t], scratch->barsConsumed[t], cursorBytes);
                }
            }
        }
    }
    const TrackItem* firstItem = nullptr;
    for (const WholeBarRest& r : wholeBarRests_)
        if (r.item && !firstItem) firstItem = r.item;
    // When other voices still play and the queue holds only voices that have run out, the bar
    // keeps the width of its notes. With every voice run out, n stays at its default of 10.
    if (firstItem || allRest) {
        double n = 10.0;
        if (firstItem) {
            n = NoteSpacingWidth(*firstItem, st_.timeNumerator, st_.timeDenominator, true, pv_.spacing);
            char line[96];
            snprintf(line, sizeof line, "MakeMerrowdaleScore: type: %i barrestcount: %i",
                     firstItem->durationCode, firstItem->barCount);
            OutputDebugStringA(line);
        }
        const double room = R == 1 ? kBarRestRoom : kMultiBarRestRoom;
        // With n = 8, a bar in which all voices rest asks for 10 + 16 = 26, and a multi-bar rest
        // for 20 + 16 = 36. A bar in which only some voices rest asks for 4 + 20 = 24, whatever n
        // is.
        const double candidate =
            allRest ? barStart_ + room + 2.0 * n : barStart_ + kPartRestLead + 2.0 * room;
        const double largest = LargestX();
        const double barEnd = std::max(candidate, largest);
        ForEachVoice([&](int t, int s, int v) {
            if (!st_.staffEmpty[t][s] || pv_.pass != kLayoutJustifying) st_.voiceX[t][s][v] = barEnd;
        });
        char line[160];
        snprintf(line, sizeof line,
                 "MakeMerrowdaleScore: maxWBRxpos: %f startOfBarXpos: %f wbrXpos: %f nSpacing: %f", largest,
                 barStart_, barEnd, n);
        OutputDebugStringA(line);
    }
    for (const WholeBarRest& r : wholeBarRests_) {
        // A rest in an upper voice is drawn only if that voice or a higher one had a chord on the
        // staff since the last commit. With nothing above voice 0 in use, a rest in voice 1 is
        // dropped, while voice 0 keeps its own.
        if (r.v != 0 && r.v > highestVoice_[r.t][r.s]) continue;
        if (r.item && r.item->restKind == 1) continue;
        double& voiceX = st_.voiceX[r.t][r.s][r.v];
        // PlaceRest reads the position from the state, so it is moved for the call and put back
        // afterwards. Left moved, it would pull the end of the bar back to the rest.
        const double now = voiceX;
        voiceX = (barStart_ - kRestCentreInset + now) * 0.5 - (R == 1 ? 5.0 : 10.0);
        LayoutPassValues centred = pv_;
        centred.minimumX = voiceX - 2.0;
        PlaceRest(centred, st_, r.t, r.s, r.v, r.item, R, false, 0, nullptr, nullptr);
        voiceX = now;
    }
}

// Closes the bar just completed. The cursors already stand on the next items, so the tokens read
// here belong to what follows: a clef change is drawn before the bar line, while key and time
// changes are only measured, to see whether they still fit on this line.
bool SystemPass::CloseBar() {
    AlignAllVoices(st_, previousEnd_, nullptr);
    double headerExtra = 0;
    ForEachStaff([&](int t, int s) {
        double extra = 0;
        for (int v = 0; v < Voices(t, s); v++) {
            const uint8_t* tokens;
            int32_t length;
            if (!CurrentItemTokens(st_, t, s, v, &tokens, &length)) continue;
            for (int32_t at = 0; at < length; at = NextTokenOffset(tokens, at, length)) {
                const uint8_t* tk = tokens + at;
                if (!TokenFitsBefore(tokens, at, length)) break;
                switch (TokenKindField::Get(tk)) {
                case kClefToken: {
                    double x = 0, end = 0;
                    // The clef must clear the longest voice of the staff, so it starts from the
                    // largest x and the largest end among them.
                    for (int w = 0; w < Voices(t, s); w++) {
                        x = std::max(x, st_.voiceX[t][s][w]);
                        end = std::max(end, previousEnd_[t][s][w]);
                    }
                    PlaceClef(Target(t, s), &x, &end, false, ClefCodeOfType(ClefToken::Type::Get(tk)),
                              ClefToken::Octave::Get(tk));
                    SetStaffX(t, s, x, end);
                    break;
                }
                case kKeyToken:
                    if (!KeyToken::Hidden::Get(tk)) {
                        const int count = KeyToken::Count::Get(tk);
                        extra += KeySignatureWidth(KeyToken::Sharps::Get(tk) ? count : -count, st_.key[t][s]);
                    }
                    break;
                case kTimeToken:
                    // The denominator is stored as a power of two counted down from 7: code 5
                    // gives 1 << 2 = 4, and code 4 gives 8.
                    if (!TimeToken::Hidden::Get(tk))
                        extra += TimeSignatureWidth(TimeToken::Numerator::Get(tk),
                                                    1 << (7 - TimeToken::DenominatorCode::Get(tk)),
                                                    TimeToken::Marker::Get(tk) != 0);
                    break;
                default: break;
                }
            }
        }
        // Staves stand above one another, so the widest change decides the room needed, not the
        // sum over the staves.
        headerExtra = std::max(headerExtra, extra);
    });
    double x = 0;
    AlignAllVoices(st_, previousEnd_, &x);
    // No room is left for the bar line, so the system is closed before this bar is counted or its
    // line drawn.
    if (x >= rightEnd_) {
        CloseSystem();
        return false;
    }
    const int bar = std::clamp(st_.currentBar, 0, kMaxLayoutBars - 1);
    const int code = st_.barLineCodes[bar];
    st_.barStartX[bar] = FirstShownX() - lineStart_;
    ForEachStaff([&](int t, int s) {
        double bx = st_.voiceX[t][s][0], end = previousEnd_[t][s][0];
        PlaceBarLine(Target(t, s), &bx, &end, code);
        SetStaffX(t, s, bx, end);
    });
    AlignAllVoices(st_, previousEnd_, nullptr);
    // Times count from the start of the bar. The key search in SetUp also relies on 0 here to
    // recognise an item that opens a bar.
    ForEachVoice([&](int t, int s, int v) { st_.voiceTime[t][s][v] = 0; });
    st_.currentBar = std::min(st_.currentBar + 1, kMaxLayoutBars - 1);
    st_.barsInSystem++;
    const double X = FirstShownX() - lineStart_;
    // A bar that fails is still closed and counted, but gets no snapshot, so committed_ keeps the
    // state before it. The loop in Run carries on until something reaches the right end and
    // CloseSystem is called.
    if (X - (BarLineWidth(code) + 2.0) <= rightEnd_ && X + headerExtra <= rightEnd_) Commit();
    barStart_ = X;
    // The current bar is already the next one here. A coda gap has to start a line of its own, so
    // the system stops in front of it.
    return st_.barLineCodes[st_.currentBar] != kCodaGap;
}

// Runs once however the column loop ended: it reports the room left, extends open slurs to the end
// of the music, and works out the rows. Asking for rows also updates the carried profile, so it
// affects the spacing of the next system.
void SystemPass::EndSystem(LayoutRows* rows, double* unfilled) {
    const double largest = LargestX();
    if (unfilled) *unfilled = rightEnd_ - largest;
    if (write_) {
        LayoutPageWork& work = *pv_.work;
        const int16_t endX = LayoutPageX(largest);
        ForEachVoice([&](int t, int s, int v) {
            for (int k = 0; k < kSlurSlots; k++) {
                if (!st_.slurOpen[t][s][v][k]) continue;
                const int32_t record = st_.slurRecord[t][s][v][k], at = st_.slurAttached[t][s][v][k];
                // The slur is reached through a note record, one of its attached items and that
                // item's value. Each index is checked first, and a slur whose chain is broken is
                // left as it is.
                if (record < 0 || record >= work.noteCount) continue;
                const NoteRecord& from = work.notes[size_t(record)];
                if (at < 0 || at >= from.itemCount || from.items[at].code != 163) continue;
                const int32_t slur = from.items[at].value;
                if (slur < 0 || slur >= work.slurCount) continue;
                work.slurs[size_t(slur)].rightX = endX;
                // A negative rightY means that no end height has been set, so the slur ends at the
                // height where it began.
                if (work.slurs[size_t(slur)].rightY < 0)
                    work.slurs[size_t(slur)].rightY = work.slurs[size_t(slur)].leftY;
            }
        });
    }
    if (!rows) return;
    // Hidden staves are skipped below and so keep a height and offset of 0.
    memset(rows, 0, sizeof *rows);
    const double H = CurrentLayout.staffHeight;
    const int staffPx = LayoutMmToPixels(H);
    const int minimum = LayoutMmToPixels(kRowMinimumStaffHeights * H);
    const int edge = LayoutMmToPixels((kRowMinimumStaffHeights + kRowEdgeStaffHeights) * H);
    const int clear = LayoutMmToPixels(kRowClearMm);
    int lastT = -1, lastS = -1;
    ForEachStaff([&](int t, int s) {
        if (!st_.staffEmpty[t][s]) {
            lastT = t;
            lastS = s;
        }
    });
    // The first shown staff is compared with the lowest staff of the system before it, whose
    // profile was carried over in the state. After that, each shown staff is compared with the one
    // directly above.
    const ExtentEntry* aboveProfile = st_.carriedProfile;
    int aboveCount = st_.carriedProfileCount;
    int16_t aboveLowest = st_.carriedExtent;
    bool first = true;
    ForEachStaff([&](int t, int s) {
        if (st_.staffEmpty[t][s]) return;
        // Without extent spacing the rows are uniform: a staff height of 7 mm gives an offset of
        // 4.62 mm and a height of 2 * 4.62 + 7 = 16.24 mm, whatever stands above or below the
        // staff.
        if (!st_.extentSpacing) {
            rows->height[t][s] = int16_t(LayoutMmToPixels(2.0 * kRowMinimumStaffHeights * H + H));
            rows->offset[t][s] = int16_t(minimum);
            return;
        }
        int16_t lowest = 0;
        for (int i = 0; i < st_.belowCount[t][s]; i++) lowest = std::max(lowest, st_.below[t][s][i].extent);
        const int16_t clearance = MaxStackedOffset(st_.above[t][s], st_.aboveCount[t][s], aboveProfile,
                                                   aboveCount, aboveLowest, int16_t(clear));
        // With minimum 53, clear 12, staffPx 80, a clearance of 30 and a lowest extent of 60, a
        // middle staff gets offset max(42, 53) = 53 and height 53 + 80 + max(72, 53) = 205. The
        // first and last shown staves use the larger edge value on their outer side.
        const int offset = std::max(clearance + clear, first ? edge : minimum);
        const bool last = t == lastT && s == lastS;
        rows->offset[t][s] = int16_t(offset);
        rows->height[t][s] = int16_t(offset + staffPx + std::max(lowest + clear, last ? edge : minimum));
        st_.carriedExtent = lowest;
        aboveProfile = st_.below[t][s];
        aboveCount = st_.belowCount[t][s];
        aboveLowest = lowest;
        first = false;
    });
    // Copied after the loop because the first shown staff still reads the old carried profile
    // through aboveProfile. If every staff is hidden, the earlier profile stays in force.
    if (st_.extentSpacing && lastT >= 0) {
        memcpy(st_.carriedProfile, st_.below[lastT][lastS], sizeof st_.carriedProfile);
        st_.carriedProfileCount = st_.belowCount[lastT][lastS];
    }
}

// Drives one system. Each round saves the state, gathers the voices that come next, applies their
// attributes, places the column and then looks one column ahead. The commit right after SetUp
// gives CloseSystem a snapshot to work with even if the first bar does not fit.
bool SystemPass::Run(LayoutRows* rows, double* unfilled) {
    st_.barsInSystem = 0;
    SetUp();
    Commit();
    std::vector<GatheredVoice> list(size_t(kMaxTracks * kMaxTrackStaves * kMaxTrackVoices));
    bool ended = false;
    for (int columns = 0; columns < kMaxColumnsPerSystem; columns++) {
        column_.Take(st_, write_ ? pv_.work : nullptr);
        int32_t bestBar = -1;
        const int count = GatherNextVoices(st_, list.data(), &bestBar, nullptr);
        // An empty column with the music ended goes on, so that the last rests and the final bar
        // line are still placed.
        if (count == 0 && !MusicEnded()) break;  // nothing can move any more
        bool keyDone = false;
        ApplyItemAttributes(pv_, st_, previousEnd_, &keyDone, &column_, count, list.data(), rightEnd_);
        PlaceColumnStart(pv_, st_, previousEnd_, count, list.data());
        LayColumn(count, list.data());

        int32_t nextBar = -1;
        double nextX = 0;
        // Reuses the list, so the gathered column must be finished before this call. The voices
        // found are moved to their common x at once, and if that x reaches the right end, the
        // system closes before they are laid.
        const int next = GatherNextVoices(st_, list.data(), &nextBar, &nextX);
        for (int i = 0; i < next; i++)
            st_.voiceX[list[size_t(i)].track][list[size_t(i)].staff][list[size_t(i)].voice] = nextX;
        if (next > 0 && nextX >= rightEnd_) {
            CloseSystem();
            break;
        }
        ended = MusicEnded();
        // A column of voices that only wait out the bar (no items) completes
        // nothing: the bar is the one of the items gathered.
        const bool barComplete = bestBar >= 0 && !VoiceHasItemInBar(bestBar);
        if (ended || barComplete) {
            AlignAllVoices(st_, previousEnd_, nullptr);
            PlaceWholeBarRests();
            wholeBarRests_.clear();
            // Asked again because gathering bars into a multi-bar rest may have used up the last
            // items.
            ended = MusicEnded();
        }
        // Whole-bar rests can widen the bar past the right end after the earlier check. The flag
        // is cleared because the system is being closed early, and reporting the end here would
        // stop the caller before the remaining music is laid.
        if (LargestX() >= rightEnd_) {
            CloseSystem();
            ended = false;
            break;
        }
        if (ended) {
            const int bar = std::clamp(st_.currentBar, 0, kMaxLayoutBars - 1);
            int code = st_.barLineCodes[bar];
            // Codes 49, 51, 54 and 56 are kept at the end of the music; others, such as the plain
            // 48, give way to the final bar line.
            if (code != 49 && code != 51 && code != 54 && code != 56) code = kFinalBarLine;
            st_.barStartX[bar] = FirstShownX() - lineStart_;
            ForEachStaff([&](int t, int s) {
                double x = st_.voiceX[t][s][0], end = previousEnd_[t][s][0];
                PlaceBarLine(Target(t, s), &x, &end, code);
                SetStaffX(t, s, x, end);
            });
            st_.currentBar = std::min(st_.currentBar + 1, kMaxLayoutBars - 1);
            st_.barsInSystem++;
            break;
        }
        if (barComplete && !CloseBar()) break;
    }
    EndSystem(rows, unfilled);
    return ended;
}

}  // namespace

// The SystemPass lives for one call. What must last from one pass or system to the next is kept in
// the state, the page work or the shared layout settings.
bool MakeMerrowdaleScore(LayoutState& state, LayoutPageWork* work, LayoutRows* rows, double* unfilledWidth,
                         bool write, const LayoutHandwritingContext* handwriting, LayoutPassType pass,
                         int pageIndex, double lineWidth, double spacing) {
    SystemPass system(state, work, write, handwriting, pass, pageIndex, lineWidth, spacing);
    return system.Run(rows, unfilledWidth);
}
