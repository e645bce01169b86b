// niffstaffwriter.h: the NIFF writer's walk over one stave's part of one
// system. CMRWReaderWriter is the score reader whose operations write NIFF
// chunks into the staff list the file writer has opened: time slices, clefs,
// keys, time signatures, stems, notes with their accidentals and dots, rests,
// barlines, articulations, texts and lyrics; its open spanner states write the
// beam, tuplet, slur, tie and hairpin nodes after the objects they link.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "score/collectors.h"
#include "score/reader.h"

// NIFF tag numbers of the chunks the writers fill.
inline constexpr uint8_t kTagAbsolutePlacement = 1;
inline constexpr uint8_t kTagGraceNote = 14;
inline constexpr uint8_t kTagHeight = 17;
inline constexpr uint8_t kTagTablature = 16;
inline constexpr uint8_t kTagIndependentTime = 19;
inline constexpr uint8_t kTagLogicalPlacement = 22;
inline constexpr uint8_t kTagStaffLines = 29;
inline constexpr uint8_t kTagPartId = 32;
inline constexpr uint8_t kTagSmallSize = 38;
inline constexpr uint8_t kTagVoiceId = 47;
inline constexpr uint8_t kTagWidth = 48;

class CNiffDescriptionTextLyric;

// The strings of the file's string table, in the order the data section meets
// them. Before the table is written an entry's offset counts the characters
// (terminators included) of the strings before it; afterwards it is the byte
// offset the table writer reported.
class NiffStringList {
public:
    struct Entry {
        std::wstring text;
        int32_t offset = 0;
    };

    void Append(const std::wstring& text);
    int Count() const { return int(entries_.size()); }
    const Entry& At(int index) const { return entries_[size_t(index)]; }
    void SetOffset(int index, int32_t offset) { entries_[size_t(index)].offset = offset; }

    // The iterator: the next string a text of the data section must match.
    void Rewind() { next_ = 0; }
    const Entry* Current() const { return next_ < Count() ? &entries_[size_t(next_)] : nullptr; }
    void Advance() { next_++; }

private:
    std::vector<Entry> entries_;
    int32_t total_ = 0;
    int next_ = 0;
};

// Sizes and positions in the score's units (1/254 inch).
struct NiffLayoutRecord {
    int32_t pageWidth = 0, pageHeight = 0;
    int32_t staveWidth = 0, staveHeight = 0;
    int32_t systemX = 0, systemY = 0;
    int32_t staveOffsetX = 0, staveOffsetY = 0;
};

// Lyrics wait until the next clef, key, time signature, chord, rest or bar
// end, numbered into verses by their height, then are written verse by verse.
class CNiffLyricList {
public:
    CNiffLyricList();
    ~CNiffLyricList();
    void Add(const CNiffDescriptionTextLyric& lyric);
    void WriteAndClear();
    int Count() const;

private:
    CMRWLyricList numbering_;
    std::vector<std::unique_ptr<CNiffDescriptionTextLyric>> lyrics_;  // in the numbering's order
};

class CMRWReaderWriter : public CMRWReader {
public:
    CMRWReaderWriter(NiffStringList& strings, NiffLayoutRecord& layout);

    // Opens "LIST" "staf" and writes its "sthd" for part `part` (stave part + 1)
    // at page position (x, y).
    void StartStaff(int part, bool reducedSize, int x, int y);
    // Ready for a walk of a stave from the clock of its index node: clock,
    // voices and the last time slice reset, the per-chord state, the open
    // spanners and the time-signature flag cleared.
    void StartWalk(const IndexBarRecord& node);
    // An empty stave of a system: `bars` bars of rests, each ended by a thin
    // barline and the next bar's measure-start time slice.
    void WriteEmptyBars(int bars);
    // After a walk: a slur or hairpin whose span runs past the end of the
    // staff's line has written its first node, announcing two; it ends here,
    // with its last node after the staff's last chunk, so that no spanner in
    // the file is left without its end.
    void EndCutSpanners();
    void FlushLyrics() { lyrics_.WriteAndClear(); }

    void Begin(const std::vector<FileExporting::CTimeSig>& signatures) override;
    void OnEndOfVoice(int code) override;
    void FirstCode2InBar(int code) override;
    void OnNotehead(const StaveChord& chord, int index) override;
    void SlurStart(const DecodedSlur& slur) override;
    void OnAttributeCode2(const uint8_t*) override { tieMarker_ = 1; }
    void OnHairpinStart(const uint8_t* token, int kind) override;
    void OnClef(int shape, int line, int octave) override;
    void OnKeySignature(int key) override;
    void OnTimeSignature(const FileExporting::CTimeSig& signature, int flagBit3) override;
    void OnChord(const StaveChord& chord) override;
    void OnChordStart(const StaveChord& chord) override;
    void OnRest(const RestRecord& rest) override;
    void OnText(const ReaderText& text) override;
    void AdvanceChord(const StaveChord& chord) override;
    void AdvanceRest(const RestRecord& rest) override;
    void OutputNotehead(const StaveChord& chord, int index) override;
    void OnTimeSlice(const CBeatCounter& time) override;
    void OnStemEvent(const CNiffEventOnReadStem& event) override;
    void NewTuplet(const DecodedTuplet& tuplet) override;
    bool IsNiffOutput() const override { return true; }

    // The offset of the string the next text must match, or 0.
    int32_t CurrentStringOffset() const;

    int nextTieId = 0;
    // The strings pass: texts are listed instead of checked and written (the
    // kit has no storage yet, so nothing else reaches a file either).
    bool collecting = false;

private:
    void WriteBarlineGroup(int code);
    void WriteMeasureStart();
    void ClearChordState() { tieMarker_ = 0; }

    NiffStringList& strings_;
    NiffLayoutRecord& layout_;
    CNiffLyricList lyrics_;
    uint8_t timeWritten_ = 0;  // a "time" chunk in this bar
    uint8_t tieMarker_ = 0;    // the chord's notes carry their ties
};
