// notationwriting.cpp: the walk over the score's staves that writes them as
// handwriting parts and bars.
#include "handwriting/documents/notationwriting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "building/trackfile.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/geometry/partgeometry.h"
#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/symbols/partheaders.h"
#include "handwriting/symbols/predefinedink.h"
#include "handwriting/symbols/symbolcodes.h"
#include "midi/midiutils.h"
#include "platform/qhw/qhwrecords.h"
#include "score/streamevents.h"
#include "score/textstrings.h"
#include "score/tokenfields.h"
#include "score/tokens.h"

namespace {

// Walks each stave's token stream once, in order, and turns the tokens into ink through one
// NotationWritingState that holds cursors, tuplets, pending chords and the bar origin.
// WriteInstrumentAsInk makes or borrows that state and hands it to WalkStave, which creates parts
// when the first token that needs them comes up and sends each token to its writer. Time runs in
// cursor ticks, 1024 to a whole note, counted from the start of the bar. At a bar line
// CloseWritingBar flushes waiting chords, sizes the bar and only then moves on and resets the
// per-bar state, so that order matters.
NotationWritingHooks gWritingHooks;

// Added to the bar line's mapped x when CloseWritingBar sets a width: a line at 2000 gives a bar
// at least 2300 wide.
const int32_t kBarlineMargin = 300;  // ink beyond the bar line's x in a closed bar

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3.
int32_t RoundHalfAway(double v) { return int32_t(std::lround(v)); }

// Switches the cursors and tuplets held in the state's working arrays to
// another staff of the instrument.
void SelectCursorStaff(NotationWritingState* state, int staff) {
    staff = std::clamp(staff, 0, kNotationStaves - 1);
    // Without this test a repeated selection would swap the wrong staff's cursors in.
    if (state->cursorStaff == staff) return;
    for (int v = 0; v < kNotationVoices; v++) {
        std::swap(state->voiceCursors[v], state->otherStaffCursors[v]);
        std::swap(state->tuplets[v], state->otherStaffTuplets[v]);
    }
    state->cursorStaff = staff;
}

}  // namespace

void SetNotationWritingHooks(const NotationWritingHooks& hooks) { gWritingHooks = hooks; }
const NotationWritingHooks& GetNotationWritingHooks() { return gWritingHooks; }

// ---- State -----------------------------------------------------------------

NotationWritingState* NewNotationWritingState(int staffIndex, const ScoreRecord& score) {
    (void)score;
    // Value-initialized, so the name stays empty when staffIndex is outside the score's slots. The
    // caller owns the result, releases it with FreeNotationWritingState, and must expect null when
    // memory runs out.
    auto* state = new (std::nothrow) NotationWritingState();
    if (!state) return nullptr;
    if (staffIndex >= 0 && staffIndex < kScoreSlotCount) {
        // Copies at most 127 characters; the terminator is set by hand because wcsncpy adds none
        // when the source fills the count.
        std::wcsncpy(state->name, StaveAttributes.name[staffIndex], 127);
        state->name[127] = 0;
    }
    BeginWritingBar(state);
    // A quarter note is 128 units long in this state, which DurationToCursorTicks turns into 256
    // ticks.
    state->lengthUnit = 128;
    return state;
}

// Null is accepted, which lets WriteInstrumentAsInk call this even when it worked on a state given
// by its caller.
void FreeNotationWritingState(NotationWritingState* state) {
    if (!state) return;
    // Chords still waiting, for instance after a walk that returned early, are released with free,
    // so they have to come from the malloc family and not from new.
    for (auto& row : state->pending)
        for (NotationChord*& chord : row) {
            std::free(chord);
            chord = nullptr;
        }
    delete state;
}

// Resets what counts from the start of a bar. Clefs, key, time, parts and the bar origin carry
// over, and so does cursorStaff, which is why CloseWritingBar selects staff 0 beforehand.
void BeginWritingBar(NotationWritingState* state) {
    std::memset(state->voiceCursors, 0, sizeof state->voiceCursors);
    std::memset(state->otherStaffCursors, 0, sizeof state->otherStaffCursors);
    state->headerEndX = 0;
    // Only the counts drop to zero; the chord pointers stay in place. Chords that wait must be
    // flushed before this, or they no longer count as waiting.
    std::memset(state->pendingCount, 0, sizeof state->pendingCount);
    std::memset(state->lastNoteLength, 0, sizeof state->lastNoteLength);
    for (int v = 0; v < kNotationVoices; v++) state->tuplets[v] = state->otherStaffTuplets[v] = {};
    for (auto& staff : state->slurs)
        for (NotationSpan& span : staff) span.start &= 0x8000;
    state->nextItemId = 1;
    state->hairpinStart = 0;
    // Rebuilt for every bar, so a clef or key changed in the meantime takes effect and the table
    // starts again from the key signature alone.
    ComputeStaffAccidentalTable(state);
}

// Fills one entry for each of 64 staff positions with the key signature's alteration: 1 for a
// sharp, 255 (minus one as a byte) for a flat, 0 for none. Letters count from C as 0 to B as 6.
// With one sharp and a clef type whose offset is 0, position 15 gives letter (15 - 16 + 4) = 3,
// which is F, and is marked 1; so are positions 8 and 22.
void ComputeStaffAccidentalTable(NotationWritingState* state) {
    static const int kSharpOrder[7] = {3, 0, 4, 1, 5, 2, 6};  // F C G D A E B
    static const int kFlatOrder[7] = {6, 2, 5, 1, 4, 0, 3};   // B E A D G C F
    for (int s = 0; s < kNotationStaves; s++) {
        std::memset(state->accidentals[s], 0, 64);
        const int type = state->clefType[s];
        // This clef type takes no key signature, so its row stays zero.
        if (type == 9) continue;
        // The number of letters the clef shifts the staff by; types without a case keep 0.
        int offset = 0;
        switch (type) {
        case 0:
        case 7: offset = 2; break;
        case 2: offset = 5; break;
        case 3: offset = 3; break;
        case 4: offset = 1; break;
        case 5: offset = 6; break;
        case 6: offset = 4; break;
        }
        for (int p = 0; p < 64; p++) {
            // The second modulo keeps the letter in 0 to 6 for low positions: position 0 with
            // offset 0 gives -12 % 7 = -5, then 2.
            const int letter = (((p - 16 + offset + 4) % 7) + 7) % 7;
            const int* order = state->keyKind == 1 ? kSharpOrder : kFlatOrder;
            // The first keyCount letters of the order are the altered ones. The cap at 7 keeps a
            // larger count inside the order tables.
            for (int k = 0; k < std::min<int>(state->keyCount, 7); k++)
                if (order[k] == letter) state->accidentals[s][p] = state->keyKind == 1 ? 1 : 255;
        }
    }
}

// A quarter note, one lengthUnit long, becomes 256 ticks whatever the unit is; with a unit of 128,
// a duration of 192 gives 384. A unit of zero or less yields 0 and avoids the division.
int32_t DurationToCursorTicks(const NotationWritingState* state, int32_t duration) {
    if (state->lengthUnit <= 0) return 0;
    return RoundHalfAway(duration * 1024.0 * 0.25 / state->lengthUnit);
}

// Moves the cursor of the selected staff; the staff argument has no influence, so
// SelectCursorStaff must come first. The voice is masked to 0 to 3.
void AdvanceVoiceCursor(NotationWritingState* state, int staff, int voice, int32_t duration) {
    (void)staff;
    const int32_t cursor = state->voiceCursors[voice & 3] + DurationToCursorTicks(state, duration);
    // Cursors are 16 bits wide, so the sum is clamped; a plain cast would wrap a long bar back to
    // its start.
    state->voiceCursors[voice & 3] = uint16_t(std::clamp(cursor, 0, 0xFFFF));
}

// Takes the maximum over both cursor sets, so the result does not depend on which staff is
// selected.
int32_t GetFurthestVoiceCursor(const NotationWritingState* state) {
    int32_t furthest = 0;
    for (int v = 0; v < kNotationVoices; v++)
        furthest = std::max<int32_t>({furthest, state->voiceCursors[v], state->otherStaffCursors[v]});
    return furthest;
}

// Looks at staff 0's cursors whichever staff is selected, as they sit in the other-staff arrays
// after a switch. A voice at 768 whose last note took 256 gives 512; the latest such start wins,
// and the result is never below 0.
int32_t GetLastNoteStart(const NotationWritingState* state) {
    const uint16_t* cursors = state->cursorStaff == 0 ? state->voiceCursors : state->otherStaffCursors;
    int32_t start = 0;
    for (int v = 0; v < kNotationVoices; v++) start = std::max(start, cursors[v] - state->lastNoteLength[v]);
    return start;
}

// ---- Parts and bars --------------------------------------------------------

namespace {

// A part for one staff: its track, a header bar and a first bar, the header
// ink of its clef and signatures; the part becomes current.
int32_t InsertNotationPart(int32_t position, const NotationWritingState* state, int staff) {
    int32_t part;
    {
        // The lock covers the part, its bars and its name together, so no other holder of the lock
        // sees a half-built part. It is released before the header ink is written.
        InkStoreLock lock;
        if (TrackCount >= kMaxInkParts) return -1;
        part = BLWAddTrack(std::clamp(position, 0, int32_t(TrackCount)), 1);
        if (part < 0) return -1;
        if (!InsertBar(nullptr, false, part, true, false) || !InsertBar(nullptr, false, part, true, true)) {
            // A part that lacks one of its two bars is taken out again, so a failure leaves no
            // partial part behind.
            BLWRemoveTrack(part);
            return -1;
        }
        NoteTrack& track = NoteTracks[part];
        // The last bar is the one for music; the header bar comes before it, which is why
        // CreatePartsForInstrument takes firstBar->next as the writing bar.
        track.currentBar = track.lastBar;
        track.inkOptionWord = state->optionsWord;
        std::wcsncpy(track.name, state->name, kTrackNameChars - 1);
        track.name[kTrackNameChars - 1] = 0;
    }
    CurrentInkPart = part;
    PartHeaderRecord header;
    header.clefType[0] = state->clefType[staff];
    header.clefOctave[0] = state->clefOctave[staff];
    header.timeKind = state->timeKind;
    header.numerator = state->numerator;
    header.denominator = state->denominator;
    header.keyKind = state->keyKind;
    header.keyCount = state->keyCount;
    WritePartHeaderInk(part, &header, false, 0, 0, true);
    return part;
}

// Moves the bar's bar line stroke to x.
void MoveBarlineTo(InkBar* bar, int32_t x) {
    InkStroke* stroke = FindBarlineStroke(bar);
    if (!stroke || stroke->pointCount == 0) return;
    int32_t left = INT32_MAX;
    // Pen lifts are marked by a special x value. They must not count as the left edge here, nor be
    // moved below, or they would stop being recognized as lifts.
    for (uint32_t i = 0; i < stroke->pointCount; i++)
        if (stroke->points[i].x != kPenLiftX) left = std::min(left, stroke->points[i].x);
    if (left == INT32_MAX) return;
    const int32_t dx = x - left;
    for (uint32_t i = 0; i < stroke->pointCount; i++)
        if (stroke->points[i].x != kPenLiftX) stroke->points[i].x += dx;
    // The link's geometry was derived from the old points and has to follow the move.
    RefreshLinkGeometry(stroke, bar, false);
}

}  // namespace

// Safe to call before every token that needs parts: once it has succeeded, later calls return at
// the first line. False means a part could not be inserted, and callers then stop writing.
bool CreatePartsForInstrument(NotationWritingState* state) {
    if (state->partsCreated) return true;
    const int32_t staves = std::clamp<int32_t>(state->staffCount, 1, kNotationStaves);
    const int32_t first = TrackCount;
    // Inserting from the lowest staff up at one fixed position pushes earlier ones down, so staff
    // s ends at part first + s. With first = 3 and two staves, staff 1 goes in at 3 and moves to 4
    // when staff 0 takes 3.
    for (int s = staves - 1; s >= 0; s--)
        if (InsertNotationPart(first, state, s) < 0) return false;
    for (int s = 0; s < staves; s++) {
        const int32_t part = first + s;
        if (s > 0) NoteTracks[part].flags |= 0x40;
        NotationStaffSlot& slot = state->staves[s];
        slot.part = uint8_t(part);
        slot.staffInPart = 0;
        // Skips the header bar; the slot points at the first bar that takes notes.
        slot.bar = NoteTracks[part].firstBar ? NoteTracks[part].firstBar->next : nullptr;
        if (slot.bar) {
            const InkBox extent = GetBarInkExtent(slot.bar, true, true, false, false, false, false, 0);
            // Keeps the widest header among the staves, so one value serves them all. An empty
            // extent is ignored.
            if (extent.right > extent.left) state->headerEndX = std::max(state->headerEndX, extent.right);
        }
    }
    state->staffCount = uint16_t(staves);
    std::memset(state->voiceCursors, 0, sizeof state->voiceCursors);
    std::memset(state->otherStaffCursors, 0, sizeof state->otherStaffCursors);
    state->partsCreated = true;
    return true;
}

// Moves every staff on by one bar together, so the staves stay on the same bar. A following bar is
// reused with its own width; otherwise one is added behind the current bar. False can come after
// some staves have already moved, and the walk ends on it.
bool AdvanceToNextInkBars(NotationWritingState* state) {
    for (int s = 0; s < state->staffCount; s++) {
        NotationStaffSlot& slot = state->staves[s];
        if (!slot.bar) return false;
        if (slot.bar->next) {
            slot.bar = slot.bar->next;
            continue;
        }
        InkBar* bar = InsertBar(slot.bar, false, slot.part, true, true);
        if (!bar) return false;
        bar->width = kNewInkBarWidth;
        slot.bar = bar;
    }
    return true;
}

// ---- The walk --------------------------------------------------------------

namespace {

// What one pass over one stave's stream needs: the caller's inputs, held by reference and so
// needed until the pass ends, plus the position flags that start afresh for each stave.
struct Walk {
    const ScoreRecord& score;
    const ScoreStreamTable& streams;
    int pageCount;
    const NotationLayout& layout;
    NotationWritingState* state;
    bool notesOnly, keepKeys, noSignatures, forceSignatures, givenState;
    int stave;
    int staff;  // the state's staff this stream writes to
    int page = 1;
    bool beforeFirstBarLine = true;
    bool barHasPrevious = false;
    // Cleared at each row and page break, because layout coordinates start over there.
    bool originSet = false;
};

// Bundles a token with its stream bounds and the walk's flags, and asks the layout for its box. It
// also has a side effect: the first box after a row or page break sets the origin that later
// positions are measured from.
NotationToken TokenAt(Walk& w, const uint8_t* stream, int32_t used, int32_t at, int stave) {
    NotationToken token;
    token.bytes = stream + at;
    token.streamEnd = stream + used;
    token.staff = w.staff;
    token.barHasPrevious = w.barHasPrevious;
    token.forceSignatures = w.forceSignatures;
    token.givenState = w.givenState;
    if (w.layout.box) token.hasBox = w.layout.box(w.page, stave, at, &token.box);
    // The first object of a row sets the bar's origin when no bar line has.
    if (token.hasBox && !w.originSet && token.box.staffHeight > 0) {
        NotationWritingState* s = w.state;
        // A staff height spans four spaces, so a height of 40 gives 10, and a first object whose
        // left edge is at 100 puts the origin at 90.
        const int32_t space = RoundHalfAway(token.box.staffHeight / 4.0);
        if (!s->barOriginGiven) s->barOriginX = token.box.left - space;
        s->barOriginY = token.box.staffTop;
        s->staffBottomY = token.box.staffTop + token.box.staffHeight;
        w.originSet = true;
    }
    return token;
}

int32_t BarLineStyle(int code) {
    switch (code) {
    case 1:
    case 6:
    case 8: return kDoubleBarStyle;
    case 7: return kFinalBarlineStyle;
    case 9: return kGapBarlineStyle;
    }
    return 0;
}

// The bar-line step: writes what waits, sets the bar's width and the next
// bar's origin, and opens the next bars unless the score ends.
bool CloseWritingBar(Walk& w, const uint8_t* stream, int32_t used, int32_t at, bool skip) {
    const uint8_t code = stream[at];
    // Codes from 0x80 up are row, page and stream marks, not bar lines.
    if (code >= 0x80) return true;
    NotationWritingState* s = w.state;
    if (!CreatePartsForInstrument(s)) return false;
    const int barCode = code / 8;
    uint8_t barline[kBarlineRecordBytes] = {};
    SetRecordWord(barline, kQHWBarlineStyle, BarLineStyle(barCode));
    SetRecordWord(barline, kQHWBarlineRepeat, barCode == 2 ? 2 : barCode == 3 ? 1 : barCode == 4 ? 3 : 0);
    SelectCursorStaff(s, 0);
    // Waiting chords belong to the bar that is closing, so they are written before its width is
    // set and before BeginWritingBar drops the counts.
    FlushPendingChords(s);
    const NotationToken token = TokenAt(w, stream, used, at, w.stave);
    int32_t x = 0, y = 0;
    // Without a position from the layout, x falls back to the ink position of the furthest cursor,
    // or to the default width when that is larger or no cursor has moved. This uses the old
    // origin, so it must come before the origin moves below.
    if (!MapScoreObjectPoint(s, w.staff, token, &x, &y))
        x = std::max(kNewInkBarWidth,
                     GetFurthestVoiceCursor(s) ? CursorToInkX(s, GetFurthestVoiceCursor(s)) : 0);
    if (!skip) {
        for (int st = 0; st < s->staffCount; st++) {
            InkBar* bar = s->staves[st].bar;
            if (!bar) continue;
            // The width never falls below the bar's header plus one default bar, so a wide clef
            // and key still leave room for notes.
            const int32_t width = std::max(x + kBarlineMargin, GetFirstBarHeaderWidth(bar) + kNewInkBarWidth);
            bar->width = width;
            MoveBarlineTo(bar, width);
            // Code 0 is the plain line, which the bar's stroke already shows. For the others just
            // eight bytes are copied, starting at the style field, and the rest of the payload is
            // left as it was.
            if (barCode != 0) {
                InkStroke* line = FindBarlineStroke(bar);
                if (line && line->link && line->link->payload)
                    std::memcpy(static_cast<uint8_t*>(line->link->payload) + kQHWBarlineStyle,
                                barline + kQHWBarlineStyle, 8);
            }
        }
    }
    if (token.hasBox && token.box.staffHeight > 0) {
        const int32_t space = RoundHalfAway(token.box.staffHeight / 4.0);
        // A given origin holds for every staff of the bar: the upper staff's
        // bar line must not move the lower staff's notes past the bar's end.
        if (!s->barOriginGiven) s->barOriginX = token.box.right - space;
        s->barOriginY = token.box.staffTop;
        s->staffBottomY = token.box.staffTop + token.box.staffHeight;
    }
    s->leadingSignatureWidth = 0;
    // Hidden signatures after the bar line belong to it.
    int32_t next = NextTokenOffset(stream, at, used);
    while (next < used) {
        const uint8_t* t = stream + next;
        if (TokenKindOf(t) == kTimeToken && TimeToken::Hidden::Get(t))
            next = NextTokenOffset(stream, next, used);
        else if (TokenKindOf(t) == kKeyToken && KeyToken::Hidden::Get(t))
            next = NextTokenOffset(stream, next, used);
        else
            break;
    }
    if (next >= used || skip) return true;
    if (stream[next] == 0x90) return true;
    if (stream[next] == 0x80 || stream[next] == 0x88) {
        // The score ends when only stream ends follow the page and row breaks.
        int32_t after = next;
        while (after < used && (stream[after] == 0x80 || stream[after] == 0x88)) after++;
        if (after >= used || stream[after] == 0x90) return true;
    }
    // Moves to the next bars first and then resets the cursors; from here on ticks count from the
    // new bar line.
    if (!AdvanceToNextInkBars(s)) return false;
    BeginWritingBar(s);
    w.barHasPrevious = true;
    return true;
}

bool IsControl(const uint8_t* t) { return TokenKindOf(t) == kControlToken; }

// A chord's or rest's length in the state's unit, dots and the open tuplet
// taken in.
int32_t EventDuration(const NotationWritingState* s, const uint8_t* t) {
    if (TokenKindOf(t) == kRestToken && RestToken::MultiBar::Get(t))
        return s->denominator ? s->numerator * s->lengthUnit * 4 * RestBarCount(t) / s->denominator : 0;
    const bool chord = TokenKindOf(t) == kChordToken;
    const int code =
        std::clamp(chord ? ChordToken::DurationCode::Get(t) : RestToken::DurationCode::Get(t), 0, 8);
    const int dots = chord ? ChordToken::Dots::Get(t) : RestToken::Dots::Get(t);
    const int voice = chord ? ChordToken::Voice::Get(t) : RestToken::Voice::Get(t);
    int32_t length = 0;
    for (int i = 0; i <= dots; i++) length += ((int32_t{1} << code) * s->lengthUnit / 32) >> i;
    const NotationTuplet& tuplet = s->tuplets[voice];
    const int32_t cursor = s->voiceCursors[voice];
    // The top bit of start is a flag, not part of the tick position.
    const int32_t start = tuplet.start & 0x7FFF;
    if (tuplet.count >= 1 && tuplet.count <= kMaxNotationTupletCount && cursor >= start &&
        cursor < start + tuplet.span) {
        // Nominal is the tuplet's written length in ticks and span the time it really takes. Count
        // 3 and unit 15 give 3 * 16 * 8 = 384; with a span of 256, an eighth of 64 units becomes
        // 43.
        const int32_t nominal = int32_t(std::lround(tuplet.count * (tuplet.unit + 1) * 8.0));
        if (nominal > 0) length = RoundHalfAway(double(length) * tuplet.span / nominal);
    }
    return length;
}

// Where each voice of the run of events from `at` starts: a voice that
// enters while others run starts where they reached.
void SyncVoiceCursorsForRun(NotationWritingState* s, const uint8_t* stream, int32_t at, int32_t used) {
    int32_t notes[kNotationVoices] = {}, rests[kNotationVoices] = {};
    for (int32_t p = at; p < used && TokenFitsBefore(stream, p, used); p = NextTokenOffset(stream, p, used)) {
        const uint8_t* t = stream + p;
        const ScoreTokenKind kind = TokenKindOf(t);
        // Attributes and texts may stand between events without ending the run; signatures, clefs
        // and control tokens do end it.
        if (kind == kAttributeToken || kind == kTextToken) continue;
        if (kind != kChordToken && kind != kRestToken) break;
        if (kind == kChordToken) {
            // A grace chord further on ends the run, while one at the very start is passed over
            // below without adding length.
            if (p != at && ChordToken::Grace::Get(t)) break;
            const ChordFields c = DecodeChordFields(t);
            // Cross-staff and grace chords take no time in this staff's voices.
            if (c.crossStaff != kCrossStaffNone || c.grace) continue;
            notes[c.voice] = std::max(notes[c.voice], DurationToCursorTicks(s, EventDuration(s, t)));
        } else {
            const int voice = RestToken::Voice::Get(t);
            rests[voice] = std::max(rests[voice], DurationToCursorTicks(s, EventDuration(s, t)));
        }
    }
    int32_t running[kNotationVoices];
    // Works on a 32-bit copy, since the cursors themselves are 16 bits wide; the result is clamped
    // when it is written back.
    for (int v = 0; v < kNotationVoices; v++) running[v] = s->voiceCursors[v];
    LongestActiveVoiceLength(running, notes, rests, nullptr);
    for (int v = 0; v < kNotationVoices; v++)
        s->voiceCursors[v] = uint16_t(std::clamp(running[v], 0, 0xFFFF));
}

// Nothing but signatures and page starts since the last row or page start.
bool BarIsEmptyHere(const uint8_t* stream, int32_t from, int32_t at, int32_t used) {
    for (int32_t p = from; p < at && p < used; p = NextTokenOffset(stream, p, used)) {
        const ScoreTokenKind kind = TokenKindOf(stream + p);
        if (kind == kKeyToken || kind == kTimeToken || stream[p] == 0x88) continue;
        return false;
    }
    return true;
}

void ReadTitleText(const uint8_t* t) {
    const int sub = TextToken::SubCode::Get(t);
    wchar_t* target = sub == kTextTitle       ? ScoreTitleText
                      : sub == kTextComposer  ? ScoreComposerText
                      : sub == kTextCopyright ? ScoreCopyrightText
                                              : nullptr;
    // The first text of each kind wins; later ones are ignored because the target is already
    // filled. WriteScoreAsHandwriting clears the three targets so that a new score can fill them.
    if (!target || target[0]) return;
    const int version = ScoreFormatVersion;
    // The payload is measured in bytes, and the size of a character depends on the format version.
    const int count = TextPayloadLength(t, version) / TextCharacterBytes(version);
    if (count <= 0) return;
    const std::wstring text = CopyTextTokenString(TextPayload(t, version), count, true);
    std::wcsncpy(target, text.c_str(), kScoreTextChars - 1);
    target[kScoreTextChars - 1] = 0;
}

void WriteText(Walk& w, const NotationToken& token) {
    NotationWritingState* s = w.state;
    const int sub = TextToken::SubCode::Get(token.bytes);
    switch (sub) {
    case kTextLyric:
    case 14:
    case 21:
    case 22:
    case 23:
        if (CreatePartsForInstrument(s) && gWritingHooks.writeTextToken)
            gWritingHooks.writeTextToken(s, token);
        break;
    case kTextCodaSign:
        if (CreatePartsForInstrument(s)) WriteSymbolInk(s, 61, 0, true, nullptr);
        break;
    case 10:
        if (CreatePartsForInstrument(s)) WriteSymbolInk(s, 62, 0, true, nullptr);
        break;
    case 12:
    // These texts write no ink here but still make sure the parts exist.
    case 15: CreatePartsForInstrument(s); break;
    case 18:
    case 19: {
        if (!CreatePartsForInstrument(s)) break;
        s->hairpinKind = sub == 18 ? 0 : 1;
        s->hairpinStart = GetFurthestVoiceCursor(s);
        const uint16_t kept = s->voiceCursors[0];
        // Voice 0's cursor stands at the end of the bar while the hairpin is written, 768 ticks in
        // 3/4, and is put back afterwards so that the next note does not move.
        s->voiceCursors[0] = uint16_t(s->denominator ? s->numerator * 1024 / s->denominator : 1024);
        WriteHairpinInk(s, token);
        s->voiceCursors[0] = kept;
        break;
    }
    }
}

void WalkStave(Walk& w) {
    const int d = w.stave;
    const uint8_t* stream = w.streams.block[d];
    const int32_t used = w.streams.used[d];
    if (!stream || used <= 0) return;
    NotationWritingState* s = w.state;
    if (!s->barOriginGiven) s->barOriginX = 0;
    s->barOriginY = s->staffBottomY = 0;
    s->leadingSignatureWidth = 0;
    int32_t lastBreak = 0;  // after the last row or page start
    bool previousWasRowEnd = false;
    for (int32_t at = 0; at < used && TokenFitsBefore(stream, at, used);
         at = NextTokenOffset(stream, at, used)) {
        const uint8_t* t = stream + at;
        const ScoreTokenKind kind = TokenKindOf(t);
        // Stream 0 carries the score's texts, not music: titles are read from its first page, and
        // nothing in it reaches the ink writers.
        if (d == 0) {
            if (kind == kTextToken && w.page == 1 && !w.notesOnly) ReadTitleText(t);
            if (*t == 0x88) w.page++;
            continue;
        }
        if (IsControl(t)) {
            const uint8_t c = *t;
            if (c == 0x90) continue;
            if (c == 0x80) {
                // Tests whether the row held nothing but signatures up to this mark, and so must
                // run before lastBreak moves past it.
                const bool empty = previousWasRowEnd || BarIsEmptyHere(stream, lastBreak, at, used);
                previousWasRowEnd = true;
                lastBreak = at + 1;
                // A row break: the next row's first object sets the origin.
                w.originSet = false;
                // An empty row takes its key and time signatures from the matching bar of another
                // stave, up to that stave's next control token.
                if (empty) {
                    int other = 0;
                    int32_t position = 0;
                    if (FindSameBarInOtherStave(w.streams,
                                                std::clamp<int>(w.score.staveCount, 0, kScoreSlotCount), d,
                                                at, &other, &position) &&
                        other != d) {
                        // Only that stave's signatures are taken.
                        const uint8_t* os = w.streams.block[other];
                        const int32_t ou = w.streams.used[other];
                        for (int32_t p = position; os && p < ou && TokenFitsBefore(os, p, ou);
                             p = NextTokenOffset(os, p, ou)) {
                            const ScoreTokenKind k = TokenKindOf(os + p);
                            if (k == kControlToken) break;
                            NotationToken token = TokenAt(w, os, ou, p, other);
                            if (k == kKeyToken && !w.notesOnly && (!w.noSignatures || w.keepKeys))
                                WriteKeySignatureToken(s, token);
                            if (k == kTimeToken && !w.notesOnly && !w.noSignatures)
                                WriteTimeSignatureToken(s, token, false);
                        }
                    }
                }
                continue;
            }
            previousWasRowEnd = false;
            if (c == 0x88) {
                // Capped so that the layout is not asked for a page beyond the last one.
                if (w.page < w.pageCount) w.page++;
                lastBreak = at + 1;
                w.originSet = false;
                continue;
            }
            // With any of these flags, bar lines neither size bars nor open new ones.
            const bool skip = w.notesOnly || w.noSignatures || w.forceSignatures;
            if (!CloseWritingBar(w, stream, used, at, skip)) return;
            w.beforeFirstBarLine = false;
            continue;
        }
        previousWasRowEnd = false;
        NotationToken token = TokenAt(w, stream, used, at, d);
        switch (kind) {
        case kClefToken:
            if (!w.notesOnly) {
                SelectCursorStaff(s, w.staff);
                WriteClefToken(s, token);
            }
            break;
        case kKeyToken:
            // keepKeys lets key signatures through even when notesOnly or noSignatures is set.
            // Only staff 0 writes them, so a two-staff instrument does not get the same key twice.
            if ((!w.notesOnly && !w.noSignatures) || w.keepKeys)
                if (w.staff == 0) WriteKeySignatureToken(s, token);
            break;
        case kTimeToken:
            if (!w.notesOnly && !w.noSignatures) WriteTimeSignatureToken(s, token, w.beforeFirstBarLine);
            // The first time signature also ends the opening stretch, so a second one before the
            // first bar line is written as a change.
            w.beforeFirstBarLine = false;
            break;
        case kChordToken:
            if (!CreatePartsForInstrument(s)) return;
            SelectCursorStaff(s, w.staff);
            // An event that shares its time with the one before starts where that one did, so the
            // cursors are synchronized only at the first of such a group.
            if (!ChordToken::SharesTime::Get(t)) SyncVoiceCursorsForRun(s, stream, at, used);
            WriteChordToken(s, token);
            break;
        case kRestToken: {
            if (!CreatePartsForInstrument(s)) return;
            SelectCursorStaff(s, w.staff);
            const bool multi = RestToken::MultiBar::Get(t);
            if (multi || !RestToken::SharesTime::Get(t)) SyncVoiceCursorsForRun(s, stream, at, used);
            // A bar typeset from its reading keeps a one-bar rest (as a whole
            // rest): the bar is read again from that ink.
            if (!multi || !w.givenState || RestBarCount(t) == 1) WriteRestToken(s, token, true);
            SyncVoiceCursorsForRun(s, stream, at, used);
            break;
        }
        case kAttributeToken: {
            if (!CreatePartsForInstrument(s)) return;
            SelectCursorStaff(s, w.staff);
            const int sub = AttributeToken::SubCode::Get(t);
            if (sub == kAttributeTuplet && !w.notesOnly && !w.noSignatures && !w.keepKeys)
                WriteTupletInk(s, token);
            if ((sub == 1 || sub == 2) && !w.notesOnly) WriteSlurOrTieInk(s, token, sub == 2);
            if (sub == kAttributePedal && !w.notesOnly) {
                const int value = AttributeToken::Value::Get(t);
                if (value == 0 || value == 1) WriteSymbolInk(s, 63 + value, 1, false, &token);
            }
            if (sub == kAttributeOrnament && !w.notesOnly) {
                const int value = AttributeToken::Value::Get(t);
                if (value >= 0 && value <= 4) WriteSymbolInk(s, 66 + value, 0, false, &token);
            }
            break;
        }
        case kTextToken:
            if (!w.notesOnly) WriteText(w, token);
            break;
        default: break;
        }
    }
    // Chords after the last bar line have no closing bar to flush them, so it is done here.
    FlushPendingChords(s);
}

}  // namespace

void WriteInstrumentAsInk(const ScoreRecord& score, const ScoreStreamTable& streams, int pageCount,
                          const NotationLayout& layout, NotationWritingState* state, bool notesOnly,
                          bool keepKeys, bool noSignatures, bool forceSignatures) {
    // The stream table bounds the walk whatever count the record claims.
    const int staves = std::clamp<int>(score.staveCount, 0, kScoreSlotCount);
    for (int d = 0; d < staves; d++) {
        NotationWritingState* own = nullptr;
        NotationWritingState* s = state;
        if (d == 0) {
            // A throwaway state on the stack: stream 0 needs one to satisfy the walk, and the
            // caller's state stays untouched.
            NotationWritingState titles;
            Walk w{score,    streams,      pageCount,       layout,           &titles, notesOnly,
                   keepKeys, noSignatures, forceSignatures, state != nullptr, 0,       0};
            WalkStave(w);
            continue;
        }
        if (state) {
            // A given state holds at most its own staves.
            if (d - 1 >= std::min<int>(state->staffCount, kNotationStaves)) break;
        } else {
            own = NewNotationWritingState(d, score);
            if (!own) continue;
            s = own;
            // Overlaid, the area shows the ink as it is written.
            if (gWritingHooks.showProgress &&
                (HandwritingPlacement == kPanelAtTop || HandwritingPlacement == kPanelAtBottom)) {
                // Large enough for the eight leading characters plus a name of at most 127.
                wchar_t text[160];
                std::swprintf(text, 160, L"Writing %ls", own->name);
                gWritingHooks.showProgress(text);
            }
        }
        Walk w{score,    streams,      pageCount,       layout,           s, notesOnly,
               keepKeys, noSignatures, forceSignatures, state != nullptr, d, state ? d - 1 : 0};
        WalkStave(w);
        FreeNotationWritingState(own);
    }
}

// Runs only when no parts exist yet and the score has pages; otherwise it returns false and
// changes nothing. True says that the walk has run, not that every stave produced a part.
bool WriteScoreAsHandwriting(const NotationLayout& layout) {
    if (TrackCount > 0 || ScorePages.pageCount <= 0) return false;
    ScoreTitleText[0] = ScoreComposerText[0] = ScoreCopyrightText[0] = 0;
    WriteInstrumentAsInk(MainScore, ScoreStreams, ScorePages.pageCount, layout, nullptr, false, false, false,
                         false);
    // Each new part made itself current, so the selection is set back to the first one.
    if (TrackCount > 0) CurrentInkPart = 0;
    return true;
}
