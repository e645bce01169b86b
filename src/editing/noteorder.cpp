// noteorder.cpp: see noteorder.h.
#include "editing/noteorder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "editing/editstate.h"
#include "editing/reattach.h"
#include "editing/tokenedits.h"
#include "pages/pagedata.h"
#include "render/hitboxes.h"
#include "score/score.h"
#include "score/streams.h"
#include "score/tokens.h"
#include "views/hover.h"

namespace {

// Puts the notes and rests that share a moment into order, marks which of them stand in one stack,
// and chooses the stem direction of beamed groups. The first two steps work on the bar around
// CurrentObject and judge by the drawn boxes in MainScore.entries, not by durations. TidyPageNotes
// runs them bar by bar, ordering before flagging because the flags follow the order in the stream.
// A move shifts stream bytes, hit boxes and score entries together, and the indices held elsewhere
// must follow. The stem functions need only a stream and an offset.
const int kLongestStackDuration = 6;  // a half note; longer values count as stems either way
const int kLongestBeamed = kLongestBeamedDurationCode;
// Above both duration limits, so the empty "previous" at the start of a bar counts as neither
// short nor beamable.
const int kNoDuration = 15;
const int kMiddleLinePosition = 16;  // biased head position of the middle line
const int kCrossStaffPositions = 32;
const int kMaxSegmentTokens = 256;
const int kVoices = 4;
const uint8_t kBeamAttributeCode = 2;

// The default run is empty: a loop from 0 to -1 does not start, and staff -1 tells SetStackedFlags
// to return.
struct Run {
    int first = 0, last = -1;  // hit boxes, inclusive
    int staff = -1;
};

bool IsRunToken(const uint8_t* t) { return t && TokenKindOf(t) != kControlToken; }

// The hit boxes of one staff between two control tokens around CurrentObject.
Run RunOfCurrentObject() {
    // The run ends at a control token, at another staff, or at a box without a token. The bounding
    // tokens themselves stay outside.
    Run r;
    int c = EditState.CurrentObject;
    if (!IsRunToken(HitBoxToken(c))) return r;
    r.staff = ObjectHitBoxes[c].staff;
    r.first = r.last = c;
    while (r.first > 0 && ObjectHitBoxes[r.first - 1].staff == r.staff &&
           IsRunToken(HitBoxToken(r.first - 1)))
        r.first--;
    while (r.last + 1 < HitBoxCount() && ObjectHitBoxes[r.last + 1].staff == r.staff &&
           IsRunToken(HitBoxToken(r.last + 1)))
        r.last++;
    return r;
}

// Chords, and rests that are not multi-bar rests.
bool TakesPart(const uint8_t* t) {
    ScoreTokenKind kind = TokenKindOf(t);
    return kind == kChordToken || (kind == kRestToken && !IsMultiBarRest(t));
}

ScoreIndexEntry Placement(int i) {
    // Boxes the score has no entry for get -1 on all sides instead of a read past the table.
    return i < MainScore.entryCount ? MainScore.entries[i] : ScoreIndexEntry{-1, -1, -1, -1};
}

void RotateRight(int low, int high) {  // the object at `high` moves to `low`
    // Low 2 and high 4 turn the order 2, 3, 4 into 4, 2, 3. Entries and marks are indexed like the
    // hit boxes, so they turn the same way.
    std::rotate(ObjectHitBoxes + low, ObjectHitBoxes + high, ObjectHitBoxes + high + 1);
    if (high < MainScore.entryCount) {
        std::rotate(MainScore.entries + low, MainScore.entries + high, MainScore.entries + high + 1);
        std::rotate(MainScore.entryMarks + low, MainScore.entryMarks + high, MainScore.entryMarks + high + 1);
    }
}

// The chord of hit box c goes in front of the rest of hit box r (r < c).
void MoveChordBeforeRest(int c, int r, int32_t* callerIndex) {
    const int staff = ObjectHitBoxes[c].staff;
    uint8_t* stream = ScoreStreams.block[staff];
    const int32_t chordAt = ObjectHitBoxes[c].offset, restAt = ObjectHitBoxes[r].offset;
    const int32_t length = ScoreTokenLength(stream + chordAt);
    // The chord is copied out first because the shifted bytes overwrite its place. With a 2-byte
    // rest at 10 and a 6-byte chord at 12, the rest moves to 16 and the chord to 10. The total
    // length is unchanged, so objects outside this stretch keep their offsets.
    std::vector<uint8_t> chord(stream + chordAt, stream + chordAt + length);
    std::memmove(stream + restAt + length, stream + restAt, size_t(chordAt - restAt));
    std::memcpy(stream + restAt, chord.data(), size_t(length));
    // Offsets are corrected while the boxes still have their old indices; RotateRight comes after.
    for (int k = r; k < c; k++) ObjectHitBoxes[k].offset += length;
    ObjectHitBoxes[c].offset = restAt;
    RotateRight(r, c);
    // Maps old indices to new ones. With r = 3 and c = 5, 5 becomes 3, 3 becomes 4 and 4 becomes
    // 5; all others, -1 included, stay. Every holder of a box index that outlives the move has to
    // go through this.
    auto follow = [r, c](int32_t k) { return k == c ? r : (k >= r && k < c ? k + 1 : k); };
    EditState.CurrentObject = follow(EditState.CurrentObject);
    HoverBox = follow(HoverBox);
    for (int i = 0; i < EditState.SelectionCount; i++)
        EditState.SelectionList[i] = int16_t(follow(EditState.SelectionList[i]));
    if (callerIndex) *callerIndex = follow(*callerIndex);
    FollowObjectWorkList(follow);
}

// What the stacking rules read of an object.
struct Facts {
    bool chord = false;
    int duration = kNoDuration;
    bool stemDown = false, beamed = false, beamStart = false;
    int highest = -1, lowest = -1;
    int cross = 0;
    int voice = -1;
};

Facts FactsOf(const uint8_t* t, bool tablature) {
    Facts f;
    f.voice = TokenVoice(t);
    if (TokenKindOf(t) != kChordToken) {
        // A rest counts as the shortest duration and keeps the defaults for stem, beam and heads.
        f.duration = 0;
        return f;
    }
    f.chord = true;
    const ChordFields c = DecodeChordFields(t);
    f.duration = c.durationCode;
    f.stemDown = c.stemDown;
    f.beamed = c.beamed;
    f.beamStart = c.beamStart;
    int cross = c.crossStaff;
    f.cross = cross == kCrossStaffBelow ? 1 : cross == kCrossStaffAbove ? -1 : 0;
    // The head positions stay at -1 on tablature; StackTolerance returns before it would compare
    // them.
    if (tablature) return f;
    int heads = DecodeChordFields(t).noteheadCount;
    for (int h = 0; h < heads; h++) {
        int position = NoteheadByte::BiasedStep::Get(ChordNotehead(t, h));
        f.highest = h == 0 ? position : std::max(f.highest, position);
        f.lowest = h == 0 ? position : std::min(f.lowest, position);
    }
    return f;
}

// The distance within which an object of another voice still joins a stack.
int StackTolerance(const Facts& p, const Facts& c, int left, int right, bool tablature) {
    // Zero means that the boxes must really overlap. Two objects of one voice follow each other in
    // time, so closeness alone does not join them.
    if (c.voice == p.voice || c.cross != p.cross || tablature) return 0;
    const bool chords = p.chord && c.chord;
    // Opposite stems on values up to a half note: such a pair skips the beam and equal-heads tests
    // below.
    const bool oppositeShort = chords && p.stemDown != c.stemDown && p.duration <= kLongestStackDuration &&
                               c.duration <= kLongestStackDuration;
    if (p.chord && p.duration <= kLongestBeamed && (!p.beamed || p.beamStart) && !oppositeShort) return 0;
    if (!oppositeShort) {
        if (c.chord && c.beamed && !c.beamStart && c.duration <= kLongestBeamed) return 0;
        if (chords && p.beamed && c.beamed && p.duration <= kLongestBeamed && c.duration <= kLongestBeamed)
            return 0;
        if (chords && p.highest == c.highest && p.lowest == c.lowest) return 0;
    }
    if (chords && (p.stemDown != c.stemDown || p.duration > kLongestStackDuration ||
                   c.duration > kLongestStackDuration)) {
        // Heads that clear each other by two positions need no widening. If the upper chord's
        // lowest head is at 16, a stem-down chord topping out at 14 gets zero, while one at 15
        // still gets the tolerance.
        if (c.stemDown && !p.stemDown && c.highest <= p.lowest - 2) return 0;
        if (!c.stemDown && p.stemDown && c.lowest >= p.highest + 2) return 0;
    }
    // Two thirds of the stack's width: a stack from 100 to 130 gives 20.
    return 2 * (right - left) / 3;
}

void SetStacked(uint8_t* t, bool stacked) {
    // Chords and rests keep this flag in different fields.
    if (TokenKindOf(t) == kChordToken)
        EditChordFields(t, [&](ChordFields& c) { c.startsWithPrevious = stacked; });
    else
        RestToken::SharesTime::Set(t, stacked);
}

int Centre(int i) {
    ScoreIndexEntry e = Placement(i);
    return (e.left + e.right) / 2;
}

}  // namespace

bool OrderChordsBeforeRests(int32_t* callerIndex) {
    Run run = RunOfCurrentObject();
    int left = -1, right = -1, pendingRest = -1;
    bool moved = false;
    for (int i = run.first; i <= run.last; i++) {
        const uint8_t* t = HitBoxToken(i);
        if (!t || !TakesPart(t)) continue;
        ScoreIndexEntry e = Placement(i);
        int centre = (left + right) / 2;
        // An object joins when its box covers the centre of the group. For a group from 100 to 120
        // the centre is 110, so a box from 105 to 125 joins and one from 112 on starts a new
        // group.
        bool joins = (left != -1 || right != -1) && e.left < centre && centre < e.right;
        if (!joins) {
            left = e.left, right = e.right;
            pendingRest = TokenKindOf(t) == kRestToken ? i : -1;
            continue;
        }
        // Only the right edge grows, so the centre moves to the right as objects join.
        right = std::max(right, e.right);
        if (TokenKindOf(t) == kRestToken) {
            pendingRest = i;
        } else if (pendingRest >= 0) {
            MoveChordBeforeRest(i, pendingRest, callerIndex);
            // The rest now stands one place further on. The next chord of the group lands between
            // the moved chord and the rest, which keeps the chords in their own order.
            pendingRest++;
            moved = true;
        }
    }
    return moved;
}

void SetStackedFlags() {
    Run run = RunOfCurrentObject();
    if (run.staff < 0) return;
    const bool tablature = StaveAttributes.tablature[run.staff] != 0;
    Facts previous;
    int left = -1, right = -1;
    bool stack = false;
    // The latest object of each voice in the current stack, as a hit box index.
    int slots[kVoices] = {-1, -1, -1, -1};
    for (int i = run.first; i <= run.last; i++) {
        uint8_t* t = HitBoxToken(i);
        if (!t || !TakesPart(t)) continue;
        const Facts c = FactsOf(t, tablature);
        const ScoreIndexEntry e = Placement(i);
        const int centre = (left + right) / 2;
        const bool containsCentre = c.chord && previous.chord && stack && e.left < centre && centre < e.right;
        // Measured against the object before this one, so it must come before "previous" is
        // replaced.
        const int d = StackTolerance(previous, c, left, right, tablature);
        previous = c;
        const int voice = std::clamp(c.voice, 0, kVoices - 1);
        // With a right edge of 130 and a tolerance of 20, a left edge of 149 still joins and 150
        // starts a new stack. At zero tolerance, touching the right edge is already a new stack.
        bool startsStack = !stack || e.left >= right + d || e.right < left - d;
        // A voice has one place in a stack, so a second object means that the stack must be split.
        // Unless this chord covers the centre, the distances to the other voices decide where.
        if (!startsStack && slots[voice] >= 0 && !containsCentre) {
            const int s = slots[voice];
            int h = 0, g = 0;
            for (int u = 0; u < kVoices; u++) {
                if (u == voice || slots[u] < 0) continue;
                h += std::abs(Centre(slots[u]) - Centre(s));
                g += std::abs(Centre(i) - Centre(slots[u]));
            }
            // h measures how far the other voices are from the older object, g from the new one.
            // Centres 100 (old), 120 (other voice) and 130 (new) give h = 20, g = 10: the other
            // voice goes with the new object. With the new one at 145, g = 25 and it starts its
            // own stack. With no other voice both are 0, which also starts one.
            if (g >= h) {
                startsStack = true;
            } else {
                // The split falls right after the older object: the first chord or rest behind it
                // becomes the start of the stack.
                for (int k = s + 1; k < i; k++) {
                    uint8_t* after = HitBoxToken(k);
                    if (after && TakesPart(after)) {
                        SetStacked(after, false);
                        break;
                    }
                }
                // Objects before the split belong to the earlier stack and no longer hold a place
                // in this one.
                for (int u = 0; u < kVoices; u++)
                    if (slots[u] >= 0 && slots[u] < s) slots[u] = -1;
                slots[voice] = -1;
            }
        }
        if (startsStack) {
            stack = true;
            left = e.left, right = e.right;
            SetStacked(t, false);
            std::fill_n(slots, kVoices, -1);
        } else {
            // Taken before the right edge grows, since afterwards the object would always seem to
            // overlap. True when it joined through the tolerance alone.
            const bool apart = e.left >= right || e.right < left;
            right = std::max(right, int(e.right));
            SetStacked(t, true);
            if (c.chord && apart) EditChordFields(t, [](ChordFields& f) { f.byte2Flag = 0; });
        }
        slots[voice] = i;
    }
}

bool TidyPageNotes(bool textsWithRests) {
    if (HitBoxCount() == 0) return false;
    const int32_t saved = EditState.CurrentObject;
    // CurrentObject is borrowed below to choose the bar, so the caller's object is tracked here
    // and follows each move.
    int32_t kept = saved;
    bool moved = false;
    for (int i = 0; i < HitBoxCount(); i++) {
        const uint8_t* t = HitBoxToken(i);
        // The first chord found in a bar handles the whole bar; a bar without chords is left
        // alone.
        if (!t || TokenKindOf(t) != kChordToken) continue;
        EditState.CurrentObject = i;
        moved |= OrderChordsBeforeRests(&kept);
        SetStackedFlags();
        ReattachRowObjects(ObjectHitBoxes[i].staff, ObjectHitBoxes[i].row, textsWithRests);
        // On to the bar's end; a row that ends without a bar line ends it too.
        const int staff = ObjectHitBoxes[i].staff;
        // Skips the rest of the bar, so that it is not processed once per chord.
        while (i + 1 < HitBoxCount() && ObjectHitBoxes[i + 1].staff == staff) {
            const uint8_t* next = HitBoxToken(i + 1);
            if (next && IsBarLineToken(next)) break;
            i++;
        }
    }
    EditState.CurrentObject = kept;
    // Saved even if nothing moved, because the flags and attachments may have changed.
    SaveWorkingPageData(false);
    return moved;
}

void SetBeamGroupStems(uint8_t* stream, int32_t used, int32_t offset) {
    if (!stream || offset < 0 || !TokenFitsBefore(stream, offset, used)) return;
    const uint8_t* chord = stream + offset;
    if (TokenKindOf(chord) != kChordToken || DecodeChordFields(chord).durationCode > kLongestStackDuration)
        return;
    int32_t segmentStart = 0;
    // The search stays within one system: it starts after the last system end byte before the
    // chord.
    for (int32_t at = 0; at < offset; at = NextTokenOffset(stream, at, used))
        if (stream[at] == kSystemEndByte) segmentStart = at + 1;
    std::vector<int32_t> tokens;
    for (int32_t at = segmentStart;
         at < used && TokenFitsBefore(stream, at, used) && int(tokens.size()) < kMaxSegmentTokens;
         at = NextTokenOffset(stream, at, used)) {
        if (stream[at] == kSystemEndByte) break;
        tokens.push_back(at);
    }
    const int k = int(std::find(tokens.begin(), tokens.end(), offset) - tokens.begin());
    // The list is capped at 256 tokens; a chord beyond that is not found and keeps its stem.
    if (k >= int(tokens.size())) return;
    const int voice = DecodeChordFields(chord).voice;
    auto voiceChord = [&](int j) {
        const uint8_t* t = stream + tokens[size_t(j)];
        return TokenKindOf(t) == kChordToken && DecodeChordFields(t).voice == voice;
    };
    auto at = [&](int j) { return stream + tokens[size_t(j)]; };
    int start = k;
    // Goes back over chords of the same voice until the group's start is marked, or until an
    // unbeamed or too long chord ends it. Tokens of other voices in between are passed over.
    for (int j = k - 1; j >= 0; j--) {
        if (!voiceChord(j)) continue;
        if (DecodeChordFields(at(start)).beamStart) break;
        if (!DecodeChordFields(at(j)).beamed || DecodeChordFields(at(j)).durationCode > kLongestBeamed) break;
        start = j;
    }
    int end = start, counted = 0;
    for (int j = start; j < int(tokens.size()); j++) {
        if (voiceChord(j)) {
            const uint8_t* t = at(j);
            const ChordFields c = DecodeChordFields(t);
            // The first chord is exempt, since it may carry the beam start itself. "end" lies one
            // past the last token of the group.
            if (counted > 0 && (c.durationCode > kLongestBeamed || !c.beamed || c.beamStart)) break;
            counted++;
        }
        end = j + 1;
    }
    int sum = 0, heads = 0;
    for (int j = start; j < end; j++) {
        if (!voiceChord(j)) continue;
        const uint8_t* t = at(j);
        const int cross = DecodeChordFields(t).crossStaff;
        int shift = cross == kCrossStaffAbove   ? -kCrossStaffPositions
                    : cross == kCrossStaffBelow ? kCrossStaffPositions
                                                : 0;
        for (int h = 0; h < DecodeChordFields(t).noteheadCount; h++, heads++)
            sum += NoteheadByte::BiasedStep::Get(ChordNotehead(t, h)) + shift;
    }
    if (heads == 0) return;
    // The whole-number average of all heads decides: 14, 17 and 18 give 49 / 3 = 16 and stems
    // down; 14, 15 and 18 give 15 and stems up.
    const bool down = sum / heads >= kMiddleLinePosition;
    int low = start, high = end;
    while (low > 0 && TokenKindOf(at(low - 1)) != kControlToken) low--;
    while (high < int(tokens.size()) && TokenKindOf(at(high)) != kControlToken) high++;
    int voices = 0;
    for (int j = low; j < high; j++)
        if (TokenKindOf(at(j)) == kChordToken) voices |= 1 << DecodeChordFields(at(j)).voice;
    // Non-zero when more than one bit is set, so a bar with several voices keeps its stems. Voices
    // 0 and 1 give 3 & 2 = 2.
    if (voices & (voices - 1)) return;
    for (int j = start; j < end; j++)
        if (voiceChord(j)) EditChordFields(at(j), [&](ChordFields& c) { c.stemDown = down; });
    // The voice's beam attributes in the bar carry the direction in the top bit of byte 4 and must
    // agree with the stems; the lower seven bits are kept.
    for (int j = low; j < high; j++) {
        uint8_t* t = at(j);
        if (TokenKindOf(t) == kAttributeToken && AttributeToken::SubCode::Get(t) == kBeamAttributeCode &&
            AttributeToken::Voice::Get(t) == voice)
            t[4] = uint8_t((t[4] & 0x7F) | (down ? 0x80 : 0));
    }
}

void SetAllBeamGroupStems(int staff, ScoreStreamTable& streams) {
    // Stems are left alone on tablature. The tablature flag is looked up by staff number,
    // whichever stream table is passed.
    if (staff < 0 || staff >= kScoreSlotCount || StaveAttributes.tablature[staff]) return;
    uint8_t* stream = streams.block[staff];
    const int32_t used = streams.used[staff];
    // The group is worked out again for each of its chords. The edits change bits in place, so the
    // offsets of this walk stay valid.
    for (int32_t at = 0; stream && at < used && TokenFitsBefore(stream, at, used);
         at = NextTokenOffset(stream, at, used))
        if (TokenKindOf(stream + at) == kChordToken) SetBeamGroupStems(stream, used, at);
}
