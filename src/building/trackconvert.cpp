// trackconvert.cpp: the walk of each listed staff stream and its token rules.
#include "building/trackconvert.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "building/tracktiming.h"
#include "midi/midiutils.h"
#include "pages/currentpages.h"
#include "score/beatcounter.h"
#include "score/chorddecode.h"
#include "score/scorefile.h"
#include "score/streamevents.h"
#include "score/tokens.h"

// Walks the listed staff streams token by token and turns their chords and rests into track notes,
// each item carrying the raw token bytes and position boxes that belong to it. Tokens that take no
// time, such as clefs, keys and tuplets, mostly wait in a pending list until the next chord or
// rest item receives them. A clock per voice, zeroed at every control token, tells where gaps must
// be filled with rests. Control tokens also write the bar codes and settle whether a short first
// bar is re-timed. One Conversion object serves all staves in turn, because the position ordinal
// runs on from staff to staff.
double LayoutScale254 = 0, LayoutScale127 = 0, LayoutScale508 = 0;

namespace {

const int kVoices = kMaxTrackVoices;
const int kPlainBarCode = 48;  // bar-line symbol code of a plain bar line; 48 + style code
// Equals kPlainBarCode + kLastBarLineCode (48 + 9), so OnControl and TakeOverBarsOfOtherStaff
// write the same value for control code 9.
const int kCodaGapBarCode = 57;
const int kStartRepeatCode = 2;
const int kLastBarLineCode = 9;
const int kSystemEndCode = 16;  // 0x80
const int kTextHeaderCodes = 3;
const int kMultiBarRestCode = 7;  // a whole rest: one bar when the bar is 1024 ticks
// The length SetMetre gives for numerator 4 with denominator code 5: (4 << 5) << 3 = 1024.
const int kFullBarTicks = 1024;
// Bytes of a chord the first head's item carries: the header and the first head.
const int kChordHeadBytes = ChordToken::kHeaderBytes + 1;
// A bar never needs more filling rests than this; a guard against damaged metres.
const int kMaxFillingRests = 4096;

// While this is null, ConvertScoreToTracks takes the whole page as content, which makes all four
// margins 0.
ScoreContentBoundsRoutine gContentBounds = nullptr;

// Where an item lives, as indexes: lists are reallocated as they grow.
struct ItemRef {
    int track = -1;
    int list = 0;
    uint32_t note = 0;
    int item = -1;  // -1 the event item, else the rest item
    bool Valid() const { return track >= 0; }
};

// Looks the item up afresh on each call. Do not keep the reference across TakeNoteSlot, which may
// add a note and move the list; keep the ItemRef instead. The ref must be Valid(), since track -1
// is no index.
TrackItem& ItemAt(const ItemRef& ref) {
    TrackNote& note = NoteTracks[ref.track].voices[ref.list].notes[ref.note];
    return ref.item < 0 ? note.eventItem : note.restItems[ref.item];
}

// The open tuplet of one voice. The ratio turns nominal ticks into sounding ticks, and 1:1 leaves
// lengths as they are, so AdvanceVoice needs no special case when no tuplet is open.
struct VoiceTuplet {
    CBeatCounter ratio{1, 1};
    uint8_t unitCode = 0;
    int32_t toCome = 0;   // nominal ticks still to come
    int32_t endTime = 0;  // 0 when no tuplet is open
    bool firstItem = false;
};

// The two hidden time signatures a short first bar may re-time, as offsets of
// their first bytes in the pending tokens or in the item that received them.
struct HiddenTimes {
    // The offsets count from the start of the pending bytes, and stay right after the hand-over
    // only because GivePending fills an item that has no tokens yet.
    bool active = false;
    bool inPending = true;
    ItemRef item;
    int32_t offsets[2] = {};
};

// Grows the malloc block of the item by exactly n bytes. With tokenLength 0 the old pointer is
// ignored and a new block is made, so a fresh item needs only a zero length. When memory runs out
// the old block and length stay as they were.
bool AppendBytes(TrackItem& item, const uint8_t* bytes, int32_t n) {
    if (n <= 0) return true;
    void* grown = realloc(item.tokenLength > 0 ? item.tokens : nullptr, size_t(item.tokenLength + n));
    if (!grown) return false;
    item.tokens = static_cast<uint8_t*>(grown);
    memcpy(item.tokens + item.tokenLength, bytes, size_t(n));
    item.tokenLength += n;
    return true;
}

bool AppendBoxes(TrackItem& item, const TokenBox* boxes, int32_t n) {
    if (n <= 0) return true;
    void* grown =
        realloc(item.boxCount > 0 ? item.boxes : nullptr, size_t(item.boxCount + n) * sizeof(TokenBox));
    if (!grown) return false;
    item.boxes = static_cast<TokenBox*>(grown);
    memcpy(item.boxes + item.boxCount, boxes, size_t(n) * sizeof(TokenBox));
    item.boxCount += n;
    return true;
}

// Holds the state of a whole conversion. Streams, score and options are kept by reference and must
// outlive it. WalkStaff resets what belongs to one staff; the other handlers rely on being called
// in stream order, because each reads the clocks and flags left by the tokens before it.
class Conversion {
public:
    Conversion(const ScoreStreamTable& streams, const ScoreRecord& score, int32_t* barCodes,
               int32_t* barIndex, const ConvertOptions& options)
        : streams_(streams), score_(score), barCodes_(barCodes), barIndex_(*barIndex), options_(options) {}

    // Walks one staff into (track, list); true when its first bar was re-timed.
    bool WalkStaff(int staff, uint8_t mask, int track, int list);

private:
    // ---- Boxes and pending tokens ----
    TokenBox BoxAt(int32_t tag, bool ordered) const {
        // An ordinal outside the index table gives an all-zero box with kNoTimeTag, whatever tag
        // was asked for, instead of reading past the entries.
        TokenBox box{};
        if (ordinal_ < 0 || ordinal_ >= kMaxScoreIndexEntries) {
            box.tag = kNoTimeTag;
            return box;
        }
        const ScoreIndexEntry& e = score_.entries[ordinal_];
        box.left = e.left;
        box.right = e.right;
        // With `ordered` the smaller value becomes the top, so bottom - top cannot be negative;
        // OnAttribute needs that when it centres a box.
        box.top = ordered ? std::min(e.top, e.bottom) : e.top;
        box.bottom = ordered ? std::max(e.top, e.bottom) : e.bottom;
        box.tag = tag;
        box.left2 = box.left;
        return box;
    }
    // One unit wide, just right of the current entry.
    TokenBox HiddenTimeBox() const {
        TokenBox box = BoxAt(kNoTimeTag, false);
        box.left = box.left2 = box.right + 1;
        box.right = box.left + 1;
        box.tag = kNoTimeTag;
        return box;
    }
    void Pend(const uint8_t* bytes, int32_t n, const TokenBox& box) {
        pendingBytes_.insert(pendingBytes_.end(), bytes, bytes + n);
        // Boxes stop at the limit while bytes go on, so an item may hold more tokens than boxes.
        if (pendingBoxes_.size() < size_t(kMaxPendingBoxes)) pendingBoxes_.push_back(box);
    }
    // Pends the same two-byte time signature twice and notes where each copy starts, so that
    // RetimeShortFirstBar can overwrite both later. A pair remembered earlier is forgotten.
    void PendHiddenTimes(uint8_t numeratorByte, uint8_t denominatorByte) {
        hidden_ = HiddenTimes{};
        hidden_.active = true;
        for (int i = 0; i < 2; i++) {
            hidden_.offsets[i] = int32_t(pendingBytes_.size());
            uint8_t token[2] = {numeratorByte, denominatorByte};
            Pend(token, 2, HiddenTimeBox());
        }
    }
    // Empties the pending tokens into a fresh item.
    void GivePending(const ItemRef& ref) {
        TrackItem& item = ItemAt(ref);
        AppendBytes(item, pendingBytes_.data(), int32_t(pendingBytes_.size()));
        AppendBoxes(item, pendingBoxes_.data(), int32_t(pendingBoxes_.size()));
        // The hidden pair moves along with the bytes, so from here on it must be sought in this
        // item and no longer in the pending list.
        if (hidden_.active && hidden_.inPending) {
            hidden_.inPending = false;
            hidden_.item = ref;
        }
        // Clearing also tells FillVoicesWithRests and OnControl that no extra rest is needed to
        // carry tokens.
        pendingBytes_.clear();
        pendingBoxes_.clear();
    }
    // Attached: to the last item made, or pending when there is none.
    void Attach(const uint8_t* bytes, int32_t n, const TokenBox& box) {
        if (!lastItem_.Valid()) {
            Pend(bytes, n, box);
            return;
        }
        TrackItem& item = ItemAt(lastItem_);
        AppendBytes(item, bytes, n);
        AppendBoxes(item, &box, 1);
    }

    // ---- Notes and items ----
    uint32_t TakeNoteSlot(int voice, bool reuse);
    void FillTupletFields(TrackItem& item, int v);
    // Must run after FillTupletFields, which recognises the last item by an open tuplet with
    // nothing left to come. Closing first would lose that mark and the ratio.
    void CloseCompletedTuplet(int v) {
        VoiceTuplet& t = tuplet_[v];
        if (t.endTime != 0 && t.toCome <= 0) t = VoiceTuplet{};
    }
    void AppendRestItem(int v, int code, int dots, int barCount, int bar, int restKind, const uint8_t* own,
                        int32_t ownTag);
    void FillVoicesWithRests(int32_t* times, const int32_t* targets, const bool* withEvent, int bar,
                             bool filler);
    void AlignVoicesForEvent(int32_t at);
    void AdvanceVoice(int v, int32_t length, bool grace);

    // ---- Tokens ----
    void OnClef(const uint8_t* t);
    void OnKey(const uint8_t* t);
    void OnTime(const uint8_t* t, int32_t at);
    void OnChord(const uint8_t* t, int32_t at);
    void OnRest(const uint8_t* t, int32_t at);
    void OnAttribute(const uint8_t* t);
    void OnText(const uint8_t* t);
    void OnControl(uint8_t byte, int32_t at);
    void TakeOverBarsOfOtherStaff(int32_t at);
    void RetimeShortFirstBar();
    void WriteBarCode(int code) {
        if (barIndex_ < 0 || barIndex_ >= kBarLineCodeCount) return;
        int32_t& entry = barCodes_[barIndex_];
        // Only an empty or plain entry is replaced. All staves write to the same entries, so a 51
        // from one staff survives the plain 48 of the next.
        if (entry == 0 || entry == kPlainBarCode) entry = code;
    }
    // Steps back to the bar line just written, so that a start repeat can share its entry. Codes
    // 51 and 52 become 4, which WriteBarCode then leaves alone; others become 0, which lets
    // OnControl write 50 there. The index stays stepped back, and it is up to the caller to move
    // it on.
    void ClearBarCodeBeforeStartRepeat() {
        barIndex_--;
        if (barIndex_ < 0 || barIndex_ >= kBarLineCodeCount) return;
        int32_t& entry = barCodes_[barIndex_];
        entry = (entry == kPlainBarCode + 3 || entry == kPlainBarCode + 4) ? 4 : 0;
    }
    bool Selected(int v) const { return (mask_ >> v) & 1; }
    // Bar length in ticks: numerator 3 with code 5 gives (3 << 5) << 3 = 768. Only the low three
    // bits of the code count, so flag bits above them do not change the length.
    void SetMetre(int numerator, int code) {
        numerator_ = numerator;
        denominatorCode_ = code;
        barLength_ = (numerator << (code & 7)) << 3;
    }

    const ScoreStreamTable& streams_;
    const ScoreRecord& score_;
    int32_t* barCodes_;
    // Refers to the caller's own variable. Each staff starts it at 0 again, so after the
    // conversion it holds the count reached by the last staff walked.
    int32_t& barIndex_;
    const ConvertOptions& options_;

    // Per conversion: the position ordinal runs over all staves, the last
    // item stays linked until the next staff makes one, and the octave line
    // and the key's bit 3 start at 0 once.
    int32_t ordinal_ = 0;
    ItemRef lastItem_;
    int lastClefOctave_ = 0;
    int lastKeyBit3_ = 0;
    int staff_ = 0, track_ = 0, list_ = 0;
    uint8_t mask_ = 0;
    int map_[kVoices] = {};
    // Ticks from the start of the bar that each voice has reached.
    int32_t times_[kVoices] = {};
    // The clocks as they stood before the latest chord or rest moved its voice on, which is the
    // start time used in box tags.
    int32_t starts_[kVoices] = {};
    VoiceTuplet tuplet_[kVoices];
    int numerator_ = 0, denominatorCode_ = 5;
    int32_t barLength_ = 0;
    bool overflow_ = false;
    // Furthest time reached in the bar by chords and rests. Grace notes and bar rests do not
    // count, so RetimeShortFirstBar measures written music alone.
    int32_t longest_ = 0;
    int lastVoice_ = 0;
    std::vector<uint8_t> pendingBytes_;
    std::vector<TokenBox> pendingBoxes_;
    HiddenTimes hidden_;
    int32_t firstTimeOffset_ = -1;  // the shown time signature before the first event
    bool seenTime_ = false;
    int lastClefType_ = -1, lastKeyCount_ = -1;
    int previousControl_ = -1;
    // Cleared by control codes 0 to 9 only, so it stays set across a system end that follows music
    // without a bar line.
    bool eventSinceBarLine_ = false;
    // Set when the newest items are bar rests taken over from another staff. A clef or key that
    // follows then belongs to those rests and is attached to them instead of waiting for the next
    // item.
    bool barRestsLast_ = false;
    bool retimed_ = false;
};

// Returns the index of a note for this voice, or UINT32_MAX when none could be added. With
// `reuse`, it searches backwards for a note of the voice that holds rests only and has room for
// another. Rest-only notes of other voices are passed over, but another voice's event ends the
// search, so a rest does not slip in before music already written.
uint32_t Conversion::TakeNoteSlot(int voice, bool reuse) {
    TrackVoice& list = NoteTracks[track_].voices[list_];
    if (reuse && list.count > 0) {
        for (uint32_t i = list.count; i-- > 0;) {
            TrackNote& note = list.notes[i];
            if (note.eventCount > 0 && !(note.voice == voice && note.staff == list_)) break;
            if (note.voice != voice || note.staff != list_) continue;
            if (note.eventCount <= 0 && note.restCount >= 0 && note.restCount < kMaxRestItems) return i;
            break;
        }
    }
    if (!BLWAddNote(track_, list_)) return UINT32_MAX;
    uint32_t index = list.count - 1;
    TrackNote& note = list.notes[index];
    note.staff = uint8_t(list_);
    note.voice = uint8_t(voice);
    return index;
}

void Conversion::FillTupletFields(TrackItem& item, int v) {
    VoiceTuplet& t = tuplet_[v];
    item.tupletNumerator = uint8_t(t.ratio.numerator);
    item.tupletDenominator = uint8_t(t.ratio.denominator);
    item.tupletUnit = t.unitCode;
    // The last-item test comes first, so a tuplet of a single item is marked 2, not 0. It depends
    // on AdvanceVoice having already taken the item off toCome. Items outside a tuplet get place 1
    // with ratio 1:1.
    if (t.endTime != 0 && t.toCome <= 0) {
        item.tupletPlace = 2;
    } else if (t.firstItem) {
        item.tupletPlace = 0;
        t.firstItem = false;
    } else {
        item.tupletPlace = 1;
    }
    item.overflow = overflow_ ? 1 : 0;
}

// Adds one rest to a rest-only note of the voice. `own` is the two-byte rest token, or null for a
// rest that fills a gap and has no token in the stream. `barCount` is 0 for a rest measured by its
// duration code.
void Conversion::AppendRestItem(int v, int code, int dots, int barCount, int bar, int restKind,
                                const uint8_t* own, int32_t ownTag) {
    uint32_t index = TakeNoteSlot(map_[v], true);
    // Without a slot the rest is dropped, and the pending tokens stay for the next item.
    if (index == UINT32_MAX) return;
    TrackNote& note = NoteTracks[track_].voices[list_].notes[index];
    note.chordLink = -1;
    note.eventCount = 0;
    ItemRef ref{track_, list_, index, note.restCount};
    TrackItem& item = note.restItems[note.restCount];
    note.restCount++;
    // The slot is cleared before use because AppendBytes and AppendBoxes trust the lengths they
    // find there.
    item = TrackItem{};
    item.durationCode = uint8_t(code);
    item.dots = uint8_t(dots);
    item.barCount = barCount;
    item.bar = bar;
    item.restKind = restKind;
    FillTupletFields(item, v);
    // Pending tokens go in before the rest's own token, which keeps the stream order inside the
    // item: a clef stands before the rest it precedes.
    GivePending(ref);
    if (own) {
        TokenBox box = BoxAt(ownTag, false);
        AppendBytes(ItemAt(ref), own, 2);
        AppendBoxes(ItemAt(ref), &box, 1);
    }
    CloseCompletedTuplet(v);
    lastItem_ = ref;
}

// Moves each voice in `withEvent` up to its target, writing rests on the way. Voices that are not
// selected have their clocks moved too but get no items. The first rest written takes the pending
// tokens, so a voice already at its target also counts as short while tokens wait.
void Conversion::FillVoicesWithRests(int32_t* times, const int32_t* targets, const bool* withEvent, int bar,
                                     bool filler) {
    bool allShort = true;
    for (int v = 0; v < kVoices; v++) {
        if (!Selected(v)) continue;
        bool shortOf = times[v] < targets[v] || (times[v] == targets[v] && !pendingBytes_.empty());
        if (!withEvent[v] || !shortOf) allShort = false;
    }
    for (int v = 0; v < kVoices; v++) {
        if (!withEvent[v]) continue;
        int base = (allShort && map_[v] == 0) ? 0 : 1;
        int32_t& t = times[v];
        // A voice with nothing at all in a bar to be filled whole gets a single bar rest, not a
        // row of fitted ones.
        if (t == 0 && targets[v] == barLength_ && barLength_ > 0) {
            if (Selected(v)) AppendRestItem(v, kMultiBarRestCode, 0, 1, bar, 2 - base, nullptr, 0);
            t = barLength_;
        }
        bool f = filler;
        for (int n = 0; n < kMaxFillingRests; n++) {
            bool more =
                t < targets[v] || (!pendingBytes_.empty() && t == targets[v] && targets[v] == barLength_);
            if (!more) break;
            uint32_t span = uint32_t(targets[v] - t);
            // The voice is full and only pending tokens ask for an item, so a rest is fitted to 8
            // ticks just to carry them. The clock then passes the target, which ends the loop.
            if (span == 0) {
                span = 8;
                f = false;
            }
            TrackItem value{};
            uint32_t length = FitRestToMeter(value, uint32_t(t), span, numerator_, denominatorCode_);
            if (Selected(v)) {
                // Base 1 always gives kind 1. With base 0 the bar-end call gives 0 for voice 0 and
                // 1 for the others, while a gap before an event, or a rest that only carries
                // tokens, gives 2.
                int kind = base == 1 ? 1 : (f ? (v > 0 ? 1 : 0) : 2);
                AppendRestItem(v, value.durationCode, value.dots, 0, bar, kind, nullptr, 0);
            }
            // At least one tick is added, so a fitted length of 0 cannot keep the loop on the same
            // spot.
            t += int32_t(std::max<uint32_t>(length, 1));
        }
    }
}

// Brings the voices of the events that start together with the token at `at`
// to the time the active voices have reached, filling the gaps with rests.
void Conversion::AlignVoicesForEvent(int32_t at) {
    // Looks ahead from the token without consuming anything. The first chord or rest is taken
    // whatever its flags; later ones only while they are marked as starting together with it.
    // Other tokens in between are skipped, and a control token or multi-bar rest ends the group.
    const uint8_t* stream = streams_.block[staff_];
    int32_t used = streams_.used[staff_];
    int32_t notes[kVoices] = {}, rests[kVoices] = {};
    bool first = true;
    for (int32_t p = at; p < used && TokenFitsBefore(stream, p, used); p = NextTokenOffset(stream, p, used)) {
        const uint8_t* t = stream + p;
        ScoreTokenKind kind = TokenKindOf(t);
        if (kind == kControlToken) break;
        if (kind == kChordToken) {
            const ChordFields c = DecodeChordFields(t);
            if (!first && !c.startsWithPrevious) break;
            notes[c.voice] = std::max(notes[c.voice], NoteCodeTicks(c.durationCode, c.dots));
        } else if (kind == kRestToken) {
            if (RestToken::MultiBar::Get(t) || (!first && !RestToken::SharesTime::Get(t))) break;
            int v = RestToken::Voice::Get(t);
            rests[v] =
                std::max(rests[v], NoteCodeTicks(RestToken::DurationCode::Get(t), RestToken::Dots::Get(t)));
        } else {
            continue;
        }
        first = false;
    }
    // A copy is handed over, so times_ keeps the old positions that tell FillVoicesWithRests how
    // wide each gap is.
    int32_t targets[kVoices];
    std::copy(times_, times_ + kVoices, targets);
    LongestActiveVoiceLength(targets, notes, rests, nullptr);
    bool withEvent[kVoices];
    // A voice without an event here is not filled now; its gap waits until its own next event or
    // the bar's end.
    for (int v = 0; v < kVoices; v++) withEvent[v] = notes[v] > 0 || rests[v] > 0;
    FillVoicesWithRests(times_, targets, withEvent, barIndex_, false);
}

void Conversion::AdvanceVoice(int v, int32_t length, bool grace) {
    // Saved before the grace test, so a grace note also gets its proper start time although it
    // moves no clock.
    std::copy(times_, times_ + kVoices, starts_);
    if (grace) return;
    VoiceTuplet& t = tuplet_[v];
    int64_t scaled = int64_t(length) * t.ratio.numerator / std::max(t.ratio.denominator, 1);
    times_[v] += int32_t(scaled);
    if (t.endTime != 0) {
        // The last item lands exactly on the tuplet's end, which removes rounding loss. Three
        // items of 64 in a span of 128 advance 64 * 128 / 192 = 42 each, reaching 84 after two;
        // the third sets the clock to 128, not 126.
        if (length == t.toCome) times_[v] = t.endTime;
        t.toCome -= length;
    }
    if (barLength_ > 0 && times_[v] > barLength_) overflow_ = true;
}

// A clef equal to the one in force is dropped, as when a new system repeats it. The type starts at
// -1 on each staff, so the first clef is carried.
void Conversion::OnClef(const uint8_t* t) {
    int type = ClefToken::Type::Get(t), octave = ClefToken::Octave::Get(t);
    if (type == lastClefType_ && octave == lastClefOctave_) return;
    lastClefType_ = type;
    lastClefOctave_ = octave;
    int32_t time = times_[lastVoice_];
    TokenBox box = BoxAt(time < 1 ? kNoTimeTag : (time | kClefTagMark), false);
    if (barRestsLast_)
        Attach(t, 2, box);
    else
        Pend(t, 2, box);
}

// A hidden key is passed over without being remembered, so the next shown key is still compared
// with the last shown one.
void Conversion::OnKey(const uint8_t* t) {
    if (KeyToken::Hidden::Get(t)) return;
    int count = KeyToken::Count::Get(t), bit3 = KeyToken::Sharps::Get(t);
    if (count == lastKeyCount_ && bit3 == lastKeyBit3_) return;
    lastKeyCount_ = count;
    lastKeyBit3_ = bit3;
    TokenBox box = BoxAt(kNoTimeTag, false);
    if (barRestsLast_)
        Attach(t, 1, box);
    else
        Pend(t, 1, box);
}

void Conversion::OnTime(const uint8_t* t, int32_t at) {
    if (TimeToken::Hidden::Get(t)) return;
    int numerator = TimeToken::Numerator::Get(t), code = TimeToken::DenominatorCode::Get(t);
    // Must be worked out before SetMetre replaces the old metre. The first shown time signature is
    // carried even when it equals the metre from the options.
    bool carried = !seenTime_ || numerator != numerator_ || code != denominatorCode_;
    seenTime_ = true;
    SetMetre(numerator, code);
    if (!carried) return;
    Pend(t, 2, BoxAt(kNoTimeTag, false));
    if (at == firstTimeOffset_ && options_.prependTimeSignature) PendHiddenTimes(t[0], uint8_t(t[1] | 0x80));
}

void Conversion::OnChord(const uint8_t* t, int32_t at) {
    StaveChord header;
    try {
        header.DecodeHeader(t);
    } catch (const CNiffWriterError&) {
        return;  // a damaged chord takes no time and makes no note
    }
    int d = header.voice & 3;
    int32_t length = NoteCodeTicks(header.durationCode, header.dots);
    // Gaps are filled once per group, at its first chord. This has to come before AdvanceVoice,
    // since the rests belong ahead of the chord.
    if (!header.startsWithPrevious) AlignVoicesForEvent(at);
    AdvanceVoice(d, length, header.grace);
    if (!header.grace) longest_ = std::max(longest_, times_[d]);
    lastVoice_ = d;
    eventSinceBarLine_ = true;
    barRestsLast_ = false;

    // A voice that is not selected still moves its clock above, because the other voices are
    // aligned against it; it just makes no notes.
    if (Selected(d)) {
        uint32_t firstIndex = 0;
        int made = 0;
        // Each head becomes a note of its own. The first carries the pending tokens, the chord
        // header and its head byte; each later head carries one byte. Joining the items of a
        // three-head chord in order therefore gives back the header and the three heads.
        for (int h = 0; h < header.noteheadCount; h++) {
            uint32_t index = TakeNoteSlot(map_[d], false);
            if (index == UINT32_MAX) break;
            if (h == 0) firstIndex = index;
            TrackNote& note = NoteTracks[track_].voices[list_].notes[index];
            note.headCount = 1;
            note.eventCount = 1;
            note.chordLink = -1;
            if (header.grace) note.noteFlags |= kGraceNoteFlag;
            TrackItem& item = note.eventItem;
            item.durationCode = uint8_t(header.durationCode);
            item.dots = uint8_t(header.dots);
            item.bar = barIndex_;
            ItemRef ref{track_, list_, index, -1};
            if (h == 0) {
                GivePending(ref);
                TokenBox box = BoxAt(starts_[d], false);
                AppendBytes(ItemAt(ref), t, kChordHeadBytes);
                AppendBoxes(ItemAt(ref), &box, 1);
            } else {
                AppendBytes(ItemAt(ref), t + ChordToken::kHeaderBytes + h, 1);
            }
            if (header.noteheadCount > 1) {
                TrackNote& n = NoteTracks[track_].voices[list_].notes[index];
                // Every head of a chord, the first included, links to the first head's index; a
                // single note keeps -1.
                n.chordLink = float(firstIndex);
                if (h > 0) n.restCount = -1;
            }
            lastItem_ = ref;
            made++;
        }
        // The tuplet fields are the same for every head; the first-item flag
        // is taken once.
        TrackItem fields{};
        FillTupletFields(fields, d);
        if (made > 0) {
            // The heads lie next to each other, because TakeNoteSlot without reuse appends at the
            // end of the list.
            for (uint32_t i = firstIndex; i < firstIndex + uint32_t(made); i++) {
                TrackItem& item = NoteTracks[track_].voices[list_].notes[i].eventItem;
                item.tupletNumerator = fields.tupletNumerator;
                item.tupletDenominator = fields.tupletDenominator;
                item.tupletUnit = fields.tupletUnit;
                item.tupletPlace = fields.tupletPlace;
                item.overflow = fields.overflow;
            }
        }
    }
    CloseCompletedTuplet(d);
}

void Conversion::OnRest(const uint8_t* t, int32_t at) {
    int v = RestToken::Voice::Get(t);
    bool multi = RestToken::MultiBar::Get(t);
    int code = multi ? kMultiBarRestCode : RestToken::DurationCode::Get(t);
    int dots = multi ? 0 : RestToken::Dots::Get(t);
    int bars = 0;
    int firstBar = barIndex_;
    int32_t length;
    if (multi) {
        bars = RestToken::BarCountLow::Get(t) | RestToken::BarCountHigh::Get(t) << 4;
        // Writes one bar fewer than the rest spans, since the bar line that follows it closes the
        // last bar. A rest of 4 bars moves the index on by 3 here.
        for (int b = 1; b < bars; b++) {
            WriteBarCode(kPlainBarCode);
            barIndex_++;
        }
        length = barLength_;
    } else if (code == kMultiBarRestCode && dots == 0 && barLength_ == kFullBarTicks) {
        bars = 1;
        length = barLength_;
    } else {
        length = NoteCodeTicks(code, dots);
    }
    bool barRest = bars > 0;
    if (!barRest && !RestToken::SharesTime::Get(t)) AlignVoicesForEvent(at);
    AdvanceVoice(v, length, false);
    if (!barRest) longest_ = std::max(longest_, times_[v]);
    lastVoice_ = v;
    eventSinceBarLine_ = true;
    barRestsLast_ = false;
    if (Selected(v)) {
        int kind = (!multi && RestToken::Byte1Flag5::Get(t)) ? 2 : 0;
        // The item names the bar where the rest begins, although barIndex_ has moved on for a
        // multi-bar rest.
        AppendRestItem(v, code, dots, bars, barRest ? firstBar : barIndex_, kind, t,
                       barRest ? kNoTimeTag : starts_[v]);
    } else {
        // AppendRestItem closes a finished tuplet itself, so this is needed only when no item is
        // made.
        CloseCompletedTuplet(v);
    }
}

void Conversion::OnAttribute(const uint8_t* t) {
    int sub = AttributeToken::SubCode::Get(t);
    int v = AttributeToken::Voice::Get(t);
    int32_t tag = times_[v] | kAttributeTagMark;
    if (sub == kAttributeTuplet) {
        int32_t span = AttributeSpan(t) << 3;
        int32_t count = AttributeToken::TupletNumber::Get(t);
        int32_t unit = AttributeToken::TupletUnit::Get(t) * 8 + 8;
        // A count of 0 opens no tuplet, which also keeps 0 out of the ratio; the token itself is
        // still carried.
        if (count > 0) {
            VoiceTuplet& tu = tuplet_[v];
            // A unit field of 7 gives 64 ticks. With count 3 and span 128 the ratio is 128 to 192,
            // 192 nominal ticks are to come, and the unit code ends at 3, as 8 << 3 is 64.
            tu.ratio = CBeatCounter(span, unit * count);
            tu.toCome = unit * count;
            tu.unitCode = 1;
            while (tu.unitCode < 15 && (8 << tu.unitCode) < unit) tu.unitCode++;
            tu.endTime = times_[v] + span;
            tu.firstItem = true;
        }
        Pend(t, 5, BoxAt(tag, false));
        return;
    }
    if (sub != 1 && sub != 2 && sub != kAttributePedal && sub != kAttributeOrnament) return;
    TokenBox box = BoxAt(tag, sub != 1 && sub != 2);
    if (sub == kAttributePedal || sub == kAttributeOrnament) {
        // Moves the box so that its middle lies 25 below its old top, keeping its height: 100 to
        // 130 becomes 110 to 140, with the middle at 125.
        int32_t shift = 25 - (box.bottom - box.top) / 2;
        box.top += shift;
        box.bottom += shift;
    }
    Pend(t, 5, box);
}

void Conversion::OnText(const uint8_t* t) {
    static const int kAttached[] = {0, 1, 4, 9, 10, 12, 14, 21, 22, 23};
    static const int kPending[] = {15, 18, 19};
    int sub = TextToken::SubCode::Get(t);
    bool attached = std::find(std::begin(kAttached), std::end(kAttached), sub) != std::end(kAttached);
    bool pending = std::find(std::begin(kPending), std::end(kPending), sub) != std::end(kPending);
    // Text with any other sub-code is left out of the tracks, though WalkStaff still counts its
    // position entry.
    if (!attached && !pending) return;
    TokenBox box = BoxAt(starts_[lastVoice_] | kAttributeTagMark, false);
    int32_t length = ScoreTokenLength(t);
    if (attached)
        Attach(t, length, box);
    else
        Pend(t, length, box);
}

// An empty system of this staff: its bars are those of the same bar in
// another staff, and every selected voice rests through them.
void Conversion::TakeOverBarsOfOtherStaff(int32_t at) {
    int other = 0;
    int32_t position = 0;
    // With no matching bar in another staff nothing is added, and barIndex_ stays where it is.
    if (!FindSameBarInOtherStave(streams_, score_.staveCount, staff_, at, &other, &position)) return;
    const uint8_t* stream = streams_.block[other];
    int32_t used = streams_.used[other];
    int counted = 0;
    bool music = false;
    for (int32_t p = position; p < used && stream[p] != kSystemEndByte;
         p = NextTokenOffset(stream, p, used)) {
        ScoreTokenKind kind = TokenKindOf(stream + p);
        if (kind == kChordToken || kind == kRestToken) music = true;
        if (kind != kControlToken) continue;
        int code = stream[p] >> 3;
        if (code > kLastBarLineCode) continue;
        if (code == kStartRepeatCode && !music && counted == 0) {
            ClearBarCodeBeforeStartRepeat();
            continue;
        }
        WriteBarCode(kPlainBarCode + code);
        barIndex_++;
        counted++;
        music = false;
    }
    // Each selected voice gets one rest item for the whole run. If three bars were counted from
    // bar 5, barIndex_ is now 8 and the item starts at 8 - 3 = 5 with a count of 3.
    for (int v = 0; v < kVoices; v++)
        if (Selected(v))
            AppendRestItem(v, kMultiBarRestCode, 0, counted, barIndex_ - counted, map_[v] == 0 ? 2 : 1,
                           nullptr, 0);
    barRestsLast_ = true;
}

// Gives a first bar that is shorter than its metre a time signature of its real length, written
// over the hidden pair. The pair is forgotten on the way out, so each staff gets one chance, at
// the first control token that reaches this call.
void Conversion::RetimeShortFirstBar() {
    bool remembered = hidden_.active && (hidden_.inPending || hidden_.item.Valid());
    if (options_.prependTimeSignature && remembered && longest_ < barLength_) {
        int32_t n = longest_ / 8;
        int k = 0;
        // Finds a numerator that fits the five bits above the low three. A length of 256 gives n =
        // 32, too large, so k becomes 1 and n = 128 / 8 = 16; SetMetre(16, 1) then gives 256
        // again.
        while (n > 31 && k < 7) {
            k++;
            n = (longest_ >> k) / 8;
        }
        uint8_t* bytes = hidden_.inPending ? pendingBytes_.data() : ItemAt(hidden_.item).tokens;
        int32_t held = hidden_.inPending ? int32_t(pendingBytes_.size()) : ItemAt(hidden_.item).tokenLength;
        // Both tokens must lie wholly inside the bytes held; otherwise nothing is rewritten and
        // the metre stays.
        if (!bytes || hidden_.offsets[1] + 1 >= held) {
            hidden_ = HiddenTimes{};
            return;
        }
        bytes[hidden_.offsets[0]] = uint8_t(n * 8 + 3);
        bytes[hidden_.offsets[0] + 1] = uint8_t(k | 0xC0);
        bytes[hidden_.offsets[1]] = uint8_t(n * 8 + 3);
        bytes[hidden_.offsets[1] + 1] = uint8_t(k + 8);
        retimed_ = true;
        // The new bar length takes effect before OnControl fills the bar, so rests reach only as
        // far as the longest voice and not to the old metre.
        SetMetre(n, k);
    }
    hidden_ = HiddenTimes{};
}

void Conversion::OnControl(uint8_t byte, int32_t at) {
    int code = byte >> 3;
    bool afterBarLine = previousControl_ >= 0 && previousControl_ <= kLastBarLineCode;
    // A system that ends without a bar line as its last control token has brought no bars of its
    // own, so they are taken from another staff before the end is handled.
    if (byte == kSystemEndByte && !afterBarLine) TakeOverBarsOfOtherStaff(at);

    bool startRepeatMoved = false;
    // A start repeat at the head of a system, with no music since the last bar line, belongs to
    // that bar line. It is written into the entry already used and opens no new bar.
    if (code == kStartRepeatCode && barIndex_ > 0 && !afterBarLine && !eventSinceBarLine_) {
        ClearBarCodeBeforeStartRepeat();
        startRepeatMoved = true;
    }

    bool jumped = false;
    // An index outside the table reads as -1, which counts as an entry already taken, so nothing
    // is written.
    int32_t entry = (barIndex_ >= 0 && barIndex_ < kBarLineCodeCount) ? barCodes_[barIndex_] : -1;
    if (entry == 0 || entry == kPlainBarCode) {
        if (code <= 8) {
            WriteBarCode(kPlainBarCode + code);
        } else if (code == kLastBarLineCode) {
            WriteBarCode(kCodaGapBarCode);
            jumped = true;
        }
    } else if (code == kLastBarLineCode || code >= kSystemEndCode) {
        // With `jumped` set, re-timing, filling and the ordinal step below are all left out; the
        // clocks are still reset.
        jumped = true;
    }

    if (!jumped) {
        RetimeShortFirstBar();
        // Tokens that met no chord or rest before the control token still need an item, so each
        // selected voice gets a small rest and the first takes them. Re-timing comes earlier,
        // while it can still find the hidden pair among the pending bytes.
        if (!pendingBytes_.empty()) {
            for (int v = 0; v < kVoices; v++) {
                if (!Selected(v)) continue;
                TrackItem value{};
                FitRestToMeter(value, uint32_t(times_[v]), 8, numerator_, denominatorCode_);
                AppendRestItem(v, value.durationCode, value.dots, 0, barIndex_, 1, nullptr, 0);
            }
        }
        // A system or page end right after a bar line closes no bar: filling
        // there would add a bar that the score does not have.
        bool closesBar = code <= kLastBarLineCode || eventSinceBarLine_;
        if (!options_.handwritingMode && !startRepeatMoved && closesBar) {
            int32_t targets[kVoices];
            bool withEvent[kVoices];
            for (int v = 0; v < kVoices; v++) {
                targets[v] = barLength_;
                // Every voice is treated as having an event, so silent voices are filled up to the
                // bar's end as well.
                withEvent[v] = true;
            }
            FillVoicesWithRests(times_, targets, withEvent, barIndex_, true);
        }
        // A handwritten bar's one-bar score gives a row's end no position
        // entry: counting it would hand every later staff the boxes of the
        // staff before it, one entry late.
        if (!(options_.handwritingMode && code >= kSystemEndCode)) ordinal_++;
    }
    std::fill(times_, times_ + kVoices, 0);
    std::fill(starts_, starts_ + kVoices, 0);
    overflow_ = false;
    longest_ = 0;
    // Only codes 0 to 9 end a bar. A system end resets the clocks but leaves the bar index, so the
    // next system goes on with the same bar number.
    if (code <= kLastBarLineCode) {
        barIndex_++;
        eventSinceBarLine_ = false;
    }
    previousControl_ = code;
}

bool Conversion::WalkStaff(int staff, uint8_t mask, int track, int list) {
    staff_ = staff;
    mask_ = mask;
    track_ = track;
    list_ = list;
    // Gives each voice the number of selected voices below it, which closes the gaps. For mask
    // 0b1010, voice 1 becomes 0 and voice 3 becomes 1.
    map_[0] = 0;
    map_[1] = mask & 1;
    map_[2] = map_[1] + ((mask >> 1) & 1);
    map_[3] = map_[2] + ((mask >> 2) & 1);
    std::fill(times_, times_ + kVoices, 0);
    std::fill(starts_, starts_ + kVoices, 0);
    for (VoiceTuplet& t : tuplet_) t = VoiceTuplet{};
    // Every staff counts its bars from 0, so the same bar of all staves shares one bar code entry.
    barIndex_ = 0;
    overflow_ = false;
    longest_ = 0;
    lastVoice_ = 0;
    seenTime_ = false;
    lastClefType_ = -1;
    lastKeyCount_ = -1;
    previousControl_ = -1;
    eventSinceBarLine_ = false;
    barRestsLast_ = false;
    retimed_ = false;
    hidden_ = HiddenTimes{};
    // The metre from the options holds until the staff shows a time signature of its own.
    SetMetre(options_.numerator, options_.denominatorCode);

    // A slot out of range or without a block is walked as an empty stream.
    const uint8_t* stream = staff >= 0 && staff < kScoreSlotCount ? streams_.block[staff] : nullptr;
    int32_t used = stream ? streams_.used[staff] : 0;

    firstTimeOffset_ = -1;
    // Looks ahead for the first shown time signature before any music or control token, because
    // the hidden pair must follow it. When there is none, the pair is pended below from the
    // options' metre, ahead of all other tokens.
    for (int32_t p = 0; p < used && TokenFitsBefore(stream, p, used); p = NextTokenOffset(stream, p, used)) {
        ScoreTokenKind kind = TokenKindOf(stream + p);
        if (kind == kControlToken || kind == kChordToken || kind == kRestToken) break;
        if (kind == kTimeToken && !TimeToken::Hidden::Get(stream + p) && firstTimeOffset_ < 0)
            firstTimeOffset_ = p;
    }
    if (options_.prependTimeSignature && firstTimeOffset_ < 0)
        PendHiddenTimes(uint8_t(options_.numerator * 8 + 3), uint8_t(options_.denominatorCode | 0x80));

    for (int32_t p = 0; p < used && TokenFitsBefore(stream, p, used); p = NextTokenOffset(stream, p, used)) {
        const uint8_t* t = stream + p;
        switch (TokenKindOf(t)) {
        case kControlToken: OnControl(*t, p); continue;  // the bar-line rule moves the ordinal itself
        case kClefToken: OnClef(t); break;
        case kKeyToken: OnKey(t); break;
        case kTimeToken: OnTime(t, p); break;
        case kChordToken: OnChord(t, p); break;
        case kRestToken: OnRest(t, p); break;
        case kAttributeToken: OnAttribute(t); break;
        case kTextToken: OnText(t); break;
        }
        // Every token but a control token uses up one position entry, even when its handler drops
        // it; otherwise all later boxes would shift.
        ordinal_++;
    }
    return retimed_;
}

}  // namespace

void SetScoreContentBoundsRoutine(ScoreContentBoundsRoutine routine) { gContentBounds = routine; }

// Frees the copied stream, which must come from malloc, and empties the layout. Calling it on an
// empty layout does nothing, as free accepts null.
void FreePreviousPageLayout(PreviousPageLayout& layout) {
    free(layout.stream);
    layout = PreviousPageLayout{};
}

// Returns true only when at least one staff was walked and each of them had its first bar
// re-timed. False is therefore also the normal result for a score without a short first bar, not
// just the sign of a missing track.
bool ConvertScoreToTracks(const ScoreStreamTable& streams, const StaffVoiceEntry* entries, int entryCount,
                          int32_t* barCodes, int32_t* barIndex, PreviousPageLayout* previous,
                          ScoreRecord& score, const ConvertOptions& options) {
    if (&score == &MainScore) SetCurrentScorePage(true, 1, false, false);

    if (previous) {
        FreePreviousPageLayout(*previous);
        int32_t length = streams.block[0] ? streams.used[0] : 0;
        if (length > 0) {
            previous->stream = static_cast<uint8_t*>(malloc(size_t(length)));
            if (previous->stream) memcpy(previous->stream, streams.block[0], size_t(length));
        }
        // When the copy could not be made the length is 0, so the length always matches the block.
        previous->length = previous->stream ? length : 0;
        previous->pageWidth = ScorePageWidth254;
        previous->pageHeight = ScorePageHeight254;
        ContentBounds box = gContentBounds ? gContentBounds(score, options.handwritingMode)
                                           : ContentBounds{0, 0, ScorePageWidth254, ScorePageHeight254};
        previous->leftMargin = box.left;
        previous->topMargin = box.top;
        previous->rightMargin = ScorePageWidth254 - box.right;
        previous->bottomMargin = ScorePageHeight254 - box.bottom;
    }
    // A missing resolution counts as 1, which avoids dividing by zero. At 300 the three scales are
    // about 0.847, 0.423 and 0.169.
    double resolution = score.resolution > 0 ? score.resolution : 1;
    LayoutScale254 = 254.0 / resolution;
    LayoutScale127 = 127.0 / resolution;
    LayoutScale508 = 50.8 / resolution;

    int oneTrack = -1;
    if (options.oneTrack) {
        // The single track gets one staff list per entry, at least one and at most
        // kMaxTrackStaves; further entries are not walked.
        oneTrack = BLWAddTrack(TrackCount, std::clamp(entryCount, 1, kMaxTrackStaves));
        if (oneTrack < 0) return false;
    }

    Conversion conversion(streams, score, barCodes, barIndex, options);
    int walked = 0, retimed = 0;
    for (int k = 0; k < entryCount; k++) {
        uint8_t mask = entries[k].selectedVoices & 0x0F;
        // An entry with no voice selected gets no track and does not count as walked, so it cannot
        // turn the result to false.
        if (mask == 0) continue;
        int track = oneTrack, list = k;
        if (oneTrack >= 0) {
            if (k >= NoteTracks[oneTrack].voiceCount) break;  // a track has at most two staves
        } else {
            track = BLWAddTrack(TrackCount, 1);
            // Staves converted before a failed track stay in place, and the result is judged on
            // those alone.
            if (track < 0) break;
            list = 0;
        }
        walked++;
        if (conversion.WalkStaff(entries[k].staff, mask, track, list)) retimed++;
    }
    return walked > 0 && retimed == walked;
}
