// reader.h: CMRWReader, the walker over one stave's stream. It turns the tokens
// into calls of its virtual operations (a clef, a key, a time signature, a
// chord and its noteheads, a rest, a text, a bar line, the end of a voice),
// keeps the musical clock and the spanners open at its point. Every task that
// needs the score as music rather than bytes is a subclass that overrides some
// operations. The operations are declared in the order the export writers and
// look-aheads know them.
//
// A plain CMRWReader reads from its start up to the first bar line, page start
// or end of stream and stops; a reader that must see a whole stave overrides
// OnBarLine and OnControlCode11 to do nothing.
//
// Input it cannot handle (a bad stave index, a token cut off by the end of the
// stream, a walk that runs off the end, an undecodable token) throws
// CNiffWriterError; Run does not catch it, the owning command does. An event
// that does not fit in its bar is not an error: it and the rest of that voice's
// bar are skipped (barOverfull) so that the clock is never corrupted.
#pragma once

#include <cstdint>
#include <vector>

#include "score/readerevents.h"
#include "score/readerrecords.h"
#include "score/readertime.h"

struct NiffPartInfo;  // the NIFF writer's part; the base reader has none

class CMRWReader {
public:
    CMRWReader() = default;
    // A full copy: the clock, the stream position, every flag and counter, and a
    // clone of every open spanner.
    CMRWReader(const CMRWReader&) = default;
    CMRWReader& operator=(const CMRWReader&) = default;
    virtual ~CMRWReader() = default;

    // Points the reader at `offset` of stream[0 .. length), the stream of stave
    // `staveIndex` of a score with `staveCount` slots. Throws when the index is
    // not below the count or the offset lies outside the stream.
    void SetStave(const uint8_t* stream, int32_t length, int32_t offset, int staveIndex, int staveCount);
    // The same on the main score's stream of that slot.
    void SetStave(int staveIndex, int32_t offset);
    // Starts at the other reader's current point: its spanners (cloned), id
    // counters, clock, flags and stave; the stream position stays this reader's.
    void CopyStateFrom(const CMRWReader& other);
    // Look-aheads: the other reader's state (CopyStateFrom) and stream, with the
    // walk starting at `token`, which must lie in that stream.
    void StartLookahead(const CMRWReader& other, const uint8_t* token, int stave);
    void SetState(const ReaderTimeState& clockSource, bool overfull, bool hasContent, bool eventPlaced,
                  int stave);
    // Follows the stream to a new block or length (a reader that rewrites its
    // own stave), keeping the position. Throws when the position lies outside.
    void RebindStream(const uint8_t* stream, int32_t length);
    // The token loop, from the start position; the first `skip` tokens are
    // passed over without any call.
    void Run(int skip);
    // Records a duration for the voice, scaled by the voice's open tuplet.
    void SetVoiceDuration(int voice, const CBeatCounter& duration);
    // The tuplet factor of the voice's open tuplet, or 1/1.
    CBeatCounter TupletScale(int voice) const;

    // A rest token: decoded, tried against the bar, then OnRest (or the bar is
    // marked overfull). A text token: handed to the operation of its sub-code.
    void DecodeRestToken(const uint8_t* token);
    void OnTextToken(const uint8_t* token);

    const uint8_t* CurrentToken() const { return stream_ + current; }
    int32_t CurrentOffset() const { return current; }
    int32_t StreamLength() const { return length_; }
    const uint8_t* StreamBytes() const { return stream_; }

    // ---- Operations ----
    virtual void Begin(const std::vector<FileExporting::CTimeSig>& signatures);
    virtual void PreReadToken();
    virtual void OnEndOfVoice(int code);
    virtual void FirstCode2InBar(int) {}
    virtual void EndOfStream() { stopRequested = 1; }
    virtual void OnNotehead(const StaveChord& chord, int index);
    virtual void OnTupletAttribute(const DecodedTuplet& tuplet) { NewTuplet(tuplet); }
    virtual void SlurStart(const DecodedSlur&) {}
    virtual void OnAttributeCode2(const uint8_t*) {}
    virtual void OnAttributeCode12(const uint8_t*) {}
    virtual void OnAttributeCode10(const uint8_t*) {}
    virtual void SetCurrentText(const StaveChord&, const wchar_t*) {}
    virtual void SetWriterContext(void*) {}
    virtual void OnHairpinStart(const uint8_t* /*token*/, int /*kind*/) {}
    virtual void OnClef(int shape, int line, int octave);
    virtual void OnKeySignature(int key);
    virtual void OnTimeSignature(const FileExporting::CTimeSig& signature, int flagBit3);
    virtual void OnBarLine() { stopRequested = 1; }
    virtual void OnControlCode11() { stopRequested = 1; }
    virtual void OnChord(const StaveChord& chord);
    virtual void OnChordStart(const StaveChord& chord);
    virtual void OnRest(const RestRecord& rest);
    virtual void OnText(const ReaderText&) {}
    virtual void OnLayoutValues(int /*x*/, int /*y*/) {}
    virtual void SyncTime(int voice, bool commit);
    virtual void AdvanceChord(const StaveChord& chord);
    virtual void AdvanceRest(const RestRecord& rest);
    virtual void OutputNotehead(const StaveChord&, int) {}
    virtual void OnTimeSlice(const CBeatCounter& time) { clock.timeInBar = time; }
    virtual void OnStemEvent(const CNiffEventOnReadStem& event) { DispatchEvent(event); }
    virtual void DispatchEvent(const CNiffEvent& event);
    virtual void NewTuplet(const DecodedTuplet& tuplet);
    virtual void NewSlur(const DecodedSlur& slur);
    virtual bool IsNiffOutput() const { return false; }
    virtual const NiffPartInfo* CurrentPartInfo() const { return nullptr; }
    virtual void OnTupletToken(const uint8_t* token);
    virtual void OnSlurToken(const uint8_t* token);
    virtual void OnGuitarChordText(const uint8_t* token);
    virtual void OnGuitarGridText(const uint8_t* token);
    virtual void FlushVoice() { OnEndOfVoice(0); }
    virtual bool IgnoresBarLength() const { return false; }

    // ---- State ----
    ReaderTimeState clock;
    int32_t streamStart = 0;  // offsets into the stream
    int32_t current = 0;
    uint8_t stopRequested = 0;
    uint8_t eventPlacedInBar = 0;  // a chord or rest duration was recorded in this bar
    uint8_t pitchedClef = 0;       // the clef in force makes the stave pitched
    SymbolStateList openSpanners;
    int nextTupletId = 0, nextSlurId = 0, nextBeamId = 0, nextHairpinId = 0;
    int staveIndex = 0;
    uint8_t barOverfull = 0;    // skip chords, rests and attributes until the voice ends
    uint8_t barHasContent = 0;  // a token other than a control byte was read in this bar
    int8_t graceVoice = -1;     // the voice of the grace chord just placed, else -1

private:
    void HandleToken(const uint8_t* token);
    void HandleControl(const uint8_t* token);
    void HandleClef(const uint8_t* token);
    void HandleTime(const uint8_t* token);
    void HandleChord(const uint8_t* token);
    void HandleAttribute(const uint8_t* token);
    bool EventFits(int voice, bool startsWithPrevious, const CBeatCounter& duration) const;
    void PlaceEvent(int voice, bool startsWithPrevious);
    void PadVoiceToBarEnd();
    int StaveLineCount() const;

    const uint8_t* stream_ = nullptr;
    int32_t length_ = 0;
    int staveCount_ = 0;
};
