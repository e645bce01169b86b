// collectors.h: small readers that the export writers run before or while they
// write a stave, each gathering one kind of information: the bars with their
// signatures (the indexer), the page starts of the page stream, the lyrics and
// the other texts that belong to a note, the texts of the NIFF string table,
// the percussion sounds and whether a stave shows a key; and the rule that
// gives the MusicXML divisions.
//
// Texts reach the collectors as ReaderText (readerrecords.h); a collector that
// keeps one copies what it needs, because the token stays in the stream.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "score/reader.h"

// ---- Divisions --------------------------------------------------------------

// The MusicXML divisions per quarter note for durations whose reduced
// denominators (in whole notes) all divide noteLcm: L / gcd(L, 4), at least 1.
// Every such duration is then a whole number of divisions (L = 6 gives 3, where
// L / 4 would give 1 and write a 1/6 note as a fraction of a division). The
// MusicXML writer measures L on the durations it writes.
int DivisionsPerQuarter(int noteLcm);

// ---- Bar index --------------------------------------------------------------

// One bar of a stave, recorded at its bar line.
struct IndexBarRecord {
    int pageStartsBefore = 0;
    int barIndex = 0;  // 0-based
    int writerWord = 0;
    FileExporting::CTimeSig signature;  // in force at the bar's start, with its symbol flag
    CBeatCounter startTime;
    CBeatCounter timeRead;  // from the previous record's start to this bar's end
    int layoutX = 0, layoutY = 0;
    int barNumber = 1;  // at the bar's start
    int barSpan = 1;    // bars it spans
    int32_t firstToken = 0;
    // Collected at the ends of its voices; 0/1 means "no change". A clock whose
    // queue holds the entries of every bar in order (SetQueue) runs each bar
    // under the signature the indexer saw in it.
    std::vector<FileExporting::CTimeSig> signatures;
};

// Run over a whole stave: a record per bar line.
class CMRWReaderIndexer : public CMRWReader {
public:
    void OnEndOfVoice(int code) override;
    void OnTimeSignature(const FileExporting::CTimeSig& signature, int flagBit3) override;
    void OnBarLine() override;
    void OnControlCode11() override { pageStarts++; }
    void OnLayoutValues(int x, int y) override;

    std::list<IndexBarRecord> bars;

    CBeatCounter previousBarStart;
    FileExporting::CTimeSig signatureAtBarStart;  // 4/4 until a signature is seen
    FileExporting::CTimeSig keptSignature;        // 4/4 until slot 16 sets it
    int pageStarts = 0;
    int barIndex = 0;
    int previousBarNumber = 1;
    int32_t barFirstToken = 0;
    int layoutX = 0, layoutY = 0;
    std::vector<FileExporting::CTimeSig> collected;
};

// The bar records of stave `stave` of the main score.
std::list<IndexBarRecord> IndexStaveBars(int stave);

// Run over the page stream (slot 0): the offset after each page start.
class CMRWReaderIndexerBaseStaff : public CMRWReader {
public:
    void OnBarLine() override {}
    void OnControlCode11() override;

    std::vector<int32_t> pageStartPositions;
    int32_t afterLastPageStart = 0;
};

// The page starts of the main score's page stream. Throws CNiffWriterError when
// the score has no slots.
std::vector<int32_t> IndexPageStreamStarts();

// ---- Texts that belong to a note -------------------------------------------

// Run(1) from a chord or rest: everything up to the next event, clef, key,
// time signature, end of voice, bar line or page start. The texts met on the
// way go to Collect.
class CMRWReaderSpecificText : public CMRWReader {
public:
    void OnEndOfVoice(int code) override;
    void OnClef(int shape, int line, int octave) override;
    void OnKeySignature(int key) override;
    void OnTimeSignature(const FileExporting::CTimeSig& signature, int flagBit3) override;
    void OnChordStart(const StaveChord& chord) override;
    void OnRest(const RestRecord& rest) override;
    void OnText(const ReaderText& text) override { Collect(text); }

    virtual void Collect(const ReaderText& text) = 0;
};

// A lyric copied out of its token: its text (filtered), its offsets from the
// note (scaled as the readers scale relative offsets) and its verse.
struct LyricEntry {
    std::wstring text;
    const NiffPartInfo* part = nullptr;
    int x = 0, y = 0;
    int verse = 0;
};

// The lyrics of one note, numbered into verses by their height: a lyric's
// verse is the number of listed lyrics with a greater y offset, and adding one
// moves every lyric from that verse on down by one.
class CMRWLyricList {
public:
    virtual ~CMRWLyricList() = default;
    // What a derived list does with a lyric (write it).
    virtual void OnLyric(const LyricEntry&) {}

    void Add(const LyricEntry& lyric);
    // OnLyric for every lyric, verse 0 first, list order within a verse.
    void ForEachByVerse();

    const std::list<LyricEntry>& Entries() const { return lyrics_; }
    int Count() const { return int(lyrics_.size()); }
    void Clear() { lyrics_.clear(); }

private:
    std::list<LyricEntry> lyrics_;
};

class CMRWReaderLyrics : public CMRWReaderSpecificText {
public:
    explicit CMRWReaderLyrics(CMRWLyricList& list) : list_(list) {}
    void Collect(const ReaderText& text) override;

private:
    CMRWLyricList& list_;
};

// Receives the note-attached texts of a CMRWReaderRelativeText. Chord symbols
// arrive with kind kReaderTextGuitarChord (the MusicXML form is built from the
// token); chord diagrams never arrive.
class CRelativeTextCollector {
public:
    virtual ~CRelativeTextCollector() = default;
    virtual void CollectText(const ReaderText& text) = 0;
};

class CMRWReaderRelativeText : public CMRWReaderSpecificText {
public:
    explicit CMRWReaderRelativeText(CRelativeTextCollector& collector) : collector_(collector) {}
    void Collect(const ReaderText& text) override { collector_.CollectText(text); }
    void OnGuitarChordText(const uint8_t* token) override;
    void OnGuitarGridText(const uint8_t*) override {}

private:
    CRelativeTextCollector& collector_;
};

// ---- String table -----------------------------------------------------------

// Run(0) from a position; stops at the next bar line or page start. Every text
// with characters of its own (a text token's characters, a chord symbol's
// name, a multi-bar rest's count) is copied into the list, filtered.
class CMRWReaderStrings : public CMRWReader {
public:
    void OnText(const ReaderText& text) override;

    std::vector<std::wstring> strings;
};

// ---- Percussion sounds ------------------------------------------------------

const int kDrumLowestPosition = -12;
const int kDrumPositionCount = 32;  // -12 to 19

class CMRWReaderDrumSoundEnumerator : public CMRWReader {
public:
    void OnNotehead(const StaveChord& chord, int index) override;
    void OnBarLine() override {}
    void OnControlCode11() override {}

    // table[p + 12] for staff position p: -1 when no notehead stands there,
    // else 1, 2, 3 ... counting upward through the used positions.
    void FillTable(int* table) const;

    uint8_t used[kDrumPositionCount] = {};
    int count = 0;
};

// Whether the stave's notes are drum sounds by position: a stave that is not
// tablature and either has fewer than 4 lines or plays a drum kit (the caller
// looks the instrument up; a kit's number is 1000 or more).
bool StaveUsesDrumSounds(int stave, bool kitInstrument);
// Fills table[32] for stave `stave` of the main score; false (table untouched)
// when the stave does not use drum sounds.
bool EnumerateDrumSounds(int stave, bool kitInstrument, int* table);

// ---- Key check --------------------------------------------------------------

// Run(0) from the start of a stave, up to its first chord or rest: whether a
// shown key signature stands there, and where one would be inserted (after the
// first clef, or at the time signature).
class CMRWReaderCheckKeySig : public CMRWReader {
public:
    void OnClef(int shape, int line, int octave) override;
    void OnKeySignature(int key) override;
    void OnTimeSignature(const FileExporting::CTimeSig& signature, int flagBit3) override;
    void OnChord(const StaveChord&) override { stopRequested = 1; }
    void OnRest(const RestRecord&) override { stopRequested = 1; }
    bool IgnoresBarLength() const override { return true; }
    // The insertion offset, or streamStart when no clef or time signature was met.
    virtual int32_t GetKeyPosition() const;

    uint8_t keyFound = 0;
    int32_t insertAt = -1;

private:
    uint8_t clefSeen_ = 0;
};
