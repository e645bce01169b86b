// niffstaffwriter.cpp: see niffstaffwriter.h.
#include "export/niffstaffwriter.h"

#include "export/descriptions.h"
#include "export/exportrecords.h"
#include "export/niffsymbols.h"
#include "export/scoreindex.h"
#include "platform/niff/niffio.h"
#include "score/readerevents.h"
#include "score/score.h"
#include "score/scorefile.h"
#include "export/niffwriter.h"

namespace {

const uint8_t kBarlineThin = 1, kBarlineThick = 2;
const uint8_t kSliceMeasureStart = 1, kSliceEvent = 2;
const int kArticulationCount = 12;

// The numerator goes out before the denominator, both as 16-bit values. The result is passed on so
// that a rational can be one link in a chain of writes.
int WriteRational(const CBeatCounter& value) {
    int16_t n = 0, d = 1;
    value.GetRational(&n, &d);
    return NIFFIOWriteRATIONAL(n, d);
}

// The && chains in these writers put steps in sequence: a field is written only when the step
// before it returned nonzero, so the fields keep their order within the chunk.
void WriteTimeSlice(uint8_t type, const CBeatCounter& time) {
    NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("tmsl")) && NIFFIOWriteBYTE(type) && WriteRational(time);
}

void WriteBarline(uint8_t type) {
    NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("barl")) && NIFFIOWriteBYTE(type) && NIFFIOWriteBYTE(1) &&
        NIFFIOWriteSHORT(1);
}

void WriteRepeatSign() {
    NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("rept")) && NIFFIOWriteSHORT(10) && NIFFIOWriteBYTE(0);
}

// Voice -1 stands for no voice and gets no tag. Call this while the stem or rest chunk is still
// the latest one begun, because a tag belongs to the chunk before it.
void WriteVoiceTag(int voice) {
    if (voice != -1) NIFFIOStorageTagStart(kTagVoiceId) && NIFFIOWriteSHORT(int16_t(voice));
}

// A cue-sized chord is a grace note (of no time) or just small.
void WriteSmallNoteTag(const StaveChord& chord) {
    if (!chord.smallNote) return;
    // The grace flag counts only on a chord that is also marked small; without smallNote neither
    // tag is written.
    if (chord.grace)
        NIFFIOStorageTagStart(kTagGraceNote) && NIFFIOWriteRATIONAL(0, 1);
    else
        NIFFIOStorageTagStart(kTagSmallSize);
}

void WriteAugmentationDots(int dots) {
    for (int i = 0; i < dots; i++) NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("augd"));
}

// The accidental chunks of a notehead: a combined sign is a natural followed by
// its sharp or flat.
void WriteAccidentals(const StaveNotehead& head) {
    // Most values pass through as they are, and a zero code writes no chunk. The combined signs
    // replace both entries whatever accidental2 holds: 7 gives chunks 3 and 4, and 6 gives 3 and
    // 2.
    uint8_t pair[2] = {head.accidental, head.accidental2};
    if (head.accidental == 7) pair[0] = 3, pair[1] = 4;
    if (head.accidental == 6) pair[0] = 3, pair[1] = 2;
    for (uint8_t code : pair)
        if (code) NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("acdl")) && NIFFIOWriteBYTE(code);
}

}  // namespace

// ---- Strings and lyrics -----------------------------------------------------

void NiffStringList::Append(const std::wstring& text) {
    // An entry takes the running total before its own text is added. With "Piano" first, its
    // offset is 0 and the next entry starts at 6: five characters and one extra place.
    entries_.push_back({text, total_});
    total_ += int32_t(text.size()) + 1;
}

CNiffLyricList::CNiffLyricList() = default;
CNiffLyricList::~CNiffLyricList() = default;

int CNiffLyricList::Count() const { return int(lyrics_.size()); }

// A new lyric can change the verse of those already held, so every verse is assigned again after
// each addition. The loop pairs the two lists by index alone, so numbering_ and lyrics_ must keep
// the same order and length.
void CNiffLyricList::Add(const CNiffDescriptionTextLyric& lyric) {
    LyricEntry entry;
    entry.y = lyric.y;
    numbering_.Add(entry);
    lyrics_.push_back(std::make_unique<CNiffDescriptionTextLyric>(lyric));
    size_t i = 0;
    for (const LyricEntry& e : numbering_.Entries()) lyrics_[i++]->verse = uint8_t(e.verse);
}

void CNiffLyricList::WriteAndClear() {
    // Lyrics go out by rising verse and, within a verse, in the order they were added: verses 1,
    // 0, 0 write the second, the third, then the first. Only verse numbers below the lyric count
    // are reached.
    for (int verse = 0; verse < Count(); verse++)
        for (const auto& lyric : lyrics_)
            if (lyric->verse == verse) lyric->WriteNiff();
    // Both lists are emptied together, since Add relies on them matching.
    lyrics_.clear();
    numbering_.Clear();
}

// ---- The staff --------------------------------------------------------------

CMRWReaderWriter::CMRWReaderWriter(NiffStringList& strings, NiffLayoutRecord& layout)
    : strings_(strings), layout_(layout) {}

// The position is kept relative to the system, so layout_ must already hold the system's x and y.
// The part counts from 0 while the stave tables count from 1, hence part + 1 below.
void CMRWReaderWriter::StartStaff(int part, bool reducedSize, int x, int y) {
    layout_.staveOffsetX = x - layout_.systemX;
    layout_.staveOffsetY = y - layout_.systemY;
    if (!NIFFIOStorageListStart(RIFFIOMakeFOURCC("LIST"), RIFFIOMakeFOURCC("staf")))
        FailNiffKitStep("NIFFIOStartStaff() failed");
    int stave = part + 1;
    // Multiplying before dividing matters in whole numbers: a height of 70 gives 140 / 3 = 46,
    // whereas 2 / 3 alone would be 0.
    int height = reducedSize ? layout_.staveHeight * 2 / 3 : layout_.staveHeight;
    bool ok = NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("sthd")) && NIFFIOStorageTagStart(kTagPartId) &&
              NIFFIOWriteSHORT(int16_t(part)) && NIFFIOStorageTagStart(kTagStaffLines) &&
              NIFFIOWriteBYTE(uint8_t(StaveAttributes.lineCount[stave])) &&
              (!StaveAttributes.tablature[stave] || NIFFIOStorageTagStart(kTagTablature)) &&
              NIFFIOStorageTagStart(kTagAbsolutePlacement) &&
              NIFFIOWriteSHORT(int16_t(layout_.staveOffsetX)) &&
              NIFFIOWriteSHORT(int16_t(layout_.staveOffsetY)) && NIFFIOStorageTagStart(kTagWidth) &&
              NIFFIOWriteSHORT(int16_t(layout_.staveWidth)) && NIFFIOStorageTagStart(kTagHeight) &&
              NIFFIOWriteSHORT(int16_t(height));
    if (!ok) FailNiffKitStep("NIFFIOchunkStaffHeader() failed");
}

// Handles spanners that have counted one of two expected nodes. Of these only hairpins and slurs
// get a node here; beams, ties and tuplets are passed over. The strings pass returns at once
// because it must not write symbols.
void CMRWReaderWriter::EndCutSpanners() {
    if (collecting) return;
    for (int i = 0; i < openSpanners.Count(); i++) {
        CNiffSymbolState* state = openSpanners.At(i);
        if (state->counted != 1 || state->expected != 2) continue;
        if (auto* hairpin = dynamic_cast<CNiffWriterHairpin*>(state))
            WriteNiffSymbolNode(*hairpin, hairpin->kind);
        else if (dynamic_cast<CNiffWriterSlur*>(state))
            WriteNiffSymbolNode(*state);
    }
}

// The clock is loaded last, so the node's values stand over whatever Begin leaves in it.
void CMRWReaderWriter::StartWalk(const IndexBarRecord& node) {
    Begin(node.signatures);
    LoadClockFromNode(clock, node);
}

// Each empty bar takes the same path as a bar that was read, so it gets its thin barline and the
// start of the next measure. A count of zero or less writes nothing.
void CMRWReaderWriter::WriteEmptyBars(int bars) {
    for (int bar = 0; bar < bars; bar++) {
        PreReadToken();
        OnEndOfVoice(kCodeBarEndNormal);
    }
}

void CMRWReaderWriter::Begin(const std::vector<FileExporting::CTimeSig>& signatures) {
    CMRWReader::Begin(signatures);
    ClearChordState();
    timeWritten_ = 0;
}

// ---- Bars -------------------------------------------------------------------

void CMRWReaderWriter::WriteMeasureStart() { WriteTimeSlice(kSliceMeasureStart, clock.barStart); }

// Lines and signs are written from left to right, so the repeat sign comes after the lines of a
// start repeat and before those of an end repeat. Codes not listed get a single thin line. The
// group ends by opening a measure at clock.barStart, so the clock must already stand at that bar.
void CMRWReaderWriter::WriteBarlineGroup(int code) {
    switch (code) {
    case kCodeStartRepeat:
        WriteBarline(kBarlineThick);
        WriteBarline(kBarlineThin);
        WriteRepeatSign();
        break;
    case kCodeEndRepeat:
        WriteRepeatSign();
        WriteBarline(kBarlineThin);
        WriteBarline(kBarlineThick);
        break;
    case kCodeEndStartRepeat:
        WriteRepeatSign();
        WriteBarline(kBarlineThick);
        WriteBarline(kBarlineThick);
        WriteRepeatSign();
        break;
    case kCodeEditorDouble:
    case kCodeBarEndLightLight:
        WriteBarline(kBarlineThin);
        WriteBarline(kBarlineThin);
        break;
    case kCodeEditorFinal:
        WriteBarline(kBarlineThin);
        WriteBarline(kBarlineThick);
        break;
    default: WriteBarline(kBarlineThin); break;
    }
    WriteMeasureStart();
}

// Pending lyrics go out first, so they come before the barline. The base class handles the bar end
// before the barline group reads clock.barStart. Clearing timeWritten_ last lets the next bar
// write a time signature of its own.
void CMRWReaderWriter::OnEndOfVoice(int code) {
    FlushLyrics();
    CMRWReader::OnEndOfVoice(code);
    WriteBarlineGroup(code);
    timeWritten_ = 0;
}

// Unlike OnEndOfVoice, this leaves timeWritten_ alone, so a signature already written still blocks
// another.
void CMRWReaderWriter::FirstCode2InBar(int code) { WriteBarlineGroup(code); }

void CMRWReaderWriter::OnTimeSlice(const CBeatCounter& time) {
    CMRWReader::OnTimeSlice(time);
    WriteTimeSlice(kSliceEvent, time);
}

// ---- Clefs, keys, time signatures ------------------------------------------

void CMRWReaderWriter::OnClef(int shape, int line, int octave) {
    FlushLyrics();
    CMRWReader::OnClef(shape, line, octave);
    NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("clef")) && NIFFIOWriteBYTE(uint8_t(shape)) &&
        NIFFIOWriteSIGNEDBYTE(int8_t(line)) && NIFFIOWriteSIGNEDBYTE(int8_t(octave));
}

void CMRWReaderWriter::OnKeySignature(int key) {
    FlushLyrics();
    CMRWReader::OnKeySignature(key);
    NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("keys")) && NIFFIOWriteSIGNEDBYTE(int8_t(key));
}

void CMRWReaderWriter::OnTimeSignature(const FileExporting::CTimeSig& signature, int flagBit3) {
    FlushLyrics();
    CMRWReader::OnTimeSignature(signature, flagBit3);
    // The base class is told of every signature, but only the first is written until the bar ends
    // or Begin runs: 3/4 followed by 4/4 in one bar writes just 3/4.
    if (timeWritten_) return;
    int16_t top = 0, bottom = 0;
    signature.GetNiffTimeSig(&top, &bottom);
    NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("time")) && NIFFIOWriteSIGNEDBYTE(int8_t(top)) &&
        NIFFIOWriteSIGNEDBYTE(int8_t(bottom));
    if (flagBit3) NIFFIOStorageTagStart(kTagIndependentTime);
    timeWritten_ = 1;
}

// ---- Chords and rests -------------------------------------------------------

void CMRWReaderWriter::OnChord(const StaveChord& chord) {
    CMRWReader::OnChord(chord);
    // Cleared only after the base class has finished the chord, so nothing kept for it reaches the
    // next one.
    ClearChordState();
}

void CMRWReaderWriter::OnChordStart(const StaveChord& chord) {
    FlushLyrics();
    CMRWReader::OnChordStart(chord);
    // Bit i - 1 stands for articulation code i, so a mask of 5 writes two chunks, with codes 1 and
    // 3.
    for (int i = 1; i <= kArticulationCount; i++)
        if (chord.articulations & (1 << (i - 1)))
            NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("artc")) && NIFFIOWriteSHORT(int16_t(i));
}

void CMRWReaderWriter::OnStemEvent(const CNiffEventOnReadStem& event) {
    // Open spanners get the event before a new beam joins the list, so a beam does not receive the
    // stem event that creates it.
    DispatchEvent(event);
    if (!event.beamStart) return;
    // A beam needs at least two chords, and a voice can have only one open at a time, since the
    // lookup tells beams apart by voice.
    if (event.beamChordCount < 2 || FindOpenSymbolState(openSpanners, kSymbolBeam, event.voice))
        throw CNiffWriterError();
    openSpanners.Append(std::make_unique<CNiffWriterBeam>(nextBeamId++, event.beamChordCount, event.voice));
}

void CMRWReaderWriter::AdvanceChord(const StaveChord& chord) {
    CMRWReader::AdvanceChord(chord);
    NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("stem"));
    WriteVoiceTag(chord.voice);
    NIFFIOStorageTagStart(kTagLogicalPlacement) && NIFFIOWriteBYTE(0) &&
        NIFFIOWriteBYTE(chord.stemDown ? 2 : 1) && NIFFIOWriteBYTE(0);
    WriteSmallNoteTag(chord);
    CNiffEventOnOutputStem event(chord.voice);
    event.beamed = chord.beamed;
    event.grace = chord.grace;
    // The event goes last, so anything the spanners write for it follows the stem and its tags.
    DispatchEvent(event);
}

void CMRWReaderWriter::OnNotehead(const StaveChord& chord, int index) {
    const StaveNotehead& head = chord.noteheads[size_t(index)];
    if (tieMarker_ && head.tie) {
        // A tie is known by its string on tablature and by its position elsewhere, the same choice
        // OutputNotehead makes for stringOrPosition. It is opened before the base class handles
        // the head.
        int note = chord.tablature ? head.string : head.position;
        openSpanners.Append(
            std::make_unique<CNiffWriterTie>(nextTieId++, chord.voice < 0 ? 0 : chord.voice, note));
    }
    CMRWReader::OnNotehead(chord, index);
}

void CMRWReaderWriter::OutputNotehead(const StaveChord& chord, int index) {
    const StaveNotehead& head = chord.noteheads[size_t(index)];
    NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("note")) && NIFFIOWriteBYTE(chord.niffNoteheadShape) &&
        NIFFIOWriteSIGNEDBYTE(int8_t(ChordHeadStaffStep(chord, index))) && WriteRational(chord.duration);
    // The size tag must come before the fret, accidental or dot chunks, or it would attach to one
    // of those instead of the note.
    WriteSmallNoteTag(chord);
    if (chord.tablature)
        NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("gttb")) && NIFFIOWriteBYTE(head.fret) &&
            NIFFIOWriteBYTE(uint8_t(head.string * 2));
    else
        WriteAccidentals(head);
    WriteAugmentationDots(chord.dots);
    CNiffEventOnOutputNotehead event(chord.voice);
    event.position = head.position;
    event.stringOrPosition = chord.tablature ? head.string : head.position;
    event.smallNote = chord.smallNote;
    DispatchEvent(event);
}

void CMRWReaderWriter::OnRest(const RestRecord& rest) {
    FlushLyrics();
    CMRWReader::OnRest(rest);
}

void CMRWReaderWriter::AdvanceRest(const RestRecord& rest) {
    CMRWReader::AdvanceRest(rest);
    NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("rest")) && NIFFIOWriteBYTE(rest.niffRestCode) &&
        NIFFIOWriteSIGNEDBYTE(0) && WriteRational(rest.duration);
    // The voice tag precedes the dots because each dot begins a chunk of its own.
    WriteVoiceTag(rest.voice);
    WriteAugmentationDots(rest.dots);
    DispatchEvent(CNiffEventOnOutputRest(rest.voice));
}

// ---- Spanners ---------------------------------------------------------------

void CMRWReaderWriter::NewTuplet(const DecodedTuplet& t) {
    TupletTiming timing{t.ratio, t.span};
    // Opening a tuplet only adds it to the list; it takes part in the events dispatched from here
    // on.
    openSpanners.Append(
        std::make_unique<CNiffWriterTuplet>(nextTupletId++, t.noteCount, timing, t.bracket, t.voice));
}

void CMRWReaderWriter::SlurStart(const DecodedSlur& slur) {
    openSpanners.Append(std::make_unique<CNiffWriterSlur>(nextSlurId++, slur.span, slur.voice));
}

void CMRWReaderWriter::OnHairpinStart(const uint8_t*, int kind) {
    openSpanners.Append(std::make_unique<CNiffWriterHairpin>(nextHairpinId++, kind));
}

// ---- Texts ------------------------------------------------------------------

int32_t CMRWReaderWriter::CurrentStringOffset() const {
    const NiffStringList::Entry* entry = strings_.Current();
    // Offset 0 only fills the gap when no entry is current. On the writing pass, OnText throws if
    // a text that needs a string meets that case.
    return entry ? entry->offset : 0;
}

// The strings pass listed this text's string at the iterator; a text that is
// not there means the two walks disagree, and the string table would point
// other texts at the wrong strings.
void CMRWReaderWriter::OnText(const ReaderText& text) {
    std::unique_ptr<CNiffDescriptionText> description =
        MakeReaderTextDescription(text, CurrentStringOffset());
    // A text without a description is skipped before either list is touched, so both passes pass
    // over it alike.
    if (!description) return;
    if (collecting) {
        // The strings pass only gathers, in reading order; the writing pass must meet the same
        // texts in that order.
        if (description->NeedsString()) strings_.Append(description->text);
        return;
    }
    if (description->NeedsString()) {
        const NiffStringList::Entry* entry = strings_.Current();
        if (!entry || entry->text != description->text) throw CNiffWriterError();
        // Advances only after the match, because the description was built with the offset of this
        // entry.
        strings_.Advance();
    }
    // Lyrics are held back because a later one can still change their verse numbers; other texts
    // are written at once.
    if (CNiffDescriptionTextLyric* lyric = description->AsLyric())
        lyrics_.Add(*lyric);
    else
        description->WriteNiff();
}
