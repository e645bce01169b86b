// collectors.cpp: the pre-pass and collector readers of the export writers.
#include "score/collectors.h"

#include <numeric>

#include "score/score.h"
#include "score/textstrings.h"
#include "score/tokens.h"

// ---- Divisions --------------------------------------------------------------

int DivisionsPerQuarter(int noteLcm) {
    if (noteLcm < 1) return 1;
    // A length of k / noteLcm whole notes is 4k / noteLcm quarters, so this factor turns it into k
    // * 4 / gcd(noteLcm, 4), a whole number because the gcd divides 4. A noteLcm of 16 gives 4 and
    // a noteLcm of 2 gives 1.
    return noteLcm / std::gcd(noteLcm, 4);
}

// ---- Bar index --------------------------------------------------------------

void CMRWReaderIndexer::OnEndOfVoice(int code) {
    // Each voice end adds one entry, then the kept value falls back to 0/1, so a signature read in
    // one voice is entered once and a later voice without its own adds "no change".
    collected.push_back(keptSignature);
    keptSignature = FileExporting::CTimeSig(0, 1);
    CMRWReader::OnEndOfVoice(code);
}

// The indexer's own clock runs each bar under the signature seen in it, as the
// writers' clocks will from the collected queues, so its bar times agree with
// theirs; a signature before the bar's first event is the bar's own.
void CMRWReaderIndexer::OnTimeSignature(const FileExporting::CTimeSig& signature, int) {
    keptSignature = signature;
    clock.timeSignature = signature;
    // A signature after the bar's first event still drives the clock and the queue, but the bar's
    // record keeps the one it started with.
    if (!eventPlacedInBar) signatureAtBarStart = signature;
    SyncTime(kAllVoices, false);
}

void CMRWReaderIndexer::OnLayoutValues(int x, int y) {
    layoutX = x;
    layoutY = y;
}

void CMRWReaderIndexer::OnBarLine() {
    // The record describes the bar that ends here, so it is filled from the state saved at the
    // previous bar line before that state is moved on below.
    IndexBarRecord bar;
    bar.pageStartsBefore = pageStarts;
    bar.barIndex = barIndex;
    bar.signature = signatureAtBarStart;
    bar.startTime = previousBarStart;
    bar.timeRead = clock.barStart.Subtract(previousBarStart);
    bar.layoutX = layoutX;
    bar.layoutY = layoutY;
    bar.barNumber = previousBarNumber;
    bar.barSpan = clock.barNumber - previousBarNumber;
    bar.firstToken = barFirstToken;
    bar.signatures = collected;
    bars.push_back(bar);

    previousBarStart = clock.barStart;
    barIndex++;
    previousBarNumber = clock.barNumber;
    // The next bar starts one byte after the bar line, or one further when a page start byte
    // follows it; the length test keeps the look-ahead inside the stream.
    int32_t next = current + 1;
    if (next < StreamLength() && StreamBytes()[next] == kPageStartByte) next++;
    barFirstToken = next;
    signatureAtBarStart = clock.timeSignature;
    collected.clear();
}

std::list<IndexBarRecord> IndexStaveBars(int stave) {
    CMRWReaderIndexer indexer;
    indexer.SetStave(stave, 0);
    indexer.Begin({});
    indexer.Run(0);
    return std::move(indexer.bars);
}

void CMRWReaderIndexerBaseStaff::OnControlCode11() {
    afterLastPageStart = current + 1;
    pageStartPositions.push_back(afterLastPageStart);
}

std::vector<int32_t> IndexPageStreamStarts() {
    if (MainScore.staveCount <= 0) throw CNiffWriterError();
    CMRWReaderIndexerBaseStaff indexer;
    indexer.SetStave(0, 0);
    indexer.Begin({});
    indexer.Run(0);
    return indexer.pageStartPositions;
}

// ---- Texts that belong to a note -------------------------------------------

void CMRWReaderSpecificText::OnEndOfVoice(int code) {
    CMRWReader::OnEndOfVoice(code);
    stopRequested = 1;
}

void CMRWReaderSpecificText::OnClef(int shape, int line, int octave) {
    CMRWReader::OnClef(shape, line, octave);
    stopRequested = 1;
}

void CMRWReaderSpecificText::OnKeySignature(int key) {
    CMRWReader::OnKeySignature(key);
    stopRequested = 1;
}

void CMRWReaderSpecificText::OnTimeSignature(const FileExporting::CTimeSig& signature, int flagBit3) {
    CMRWReader::OnTimeSignature(signature, flagBit3);
    stopRequested = 1;
}

void CMRWReaderSpecificText::OnChordStart(const StaveChord& chord) {
    CMRWReader::OnChordStart(chord);
    stopRequested = 1;
}

void CMRWReaderSpecificText::OnRest(const RestRecord& rest) {
    CMRWReader::OnRest(rest);
    stopRequested = 1;
}

// With y offsets -10 and -30 listed as verses 0 and 1, adding -20 finds one greater offset, takes
// verse 1 and moves -30 to verse 2. An equal offset is not greater, so the newer lyric takes the
// older one's verse and pushes it down. The renumbering comes before the new entry is listed, or
// it would shift that one too.
void CMRWLyricList::Add(const LyricEntry& lyric) {
    int verse = 0;
    for (const LyricEntry& e : lyrics_)
        if (e.y > lyric.y) verse++;
    for (LyricEntry& e : lyrics_)
        if (e.verse >= verse) e.verse++;
    LyricEntry copy = lyric;
    copy.verse = verse;
    lyrics_.push_back(copy);
}

// Add keeps the verses a gapless 0 to count - 1, so these passes reach every lyric once. OnLyric
// must not clear the list, since the loop is still walking it.
void CMRWLyricList::ForEachByVerse() {
    int count = Count();
    for (int verse = 0; verse < count; verse++)
        for (const LyricEntry& e : lyrics_)
            if (e.verse == verse) OnLyric(e);
}

void CMRWReaderLyrics::Collect(const ReaderText& text) {
    if (text.kind != kReaderTextToken || text.subCode != kTextLyric || !text.token) return;
    int version = ScoreFormatVersion;
    const uint8_t* token = text.token;
    if (TextPayloadLength(token, version) < TextFieldBytes(kTextLyric)) throw CNiffWriterError();
    const uint8_t* placement = TextPayload(token, version);
    LyricEntry lyric;
    lyric.x = SignMagnitude7(placement[0]) * kTextOffsetScale;
    lyric.y = SignMagnitude7(placement[1]) * kTextOffsetScale;
    // Held by pointer, not copied, so the entry depends on the part info staying alive.
    lyric.part = CurrentPartInfo();
    lyric.text = CopyTextTokenString(token + TextCharactersOffset(token, version),
                                     TextCharacterCount(token, version), true);
    list_.Add(lyric);
}

void CMRWReaderRelativeText::OnGuitarChordText(const uint8_t* token) {
    ReaderText text;
    text.kind = kReaderTextGuitarChord;
    text.subCode = kTextChordSymbol;
    text.token = token;
    Collect(text);
}

// ---- String table -----------------------------------------------------------

void CMRWReaderStrings::OnText(const ReaderText& text) {
    std::wstring copy;
    // An unlisted kind, an empty label or a text that filters down to nothing leaves the copy
    // empty and adds no string. Repeated texts are all kept.
    switch (text.kind) {
    case kReaderTextLabel: copy = text.label; break;
    case kReaderTextGuitarChord: copy = ChordSymbolName(text.token); break;
    case kReaderTextGuitarGrid: return;
    case kReaderTextToken: {
        int version = ScoreFormatVersion;
        int count = TextCharacterCount(text.token, version);
        if (count <= 0) return;
        copy = CopyTextTokenString(text.token + TextCharactersOffset(text.token, version), count, true);
        break;
    }
    }
    if (!copy.empty()) strings.push_back(copy);
}

// ---- Percussion sounds ------------------------------------------------------

void CMRWReaderDrumSoundEnumerator::OnNotehead(const StaveChord& chord, int index) {
    CMRWReader::OnNotehead(chord, index);
    // Position -12 falls in slot 0 and 19 in slot 31; others throw before the array is touched.
    int slot = chord.noteheads[index].position - kDrumLowestPosition;
    if (slot < 0 || slot >= kDrumPositionCount) throw CNiffWriterError();
    if (!used[slot]) count++;
    used[slot] = 1;
}

void CMRWReaderDrumSoundEnumerator::FillTable(int* table) const {
    int sound = 0;
    // The numbers depend on all used positions, so this is called after the run. With noteheads at
    // 0 and 4 only, table[12] is 1, table[16] is 2 and the rest are -1.
    for (int i = 0; i < kDrumPositionCount; i++) table[i] = used[i] ? ++sound : -1;
}

bool StaveUsesDrumSounds(int stave, bool kitInstrument) {
    if (stave < 0 || stave >= kScoreSlotCount) return false;
    if (StaveAttributes.tablature[stave]) return false;
    return StaveAttributes.lineCount[stave] < 4 || kitInstrument;
}

bool EnumerateDrumSounds(int stave, bool kitInstrument, int* table) {
    if (!StaveUsesDrumSounds(stave, kitInstrument)) return false;
    CMRWReaderDrumSoundEnumerator enumerator;
    enumerator.SetStave(stave, 0);
    enumerator.Begin({});
    enumerator.Run(0);
    enumerator.FillTable(table);
    return true;
}

// ---- Key check --------------------------------------------------------------

void CMRWReaderCheckKeySig::OnClef(int shape, int line, int octave) {
    CMRWReader::OnClef(shape, line, octave);
    // The insertion point follows the first clef; later clefs leave it where it is.
    if (clefSeen_) return;
    clefSeen_ = 1;
    insertAt = current + ScoreTokenLength(CurrentToken());
}

void CMRWReaderCheckKeySig::OnKeySignature(int key) {
    CMRWReader::OnKeySignature(key);
    keyFound = 1;
}

void CMRWReaderCheckKeySig::OnTimeSignature(const FileExporting::CTimeSig& signature, int flagBit3) {
    CMRWReader::OnTimeSignature(signature, flagBit3);
    // Replaces the point after the clef, so a key goes in front of the time signature; of several
    // before the first chord or rest, the last one counts.
    insertAt = current;
}

int32_t CMRWReaderCheckKeySig::GetKeyPosition() const { return insertAt >= 0 ? insertAt : streamStart; }
