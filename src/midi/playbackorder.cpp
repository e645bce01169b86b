// playbackorder.cpp: the walk of a stave in playback order (see playbackorder.h).
#include "midi/playbackorder.h"

#include <cwctype>

#include "midi/midiutils.h"
#include "midi/playbackwords.h"
#include "score/tokenfields.h"
#include "score/tokens.h"

namespace {

const int kMaxJumpsPerBarStart = 16;  // a guard against marks that send each other back and forth
// No score plays this many bars; a damaged one whose marks never let the walk
// end stops here instead of holding the program.
const int64_t kMaxWalkedBars = 1 << 20;

// Both sides are lowered before a substring search, so L"to" is found in "To Coda" and also inside
// any longer word that holds those two letters.
bool ContainsNoCase(const std::wstring& text, const wchar_t* word) {
    std::wstring a, b(word);
    for (wchar_t c : text) a += wchar_t(towlower(c));
    for (wchar_t& c : b) c = wchar_t(towlower(c));
    return a.find(b) != std::wstring::npos;
}

// Lowers only the text, so the word must be passed in lower case, as L"fine" is; a capital in it
// would never match.
bool EqualsNoCase(const std::wstring& text, const wchar_t* word) {
    std::wstring a;
    for (wchar_t c : text) a += wchar_t(towlower(c));
    return a == word;
}

// Ending numbers 1 to 9 of an ending's text, as bits; "1." gives bit 1.
int EndingNumbers(const std::wstring& text) {
    // Digits are taken one by one: "1. 2." sets bits 1 and 2, giving 6. A text without any digit
    // from 1 to 9 counts as a first ending.
    int bits = 0;
    for (wchar_t c : text)
        if (c >= L'1' && c <= L'9') bits |= 1 << (c - L'0');
    return bits ? bits : 1 << 1;
}

// Expects the token of a repeat ending, whose length in bars is stored behind the text header. A
// stored 0 is read as one bar, so an ending lasts at least one bar.
int EndingBarsOf(const uint8_t* token) {
    int bars = token[TextHeaderBytes(ScoreFormatVersion) + 2];
    return bars > 0 ? bars : 1;
}

// The straight walk of one stave that finds the bar starts and the marks.
class MarkerSweep : public PlaybackWalkVisitor {
public:
    explicit MarkerSweep(PlaybackOrderContext& context) : context_(context) {}

    // The walk's own state does not follow tempo and swing texts, so the values this sweep has
    // gathered so far are written over the copied state.
    void OnBarStart(const PlaybackWalk& walk) override {
        PlaybackOrderContext::BarStart start;
        start.position = walk.Position();
        start.state = walk.State();
        start.state.tempo = tempo_;
        start.state.swing = swing_;
        std::vector<PlaybackOrderContext::BarStart>& starts = context_.barStarts[walk.Stave()];
        // A later start of the same bar (after an empty system break) replaces nothing.
        for (const PlaybackOrderContext::BarStart& s : starts)
            if (s.position.id == start.position.id) return;
        starts.push_back(start);
    }

    void OnToken(const PlaybackWalk& walk, const uint8_t* token, int32_t) override {
        if (TokenKindOf(token) == kControlToken) {
            // A coda gap is stored with an empty text. It can therefore be the target of a coda
            // jump but is never taken for a "To Coda" mark.
            if (ControlCodeOf(*token) == kCodeCodaGap) Add(walk, kMarkerCoda, L"", 0);
            return;
        }
        // Texts met while keeping time with another stave belong to that stave and change nothing
        // here. The coda gap above is handled before this test, so it counts in a borrowed system
        // too.
        if (TokenKindOf(token) != kTextToken || walk.Borrowed()) return;
        int subCode = TextToken::SubCode::Get(token);
        wchar_t text[kMaxTokenTextChars + 1];
        if (subCode == kTextTempo || subCode == kTextExpression) {
            ReadTextTokenStringExpanded(token, text, kMaxTokenTextChars + 1);
            int kind = 0, value = 0;
            if (subCode == kTextTempo && ParseMetronomeMark(text, &value)) {
                tempo_ = float(value);
            } else if (LookUpPlaybackWord(text, &kind, &value)) {
                if (subCode == kTextTempo && kind == kWordTempo) tempo_ = float(value);
                // The percentage applies to the tempo in force, so such words add up: from 100, a
                // value of 80 gives 80, and a second one gives 64.
                if (subCode == kTextTempo && kind == kWordRelativeTempo)
                    tempo_ = tempo_ * float(value) / 100.0f;
                if (subCode == kTextExpression && kind == kWordSwingStyle) swing_ = value;
            }
            return;
        }
        if (subCode != kTextCodaSign && subCode != kTextSegnoSign && subCode != kTextRepeatEnding) return;
        ReadTextTokenStringExpanded(token, text, kMaxTokenTextChars + 1);
        int kind = subCode == kTextCodaSign    ? kMarkerCoda
                   : subCode == kTextSegnoSign ? kMarkerSegno
                                               : kMarkerEnding;
        Add(walk, kind, text, kind == kMarkerEnding ? EndingBarsOf(token) : 0);
    }

    // Must be called before the walk runs, because Run reports the first bar start at once and
    // that bar is stored with these values.
    void SetStart(const PlaybackWalkState& state) {
        tempo_ = state.tempo;
        swing_ = state.swing;
    }

private:
    // All staves share one list with one marker a bar, so the first mark found in a bar wins,
    // lower staves slots being swept first. An ending whose text equals that of the marker added
    // last is dropped too: "1." repeated in the next bar does not open a second first ending.
    // Marks beyond the list's limit are ignored.
    void Add(const PlaybackWalk& walk, int kind, const wchar_t* text, int endingBars) {
        std::vector<PlaybackMarker>& markers = context_.markers;
        if (int(markers.size()) >= kMaxPlaybackMarkers) return;
        if (FindPlaybackMarker(markers, walk.Id()) >= 0) return;
        if (kind == kMarkerEnding && !markers.empty() && markers.back().text == text) return;
        PlaybackMarker m;
        m.kind = kind;
        m.text = text;
        m.endingBars = endingBars;
        m.id = walk.Id();
        m.state = walk.State();
        m.state.tempo = tempo_;
        m.state.swing = swing_;
        markers.push_back(m);
    }

    PlaybackOrderContext& context_;
    float tempo_ = 100;
    int swing_ = 0;
};

}  // namespace

int FindPlaybackMarker(const std::vector<PlaybackMarker>& markers, const PlaybackBarId& id) {
    for (size_t i = 0; i < markers.size(); i++)
        if (markers[i].id == id) return int(i);
    return -1;
}

// The sweeps run with repeats off, so they pass through the bars in stream order and take no
// jumps. Every later walk that jumps relies on the lists filled here, and the initial states,
// offsets and page counts must be set before.
void PreparePlaybackOrder(PlaybackOrderContext& context) {
    context.markers.clear();
    for (auto& starts : context.barStarts) starts.clear();
    int count = context.staveCount < kScoreSlotCount ? context.staveCount : kScoreSlotCount;
    // Slot 0 is passed over, so its list of bar starts stays empty.
    for (int stave = 1; stave < count; stave++) {
        MarkerSweep sweep(context);
        sweep.SetStart(context.initial[stave]);
        PlaybackWalk walk(context, stave, false);
        walk.Run(sweep);
    }
    // The marks go only after the sweeps, which also fill the bar starts; those are kept when
    // repeats are ignored.
    if (!context.followRepeats) context.markers.clear();
}

// ---- the walk ---------------------------------------------------------------

PlaybackWalk::PlaybackWalk(PlaybackOrderContext& context, int stave, bool followRepeats)
    : context_(context), stave_(stave), follow_(followRepeats) {}

// While the walk is borrowed, offset_ counts in the other stave's stream, so the stream and its
// length must both be fetched through StreamStave. Run treats a null block as a stream that has
// ended.
const uint8_t* PlaybackWalk::Stream() const { return context_.streams->block[StreamStave()]; }
int32_t PlaybackWalk::Used() const { return context_.streams->used[StreamStave()]; }

// The offset means nothing without the stave it counts in, so the borrowing fields are saved along
// with it.
PlaybackReaderPosition PlaybackWalk::SaveReaderPosition() const {
    PlaybackReaderPosition p;
    p.offset = offset_;
    p.id = id_;
    p.borrowed = borrowed_;
    p.borrowedStave = borrowedStave_;
    p.returnOffset = returnOffset_;
    return p;
}

// Moves the reading place only. barStartTick_ is left alone, since time runs on when the music
// goes back, and callers that need the old clef, key and time must restore state_ themselves. The
// target is a bar start, hence no music yet; jumped_ tells Run that the bar line moved the walk.
void PlaybackWalk::RestoreReaderPosition(const PlaybackReaderPosition& p) {
    offset_ = p.offset;
    id_ = p.id;
    borrowed_ = p.borrowed;
    borrowedStave_ = p.borrowedStave;
    returnOffset_ = p.returnOffset;
    music_ = false;
    jumped_ = true;
}

// A fresh frame begins at the current position with one repeat to give, so the section is played
// twice in all. Any armed coda or Fine and all noted endings are forgotten.
void PlaybackWalk::ResetRepeatFrame(PlaybackRepeatFrame& f) {
    f = PlaybackRepeatFrame();
    f.start = SaveReaderPosition();
    f.state = state_;
    // A negative length marks an ending not yet met; a 0 would pass the test in EndingsAtBarEnd as
    // a known one.
    for (int& length : f.endingLength) length = -1;
}

void PlaybackWalk::PushFrame() {
    if (depth_ >= kMaxRepeatDepth) return;
    ResetRepeatFrame(frames_[depth_++]);
}

// Run calls this before it reports the token, so visitors see the new state. Hidden keys and time
// signatures leave the state as it was.
void PlaybackWalk::TakeToken(const uint8_t* token) {
    switch (TokenKindOf(token)) {
    case kClefToken:
        state_.clef = ClefToken::Type::Get(token);
        state_.octave = ClefToken::Octave::Get(token);
        break;
    case kKeyToken:
        if (KeyToken::Hidden::Get(token)) break;
        state_.keySharps = KeyToken::Sharps::Get(token) != 0;
        state_.keyCount = KeyToken::Count::Get(token);
        break;
    case kTimeToken:
        if (TimeToken::Hidden::Get(token)) break;
        state_.numerator = TimeToken::Numerator::Get(token);
        state_.denominatorCode = TimeToken::DenominatorCode::Get(token);
        // The marker is a switch: the first one turns the hold on, the next turns it off.
        if (TimeToken::Marker::Get(token)) state_.hold = !state_.hold;
        break;
    case kRestToken:
        music_ = true;
        if (RestToken::MultiBar::Get(token)) {
            int bars = context_.multiBarRestsAsOne ? 1 : RestBarCount(token);
            // Only the bars beyond the first are kept for EndBar, which adds the first itself. A
            // rest of 4 bars in 4/4 leaves 3 * 1024 = 3072 ticks here and lasts 4096 in all.
            if (bars > 1) pendingExtension_ = int64_t(bars - 1) * state_.BarTicks();
        }
        break;
    case kChordToken: music_ = true; break;
    default: break;
    }
}

// The visitor is told before barStartTick_ moves on, so BarStartTick still gives the start of the
// bar that ends. On reaching the bar limit this bar is still reported and the walk stops after it.
void PlaybackWalk::EndBar() {
    if (++barsWalked_ >= kMaxWalkedBars) stopped_ = true;
    int32_t ticks = state_.BarTicks();
    int64_t extension = pendingExtension_;
    visitor_->OnBarEnd(*this, ticks, extension);
    barStartTick_ += ticks + extension;
    pendingExtension_ = 0;
    music_ = false;
}

// id_ has already been moved past the ended bar, but system and page breaks may still lie ahead.
// With id {0, 0, 4} and a system break next, the result is {0, 1, 0}, the identity under which an
// ending on the new system was stored.
PlaybackBarId PlaybackWalk::PeekNextBarId() const {
    PlaybackBarId id = id_;
    const uint8_t* stream = Stream();
    for (int32_t at = offset_; at < Used(); at++) {
        if (stream[at] == kSystemEndByte) {
            id.system++;
            id.bar = 0;
        } else if (stream[at] == kPageStartByte) {
            id.page++;
            id.system = 0;
            id.bar = 0;
        } else {
            break;
        }
    }
    return id;
}

// Uses this stave's own bar starts, and returns false with nothing changed when the stave has no
// such bar. Clef, key and time come from the straight sweep.
bool PlaybackWalk::JumpToBar(const PlaybackBarId& id) {
    for (const PlaybackOrderContext::BarStart& s : context_.barStarts[stave_]) {
        if (!(s.position.id == id)) continue;
        PlaybackReaderPosition p = s.position;
        RestoreReaderPosition(p);
        if (!p.borrowed) borrowedStave_ = 0;
        // Tempo and swing stay as the walk has them, unless the target bar carries a marker; then
        // the values noted with the marker apply.
        float tempo = state_.tempo;
        int swing = state_.swing;
        state_ = s.state;
        state_.tempo = tempo;
        state_.swing = swing;
        int m = FindPlaybackMarker(context_.markers, id);
        if (m >= 0) {
            state_.tempo = context_.markers[size_t(m)].state.tempo;
            state_.swing = context_.markers[size_t(m)].state.swing;
        }
        return true;
    }
    return false;
}

// The first other coda mark that is not a "To Coda" text.
bool PlaybackWalk::JumpToCoda(int fromMarker) {
    std::vector<PlaybackMarker>& markers = context_.markers;
    for (size_t i = 0; i < markers.size(); i++) {
        if (int(i) == fromMarker || markers[i].kind != kMarkerCoda || ContainsNoCase(markers[i].text, L"to"))
            continue;
        // The first match decides: if this stave has no start for that bar, no later coda is
        // tried.
        return JumpToBar(markers[i].id);
    }
    return false;
}

// Returns true when an ending finished here and the bar line needs no further handling. Take "1."
// of two bars followed by "2.": the first bar line counts 1 and returns false; the second finds
// "2." next, raises pass to 1 and goes back to the frame's start. After "2." no ending follows, so
// the frame starts afresh.
bool PlaybackWalk::EndingsAtBarEnd() {
    PlaybackRepeatFrame* f = Innermost();
    if (!f) return false;
    int next = f->pass + 1;
    if (next > kMaxEndingNumber || f->endingLength[next] < 0) return false;
    f->barCounter++;
    PlaybackBarId nextId = PeekNextBarId();
    int m = FindPlaybackMarker(context_.markers, nextId);
    bool nextIsEnding = m >= 0 && context_.markers[size_t(m)].kind == kMarkerEnding;
    // A following ending mark closes the current ending even before its stated length is reached.
    if (f->barCounter < f->endingLength[next] && !nextIsEnding) return false;
    // Kept so that the next pass can skip this ending and go on right behind it, see AtBarStart.
    f->endingEnd[next] = SaveReaderPosition();
    if (nextIsEnding) {
        f->pass++;
        f->barCounter = 0;
        RestoreReaderPosition(f->start);
        state_ = f->state;
        f->codaPending = false;
    } else {
        ResetRepeatFrame(*f);  // the repeat is over; a later end repeat comes back here
    }
    return true;
}

// Endings come first, since they may go back or finish the repeat on their own. Run has already
// moved offset_ past the bar line, so a frame pushed here starts behind the sign, and going back
// does not open it again.
void PlaybackWalk::RepeatsAtBarLine(int code) {
    if (EndingsAtBarEnd()) return;
    if (code == kCodeStartRepeat) {
        PushFrame();
        return;
    }
    if (code != kCodeEndRepeat && code != kCodeEndStartRepeat) return;
    PlaybackRepeatFrame* f = Innermost();
    if (!f) return;
    // The first arrival takes remaining from 1 to 0 and goes back; the second finds 0, drops the
    // frame and plays on.
    if (f->remaining > 0) {
        f->remaining--;
        RestoreReaderPosition(f->start);
        state_ = f->state;
        f->codaPending = false;
        return;
    }
    depth_--;
    if (code == kCodeEndStartRepeat) PushFrame();
}

// Jump marks act when the bar that holds them has been played: a D.S. or a
// "To Coda" written in a bar sends the walk on after that bar's music.
void PlaybackWalk::JumpsAtBarEnd(const PlaybackBarId& ended) {
    int m = FindPlaybackMarker(context_.markers, ended);
    PlaybackRepeatFrame* f = Innermost();
    if (m < 0 || !f) return;
    PlaybackMarker& marker = context_.markers[size_t(m)];
    if (marker.kind == kMarkerCoda && ContainsNoCase(marker.text, L"to")) {
        // On the first time through, with the repeat still to come, "To Coda" is passed over.
        // After a D.S. al Coda has armed the frame, it jumps at once. With the repeat used up but
        // nothing armed, the jump is left pending until Run meets the next chord or rest.
        if (f->remaining > 0 && !f->codaArmed) return;
        if (!f->codaArmed) {
            f->codaPending = true;
            return;
        }
        if (marker.useCount > 0) return;
        marker.useCount++;
        JumpToCoda(m);
        return;
    }
    // A segno without text is only a place to jump to, so it does nothing when its bar ends.
    if (marker.kind != kMarkerSegno || marker.text.empty()) return;
    // The whole text must match here: "D.S. al Fine" also contains the word but is a jump, not the
    // place to stop.
    if (EqualsNoCase(marker.text, L"fine")) {
        if (f->fineArmed) stopped_ = true;
        return;
    }
    // Each jump mark acts once a walk; otherwise the replay would meet the same D.S. again and go
    // back for ever.
    if (marker.useCount > 0) return;
    for (const PlaybackMarker& target : context_.markers) {
        if (&target == &marker || target.kind != kMarkerSegno || !target.text.empty()) continue;
        if (!JumpToBar(target.id)) return;
        marker.useCount++;
        // The text decides how the replay ends. The flags sit in the innermost frame and are lost
        // when that frame is reset or dropped.
        if (ContainsNoCase(marker.text, L"coda")) f->codaArmed = true;
        if (ContainsNoCase(marker.text, L"fine")) f->fineArmed = true;
        return;
    }
}

void PlaybackWalk::AtBarStart(bool afterMarkerJump) {
    visitor_->OnBarStart(*this);
    if (!follow_ || afterMarkerJump) return;
    for (int guard = 0; guard < kMaxJumpsPerBarStart && !stopped_; guard++) {
        int m = FindPlaybackMarker(context_.markers, id_);
        PlaybackRepeatFrame* f = Innermost();
        if (m < 0 || !f) return;
        const PlaybackMarker& marker = context_.markers[size_t(m)];
        if (marker.kind == kMarkerCoda && !ContainsNoCase(marker.text, L"to")) {
            // Here the walk has run into the coda without a jump. It plays on while the frame
            // still has its repeat to give and no coda is armed; otherwise playing ends before
            // this bar.
            if (f->remaining == 0 || f->codaArmed) stopped_ = true;
            return;
        }
        if (marker.kind != kMarkerEnding) return;
        int numbers = EndingNumbers(marker.text);
        // Only passes still to come are noted. "1. 2." on the first pass records this place for
        // endings 1 and 2, so the second pass plays it again.
        for (int n = f->pass + 1; n <= kMaxEndingNumber; n++) {
            if (!(numbers & (1 << n))) continue;
            f->endingStart[n] = SaveReaderPosition();
            f->endingLength[n] = marker.endingBars;
        }
        // If the ending for this pass is known, go there; if not, go on behind the ending played
        // last. On the second pass "1." is thus skipped to reach "2.", where the loop runs once
        // more and notes that ending. A target equal to the present place means the bar is simply
        // played.
        int next = f->pass + 1;
        const PlaybackReaderPosition* target = nullptr;
        if (next <= kMaxEndingNumber && f->endingStart[next].offset >= 0) {
            f->barCounter = 0;
            target = &f->endingStart[next];
        } else if (f->pass > 0 && f->endingEnd[f->pass].offset >= 0) {
            target = &f->endingEnd[f->pass];
        }
        if (!target || (target->offset == offset_ && target->borrowed == borrowed_)) return;
        RestoreReaderPosition(*target);
        visitor_->OnJump(*this);
        visitor_->OnBarStart(*this);
    }
}

void PlaybackWalk::ReturnFromBorrow() {
    borrowed_ = false;
    offset_ = returnOffset_;
}

// A system break at offset_ - 1; `next` is the offset after it.
void PlaybackWalk::SystemBreak(int32_t next) {
    const uint8_t* stream = Stream();
    int32_t used = Used();
    // A bar still open at the break is closed here, except when a page start follows: then music_
    // stays set and the bar is carried on to the next page.
    bool pageFollows = next < used && stream[next] == kPageStartByte;
    bool ended = music_ && !pageFollows;
    if (ended) EndBar();
    id_.system++;
    id_.bar = 0;
    offset_ = next;
    bool empty = false;
    // Two breaks in a row, or a page start followed at once by a break, mean that the stave has
    // nothing in this system. The page start is consumed here so that offset_ rests on the break
    // that ends the empty system.
    if (offset_ + 1 < used && stream[offset_] == kPageStartByte && stream[offset_ + 1] == kSystemEndByte) {
        id_.page++;
        id_.system = 0;
        offset_++;
        empty = true;
    } else if (offset_ < used && stream[offset_] == kSystemEndByte) {
        empty = true;
    }
    if (empty) {
        int other = 0;
        int32_t at = 0;
        if (FindSameSystemInOtherStave(*context_.streams, context_.staveCount, stave_, offset_, &other, &at,
                                       context_.startOffset)) {
            // id_ is not touched, so borrowed bars count on under this stave's own page and
            // system. returnOffset_ points at the empty system's closing break, which Run reads
            // after the return and which moves on to the next system.
            borrowed_ = true;
            borrowedStave_ = other;
            returnOffset_ = offset_;
            offset_ = at;
        }
    }
    if (!music_) AtBarStart(false);
}

// Meant for one run per object: ticks, bar count and the stop flag are not reset here.
void PlaybackWalk::Run(PlaybackWalkVisitor& visitor) {
    visitor_ = &visitor;
    state_ = context_.initial[stave_];
    id_ = PlaybackBarId{context_.pagesBefore[stave_], 0, 0};
    offset_ = context_.startOffset[stave_];
    depth_ = 0;
    // The markers are shared by the walks of all staves, so each walk must start with unused jumps
    // to take the same way as the others. For the same reason two walks must not be interleaved.
    for (PlaybackMarker& m : context_.markers) m.useCount = 0;
    PushFrame();  // an end repeat without a start repeat goes back to the start once
    AtBarStart(false);
    while (!stopped_) {
        const uint8_t* stream = Stream();
        int32_t used = Used();
        if (!stream || offset_ >= used) {
            if (borrowed_) {
                if (music_) EndBar();
                ReturnFromBorrow();
                continue;
            }
            break;
        }
        // The end offset counts in the stave's own stream and says nothing about an offset in a
        // borrowed one.
        if (!borrowed_ && offset_ >= context_.endOffset[stave_]) break;
        const uint8_t* token = stream + offset_;
        int32_t next = NextTokenOffset(stream, offset_, used);
        // A token that does not move the reader forward would hold the loop for ever.
        if (next <= offset_) break;
        if (TokenKindOf(token) == kControlToken) {
            uint8_t b = *token;
            // The borrowed system ends where the other stave's system does. Its break is not
            // counted here; the stave's own break is read next and does that.
            if (borrowed_ && (b == kSystemEndByte || b == kPageStartByte || b == kEndOfStreamByte)) {
                if (music_) EndBar();
                ReturnFromBorrow();
                continue;
            }
            if (b == kEndOfStreamByte) break;
            if (b == kPageStartByte) {
                id_.page++;
                id_.system = 0;
                id_.bar = 0;
                offset_ = next;
                if (!music_) AtBarStart(false);
                continue;
            }
            if (b == kSystemEndByte) {
                SystemBreak(next);
                continue;
            }
            offset_ = next;
            if (b & kSystemEndByte) continue;  // the other high codes mark nothing
            visitor_->OnToken(*this, token, int32_t(token - stream));
            int code = ControlCodeOf(b);
            if (code == kCodeCodaGap) continue;
            // Before any music in the bar, a start repeat ends no bar and only opens a frame.
            // After music it falls through and closes the bar as well.
            if (code == kCodeStartRepeat && !music_) {
                if (follow_) PushFrame();
                continue;
            }
            // The marks to act on belong to the bar just played, so its identity is kept before
            // id_ moves on. id_ must be moved before the repeats are handled, because new frames
            // save it as their start.
            PlaybackBarId ended = id_;
            EndBar();
            id_.bar++;
            jumped_ = false;
            if (follow_) {
                RepeatsAtBarLine(code);
                // If a repeat has already moved the walk, the bar's jump marks wait for a later
                // pass.
                if (!jumped_) JumpsAtBarEnd(ended);
            }
            if (stopped_) break;
            if (jumped_) visitor_->OnJump(*this);
            AtBarStart(jumped_);
            continue;
        }
        TakeToken(token);
        ScoreTokenKind kind = TokenKindOf(token);
        PlaybackRepeatFrame* f = Innermost();
        // The chord or rest that sets off a pending jump is not reported: the jump comes first,
        // and clears the music_ flag that TakeToken has just set. If no coda can be reached, the
        // token is played as usual.
        if (follow_ && f && f->codaPending && (kind == kChordToken || kind == kRestToken)) {
            f->codaPending = false;
            f->codaArmed = true;
            int m = -1;
            for (size_t i = 0; i < context_.markers.size(); i++)
                if (context_.markers[i].kind == kMarkerCoda &&
                    ContainsNoCase(context_.markers[i].text, L"to"))
                    m = int(i);
            if (JumpToCoda(m)) {
                visitor_->OnJump(*this);
                AtBarStart(true);
                continue;
            }
        }
        visitor_->OnToken(*this, token, offset_);
        offset_ = next;
    }
    // A last bar without a closing bar line still sounds.
    if (music_ && !stopped_) EndBar();
}
