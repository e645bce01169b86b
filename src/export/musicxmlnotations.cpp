// musicxmlnotations.cpp: what the stream's attribute and text tokens add
// around a note: tuplets, slurs, ties, ornaments, pedal marks and wedges kept
// as the part's pending state until their note comes; the <notations> and
// <time-modification> of a note; the directions written before it (pedal,
// segno, coda, wedges, words, dynamics, metronome marks, harmony) and the
// lyrics inside it.
#include "export/barpadderxml.h"
#include "export/musicxmltexts.h"
#include "export/musicxmlwriter.h"
#include "score/lookahead.h"
#include "score/score.h"
#include "score/streams.h"
#include "score/tokendecode.h"
#include "score/tokenfields.h"
#include "score/tokens.h"

namespace {

const int kTicksPerSpanUnit = 8;      // spans are stored in 1/128, ticks are 1/1024
const int kLargestWedgeOffset = 255;  // a hairpin placed further away is not written
// Zero in the pending field means that no pedal mark waits, so both values have to stay non-zero.
const int kPedalStop = 2, kPedalStart = 1;
const int kSegno = 1, kCoda = 2;

// By the ornament byte (trill, upper mordent, lower mordent, turn, inverted
// turn): the pending ornament.
const int kOrnamentCodes[] = {7, 2, 1, 5, 6};
// Null for zero and for codes without an element, which the caller takes as nothing to write. The
// names end in a slash because WriteInSection passes them to WriteOpenTag as they are, which makes
// each an empty element.
const char* OrnamentElement(int pending) {
    switch (pending) {
    case 1: return "mordent/";
    case 2: return "inverted-mordent/";
    case 5: return "turn/";
    case 6: return "inverted-turn/";
    case 7: return "trill-mark/";
    }
    return nullptr;
}

// The bit is a position, tested as 1 shifted left by it against the chord's articulation mask.
struct MarkBit {
    int bit;
    const char* element;
};
// The order of the table is the order in which the marks are written.
const MarkBit kArticulationBits[] = {
    {0,  "strong-accent/"},
    {1,  "accent/"       },
    {2,  "tenuto/"       },
    {3,  "staccato/"     },
    {11, "staccatissimo/"},
};
const MarkBit kTechnicalBits[] = {
    {4,  "down-bow/"   },
    {5,  "up-bow/"     },
    {6,  "open-string/"},
    {10, "stopped/"    },
};
// Kept out of both tables because a fermata goes straight into the notations section, not into one
// of its subsections.
const int kFermataBit = 7;

// True from the moment a tuplet waits, not only once it is active: a chord's duration and time
// modification are worked out before WriteTuplet turns the waiting start into an active tuplet. A
// voice outside the table has none.
bool TupletApplies(const MusicXmlOutput& out, int voice) {
    if (voice < 0 || voice >= kMusicXmlVoices) return false;
    const MusicXmlTupletState& t = out.notes.tuplets[voice];
    return t.startPending || t.active;
}

void ReadTuplet(MusicXmlStaveWalk& walk, const uint8_t* token) {
    int voice = AttributeToken::Voice::Get(token);
    int spanTest = AttributeSpan(token) * kTicksPerSpanUnit;
    // The length is in written ticks, before the tuplet shortens anything. Three eighths have a
    // unit field of 15, so 3 * (15 + 1) * 8 = 384; each eighth later takes 128 from it and the
    // third brings it to zero.
    int length = AttributeToken::TupletNumber::Get(token) * (AttributeToken::TupletUnit::Get(token) + 1) *
                 kTicksPerSpanUnit;
    DecodedTuplet tuplet;
    int notes = 0;
    try {
        tuplet = DecodeTupletRecord(token);
        CMRWReader base;
        MakeReaderAtWalk(walk, &base);
        notes = CountTupletNotes(token, walk.stave, base);
    } catch (const CNiffWriterError& e) {
        // These two errors only mean that the token opens no tuplet here, so the notes keep their
        // plain values; other errors go on to the caller.
        if (e.Detail() == kNiffErrorTupletWithoutSpan || e.Detail() == kNiffErrorTupletNotOpened) return;
        throw;
    }
    MusicXmlTupletState& t = walk.out.notes.tuplets[voice];
    // A tuplet that is already active in the voice is left to finish; a new token does not replace
    // it.
    if (notes <= 0 || length == 0 || spanTest == 0 || t.active) return;
    t.startPending = 1;
    t.remaining = length;
    t.notesLeft = notes;
    t.actual = tuplet.ratio.numerator;
    t.unit = tuplet.ratio.denominator;
    t.span = tuplet.span;
}

// Takes the first free slot. A slot's state is 0 when free, 1 when its start waits for a note and
// 2 while the slur is open. With every slot taken the token is dropped.
void ReadSlur(MusicXmlOutput& out, const uint8_t* token) {
    for (MusicXmlSlurSlot& slot : out.notes.slurs) {
        if (slot.state != 0) continue;
        slot.state = 1;
        slot.voice = AttributeToken::Voice::Get(token);
        slot.remaining = AttributeSpan(token) * kTicksPerSpanUnit;
        return;
    }
}

// Written into the current optional section, opening it first.
void WriteInSection(MusicXmlOutput& out, const char* element) {
    out.OpenCurrentSection();
    out.WriteOpenTag(element, "\r\n");
}

// The slot's index gives the slur its number, the same at start and stop, so a slot must stay
// taken until its stop is written. Only events of the slur's own voice count.
void WriteSlurs(MusicXmlOutput& out, const MusicXmlNotationArgs& a) {
    for (int i = 0; i < kMusicXmlSlurSlots; i++) {
        MusicXmlSlurSlot& slot = out.notes.slurs[i];
        if (slot.state == 0 || slot.voice != a.voice) continue;
        if (slot.state == 1) {
            out.OpenCurrentSection();
            out.WriteAttributeTag("slur type=\"start\" number", i + 1, "", "/", "\r\n");
            slot.state = 2;
            // The starting note's ticks are not taken off, as the span runs over the notes after
            // it. With a span of 16, or 128 ticks, the slur starts on one note and stops on the
            // eighth that follows.
            continue;
        }
        slot.remaining -= a.ticks;
        if (slot.remaining > 0) continue;
        out.OpenCurrentSection();
        out.WriteAttributeTag("slur type=\"stop\" number", i + 1, "", "/", "\r\n");
        slot.state = 0;
    }
}

void WriteTuplet(MusicXmlOutput& out, const MusicXmlNotationArgs& a) {
    if (a.voice < 0 || a.voice >= kMusicXmlVoices) return;
    MusicXmlTupletState& t = out.notes.tuplets[a.voice];
    if (t.startPending) {
        out.OpenCurrentSection();
        out.WriteAttributeTag("tuplet type=\"start\" number", a.voice + 1, "", "/", "\r\n");
        t.active = 1;
        t.startPending = 0;
    }
    if (!t.active) return;
    t.remaining -= a.ticks;
    // Holds the count before this note, so 1 means that this is the last one. The tuplet closes
    // when either its ticks or its notes run out, whichever comes first; start and stop may fall
    // on the same note.
    int left = t.notesLeft--;
    if (t.remaining > 0 && left != 1) return;
    out.OpenCurrentSection();
    out.WriteAttributeTag("tuplet type=\"stop\" number", a.voice + 1, "", "/", "\r\n");
    t.active = 0;
}

}  // namespace

// ---- Attribute and hairpin tokens ---------------------------------------------

void WriteAttributeToken(MusicXmlStaveWalk& walk, const uint8_t* token) {
    if (walk.barOverrun) return;
    MusicXmlNoteState& s = walk.out.notes;
    switch (AttributeToken::SubCode::Get(token)) {
    case kAttributeTuplet: ReadTuplet(walk, token); break;
    case kAttributeSlur: ReadSlur(walk.out, token); break;
    // Holds for the whole next chord: WriteTies tests each notehead for a matching one later, and
    // WriteChordToken clears the marker after the last.
    case kAttributeNiffFlag: s.tieMarker = 1; break;
    case kAttributePedal:
        s.pendingPedal = AttributeToken::Value::Get(token) == kPedalUp ? kPedalStop : kPedalStart;
        break;
    case kAttributeOrnament: {
        int value = AttributeToken::Value::Get(token);
        // A value past the end of the table also clears an ornament that was still waiting.
        s.pendingOrnament = value < int(sizeof(kOrnamentCodes) / sizeof(int)) ? kOrnamentCodes[value] : 0;
        break;
    }
    }
}

void WriteWedgeToken(MusicXmlStaveWalk& walk, const uint8_t* token) {
    MusicXmlNoteState& s = walk.out.notes;
    // The first wedge waiting for an event is kept; later ones are ignored until it has been
    // written.
    if (s.wedgeStartPending) return;
    CNiffDescriptionHairpin hairpin;
    hairpin.ReadToken(token);
    if (hairpin.startX < -kLargestWedgeOffset || hairpin.startX > kLargestWedgeOffset) return;
    hairpin.kind = TextToken::SubCode::Get(token) == kTextCrescendo ? CNiffDescriptionHairpin::kCrescendo
                                                                    : CNiffDescriptionHairpin::kDiminuendo;
    s.wedge = hairpin;
    s.wedgeStartPending = 1;
}

// ---- Directions -----------------------------------------------------------------

void WritePendingDirection(MusicXmlStaveWalk& walk) {
    MusicXmlOutput& out = walk.out;
    MusicXmlNoteState& s = out.notes;
    const uint8_t* stream = ScoreStreams.block[walk.stave];
    int32_t used = ScoreStreams.used[walk.stave];
    // The search starts after walk.current and ends at the next chord or rest, so a sign stored
    // behind an event is still written in front of it. There is one field for both signs, so the
    // last one found wins.
    for (int32_t at = NextTokenOffset(stream, walk.current, used);
         at < used && TokenFitsBefore(stream, at, used); at = NextTokenOffset(stream, at, used)) {
        int kind = TokenKindOf(stream + at);
        if (kind == kChordToken || kind == kRestToken) break;
        if (kind != kTextToken) continue;
        int sub = TextToken::SubCode::Get(stream + at);
        if (sub == kTextCodaSign) s.pendingSegnoCoda = kCoda;
        if (sub == kTextSegnoSign) s.pendingSegnoCoda = kSegno;
    }
    if (!s.pendingPedal && !s.pendingSegnoCoda) return;
    // Each mark has a direction type of its own.
    out.OpenElement("direction");
    if (s.pendingPedal) {
        out.OpenElement("direction-type");
        out.WriteAttributeTag("pedal type", s.pendingPedal == kPedalStop ? "stop" : "start", "", "/", "\r\n");
        out.CloseElement("direction-type");
    }
    if (s.pendingSegnoCoda) {
        out.OpenElement("direction-type");
        out.WriteOpenTag(s.pendingSegnoCoda == kCoda ? "coda/" : "segno/", "\r\n");
        out.CloseElement("direction-type");
    }
    out.CloseElement("direction");
    s.pendingPedal = s.pendingSegnoCoda = 0;
}

void WriteTextsAndWedges(MusicXmlStaveWalk& walk) {
    MusicXmlOutput& out = walk.out;
    MusicXmlNoteState& s = out.notes;
    // The stop of the earlier wedge has to come first: starting a new one below overwrites
    // wedgeStop. A wedge therefore ends at the next event that gets here, a chord or a rest that
    // is not hidden.
    if (s.wedgeStopPending) {
        s.wedgeStop.WriteMusicXml(out, true);
        s.wedgeStopPending = 0;
    }
    if (s.wedgeStartPending) {
        s.wedge.WriteMusicXml(out, false);
        s.wedgeStartPending = 0;
        // Copied because the next wedge token may replace s.wedge before this stop is written.
        s.wedgeStop = s.wedge;
        s.wedgeStopPending = 1;
    }
    CMRWReader base;
    // Built from walk.clock, which by now has been moved to this event's voice, not from the
    // chordClock copy that WriteChordToken takes before the move.
    MakeReaderAtWalk(walk, &base);
    WriteDirectionTextsAfterEvent(out, base, walk.stave, walk.current);
}

void WriteLyrics(MusicXmlStaveWalk& walk) {
    CMRWReader base;
    MakeReaderAtWalk(walk, &base);
    WriteLyricsAfterEvent(walk.out, base, walk.stave, walk.current);
}

// ---- Notations --------------------------------------------------------------------

void WriteNotations(MusicXmlStaveWalk& walk, const MusicXmlNotationArgs& a) {
    MusicXmlOutput& out = walk.out;
    MusicXmlNoteState& s = out.notes;
    // The output is handed pointers to these locals, so each push needs its close before the
    // function returns, the inner sections before the outer one.
    CXMLOptionalSection notations("notations"), ornaments("ornaments"), articulations("articulations"),
        technical("technical");
    out.PushSection(&notations);

    out.PushSection(&ornaments);
    if (a.firstNotehead)
        if (const char* ornament = OrnamentElement(s.pendingOrnament)) WriteInSection(out, ornament);
    out.CloseCurrentSection();

    out.PushSection(&articulations);
    for (const MarkBit& mark : kArticulationBits)
        if (a.articulations & (1 << mark.bit)) WriteInSection(out, mark.element);
    out.CloseCurrentSection();

    out.PushSection(&technical);
    for (const MarkBit& mark : kTechnicalBits)
        if (a.articulations & (1 << mark.bit)) WriteInSection(out, mark.element);
    if (a.tablature && a.string != 255) {
        out.OpenCurrentSection();
        // Strings are numbered from the opposite end: on six lines, string 0 is written as 6 and
        // string 5 as 1.
        out.WriteNumberElement("string", StaveAttributes.lineCount[walk.stave] - a.string);
        out.WriteNumberElement("fret", a.fret);
    }
    out.CloseCurrentSection();

    if (a.articulations & (1 << kFermataBit)) WriteInSection(out, "fermata/");
    // A grace chord takes no time but still carries its nominal ticks in the arguments, which
    // would wrongly count down open slurs and tuplets.
    if (!a.grace) {
        // Once per chord, or each further notehead would take the chord's ticks off again. Ties
        // belong to single noteheads and are written for each, the stop before the start when a
        // note has both.
        if (a.firstNotehead) WriteSlurs(out, a);
        if (a.ties & kTieStopped) WriteInSection(out, "tied type=\"stop\"/");
        if (a.ties & kTieStarted) WriteInSection(out, "tied type=\"start\"/");
        if (a.firstNotehead) WriteTuplet(out, a);
    }
    out.CloseCurrentSection();
}

CBeatCounter MusicXmlTupletDuration(const MusicXmlOutput& out, int voice, const CBeatCounter& duration) {
    if (!TupletApplies(out, voice)) return duration;
    const MusicXmlTupletState& t = out.notes.tuplets[voice];
    // For an eighth in a triplet of eighths over a quarter, 1/8 * 1/4 divided by 3/8 gives 1/12 of
    // a whole note. Only the duration is scaled; the ticks that count the tuplet down stay
    // nominal.
    return duration.Multiply(t.span).DivideByRatio(FileExporting::CTimeSig(t.actual, t.unit));
}

// The normal notes in the tuplet's unit when the divisions can show it, else
// in the span's own note value.
void WriteTimeModification(MusicXmlStaveWalk& walk, int voice) {
    MusicXmlOutput& out = walk.out;
    if (!TupletApplies(out, voice)) return;
    const MusicXmlTupletState& t = out.notes.tuplets[voice];
    int a = t.span.numerator, b = t.span.denominator;
    int m = t.unit > b ? t.unit : b;
    // Divisions count per quarter, so four times their number is the finest note value they can
    // show. A span of 1/4 with unit 8 gives 2 normal eighths when divisions are at least 2; with
    // divisions of 1 the unit is capped at 4, giving 1 quarter.
    if (m > 4 * out.attributes.divisions) m = 4 * out.attributes.divisions;
    int normal = a, type = b;
    // Fails when the cap has made the unit coarser than the span's own value, as with 4 against 8;
    // the span is then written as it stands.
    if (m % b == 0) {
        normal = a * (m / b);
        type = m;
    }
    out.OpenElement("time-modification");
    out.WriteNumberElement("actual-notes", t.actual);
    out.WriteNumberElement("normal-notes", normal);
    if (const char* name = MusicXmlNoteTypeName(type)) out.WriteTextElement("normal-type", name);
    out.CloseElement("time-modification");
}
