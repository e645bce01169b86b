// reader.cpp: the token loop of CMRWReader and its base operations.
#include "score/reader.h"

#include <string>

#include "score/barpadder.h"
#include "score/score.h"
#include "score/streams.h"
#include "score/tokendecode.h"
#include "score/tokens.h"

namespace {

// The reader asks for padding down to 1/128; the padder cuts nothing below 1/64.
const int kPaddingUnitDenominator = 128;
const int kMaxLabelChars = 20;

}  // namespace

// ---- Set-up -----------------------------------------------------------------

void CMRWReader::SetStave(const uint8_t* stream, int32_t length, int32_t offset, int stave, int count) {
    // All checks come before the first assignment, so a refused call leaves the reader as it was.
    // A null stream is accepted only with length 0, and an offset equal to length passes here but
    // makes Run throw at its first token.
    if (stave < 0 || stave >= count || count > kScoreSlotCount || length < 0 || offset < 0 ||
        offset > length || (!stream && length > 0))
        throw CNiffWriterError();
    stream_ = stream;
    length_ = length;
    staveCount_ = count;
    streamStart = current = offset;
    staveIndex = stave;
}

void CMRWReader::RebindStream(const uint8_t* stream, int32_t length) {
    // Both places are kept as offsets, so they survive a moved buffer as long as the new length
    // still reaches them.
    if (length < 0 || current > length || streamStart > length || (!stream && length > 0))
        throw CNiffWriterError();
    stream_ = stream;
    length_ = length;
}

void CMRWReader::SetStave(int stave, int32_t offset) {
    // Checked here as well, because stave indexes the stream tables before the other overload can
    // test it.
    if (stave < 0 || stave >= kScoreSlotCount) throw CNiffWriterError();
    SetStave(ScoreStreams.block[stave], ScoreStreams.used[stave], offset, stave, MainScore.staveCount);
}

void CMRWReader::CopyStateFrom(const CMRWReader& other) {
    // The id counters go along with the open spanners, so that new ones get ids after those
    // already given. Stream, position and stopRequested are left alone.
    openSpanners.CopyFrom(other.openSpanners);
    nextTupletId = other.nextTupletId;
    nextSlurId = other.nextSlurId;
    nextBeamId = other.nextBeamId;
    nextHairpinId = other.nextHairpinId;
    clock = other.clock;
    barOverfull = other.barOverfull;
    barHasContent = other.barHasContent;
    eventPlacedInBar = other.eventPlacedInBar;
    graceVoice = other.graceVoice;
    staveIndex = other.staveIndex;
}

void CMRWReader::StartLookahead(const CMRWReader& other, const uint8_t* token, int stave) {
    CopyStateFrom(other);
    // The token must lie within the asking reader's stream, where it is turned into an offset; the
    // end itself is refused. SetStave then replaces the staveIndex just copied.
    if (!other.stream_ || token < other.stream_ || token >= other.stream_ + other.length_)
        throw CNiffWriterError();
    SetStave(other.stream_, other.length_, int32_t(token - other.stream_), stave, other.staveCount_);
}

void CMRWReader::SetState(const ReaderTimeState& source, bool overfull, bool hasContent, bool eventPlaced,
                          int stave) {
    clock.CopyFrom(source);
    barOverfull = overfull;
    barHasContent = hasContent;
    eventPlacedInBar = eventPlaced;
    // A grace chord read before this state was set must not affect the first event placed after
    // it.
    graceVoice = -1;
    staveIndex = stave;
}

void CMRWReader::Begin(const std::vector<FileExporting::CTimeSig>& signatures) {
    openSpanners.Clear();
    clock.Reset();
    clock.SetQueue(signatures);
    // Run would return after a single token if stopRequested were still set from an earlier pass.
    stopRequested = eventPlacedInBar = barHasContent = 0;
    graceVoice = -1;
}

int CMRWReader::StaveLineCount() const { return StaveAttributes.lineCount[staveIndex]; }

// ---- The token loop ---------------------------------------------------------

void CMRWReader::Run(int skip) {
    current = streamStart;
    for (;;) {
        // A stream that ends without its end byte, or a token cut off by the
        // end, cannot be read on: nothing past the end is ever touched.
        if (!TokenFitsBefore(stream_, current, length_)) throw CNiffWriterError();
        // Skipped tokens are stepped over unread: they raise no event and do not move the clock.
        if (skip > 0)
            skip--;
        else
            HandleToken(stream_ + current);
        // Tested before stepping on, so current stays on the token that stopped the reader.
        if (stopRequested) return;
        current += ScoreTokenLength(stream_ + current);
    }
}

void CMRWReader::HandleToken(const uint8_t* token) {
    PreReadToken();
    // The event sent before a token can end an open spanner, and a look-ahead waiting for that end
    // stops here without reading the token.
    if (stopRequested) return;
    ScoreTokenKind kind = TokenKindOf(token);
    if (kind != kControlToken) barHasContent = 1;
    switch (kind) {
    case kControlToken: HandleControl(token); break;
    case kClefToken: HandleClef(token); break;
    case kKeyToken:
        if (!KeyToken::Hidden::Get(token)) OnKeySignature(KeyReaderValue(token));
        break;
    case kTimeToken: HandleTime(token); break;
    case kChordToken:
        // Chords, rests and attributes are dropped from the first event that overflows until the
        // bar ends. Clefs, keys, time signatures and texts still pass.
        if (!barOverfull) HandleChord(token);
        break;
    case kRestToken:
        if (!barOverfull) DecodeRestToken(token);
        break;
    case kAttributeToken:
        if (!barOverfull) HandleAttribute(token);
        break;
    case kTextToken: OnTextToken(token); break;
    }
}

void CMRWReader::HandleControl(const uint8_t* token) {
    int code = ControlCodeOf(token[0]);
    // Only a start repeat ahead of any placed event is taken here. The flag set below sends a
    // second one, like one that follows music, on to the later tests.
    if (code == kCodeStartRepeat && !eventPlacedInBar) {
        FirstCode2InBar(code);
        eventPlacedInBar = 1;
    } else if (code <= kCodeBarEndLightLight) {
        OnEndOfVoice(code);
    } else if (code == kCodeSystemEnd) {
        // A bar whose events were all skipped as overfull still ends here: left
        // open, its overfull mark would swallow every later bar of the stave.
        bool closeBar = clock.HasBarContent(barHasContent) || barOverfull;
        // The bar is closed before OnBarLine, and the flags are cleared last because HasBarContent
        // has to see barHasContent as the bar left it.
        if (closeBar && !IgnoresBarLength()) OnEndOfVoice(kCodeBarEndNormal);
        OnBarLine();
        barHasContent = eventPlacedInBar = 0;
    } else if (code == kCodePageStart) {
        OnControlCode11();
    } else if (code == kCodeEndOfStream) {
        EndOfStream();
    }
}

void CMRWReader::HandleClef(const uint8_t* token) {
    DecodedClef clef = DecodeClefToken(token, StaveLineCount(), StaveAttributes.tablature[staveIndex] != 0);
    pitchedClef = clef.pitched;
    OnClef(clef.shape, clef.line, clef.octave);
}

void CMRWReader::HandleTime(const uint8_t* token) {
    DecodedTimeSignature time = DecodeTimeSignatureToken(token);
    if (!time.hidden) OnTimeSignature(time.signature, time.marker);
}

void CMRWReader::HandleChord(const uint8_t* token) {
    StaveChord chord;
    chord.Decode(token, *this, staveIndex, IsNiffOutput());
    CBeatCounter d = chord.grace ? CBeatCounter() : chord.duration;
    // An event that does not fit is dropped whole, never shortened. In 4/4 with three quarters
    // filled, a half note is left out, and so is a quarter after it, since barOverfull now blocks
    // the rest of the bar.
    if (EventFits(chord.voice, chord.startsWithPrevious, d))
        OnChord(chord);
    else
        barOverfull = 1;
}

void CMRWReader::DecodeRestToken(const uint8_t* token) {
    RestRecord rest = DecodeRestRecord(token, clock);
    if (EventFits(rest.voice, rest.startsWithPrevious, rest.duration))
        OnRest(rest);
    else
        barOverfull = 1;
}

void CMRWReader::HandleAttribute(const uint8_t* token) {
    try {
        switch (AttributeToken::SubCode::Get(token)) {
        case kAttributeTuplet: OnTupletToken(token); break;
        case kAttributeSlur: OnSlurToken(token); break;
        case kAttributeNiffFlag: OnAttributeCode2(token); break;
        case kAttributePedal: OnAttributeCode10(token); break;
        case kAttributeOrnament: OnAttributeCode12(token); break;
        }
    } catch (const CNiffWriterError& e) {
        // A tuplet without a span is left out; the music around it still reads.
        if (e.Detail() != kNiffErrorTupletWithoutSpan) throw;
    }
}

void CMRWReader::OnTextToken(const uint8_t* token) {
    int version = ScoreFormatVersion;
    int sub = TextToken::SubCode::Get(token);
    int32_t length = ScoreTokenLength(token);
    int payload = TextPayloadLength(token, version);
    switch (sub) {
    case kTextChordSymbol: {
        // The flag byte's place depends on the format version, and it is checked against the
        // token's length before it is read. With both flags set the token yields two texts, the
        // name first.
        int flagsAt = TextHeaderBytes(version) + TextFieldBytes(sub);
        if (flagsAt >= length) throw CNiffWriterError();
        if (token[flagsAt] & kChordSymbolHasName) OnGuitarChordText(token);
        if (token[flagsAt] & kChordSymbolHasGrid) OnGuitarGridText(token);
        return;
    }
    case kTextStavePosition:
        if (payload < kStavePositionPayloadBytes) throw CNiffWriterError();
        OnLayoutValues(TextPageX(token, version), TextPageY(token, version));
        return;
    case kTextCrescendo:
    case kTextDiminuendo:
        if (payload < kHairpinPayloadBytes) throw CNiffWriterError();
        OnHairpinStart(token, sub == kTextCrescendo ? 2 : 1);
        return;
    case kTextMisc:
    case kTextLyric:
    case kTextRehearsal:
    case kTextTitle:
    case kTextComposer:
    case kTextLyricist:
    case kTextCopyright:
    case kTextGeneralPage:
    case kTextPageNumber:
    case kTextExpression:
    case kTextTechnique:
    case kTextTempo:
    case kTextSubtitle: {
        ReaderText text;
        text.subCode = sub;
        text.token = token;
        OnText(text);
        return;
    }
    }
}

// ---- Time -------------------------------------------------------------------

// Tries the event on a copy of the reader (only the base behaviour runs there),
// so an event that would overflow the bar never touches the real clock.
bool CMRWReader::EventFits(int voice, bool startsWithPrevious, const CBeatCounter& duration) const {
    if (IgnoresBarLength()) return true;
    CMRWReader trial(*this);
    // The trial is placed first so that the duration is measured from where the event would start.
    // A refused event leaves this reader's clock and graceVoice as they were.
    trial.PlaceEvent(voice, startsWithPrevious);
    return trial.clock.FitsInBar(duration.Multiply(TupletScale(voice)));
}

// A grace chord takes no time and leaves its voice nothing pending: the event
// of that voice after it is placed as if together with it. Synchronised
// instead, it moved every voice on to the end of a note another voice still
// held, and the rest of the bar overran.
void CMRWReader::PlaceEvent(int voice, bool startsWithPrevious) {
    if (startsWithPrevious || voice == graceVoice)
        clock.SetVoicePosition(voice);
    else
        SyncTime(voice, true);
    graceVoice = -1;
}

CBeatCounter CMRWReader::TupletScale(int voice) const {
    const auto* tuplet = static_cast<const CNiffSymbolStateTuplet*>(
        FindOpenSymbolState(openSpanners, kSymbolTuplet, voice < 0 ? 0 : voice));
    // Without an open tuplet the scale is 1. If the tuplet's scale is 2/3, an eighth takes 1/8 x
    // 2/3 = 1/12 of a whole note.
    return tuplet ? tuplet->ScaleDuration() : CBeatCounter(1, 1);
}

void CMRWReader::SetVoiceDuration(int voice, const CBeatCounter& duration) {
    clock.SetPendingDuration(voice, duration.Multiply(TupletScale(voice)));
    // From here on a start repeat no longer counts as opening the bar.
    eventPlacedInBar = 1;
}

void CMRWReader::SyncTime(int voice, bool commit) {
    clock.SyncVoice(voice, commit);
    // Synchronising all voices has to leave the first two at the same time, and reading ends with
    // an error if it does not.
    if (voice == kAllVoices && !clock.voices[0].position.SameValue(clock.voices[1].position))
        throw CNiffWriterError();
    const CBeatCounter& at = clock.voices[voice < 0 ? 0 : voice].position;
    // Events at the same moment share one time slice; only a changed position reports a new one.
    if (!at.SameValue(clock.timeInBar)) OnTimeSlice(at);
}

// ---- Events and their operations --------------------------------------------

void CMRWReader::PreReadToken() { DispatchEvent(CNiffEventPreReadNewBlock()); }

void CMRWReader::DispatchEvent(const CNiffEvent& event) {
    if (stopRequested) return;
    // A spanner for which ApplyTo answers false is taken off the list, which is how slurs and
    // tuplets end.
    openSpanners.KeepWhere([&](CNiffSymbolState& state) { return event.ApplyTo(state); });
}

// These three act on the whole stave, so all its voices are brought to one time first.
void CMRWReader::OnClef(int, int, int) { SyncTime(kAllVoices, false); }
void CMRWReader::OnKeySignature(int) { SyncTime(kAllVoices, false); }
void CMRWReader::OnTimeSignature(const FileExporting::CTimeSig&, int) { SyncTime(kAllVoices, false); }

void CMRWReader::OnChord(const StaveChord& chord) {
    OnChordStart(chord);
    for (int i = 0; i < int(chord.noteheads.size()); i++) OnNotehead(chord, i);
}

void CMRWReader::OnChordStart(const StaveChord& chord) {
    CNiffEventOnReadStem stem(chord.voice);
    stem.duration = chord.grace ? CBeatCounter() : chord.duration;
    stem.beamed = chord.beamed;
    stem.beamStart = chord.beamStart;
    stem.beamChordCount = chord.beamChordCount;
    stem.grace = chord.grace;
    OnStemEvent(stem);
    PlaceEvent(chord.voice, chord.startsWithPrevious);
    // Set after PlaceEvent, which clears it. If the next event is of this voice, it takes the
    // SetVoicePosition branch there and sits with the grace chord.
    if (chord.grace) graceVoice = int8_t(chord.voice);
    AdvanceChord(chord);
}

void CMRWReader::OnNotehead(const StaveChord& chord, int index) {
    const StaveNotehead& head = chord.noteheads[index];
    CNiffEventOnReadNotehead event(chord.voice);
    event.position = head.position;
    event.stringOrPosition = chord.tablature ? head.string : head.position;
    event.smallNote = chord.smallNote;
    event.grace = chord.grace;
    DispatchEvent(event);
    OutputNotehead(chord, index);
}

void CMRWReader::OnRest(const RestRecord& rest) {
    CNiffEventOnReadRest event(rest.voice);
    event.duration = rest.duration;
    DispatchEvent(event);
    PlaceEvent(rest.voice, rest.startsWithPrevious);
    AdvanceRest(rest);
    // A rest of several bars also yields its bar count as a label, such as 12; a single bar has
    // none.
    if (rest.barCount > 1) {
        ReaderText label;
        label.kind = kReaderTextLabel;
        label.label = std::to_wstring(rest.barCount).substr(0, kMaxLabelChars);
        OnText(label);
    }
}

void CMRWReader::AdvanceChord(const StaveChord& chord) {
    SetVoiceDuration(chord.voice, chord.grace ? CBeatCounter() : chord.duration);
}

void CMRWReader::AdvanceRest(const RestRecord& rest) { SetVoiceDuration(rest.voice, rest.duration); }

void CMRWReader::OnEndOfVoice(int) {
    barOverfull = 0;
    graceVoice = -1;
    DispatchEvent(CNiffEventOnEndOfBar());
    // Voices are levelled before padding so that it starts from one common time, and again
    // afterwards to take in the rests just added. Events dropped as overfull never reached the
    // clock, so padding also fills the gap they left.
    SyncTime(kAllVoices, false);
    PadVoiceToBarEnd();
    SyncTime(kAllVoices, false);
    clock.StartNextBar();
}

// ---- Bar padding ------------------------------------------------------------

// Fills the current voice from the time reached to the bar's end with rests fed
// back through OnRest, as if read (see CBarPadder for the cutting rule).
void CMRWReader::PadVoiceToBarEnd() {
    CBarPadderNiff padder(*this);
    padder.FillToBarEnd(clock, CBeatCounter(1, kPaddingUnitDenominator));
}

// ---- Spanners the reader opens ----------------------------------------------

void CMRWReader::NewTuplet(const DecodedTuplet& t) {
    TupletTiming timing{t.ratio, t.span};
    // Appended last, which the look-ahead readers count on: they attach their handler to the
    // list's last element.
    openSpanners.Append(
        std::make_unique<CNiffSymbolStateTuplet>(nextTupletId++, t.noteCount, timing, t.bracket, t.voice));
}

void CMRWReader::NewSlur(const DecodedSlur& s) {
    openSpanners.Append(std::make_unique<CNiffSymbolStateSlur>(nextSlurId++, s.span, s.voice));
}

// Only an export writer has the tuplet's notes counted; otherwise its span
// alone ends it.
void CMRWReader::OnTupletToken(const uint8_t* token) {
    try {
        DecodedTuplet t = DecodeTupletToken(token, staveIndex, *this, IsNiffOutput());
        if (t.valid) NewTuplet(t);
    } catch (const CNiffWriterError& e) {
        // A tuplet whose notes were not found is left out here; one without a span passes on to
        // HandleAttribute, which absorbs it.
        if (e.Detail() != kNiffErrorTupletNotOpened) throw;
    }
}

void CMRWReader::OnSlurToken(const uint8_t* token) {
    bool lookAhead = IsNiffOutput();
    SlurStart(DecodeSlurToken(token, staveIndex, *this, lookAhead, lookAhead));
}

void CMRWReader::OnGuitarChordText(const uint8_t* token) {
    ReaderText text;
    // The same token may also come through OnGuitarGridText, so kind is what tells the two texts
    // apart.
    text.kind = kReaderTextGuitarChord;
    text.subCode = kTextChordSymbol;
    text.token = token;
    OnText(text);
}

void CMRWReader::OnGuitarGridText(const uint8_t* token) {
    ReaderText text;
    text.kind = kReaderTextGuitarGrid;
    text.subCode = kTextChordSymbol;
    text.token = token;
    OnText(text);
}
