// reattach.cpp: see reattach.h.
//
// The objects of a row are found through the hit-box list, whose order within
// one staff row is the order of the tokens in the stream; a move keeps the
// stream, the hit boxes, the placement entries and every index that names an
// object in step.
#include "editing/reattach.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "building/pagestreams.h"
#include "editing/editstate.h"
#include "editing/pagerealign.h"
#include "editing/tokenedits.h"
#include "render/hitboxes.h"
#include "score/score.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "score/tokens.h"
#include "foundation/unicode.h"
#include "views/hover.h"

namespace {

const uint8_t kSlurByte = 0x8E;
const uint8_t kPedalByte = 0xD6;
const uint8_t kOrnamentByte = 0xE6;
const int kMaxOffsetByte = 127;
const int kMaxOffsetWord = 0x7FFF;

void (*gDebugSink)(const wchar_t*) = nullptr;

struct Box {
    int x0, x1, y0, y1;
    int CentreX() const { return (x0 + x1) / 2; }
    int CentreY() const { return (y0 + y1) / 2; }
    int Width() const { return x1 - x0; }
};

struct Row {
    int staff = 0, row = 0, first = 0, end = 0;
    uint8_t* stream = nullptr;
    int32_t used = 0;
    std::vector<uint8_t> done;  // per hit box: already re-attached in this call
    bool moved = false;
    int32_t low = 0, high = 0;  // the byte range moves touched
};

// An object's placement on the page, or its hit box where the page has no entry.
Box BoxOf(int i) {
    if (i < MainScore.entryCount) {
        const ScoreIndexEntry& e = MainScore.entries[i];
        return {e.left, e.right, e.top, e.bottom};
    }
    const ObjectHitBox& b = ObjectHitBoxes[i];
    return {b.x0, b.x1, b.y0, b.y1};
}

bool InRow(const Row& r, int i) {
    const ObjectHitBox& b = ObjectHitBoxes[i];
    return b.staff == r.staff && (b.row == r.row || b.row < 0);
}

uint8_t* TokenOf(const Row& r, int i) { return r.stream + ObjectHitBoxes[i].offset; }

bool IsEvent(const uint8_t* t) {
    ScoreTokenKind kind = TokenKindOf(t);
    return kind == kChordToken || kind == kRestToken;
}

int VoiceOf(const uint8_t* t) {
    return TokenKindOf(t) == kChordToken ? DecodeChordFields(t).voice : RestToken::Voice::Get(t);
}

int DurationUnits(const uint8_t* t) {
    const ChordFields c = DecodeChordFields(t);
    return DottedDurationUnits(c.durationCode, c.dots);
}

// The next object of the row after hit box i; -1 when none.
int NextInRow(const Row& r, int i) {
    for (int k = i + 1; k < r.end; k++)
        if (InRow(r, k)) return k;
    return -1;
}

// Only tokens that are neither chords nor rests stand between hit boxes a < b.
bool OnlyAttachmentsBetween(const Row& r, int a, int b) {
    for (int k = a + 1; k < b; k++)
        if (InRow(r, k) && IsEvent(TokenOf(r, k))) return false;
    return true;
}

// Distance of a slur or line sign placed at (x, y) to the event box e.
int AttributeDistance(uint8_t kind, const Box& a, int x, int y, const Box& e, bool* excluded) {
    *excluded = false;
    if (kind == kPedalByte) return std::abs(x - e.CentreX());
    if (kind == kOrnamentByte) return std::abs(a.CentreX() - e.CentreX());
    int w = e.Width();
    if (e.x1 < x - (w + w / 2)) {
        *excluded = true;
        return 0;
    }
    int dx = std::max(0, x >= e.CentreX() ? x - e.x1 : e.x0 - x);
    int dy = std::max(0, (y >= e.CentreY() ? y - e.y1 : e.y0 - y) + w / 3);
    return int(std::sqrt(double(dx) * dx + double(dy) * dy));
}

// Where hit box k goes when the box at `from` moves to the place before index `to`.
int MovedIndex(int k, int from, int to) {
    if (k == from) return to > from ? to - 1 : to;
    if (to > from && k > from && k < to) return k - 1;
    if (to < from && k >= to && k < from) return k + 1;
    return k;
}

template <typename T>
void Rotate(T* items, int from, int to) {
    if (to > from)
        std::rotate(items + from, items + from + 1, items + to);
    else
        std::rotate(items + to, items + from, items + from + 1);
}

// Moves the token of hit box `from` to byte offset `target` and index `to`
// (both as they stand before the move). Everything that names an object
// follows it.
bool MoveObject(Row& r, int from, int to, int32_t target) {
    ObjectHitBox& moving = ObjectHitBoxes[from];
    int32_t at = moving.offset;
    int32_t length = ScoreTokenLength(r.stream + at);
    if (target == at || target == at + length || length >= kLongestMovableToken) return false;
    uint8_t saved[kLongestMovableToken];
    std::memcpy(saved, r.stream + at, size_t(length));
    int32_t landing, shiftLow, shiftHigh, shift;
    if (target > at) {
        std::memmove(r.stream + at, r.stream + at + length, size_t(target - at - length));
        landing = target - length, shiftLow = at + length, shiftHigh = target, shift = -length;
    } else {
        std::memmove(r.stream + target + length, r.stream + target, size_t(at - target));
        landing = target, shiftLow = target, shiftHigh = at, shift = length;
    }
    std::memcpy(r.stream + landing, saved, size_t(length));
    for (int k = 0; k < HitBoxCount(); k++) {
        ObjectHitBox& b = ObjectHitBoxes[k];
        if (k != from && b.staff == r.staff && b.offset >= shiftLow && b.offset < shiftHigh)
            b.offset += shift;
    }
    moving.offset = landing;
    Rotate(ObjectHitBoxes, from, to);
    if ((to > from ? to : from + 1) <= MainScore.entryCount) {
        Rotate(MainScore.entries, from, to);
        Rotate(MainScore.entryMarks, from, to);
    }
    Rotate(r.done.data(), from, to);
    auto follow = [&](int32_t& index) {
        if (index >= 0) index = MovedIndex(index, from, to);
    };
    follow(EditState.CurrentObject);
    follow(HoverBox);
    for (int i = 0; i < EditState.SelectionCount; i++) {
        int32_t k = EditState.SelectionList[i];
        follow(k);
        EditState.SelectionList[i] = int16_t(k);
    }
    FollowObjectWorkList([&](int32_t k) { return MovedIndex(k, from, to); });
    int32_t low = std::min(at, target), high = std::max(at + length, target);
    r.low = r.moved ? std::min(r.low, low) : low;
    r.high = r.moved ? std::max(r.high, high) : high;
    r.moved = true;
    return true;
}

// The chords of `voice` from hit box `from` on are numbered 1, 2, ...: the
// slur's span is the durations of those after the first up to the one nearest
// its end point.
int SlurSpan(const Row& r, int from, int voice, const Box& slur) {
    int best = -1, bestDistance = 0, number = 0, nearestNumber = 0;
    std::vector<int> units;
    for (int k = from; k < r.end; k++) {
        if (!InRow(r, k)) continue;
        const uint8_t* t = TokenOf(r, k);
        if (TokenKindOf(t) != kChordToken || VoiceOf(t) != voice) continue;
        number++;
        units.push_back(DurationUnits(t));
        bool excluded;
        int d = AttributeDistance(kSlurByte, slur, slur.x1, slur.y1, BoxOf(k), &excluded);
        if (excluded) continue;
        if (best < 0 || d < bestDistance) best = k, bestDistance = d, nearestNumber = number;
    }
    int span = 0;
    for (int n = 2; n <= nearestNumber; n++) span += units[size_t(n - 1)];
    return std::min(span, kMaxAttributeSpan);
}

void ReattachAttribute(Row& r, int a) {
    uint8_t* token = TokenOf(r, a);
    const uint8_t kind = token[0];
    const bool slur = kind == kSlurByte;
    const Box box = BoxOf(a);
    int anchor = -1, anchorDistance = 0;
    for (int k = r.first; k < r.end; k++) {
        if (k == a || !InRow(r, k)) continue;
        const uint8_t* t = TokenOf(r, k);
        if (!IsEvent(t) || (slur && TokenKindOf(t) != kChordToken)) continue;
        if (slur) {
            bool followed = false;
            for (int m = k + 1; m < r.end && !followed; m++) {
                const uint8_t* u = TokenOf(r, m);
                followed = InRow(r, m) && TokenKindOf(u) == kChordToken && VoiceOf(u) == VoiceOf(t);
            }
            if (!followed) continue;  // the last chord of a voice never starts a slur
        }
        bool excluded;
        int d = AttributeDistance(kind, box, box.x0, box.y0, BoxOf(k), &excluded);
        if (excluded) continue;
        if (anchor < 0 || d < anchorDistance) anchor = k, anchorDistance = d;
    }
    if (anchor < 0) {
        SetAttributeSpan(token, 0);
        return;
    }
    int following = -1;
    for (int k = a + 1; k < r.end && following < 0; k++) {
        if (!InRow(r, k)) continue;
        const uint8_t* t = TokenOf(r, k);
        if (TokenKindOf(t) == kChordToken || (!slur && TokenKindOf(t) == kRestToken)) following = k;
    }
    if (following < 0) return;
    const Box f = BoxOf(following), e = BoxOf(anchor);
    bool stays = anchor == NextInRow(r, a) || (std::abs(e.CentreX() - f.CentreX()) <= f.Width() &&
                                               VoiceOf(TokenOf(r, anchor)) == VoiceOf(TokenOf(r, following)));
    if (!stays) {
        int voice = VoiceOf(TokenOf(r, anchor));
        if (MoveObject(r, a, anchor, ObjectHitBoxes[anchor].offset)) {
            int from = a;
            a = MovedIndex(a, from, anchor);
            anchor = MovedIndex(anchor, from, anchor);
        }
        token = TokenOf(r, a);
        AttributeToken::Voice::Set(token, voice);
    }
    if (slur && anchor >= 0)
        SetAttributeSpan(token, SlurSpan(r, anchor, AttributeToken::Voice::Get(token), box));
}

enum class TextGroup { kNone, kWithRests, kAlways };

TextGroup GroupOf(int sub) {
    switch (sub) {
    case 0:
    case 1:
    case 4:
    case 9:
    case 10:
    case 14:
    case 21:
    case 22:
    case 23:
    case 24: return TextGroup::kWithRests;
    case kTextFingering:
    case kTextCrescendo:
    case kTextDiminuendo: return TextGroup::kAlways;
    }
    return TextGroup::kNone;
}

bool MeasuredByCentre(int sub) { return sub == 0 || sub == 4 || sub == kTextFingering || sub == 24; }
bool GoesInFront(int sub) { return sub == kTextFingering || sub == kTextCrescendo || sub == kTextDiminuendo; }

void StoreTextOffset(uint8_t* token, int sub, int offset) {
    int version = ScoreFormatVersion;
    if (sub == kTextFingering) return;
    uint8_t* p = TextPayload(token, version);
    int stored = int(offset * PageScales.s508);
    if (sub == kTextCrescendo || sub == kTextDiminuendo) {
        if (TextPayloadLength(token, version) < 2) return;
        int m = std::min(std::abs(stored), kMaxOffsetWord);
        p[0] = uint8_t(m);
        p[1] = uint8_t((m >> 8) | (stored < 0 ? 0x80 : 0));
    } else {
        if (TextPayloadLength(token, version) < 1) return;
        p[0] = ToSignMagnitude7(std::clamp(stored, -kMaxOffsetByte, kMaxOffsetByte));
    }
    // What the score file holds of it, so that an undo and a redo give it back.
    RoundTextPlacementForFile(token, version);
}

void ReattachText(Row& r, int t, bool withRests) {
    const uint8_t* token = TokenOf(r, t);
    int sub = TextToken::SubCode::Get(token);
    bool restsAnchor = withRests && GroupOf(sub) == TextGroup::kWithRests;
    const Box box = BoxOf(t);
    int note = -1, best = 0;
    for (int k = r.first; k < r.end; k++) {
        if (k == t || !InRow(r, k)) continue;
        ScoreTokenKind kind = TokenKindOf(TokenOf(r, k));
        if (kind != kChordToken && !(restsAnchor && kind == kRestToken)) continue;
        Box e = BoxOf(k);
        int d = MeasuredByCentre(sub) ? std::abs(box.CentreX() - e.CentreX()) : std::abs(box.x0 - e.x0);
        if (note < 0 || d < best) note = k, best = d;
    }
    if (note < 0) return;
    int offset = box.x0 - BoxOf(note).x0;
    bool front = GoesInFront(sub);
    // A text already beside its note (other attachments between) keeps its place,
    // so that several texts of one note keep their order.
    bool placed = front ? t < note && OnlyAttachmentsBetween(r, t, note)
                        : t > note && OnlyAttachmentsBetween(r, note, t);
    if (!placed) {
        int32_t at = ObjectHitBoxes[note].offset;
        int to = front ? note : note + 1;
        if (!front) at += ScoreTokenLength(TokenOf(r, note));
        if (MoveObject(r, t, to, at)) t = MovedIndex(t, t, to);
    }
    StoreTextOffset(TokenOf(r, t), sub, offset);
}

bool IsHandledAttribute(const uint8_t* t) {
    return t[0] == kSlurByte || t[0] == kPedalByte || t[0] == kOrnamentByte;
}

bool IsHandledText(const uint8_t* t, bool withRests) {
    if (TokenKindOf(t) != kTextToken) return false;
    TextGroup g = GroupOf(TextToken::SubCode::Get(t));
    return g == TextGroup::kAlways || (withRests && g == TextGroup::kWithRests);
}

// The first object of the row not yet handled that `wanted` picks, in stream order.
template <typename Pick>
int NextToHandle(const Row& r, Pick wanted) {
    for (int k = r.first; k < r.end; k++)
        if (!r.done[size_t(k)] && InRow(r, k) && wanted(TokenOf(r, k))) return k;
    return -1;
}

void WriteDebugText(const wchar_t* text) {
    if (gDebugSink)
        gDebugSink(text);
    else
        UniOutputDebugString(text);
}

}  // namespace

void SetReattachDebugSinkForTesting(void (*sink)(const wchar_t* text)) { gDebugSink = sink; }

void ReattachRowObjects(int staff, int row, bool textsWithRests) {
    if (staff < 0 || row < 0 || staff >= kScoreSlotCount || row >= StaffRowExtents.count ||
        row >= kMaxStaffRows)
        return;
    Row r;
    r.staff = staff, r.row = row;
    r.stream = ScoreStreams.block[staff];
    r.used = ScoreStreams.used[staff];
    int count = HitBoxCount();
    r.first = std::clamp(int(StaffRowExtents.rows[row].firstHitBox), 0, count);
    int end = row + 1 < StaffRowExtents.count ? StaffRowExtents.rows[row + 1].firstHitBox : count;
    if (end > count) {
        WriteDebugText(L"Found overloaded dstaveptr");
        end = count;
    }
    r.end = std::max(r.first, end);
    for (int k = r.first; k < r.end; k++) {
        if (!InRow(r, k)) continue;
        int32_t at = ObjectHitBoxes[k].offset;
        bool inside = r.stream && at >= 0 && TokenFitsBefore(r.stream, at, r.used);
        if (!inside || (ScoreJustRead && ScoreTokenLength(r.stream + at) >= kLongestMovableToken)) {
            ObjectHitBoxCount = 0;
            ScoreJustRead = 0;
            return;
        }
    }
    ComputePageScales();
    r.done.assign(size_t(kMaxObjectHitBoxes) + 1, 0);
    for (int a; (a = NextToHandle(r, IsHandledAttribute)) >= 0;) {
        r.done[size_t(a)] = 1;
        ReattachAttribute(r, a);
    }
    std::fill(r.done.begin(), r.done.end(), uint8_t(0));
    auto text = [textsWithRests](const uint8_t* t) { return IsHandledText(t, textsWithRests); };
    for (int t; (t = NextToHandle(r, text)) >= 0;) {
        r.done[size_t(t)] = 1;
        ReattachText(r, t, textsWithRests);
    }
    if (r.moved) FixTupletRange(r.low, r.stream, &r.high);
}
